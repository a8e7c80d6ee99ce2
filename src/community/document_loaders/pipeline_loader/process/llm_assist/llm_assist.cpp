/*
 * Walks the pages of a document record in key order and collects one entry per title block, with
 * its text, mean line height and page number. The title hook checks its settings first and then
 * runs this walk, discarding the result, so beyond the callback it is given, its only outcome is
 * whether it throws. Entries point into the caller's document instead of copying blocks.
 */
#include "community/document_loaders/pipeline_loader/process/llm_assist.hpp"

#include <cmath>
#include <stdexcept>

#include "community/document_loaders/pipeline_loader/process/llm_assist/llm_assist_title_table.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::llm_assist {
namespace {

// Height of a box [x0, y0, x1, y1], truncated toward zero.
long long box_height(const Json& bbox) {
  return static_cast<long long>(std::trunc(bbox.at(3).get<double>() - bbox.at(1).get<double>()));
}

}  // namespace

void llm_aided_formula(const Json&, const Json&) {}
void llm_aided_text(const Json&, const Json&) {}

std::vector<TitleEntry> build_title_table(const Json& pdf_info_dict,
                                          const MergeParaFn& merge_para_with_text) {
  std::vector<TitleEntry> table;
  for (const auto& [key, page] : pdf_info_dict.items()) {
    for (const Json& block : page.at("para_blocks")) {
      if (block.at("type") != "title") continue;
      TitleEntry entry;
      // Borrowed pointer: the table must not outlive pdf_info_dict, nor a change that moves its
      // blocks.
      entry.block = &block;
      entry.title_text = merge_para_with_text(block);
      const Json& lines = block.at("lines");
      if (!lines.empty()) {
        long long sum = 0;
        // Heights are cut before summing: 12.6 and 12.9 add up as 12 + 12, mean 12.
        for (const Json& line : lines) sum += box_height(line.at("bbox"));
        entry.line_avg_height = static_cast<double>(sum) / static_cast<double>(lines.size());
      } else {
        entry.line_avg_height = static_cast<double>(box_height(block.at("bbox")));
      }
      // Dropping five characters turns "page_2" into "2", which gives page 3.
      entry.page_number = platform::text::py_int(platform::text::slice(key, 5, std::nullopt)) + 1;
      table.push_back(std::move(entry));
    }
  }
  return table;
}

void llm_aided_title(const Json& pdf_info_dict, const Json& title_aided_config,
                     const MergeParaFn& merge_para_with_text) {
  for (const char* setting : {"api_key", "base_url"})
    if (!title_aided_config.is_object() || !title_aided_config.contains(setting))
      throw std::out_of_range(std::string("title_aided settings lack '") + setting + "'");
  build_title_table(pdf_info_dict, merge_para_with_text);
}

}  // namespace community::document_loaders::pipeline_loader::process::llm_assist
