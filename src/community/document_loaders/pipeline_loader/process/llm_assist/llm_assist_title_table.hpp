// The title table of a pipeline document (internal to llm_assist; exposed
// for its tests).
#pragma once

#include <string>
#include <vector>

#include "community/document_loaders/pipeline_loader/process/llm_assist.hpp"

namespace community::document_loaders::pipeline_loader::process::llm_assist {

// One title of the document; entry k of the table is the document's k-th
// title (from 0), in page order and each page's paragraph order.
struct TitleEntry {
  std::string title_text;   // merge_para_with_text of the block
  // Mean of the lines' heights, each truncated toward zero before averaging;
  // without lines, the block's own height truncated toward zero.
  double line_avg_height = 0;
  long long page_number = 0;  // 1-based: the page key's index + 1
  const Json* block = nullptr;  // the title block itself
};

// Throws as llm_aided_title documents for the document.
std::vector<TitleEntry> build_title_table(const Json& pdf_info_dict,
                                          const MergeParaFn& merge_para_with_text);

}  // namespace community::document_loaders::pipeline_loader::process::llm_assist
