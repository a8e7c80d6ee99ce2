/*
 * Sorts a page's layout items by category for the steps that follow. The first split works on poly
 * and hands out work for text detection, table recognition and formula masking; the pairing and
 * block lookups work on bbox, which has to be present by then. Items lacking the geometry a
 * function needs are skipped without an error, while a page index outside the results throws.
 */
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/layout_process.hpp"

#include <algorithm>
#include <limits>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/box_util.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::layout_process {

namespace {

using loader_configs::enums::CategoryId;
namespace bu = loader_utils::box_util;

// Six numbers are enough because the callers read the top-left corner from entries 0 and 1 and the
// opposite corner from entries 4 and 5.
bool has_poly(const Json& item) {
  const Json* poly = item.contains("poly") ? &item["poly"] : nullptr;
  if (!poly || !poly->is_array() || poly->size() < 6) return false;
  return std::all_of(poly->begin(), poly->end(), [](const Json& v) { return v.is_number(); });
}

bool has_bbox(const Json& item) {
  return item.is_object() && item.contains("bbox") && item["bbox"].is_array() && item["bbox"].size() == 4;
}

Json box_map(const Json& item) {
  Json m = Json::object();
  m["bbox"] = item["bbox"];
  m["score"] = item.value("score", 1.0);
  return m;
}

// A negative index becomes a huge unsigned value in the cast, so at() throws for it just as for an
// index past the end.
const Json& page_items(const Json& model_res, int page_index) {
  return model_res.at(static_cast<std::size_t>(page_index));
}

}  // namespace

// Text and table regions are returned as positions in layout_res, so they stay meaningful only
// while that list keeps its order and length. Formula boxes are copied out by value.
LayoutSplit get_res_list_from_layout_res(const Json& layout_res, bool /*figure_ocr_enable*/) {
  LayoutSplit split;
  for (std::size_t pos = 0; pos < layout_res.size(); ++pos) {
    const Json& item = layout_res[pos];
    if (!item.is_object() || !has_poly(item)) continue;
    const int cat = item.value("category_id", -1);
    // A region read from the page's text layer has its characters already:
    // detecting its lines in pixels again would only cost time.
    const bool from_text_layer = item.value("text_layer", false);
    switch (cat) {
      case CategoryId::Title:
      case CategoryId::Text:
      case CategoryId::Abandon:
      case CategoryId::ImageCaption:
      case CategoryId::TableCaption:
      case CategoryId::TableFootnote:
      case CategoryId::ImageFootnote:
        // The text-layer flag keeps a region out of text detection only; tables and formulas are
        // listed whether or not it is set.
        if (!from_text_layer) split.ocr_res_list.push_back(pos);
        break;
      case CategoryId::TableBody:
        split.table_res_list.push_back(pos);
        break;
      case CategoryId::InlineEquation:
      case CategoryId::InterlineEquation_YOLO: {
        const Json& p = item["poly"];
        split.single_page_mfdetrec_res.push_back(
            Json{{"bbox", Json::array({p[0].get<double>(), p[1].get<double>(), p[4].get<double>(), p[5].get<double>()})}});
        break;
      }
      default:
        break;
    }
  }
  return split;
}

// Gives each object to its nearest subject, so an object lands in at most one group. With
// distances of 30 and 12 the second subject wins, provided 12 is within kMaxPairDistance; beyond
// that limit the object is dropped.
Json tie_up_category_by_distance_v3(const Json& model_res, int page_index, int subject_category,
                                    int object_category) {
  const Json& items = page_items(model_res, page_index);
  std::vector<const Json*> subjects, objects;
  for (const Json& item : items) {
    if (!has_bbox(item)) continue;
    const int cat = item.value("category_id", -1);
    if (cat == subject_category) subjects.push_back(&item);
    else if (cat == object_category) objects.push_back(&item);
  }
  Json out = Json::array();
  std::vector<Json> objs(subjects.size(), Json::array());
  for (const Json* obj : objects) {
    const bu::Box ob = bu::to_box((*obj)["bbox"]);
    double best = std::numeric_limits<double>::infinity();
    std::size_t best_i = subjects.size();
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      const double d = bu::box_distance(ob, bu::to_box((*subjects[i])["bbox"]));
      // The strict comparison lets the earlier subject win a tie, which keeps the result dependent
      // on item order alone.
      if (d < best) best = d, best_i = i;
    }
    // When there are no subjects best_i equals the size, so this test must come first to keep the
    // index in range.
    if (best_i < subjects.size() && best <= kMaxPairDistance) objs[best_i].push_back(box_map(*obj));
  }
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    // Subjects without objects are still returned, with an empty list. sub_idx numbers the
    // subjects in page order, so two calls with the same subject category agree on it and their
    // groups can be joined.
    out.push_back(Json{{"sub_bbox", box_map(*subjects[i])}, {"obj_bboxes", std::move(objs[i])}, {"sub_idx", i}});
  }
  return out;
}

// Returns copies reduced to bbox and score, plus those extra_col keys the item really has; a
// missing key is left out rather than set to null.
Json get_blocks_by_type(const Json& model_res, int category_id, int page_index, const std::vector<std::string>& extra_col) {
  Json out = Json::array();
  for (const Json& item : page_items(model_res, page_index)) {
    if (!has_bbox(item) || item.value("category_id", -1) != category_id) continue;
    Json block = box_map(item);
    for (const std::string& key : extra_col)
      if (item.contains(key)) block[key] = item[key];
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::layout_process
