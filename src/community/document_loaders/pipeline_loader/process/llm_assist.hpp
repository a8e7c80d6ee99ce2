// Module `community.document_loaders.pipeline_loader.process.llm_assist`: the
// LLM-aided post-processing hooks of the finished pipeline document. The
// document driver calls each one (formula, text, title, in that order) only
// when the `enable` setting of its section of "llm-aided-config" is true,
// passing that section whole.
//
// No language-model client is built here: the formula and text hooks are
// empty extension points, and the title hook checks its settings and
// assembles the document's title table, then drops it. None of them writes
// into the document.
//
// `pdf_info_dict` maps "page_" + 0-based page index to the page record, in
// page order; the title hook reads each page's `para_blocks` (the paragraph
// blocks), their `type`, and of title blocks their `lines` (each with a
// `bbox` [x0, y0, x1, y1], y growing downwards) or their own `bbox`.
//
// Nothing keeps state; the hooks run on the caller's thread.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::process::llm_assist {

using Json = nlohmann::ordered_json;

// A paragraph block's text (the paragraph splitter's `merge_para_with_text`).
using MergeParaFn = std::function<std::string(const Json& block)>;

// Extension points: accept anything, do nothing.
void llm_aided_formula(const Json& pdf_info_dict, const Json& formula_aided_config);
void llm_aided_text(const Json& pdf_info_dict, const Json& text_aided_config);

// Checks that `title_aided_config` holds "api_key" and "base_url" (before any
// page is read), then builds the title table of the document (see
// llm_assist/llm_assist_title_table.hpp) and drops it. Throws std::out_of_range naming a
// missing setting; for the document: nlohmann::json::out_of_range for a page
// without `para_blocks`, a block without `type`, a title block without
// `lines` (or, with none, `bbox`), a line without `bbox`, a box of fewer than
// four numbers; platform::text::ValueError for a page key that is not
// "page_" and digits (read only on pages with titles). Nothing is written.
void llm_aided_title(const Json& pdf_info_dict, const Json& title_aided_config,
                     const MergeParaFn& merge_para_with_text);

}  // namespace community::document_loaders::pipeline_loader::process::llm_assist
