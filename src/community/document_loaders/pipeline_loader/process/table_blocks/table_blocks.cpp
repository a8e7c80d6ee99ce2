#include "community/document_loaders/pipeline_loader/process/table_blocks.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "community/document_loaders/pipeline_loader/process/table_blocks/table_blocks_html.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks {
namespace {

namespace enums = community::document_loaders::pipeline_loader::loader_configs::enums;

using Rows = std::vector<std::vector<std::string>>;

bool row_has_text(const std::vector<std::string>& row) {
  return std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); });
}

// Columns to keep: a column goes only when every row reaches it and all its
// cells are empty.
std::vector<bool> kept_columns(const Rows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  std::vector<bool> keep(width, false);
  for (std::size_t col = 0; col < width; ++col) {
    for (const auto& row : rows) {
      if (col >= row.size() || !row[col].empty()) {
        keep[col] = true;
        break;
      }
    }
  }
  return keep;
}

void append_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string to_csv(const Rows& rows) {
  std::vector<bool> keep = kept_columns(rows);
  std::string out;
  for (const auto& row : rows) {
    bool first = true;
    for (std::size_t col = 0; col < keep.size(); ++col) {
      if (!keep[col]) continue;
      if (!first) out += ',';
      first = false;
      if (col < row.size()) append_field(out, row[col]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

Json get_tables_v2(const Json& model_res, int page_index, const PairingFn& tie_up) {
  return block_records::group_bodies(
      model_res, page_index, tie_up,
      {"table_body", "table_caption_list", "table_footnote_list", enums::CategoryId::TableBody,
       enums::CategoryId::TableCaption, enums::CategoryId::TableFootnote});
}

std::string html_table_to_csv(std::string_view html_content) {
  try {
    std::string wrapped;
    if (!platform::text::startswith(platform::text::strip(html_content), "<table")) {
      wrapped = "<table>" + std::string(html_content) + "</table>";
      html_content = wrapped;
    }
    Rows rows;
    for (auto& row : html_table::read_rows(html_content))
      if (row_has_text(row)) rows.push_back(std::move(row));
    if (rows.empty()) return "";
    return to_csv(rows);
  } catch (const std::exception& e) {
    host::utils::logger().error(std::string("Error converting HTML table to CSV: ") + e.what());
    return "";
  }
}

TableExtract table_extract(const Json& sub_blocks) {
  TableExtract out;
  block_records::Notes notes = block_records::read_sub_blocks(
      sub_blocks, "table_extract",
      {enums::BlockType::TableBody, enums::BlockType::TableCaption, enums::BlockType::TableFootnote},
      [&](const Json& body) {
        out.table_html_content = block_records::sub_block_text(body, "html");
        std::string csv = html_table_to_csv(out.table_html_content);
        out.table_content = csv.empty() ? out.table_html_content : std::move(csv);
      });
  block_records::take_notes(std::move(notes), {out.table_caption, out.table_footnote, out.table_caption_block,
                                               out.table_footnote_block});
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::process::table_blocks
