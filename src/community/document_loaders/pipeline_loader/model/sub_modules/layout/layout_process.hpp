// community.document_loaders.pipeline_loader.model.sub_modules.layout.layout_process:
// splitting a page's layout result items for the recognition stages, pairing
// bodies with their captions, and taking the blocks of one category.
//
// Layout result items are maps with `category_id`, `poly` (eight numbers, the
// corners in page-image pixels) and `score`; page assembly reads their `bbox`
// ([x0, y0, x1, y1] in page points), which pre_process adds. Functions here
// read the items and never change them. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::layout_process {

using Json = nlohmann::ordered_json;

struct LayoutSplit {
  // Positions in the page list (which later stages extend, so positions and
  // not pointers) of the items whose text lines are to be detected (titles,
  // text, captions, footnotes, headers and footers).
  std::vector<std::size_t> ocr_res_list;
  // Positions of the page's table bodies (recognised HTML is written there).
  std::vector<std::size_t> table_res_list;
  // Formula boxes ({"bbox": [x0, y0, x1, y1]} in page-image pixels) that text
  // detection must leave to the formula items.
  Json single_page_mfdetrec_res = Json::array();
};

// Splits one page's items. Items without a usable `poly` are passed over.
// Picture bodies are never in the OCR list: their text is read whole by the
// second OCR pass when figure OCR is on, so `figure_ocr_enable` changes
// nothing here. Items marked "text_layer": true were read from the page's
// text layer and need no OCR detection.
LayoutSplit get_res_list_from_layout_res(const Json& layout_res, bool figure_ocr_enable = true);

// Pairs every item of `subject_category` on page `page_index` of `model_res`
// with the items of `object_category` nearest to it: each object goes to the
// subject at the smallest edge distance (ties: the earlier subject) when that
// distance is at most kMaxPairDistance points. One entry per subject, in item
// order: {"sub_bbox": {"bbox", "score"}, "obj_bboxes": [{"bbox", "score"}...],
// "sub_idx": n}. Items without `bbox` are passed over.
inline constexpr double kMaxPairDistance = 60.0;
Json tie_up_category_by_distance_v3(const Json& model_res, int page_index, int subject_category,
                                    int object_category);

// The items of `category_id` on the page as blocks {"bbox", "score"} plus the
// keys named in `extra_col` that the item has, in item order.
Json get_blocks_by_type(const Json& model_res, int category_id, int page_index,
                        const std::vector<std::string>& extra_col = {});

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::layout_process
