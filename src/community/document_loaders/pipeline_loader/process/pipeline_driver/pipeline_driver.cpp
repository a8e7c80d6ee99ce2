#include "community/document_loaders/pipeline_loader/process/pipeline_driver.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/box_util.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/file_utils.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/language.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/language_detection/utils.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/layout_process.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/running_lines.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/mfd_process.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/ocr_process.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "community/document_loaders/pipeline_loader/process/link_resolver.hpp"
#include "community/document_loaders/pipeline_loader/process/llm_assist.hpp"
#include "community/document_loaders/pipeline_loader/process/paragraph_process.hpp"
#include "community/document_loaders/pipeline_loader/process/picture_blocks.hpp"
#include "community/document_loaders/pipeline_loader/process/preprocess.hpp"
#include "community/document_loaders/pipeline_loader/process/table_blocks.hpp"
#include "community/document_loaders/pipeline_loader/process/text_process.hpp"
#include "host/progress.hpp"
#include "host/utils.hpp"
#include "platform/image/image.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::pipeline_driver {

namespace {

namespace mi = model::sub_modules::model_init;
namespace lp = model::sub_modules::layout::layout_process;
namespace op = model::sub_modules::ocr::ocr_process;
namespace tp = text_process;
namespace pt = loader_utils::page_tools;
namespace pdf = platform::pdf;
using loader_configs::enums::CategoryId;
using loader_configs::enums::ContentType;
using loader_configs::enums::SupportedLanguage;
using loader_configs::enums::SupportedPdfParseMethod;

double timer() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

host::logging::Logger& logger() { return host::utils::logger(); }

// A crop awaiting detection (the six values of a crop record).
struct CropInfo {
  ImageArray new_image;       // B,G,R
  pt::UsefulList useful_list;
  std::size_t page;           // position of the page in the batch
  std::size_t item;           // position of the item in the page list
  Json adjusted_mfdetrec_res;
  std::string lang;
};

struct PageOcrRecord {
  std::vector<std::size_t> ocr_res_list;
  std::string lang;
  bool ocr_enable = false;
  Json single_page_mfdetrec_res;
};

struct TableRecord {
  std::size_t page, item;
  std::string lang;
  ImageArray table_img;
  pt::UsefulList useful_list;  // where the crop lies on its page image
};

int ceil32(int v) { return (v + 31) / 32 * 32; }

// The table element of recognised HTML: from the first "<table" followed by
// ">" or white space through the end of the last "</table>".
std::optional<std::string> table_element(const std::string& html) {
  std::size_t start = std::string::npos;
  for (std::size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1)) {
    const char next = at + 6 < html.size() ? html[at + 6] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f') {
      start = at;
      break;
    }
  }
  const std::size_t last = html.rfind("</table>");
  if (start == std::string::npos || last == std::string::npos || last + 8 <= start) return std::nullopt;
  return html.substr(start, last + 8 - start);
}

void require_parse_mode(const std::string& parse_mode) {
  if (parse_mode != SupportedPdfParseMethod::TXT && parse_mode != SupportedPdfParseMethod::OCR)
    throw ParseModeError("parse_mode must be txt or ocr");
}

}  // namespace

std::string round2(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::round(seconds * 100) / 100);
  std::string s(buf);
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

namespace {

// One call of analyze_with_model: its inputs, and the state its stages hand
// on (the result's page lists, the page OCR records and the table records).
struct Analysis {
  const std::string& device;
  const pdf::Document& doc;
  const std::vector<ImageArray>& images;
  double batch_ratio;
  std::string_view pdf_type;
  int page_offset;
  mi::AtomModelSingleton atom_model_registry;
  AnalyzeResult result;
  std::vector<PageOcrRecord> ocr_res_list_all_page;
  std::vector<TableRecord> table_res_list_all_page;
};

// Layout: every page of the call at once. In text mode the model may read
// the pages' text layer besides their images.
void layout_stage(Analysis& a, mi::LayoutModel& layout_model, double layout_start_time) {
  std::vector<Json> pages =
      a.pdf_type == SupportedPdfParseMethod::TXT
          ? layout_model.batch_predict_text(a.images, YOLO_LAYOUT_BASE_BATCH_SIZE, a.doc, a.page_offset)
          : layout_model.batch_predict(a.images, YOLO_LAYOUT_BASE_BATCH_SIZE);
  for (Json& page : pages) a.result.images_layout_res.push_back(std::move(page));
  if (a.result.images_layout_res.size() < a.images.size())
    throw std::out_of_range("layout model returned " + std::to_string(a.result.images_layout_res.size()) +
                            " results for " + std::to_string(a.images.size()) + " pages");
  a.result.images_layout_original_res = a.result.images_layout_res;
  logger().info("layout time: " + round2(timer() - layout_start_time) +
                ", image num: " + std::to_string(a.images.size()));
}

// Formulas: in text mode the models may read the pages' text layer (and
// detection the layout found so far) besides their images.
void formula_stage(Analysis& a, mi::MfdModel& mfd_model, mi::MfrModel& mfr_model) {
  const bool text_mode = a.pdf_type == SupportedPdfParseMethod::TXT;
  const double mfd_start_time = timer();
  std::vector<Json> images_mfd_res =
      text_mode ? mfd_model.batch_predict_text(a.images, MFD_BASE_BATCH_SIZE, a.doc, a.page_offset,
                                               a.result.images_layout_res)
                : mfd_model.batch_predict(a.images, MFD_BASE_BATCH_SIZE);
  logger().info("mfd time: " + round2(timer() - mfd_start_time) + ", image num: " + std::to_string(a.images.size()));
  const double mfr_start_time = timer();
  const int mfr_batch_size = static_cast<int>(a.batch_ratio * MFR_BASE_BATCH_SIZE);
  std::vector<Json> images_formula_list =
      text_mode ? mfr_model.batch_predict_text(images_mfd_res, a.images, mfr_batch_size, a.doc, a.page_offset)
                : mfr_model.batch_predict(images_mfd_res, a.images, mfr_batch_size);
  std::size_t mfr_count = 0;
  for (std::size_t i = 0; i < a.images.size(); ++i) {
    const Json& formulas = images_formula_list.at(i);
    for (const Json& f : formulas) a.result.images_layout_res[i].push_back(f);
    mfr_count += formulas.size();
  }
  logger().info("mfr time: " + round2(timer() - mfr_start_time) + ", image num: " + std::to_string(mfr_count));
}

struct DetectedLang {
  std::string lang;
  double seconds = 0;
};

// Script detection on page pictures is the costliest per-page step of a
// scan: it runs for all pages at once on the shared team (each thread has
// its own engine); the page loop logs each page's answer and time in order.
std::vector<DetectedLang> detect_image_langs(const Analysis& a) {
  std::vector<std::size_t> pages(a.images.size());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  return platform::pool::Workers::shared().map(
      [&](std::size_t i) {
        const double start = timer();
        std::string found = model::sub_modules::language_detection::utils::detect_page_lang(a.images[i], a.device);
        return DetectedLang{std::move(found), timer() - start};
      },
      pages);
}

// The language of page `index`, logged; appended to page_langs when detected.
std::string page_language(Analysis& a, std::size_t index, const std::optional<std::string>& lang,
                          const std::vector<DetectedLang>& detected) {
  logger().info("detecting language...");
  double start = timer();
  std::string page_lang(SupportedLanguage::CH);
  if (!(lang && !lang->empty())) {
    if (a.pdf_type == SupportedPdfParseMethod::TXT) {
      const std::string extract_text = pt::extract_page_text(a.doc, a.page_offset + static_cast<int>(index));
      page_lang = loader_utils::language::detect_lang(extract_text);
      if (page_lang == "zh") page_lang = SupportedLanguage::CH;
    } else {
      page_lang = detected[index].lang;
      start -= detected[index].seconds;  // the time it took on its thread
    }
    a.result.page_langs.push_back(page_lang);
    logger().info("lang: " + (lang ? *lang : std::string("None")) + ", detect_lang: " + page_lang);
  } else {
    // A language the caller gives is the language of every page.
    page_lang = *lang;
    logger().info("lang: " + *lang);
  }
  logger().info("detecting language done: " + std::to_string(timer() - start));
  return page_lang;
}

// Per page: split, language, OCR record, table crops.
void page_loop(Analysis& a, const std::optional<std::string>& lang, bool figure_ocr_enable) {
  const bool given_lang = lang && !lang->empty();
  std::vector<DetectedLang> detected;
  if (!given_lang && a.pdf_type != SupportedPdfParseMethod::TXT) detected = detect_image_langs(a);
  for (std::size_t index = 0; index < a.images.size(); ++index) {
    Json& layout_res = a.result.images_layout_res[index];
    const ImageArray& np_array_img = a.images[index];
    lp::LayoutSplit split = lp::get_res_list_from_layout_res(layout_res, figure_ocr_enable);
    const std::string page_lang = page_language(a, index, lang, detected);

    PageOcrRecord record;
    record.ocr_res_list = split.ocr_res_list;
    record.lang = page_lang;
    record.ocr_enable = a.pdf_type == SupportedPdfParseMethod::OCR;
    if (record.ocr_enable) {
      // A scan has nothing but its image: a region the layout took for a
      // picture (a contents page, a block of small print) is looked at for
      // text lines too, or its text would be lost. Page assembly then keeps
      // an uncaptioned picture that text covers as a text block.
      for (std::size_t pos = 0; pos < layout_res.size(); ++pos) {
        const Json& item = layout_res[pos];
        if (item.value("category_id", -1) == CategoryId::ImageBody && item.contains("poly") &&
            item["poly"].is_array() && item["poly"].size() == 8)
          record.ocr_res_list.push_back(pos);
      }
    }
    record.single_page_mfdetrec_res = split.single_page_mfdetrec_res;
    a.ocr_res_list_all_page.push_back(std::move(record));
    for (std::size_t pos : split.table_res_list) {
      auto [table_img, useful_list] = pt::crop_img(layout_res[pos], np_array_img, 0, 0);
      a.table_res_list_all_page.push_back(TableRecord{index, pos, page_lang, std::move(table_img), useful_list});
    }
  }
}

// The distinct text regions of every page, cut with a white frame, in the
// detector's channel order. With `release` (the pages' own pixels, read no
// more once cut) each page's pixels go as soon as its regions are cut, so a
// batch never holds all its pages and all their crops at once.
std::vector<CropInfo> prepare_ocr_crops(const Analysis& a, std::vector<ImageArray>* release) {
  const double crop_start = timer();
  std::vector<CropInfo> all_cropped_images_info;
  for (std::size_t page_index = 0; page_index < a.ocr_res_list_all_page.size(); ++page_index) {
    const PageOcrRecord& record = a.ocr_res_list_all_page[page_index];
    std::map<std::vector<double>, bool> seen;
    for (std::size_t pos : record.ocr_res_list) {
      const Json& res = a.result.images_layout_res[page_index][pos];
      std::vector<double> poly_key;
      for (const Json& v : res["poly"]) poly_key.push_back(v.get<double>());
      if (!seen.emplace(poly_key, true).second) continue;
      auto [crop, useful_list] = pt::crop_img(res, a.images[page_index], 50, 50);
      Json adjusted = model::sub_modules::mfd::mfd_process::get_adjusted_mfdetrec_res(record.single_page_mfdetrec_res,
                                                                                      useful_list);
      all_cropped_images_info.push_back(CropInfo{platform::image::swap_red_blue(crop), useful_list, page_index, pos,
                                                 std::move(adjusted), record.lang});
    }
    if (release) (*release)[page_index] = ImageArray();
  }
  logger().info("prepare ocr crop image time: " + round2(timer() - crop_start) +
                ", crop image num: " + std::to_string(all_cropped_images_info.size()));
  return all_cropped_images_info;
}

// Batched detection, by language and size bucket; text-line items are
// appended to their pages.
void detection_stage(Analysis& a, const std::vector<CropInfo>& all_cropped_images_info) {
  std::vector<std::pair<std::string, std::vector<const CropInfo*>>> lang_groups;
  for (const CropInfo& c : all_cropped_images_info) {
    auto it = std::find_if(lang_groups.begin(), lang_groups.end(), [&](const auto& g) { return g.first == c.lang; });
    if (it == lang_groups.end()) it = lang_groups.insert(lang_groups.end(), {c.lang, {}});
    it->second.push_back(&c);
  }
  for (const auto& [group_lang, crops] : lang_groups) {
    mi::OcrModelArgs args;
    args.det_db_unclip_ratio = 1.5;
    args.use_dilation = true;
    args.det_db_box_thresh = 0.6;
    args.lang = group_lang;
    args.device = a.device;
    auto ocr_model = a.atom_model_registry.get_atom_model(args);
    std::vector<std::pair<std::pair<int, int>, std::vector<const CropInfo*>>> buckets;
    for (const CropInfo* c : crops) {
      const std::pair<int, int> key{(c->new_image.height / 32 + 1) * 32, (c->new_image.width / 32 + 1) * 32};
      auto it = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) { return b.first == key; });
      if (it == buckets.end()) it = buckets.insert(buckets.end(), {key, {}});
      it->second.push_back(c);
    }
    // The buckets are detected side by side (detection reads the text, the
    // costliest step of a scan, and most buckets hold a crop or two); their
    // items are appended in bucket order all the same.
    auto detect = [&](const std::pair<std::pair<int, int>, std::vector<const CropInfo*>>& bucket) {
      const auto& group_crops = bucket.second;
      int max_h = 0, max_w = 0;
      for (const CropInfo* c : group_crops) max_h = std::max(max_h, c->new_image.height), max_w = std::max(max_w, c->new_image.width);
      const int target_h = ceil32(max_h), target_w = ceil32(max_w);
      std::vector<ImageArray> canvases;
      for (const CropInfo* c : group_crops) {
        ImageArray canvas(target_h, target_w, 3, 255);
        for (int y = 0; y < c->new_image.height; ++y)
          std::copy_n(c->new_image.row(y), c->new_image.row_bytes(), canvas.row(y));
        canvases.push_back(std::move(canvas));
      }
      const int det_batch_size =
          std::min(static_cast<int>(canvases.size()), static_cast<int>(a.batch_ratio * OCR_DET_BASE_BATCH_SIZE));
      return ocr_model->text_detector().batch_predict(canvases, std::max(1, det_batch_size));
    };
    const auto detected = platform::pool::Workers::shared().map(detect, buckets);
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      const auto& group_crops = buckets[b].second;
      const std::vector<mi::DetectionResult>& batch_results = detected[b];
      // A detector that answers fewer canvases than it was given has lost
      // text: that is an error, not a page with less on it.
      if (batch_results.size() < group_crops.size())
        throw OcrCountError("det_res_list: " + std::to_string(batch_results.size()) + ", crop_list: " +
                            std::to_string(group_crops.size()) + " for lang: " + group_lang);
      for (std::size_t k = 0; k < group_crops.size(); ++k) {
        const CropInfo& c = *group_crops[k];
        const auto& dt_boxes = batch_results[k].dt_boxes;
        if (!dt_boxes || dt_boxes->empty()) continue;
        std::vector<mi::Quad> boxes = op::sorted_boxes(*dt_boxes);
        if (a.pdf_type == SupportedPdfParseMethod::TXT) boxes = op::merge_det_boxes(boxes);
        if (!boxes.empty() && !c.adjusted_mfdetrec_res.empty()) boxes = op::update_det_boxes(boxes, c.adjusted_mfdetrec_res);
        if (boxes.empty()) continue;
        Json items = op::get_ocr_result_list(boxes, c.useful_list, a.ocr_res_list_all_page[c.page].ocr_enable,
                                             c.new_image, c.lang);
        for (Json& item : items) a.result.images_layout_res[c.page].push_back(std::move(item));
      }
    }
  }
}

// In text mode a table reads its cells from the page's drawn grid and text
// layer; pixels only where the text layer is silent.
mi::TableResult predict_table(const Analysis& a, mi::TableModel& table_model, const TableRecord& t) {
  if (a.pdf_type != SupportedPdfParseMethod::TXT) return table_model.predict(t.table_img);
  const int page = a.page_offset + static_cast<int>(t.page);
  const pdf::Rect bounds = a.doc.page_bounds(page);
  const ImageArray& image = a.images[t.page];
  if (bounds.width() <= 0 || bounds.height() <= 0) return table_model.predict(t.table_img);
  namespace rt = model::sub_modules::table::ruled_table;
  rt::PagePlacement placement{static_cast<double>(t.useful_list[2]), static_cast<double>(t.useful_list[3]),
                              t.table_img.width, t.table_img.height,
                              image.width / bounds.width(), image.height / bounds.height()};
  return table_model.predict_with_text(t.table_img, rt::table_text_layer(a.doc, page, placement));
}

void table_stage(Analysis& a) {
  const double table_start = timer();
  for (const TableRecord& t : a.table_res_list_all_page) {
    namespace ls = loader_configs::loader_settings;
    mi::TableModelArgs args;
    args.table_model_name = ls::get_table_model_path().second;
    args.table_model_path = ls::get_table_model_path().first;
    args.lang = t.lang;
    args.device = a.device;
    auto table_model = a.atom_model_registry.get_atom_model(args);
    const mi::TableResult predicted = predict_table(a, *table_model, t);
    std::optional<std::string> html;
    if (predicted.html && !predicted.html->empty()) html = table_element(*predicted.html);
    if (html) {
      a.result.images_layout_res[t.page][t.item]["html"] = *html;
      a.result.images_layout_original_res[t.page][t.item]["html"] = *html;
    } else {
      logger().warning("table recognition processing fails, not get html return");
    }
  }
  logger().info("table time: " + round2(timer() - table_start) +
                ", image num: " + std::to_string(a.table_res_list_all_page.size()));
}

// OCR recognition of the detected text lines, one call per language.
void recognition_stage(Analysis& a) {
  std::vector<std::pair<std::string, std::vector<Json*>>> need_ocr;
  std::map<std::string, std::vector<ImageArray>> crops_by_lang;
  for (Json& page : a.result.images_layout_res) {
    for (Json& item : page) {
      if (item.value("category_id", -1) != CategoryId::OcrText || !item.contains("np_img") || !item.contains("lang")) continue;
      const std::string item_lang = item["lang"].get<std::string>();
      auto it = std::find_if(need_ocr.begin(), need_ocr.end(), [&](const auto& g) { return g.first == item_lang; });
      if (it == need_ocr.end()) it = need_ocr.insert(need_ocr.end(), {item_lang, {}});
      it->second.push_back(&item);
      crops_by_lang[item_lang].push_back(op::pixels_from_np_img(item["np_img"]));
    }
  }
  if (!need_ocr.empty()) {
    const double rec_start = timer();
    std::size_t total_processed = 0;
    for (auto& [item_lang, items] : need_ocr) {
      mi::OcrModelArgs args;
      args.ocr_show_log = false;
      args.det_db_box_thresh = 0.6;
      args.lang = item_lang;
      args.device = a.device;
      auto ocr_model = a.atom_model_registry.get_atom_model(args);
      std::vector<ImageArray>& crops = crops_by_lang[item_lang];
      const auto ocr_res_list = ocr_model->ocr(crops, false, true);
      if (ocr_res_list.size() != items.size())
        throw OcrCountError("ocr_res_list: " + std::to_string(ocr_res_list.size()) + ", need_ocr_list: " +
                            std::to_string(items.size()) + " for lang: " + item_lang);
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string ocr_text = ocr_res_list[k].empty() ? std::string() : ocr_res_list[k][0].text;
        const double ocr_score = ocr_res_list[k].empty() ? 0.0 : ocr_res_list[k][0].score;
        (*items[k])["text"] = ocr_text;
        (*items[k])["score"] = std::round(ocr_score * 1000) / 1000;
        if (ocr_score < loader_configs::enums::OcrConfidence::min_confidence)
          (*items[k])["category_id"] = CategoryId::LowScoreText;
        // The crop goes only once its text is written: a failed language
        // keeps its crops.
        items[k]->erase("np_img");
        items[k]->erase("lang");
      }
      total_processed += crops.size();
      crops.clear();
    }
    logger().info("ocr-rec time: " + round2(timer() - rec_start) +
                  ", total images processed: " + std::to_string(total_processed));
  }
}

}  // namespace

namespace {

// Without formula recognition nothing reads the layout's equation regions:
// they are text regions, so their lines are detected and read as any text's
// rather than dropped (a caption line the layout took for a display equation
// by its height, such as an algorithm's caption between two rules).
void read_equations_as_text(Json& pages) {
  for (Json& page : pages)
    for (Json& item : page)
      if (item.value("category_id", -1) == CategoryId::InterlineEquation_Layout) item["category_id"] = CategoryId::Text;
}

// `owned`: the caller's images handed over, released once no stage reads them.
std::optional<AnalyzeResult> analyze(const std::string& device, const pdf::Document& pymupdf_obj,
                                     model_registry::ModelRegistry& model_registry,
                                     const std::vector<ImageArray>& batch_images, std::vector<ImageArray>* owned,
                                     double batch_ratio, bool formula_enable, std::optional<bool> table_enable,
                                     const std::optional<std::string>& lang, bool figure_ocr_enable,
                                     std::string_view pdf_type, int page_offset) {
  if (batch_images.empty()) return std::nullopt;
  const double layout_start_time = timer();
  auto model = model_registry.get_model(true, std::nullopt, formula_enable, table_enable);
  Analysis a{device, pymupdf_obj, batch_images, batch_ratio, pdf_type, page_offset, {}, {}, {}, {}};
  layout_stage(a, *model->layout_model, layout_start_time);
  if (formula_enable && model->mfd_model && model->mfr_model) formula_stage(a, *model->mfd_model, *model->mfr_model);
  if (!formula_enable) read_equations_as_text(a.result.images_layout_res);
  page_loop(a, lang, figure_ocr_enable);
  // Once the regions and tables are cut, only text mode's tables read the
  // pages again: a scan's page pixels go before its regions are read.
  std::vector<CropInfo> crops =
      prepare_ocr_crops(a, owned && pdf_type != SupportedPdfParseMethod::TXT ? owned : nullptr);
  detection_stage(a, crops);
  crops.clear();
  crops.shrink_to_fit();
  if (model->apply_table) table_stage(a);
  recognition_stage(a);
  return std::move(a.result);
}

}  // namespace

std::optional<AnalyzeResult> analyze_with_model(const std::string& device, const pdf::Document& pymupdf_obj,
                                                model_registry::ModelRegistry& model_registry,
                                                const std::vector<ImageArray>& batch_images, double batch_ratio,
                                                bool formula_enable, std::optional<bool> table_enable,
                                                const std::optional<std::string>& lang, bool figure_ocr_enable,
                                                std::string_view pdf_type, int page_offset) {
  return analyze(device, pymupdf_obj, model_registry, batch_images, nullptr, batch_ratio, formula_enable,
                 table_enable, lang, figure_ocr_enable, pdf_type, page_offset);
}

std::optional<AnalyzeResult> analyze_with_model(const std::string& device, const pdf::Document& pymupdf_obj,
                                                model_registry::ModelRegistry& model_registry,
                                                std::vector<ImageArray>&& batch_images, double batch_ratio,
                                                bool formula_enable, std::optional<bool> table_enable,
                                                const std::optional<std::string>& lang, bool figure_ocr_enable,
                                                std::string_view pdf_type, int page_offset) {
  std::vector<ImageArray> images = std::move(batch_images);
  return analyze(device, pymupdf_obj, model_registry, images, &images, batch_ratio, formula_enable, table_enable,
                 lang, figure_ocr_enable, pdf_type, page_offset);
}

std::tuple<Json, Json, Json, Json> process_groups(Json& groups, const std::string& body_key,
                                                  const std::string& caption_key, const std::string& footnote_key) {
  Json body_blocks = Json::array(), caption_blocks = Json::array(), footnote_blocks = Json::array(),
       maybe_text_image_blocks = Json::array();
  std::size_t group_id = 0;
  for (Json& group : groups) {
    Json& body = group.at(body_key);
    const Json& captions = group.at(caption_key);
    const Json& footnotes = group.at(footnote_key);
    body["group_id"] = group_id;
    if (body_key == "image_body" && captions.empty() && footnotes.empty()) {
      maybe_text_image_blocks.push_back(body);
    } else {
      body_blocks.push_back(body);
      for (Json c : captions) {
        c["group_id"] = group_id;
        caption_blocks.push_back(std::move(c));
      }
      for (Json f : footnotes) {
        f["group_id"] = group_id;
        footnote_blocks.push_back(std::move(f));
      }
    }
    ++group_id;
  }
  return {body_blocks, caption_blocks, footnote_blocks, maybe_text_image_blocks};
}

namespace {

// Equation regions the layout found that no recognised formula lies in (a
// page without a text layer: formulas are read from the text layer only) are
// kept as pictures, so their crops reach the records instead of nothing.
void keep_unread_equations_as_pictures(Json& page) {
  namespace bu = loader_utils::box_util;
  std::vector<bu::Box> formulas;
  for (const Json& item : page) {
    const int category = item.value("category_id", -1);
    if ((category == CategoryId::InterlineEquation_YOLO || category == CategoryId::InlineEquation) &&
        item.contains("bbox"))
      formulas.push_back(bu::to_box(item["bbox"]));
  }
  bool kept = false;
  for (Json& item : page) {
    if (item.value("category_id", -1) != CategoryId::InterlineEquation_Layout || !item.contains("bbox")) continue;
    const bu::Box region = bu::to_box(item["bbox"]);
    const bool read = std::any_of(formulas.begin(), formulas.end(), [&](const bu::Box& f) {
      return bu::calculate_overlap_area_in_bbox1_area_ratio(f, region) > 0.5;
    });
    if (read) continue;
    item["category_id"] = CategoryId::ImageBody;
    kept = true;
  }
  static std::once_flag told;
  if (kept)
    std::call_once(told, [] {
      logger().info("equation regions without a text layer are kept as pictures: formulas are read from the text "
                    "layer only");
    });
}

// A line the OCR read in a picture region counts as text when it was read
// with the engine's minimum confidence and holds two words or more (a run
// of two letters or more, or one Chinese or Japanese character). What it
// finds in a map or a chart does not: shading read as "» & Ss", a town's or
// an axis's name standing alone.
bool reads_as_text(const Json& span) {
  if (span.at("type") != ContentType::Text || !span.contains("content") || !span["content"].is_string()) return false;
  if (span.value("score", 0.0) < loader_configs::enums::OcrConfidence::min_confidence) return false;
  static const platform::text::Regex word(
      R"([\p{Han}\p{Hiragana}\p{Katakana}]|(?:(?![\p{Han}\p{Hiragana}\p{Katakana}])\p{L}\p{M}*){2,})");
  return word.finditer(span["content"].get<std::string>()).size() >= 2;
}

// An uncaptioned picture region is text the layout mis-marked (a contents
// page, a block of small print) when the lines lying in it (more than 70% of
// a line's box inside it) that read as text cover more than a quarter of its
// area; overlapping lines count twice.
bool picture_is_text(const Json& candidate, const Json& spans) {
  namespace bu = loader_utils::box_util;
  double spans_area = 0;
  for (const Json& span : spans) {
    // Where it lies first: reading its words is the dearer test.
    if (span.at("type") != ContentType::Text) continue;
    if (bu::calculate_overlap_area_in_bbox1_area_ratio(span.at("bbox"), candidate.at("bbox")) > 0.7 &&
        reads_as_text(span)) {
      const bu::Box b = bu::to_box(span.at("bbox"));
      spans_area += (b[2] - b[0]) * (b[3] - b[1]);
    }
  }
  const bu::Box cb = bu::to_box(candidate.at("bbox"));
  const double block_area = (cb[2] - cb[0]) * (cb[3] - cb[1]);
  return block_area > 0 && spans_area / block_area > 0.25;
}

}  // namespace

std::pair<Json, std::optional<Json>> parse_page_core(Json& model_res, const pdf::Document& doc, int page_index,
                                                     const std::string& /*pdf_bytes_md5*/,
                                                     const std::string& /*output_dir*/, const std::string& parse_mode,
                                                     bool formula_enabled, bool need_discard_content) {
  // The mode is checked before anything is changed in place.
  require_parse_mode(parse_mode);
  namespace bu = loader_utils::box_util;
  const bool need_drop = false;
  Json drop_reason = Json::array();

  if (formula_enabled) keep_unread_equations_as_pictures(model_res.at(static_cast<std::size_t>(page_index)));
  Json img_groups = picture_blocks::get_imgs_v2(model_res, page_index, lp::tie_up_category_by_distance_v3);
  Json table_groups = table_blocks::get_tables_v2(model_res, page_index, lp::tie_up_category_by_distance_v3);
  auto [img_body_blocks, img_caption_blocks, img_footnote_blocks, maybe_text_image_blocks] =
      process_groups(img_groups, "image_body", "image_caption_list", "image_footnote_list");
  auto [table_body_blocks, table_caption_blocks, table_footnote_blocks, unused] =
      process_groups(table_groups, "table_body", "table_caption_list", "table_footnote_list");

  Json discarded_blocks = lp::get_blocks_by_type(model_res, CategoryId::Abandon, page_index);
  Json text_blocks = lp::get_blocks_by_type(model_res, CategoryId::Text, page_index);
  Json title_blocks = lp::get_blocks_by_type(model_res, CategoryId::Title, page_index);
  Json interline_equations = lp::get_blocks_by_type(model_res, CategoryId::InterlineEquation_YOLO, page_index, {"latex"});
  Json interline_equation_blocks = lp::get_blocks_by_type(model_res, CategoryId::InterlineEquation_Layout, page_index);
  const pdf::Rect rect = doc.page_bounds(page_index);
  const double page_w = rect.width(), page_h = rect.height();
  Json spans = tp::get_all_spans(model_res, page_index);

  for (Json& candidate : maybe_text_image_blocks) {
    if (parse_mode == SupportedPdfParseMethod::OCR && picture_is_text(candidate, spans)) {
      candidate.erase("group_id");
      text_blocks.push_back(candidate);
    } else {
      img_body_blocks.push_back(candidate);
    }
  }

  if (formula_enabled) interline_equation_blocks = Json::array();
  Json equation_blocks;
  if (!interline_equation_blocks.empty()) {
    for (const Json& region : interline_equation_blocks) {
      Json span = Json::object();
      span["type"] = ContentType::InterlineEquation;
      span["score"] = region.at("score");
      span["bbox"] = region.at("bbox");
      span["content"] = "";
      spans.push_back(std::move(span));
    }
    equation_blocks = interline_equation_blocks;
  } else {
    equation_blocks = interline_equations;
  }

  tp::PreparedBoxes boxes = tp::ocr_prepare_bboxes_for_layout_split_v2(
      img_body_blocks, img_caption_blocks, img_footnote_blocks, table_body_blocks, table_caption_blocks,
      table_footnote_blocks, discarded_blocks, text_blocks, title_blocks, equation_blocks, page_w, page_h,
      need_discard_content);
  Json preprocessed_spans_for_page = spans;

  spans = tp::remove_outside_spans(spans, boxes.all_bboxes, boxes.all_discarded_blocks);
  spans = tp::remove_overlaps_low_confidence_spans(spans).first;
  spans = tp::remove_overlaps_min_spans(spans).first;
  if (parse_mode == SupportedPdfParseMethod::TXT)
    spans = tp::txt_spans_extract_v2(doc, page_index, spans, boxes.all_bboxes, boxes.all_discarded_blocks);

  Json fix_discarded_blocks = Json::array();
  if (need_discard_content) {
    auto [discarded_block_with_spans, rest] = tp::fill_spans_in_blocks(boxes.all_discarded_blocks, spans, 0.4);
    spans = std::move(rest);
    fix_discarded_blocks = tp::fix_discarded_block(discarded_block_with_spans);
  }

  if (boxes.all_bboxes.empty()) {
    logger().warning("skip this page, not found useful bbox, page_index: " + std::to_string(page_index));
    return {tp::ocr_construct_page_component_v2(Json::array(), Json::array(), page_index, page_w, page_h, Json::array(),
                                                Json::array(), Json::array(), interline_equations,
                                                fix_discarded_blocks, need_drop, drop_reason),
            std::nullopt};
  }

  picture_blocks::ocr_cut_image_and_table(spans, doc, page_index);
  auto [block_with_spans, left] = tp::fill_spans_in_blocks(boxes.all_bboxes, spans, 0.5);
  (void)left;
  Json fix_blocks = tp::fix_block_spans_v2(block_with_spans);
  Json sorted_blocks = tp::sort_blocks_by_bbox(fix_blocks, page_w, page_h, boxes.footnote_blocks);
  link_resolver::extract_and_associate_links(doc, page_index, sorted_blocks);
  auto need = picture_blocks::get_qa_need_list_v2(sorted_blocks);
  Json images = Json::array(), tables = Json::array(), equations = Json::array();
  for (Json* b : need.images) images.push_back(*b);
  for (Json* b : need.tables) tables.push_back(*b);
  for (Json* b : need.interline_equations) equations.push_back(*b);
  return {tp::ocr_construct_page_component_v2(std::move(sorted_blocks), Json::array(), page_index, page_w, page_h,
                                              Json::array(), std::move(images), std::move(tables),
                                              std::move(equations), std::move(fix_discarded_blocks), need_drop,
                                              std::move(drop_reason)),
          std::move(preprocessed_spans_for_page)};
}

// A scan's running heads, feet and page numbers are known only once OCR has
// read every page: they are found across the pages, as text mode finds them
// on the text layer, and left out like text mode's.
void abandon_running_lines(Json& model_res, const pdf::Document& doc) {
  std::vector<std::pair<double, double>> sizes;
  for (int p = 0; p < doc.page_count() && static_cast<std::size_t>(p) < model_res.size(); ++p) {
    const pdf::Rect rect = doc.page_bounds(p);
    sizes.emplace_back(rect.width(), rect.height());
  }
  model::sub_modules::layout::running_lines::abandon_running_regions(model_res, sizes);
}

void second_pass_ocr(Json& pdf_info_dict, const Json& page_langs, const std::optional<std::string>& lang,
                     const std::string& device, bool figure_ocr_enable) {
  struct Group {
    std::vector<Json*> spans;
    std::vector<ImageArray> images;
    std::vector<std::string> langs;
  };
  Group text_group, image_group;
  auto collect = [](Json& block, Group& group, const std::string& code, const Json& page_index) {
    if (!block.contains("lines")) return;
    for (Json& line : block["lines"]) {
      if (!line.contains("spans")) continue;
      for (Json& span : line["spans"]) {
        if (!span.contains("np_img")) continue;
        ImageArray crop = op::pixels_from_np_img(span["np_img"]);
        span["page_index"] = page_index;
        group.spans.push_back(&span);
        group.images.push_back(std::move(crop));
        group.langs.push_back(code);
      }
    }
  };
  for (auto& [key, page] : pdf_info_dict.items()) {
    (void)key;
    const Json page_idx = page.contains("page_idx") ? page["page_idx"] : Json();
    std::string page_lang;
    if (page_idx.is_number_integer() && page_idx.get<std::size_t>() < page_langs.size() &&
        page_langs[page_idx.get<std::size_t>()].is_string())
      page_lang = page_langs[page_idx.get<std::size_t>()].get<std::string>();
    else if (!(page_idx.is_number_integer() && page_idx.get<std::size_t>() < page_langs.size()) && lang)
      page_lang = *lang;
    const std::string code = page_lang.empty() ? std::string(SupportedLanguage::CH) : page_lang;
    std::vector<Json*> text_blocks, image_blocks;
    for (Json& block : page.at("preproc_blocks")) {
      const std::string type = block.at("type").get<std::string>();
      if (type == "table" || type == "image") {
        for (Json& sub : block.at("blocks")) {
          const std::string st = sub.at("type").get<std::string>();
          if (st == "image_caption" || st == "image_footnote" || st == "table_caption" || st == "table_footnote")
            text_blocks.push_back(&sub);
          else if (st == "image_body")
            image_blocks.push_back(&sub);
        }
      } else if (type == "text" || type == "title") {
        text_blocks.push_back(&block);
      }
    }
    for (Json& block : page.at("discarded_blocks")) text_blocks.push_back(&block);
    for (Json* b : text_blocks) collect(*b, text_group, code, page_idx);
    if (figure_ocr_enable)
      for (Json* b : image_blocks) collect(*b, image_group, code, page_idx);
  }
  if (text_group.spans.empty() && image_group.spans.empty()) return;

  auto by_lang = [](const Group& g) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < g.langs.size(); ++i) {
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == g.langs[i]; });
      if (it == groups.end()) it = groups.insert(groups.end(), {g.langs[i], {}});
      it->second.push_back(i);
    }
    return groups;
  };
  mi::AtomModelSingleton registry;
  auto model_for = [&](const std::string& code) {
    mi::OcrModelArgs args;
    args.ocr_show_log = false;
    args.det_db_box_thresh = 0.6;
    args.lang = code;
    args.device = device;
    return registry.get_atom_model(args);
  };
  for (const auto& [code, indices] : by_lang(text_group)) {
    std::vector<ImageArray> crops;
    for (std::size_t i : indices) crops.push_back(std::move(text_group.images[i]));
    const auto ocr_res_list = model_for(code)->ocr(crops, false, true);
    if (ocr_res_list.size() != indices.size())
      throw OcrCountError("ocr_res_list: " + std::to_string(ocr_res_list.size()) + ", indices: " + std::to_string(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k) {
      Json& span = *text_group.spans[indices[k]];
      const auto& res = ocr_res_list[k];
      span["content"] = res.empty() ? std::string() : res[0].text;
      span["score"] = std::round((res.empty() ? 0.0 : res[0].score) * 1000) / 1000;
      span.erase("np_img");  // only now that its text is written
    }
    logger().info("处理了 " + std::to_string(indices.size()) + " 个 " + code + " 语言的图像");
  }
  for (const auto& [code, indices] : by_lang(image_group)) {
    auto ocr_model = model_for(code);
    std::vector<std::string> texts;
    for (std::size_t i : indices) {
      const auto res = ocr_model->ocr({image_group.images[i]}, true, true);
      texts.push_back(res.empty() ? std::string() : op::get_ocr_text(res[0]));
      image_group.images[i] = ImageArray();
    }
    if (texts.size() != indices.size())
      throw OcrCountError("ocr_res_list: " + std::to_string(texts.size()) + ", indices: " + std::to_string(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k) {
      Json& span = *image_group.spans[indices[k]];
      span["content"] = texts[k];
      span["score"] = 1;
      span.erase("np_img");
    }
    logger().info("处理了 " + std::to_string(indices.size()) + " 个 " + code + " 语言的图像");
  }
}

ProcessResult process(Json model_res, const Json& page_langs, const pdf::Document& pymupdf_obj, const Json& scale_ratio,
                      const std::vector<unsigned char>& file_bytes, const std::string& parse_mode, int start_page_id,
                      std::optional<int> end_page_id, const std::string& output_dir, bool formula_enabled,
                      const std::optional<std::string>& lang, const std::string& device, bool need_discard_content,
                      bool figure_ocr_enable, bool keep_page_inputs) {
  require_parse_mode(parse_mode);
  // Device memory is released however the call ends, for the device the
  // recognition models of this call ran on.
  struct Release {
    const std::string& device;
    ~Release() {
      try {
        pt::clean_memory(device);
      } catch (const std::exception& e) {
        logger().warning(std::string("cannot release device memory: ") + e.what());
      }
    }
  } release{device};

  const std::string pdf_bytes_md5 = loader_utils::file_utils::compute_md5(file_bytes);
  Json pdf_info_dict = Json::object();
  // Pages are appended in order under keys that cannot repeat, so they go
  // straight onto the map's list: a lookup per page would make a document
  // of many pages cost the square of its page count.
  auto& pages_by_key = pdf_info_dict.get_ref<Json::object_t&>();
  ProcessResult result;
  preprocess::pre_process(model_res, scale_ratio);
  const int pages = pymupdf_obj.page_count();
  pages_by_key.reserve(static_cast<std::size_t>(std::max(pages, 0)));
  if (model_res.size() < static_cast<std::size_t>(pages))
    throw std::out_of_range("process: layout results for " + std::to_string(model_res.size()) + " pages, the document has " +
                            std::to_string(pages));
  if (parse_mode == SupportedPdfParseMethod::OCR) abandon_running_lines(model_res, pymupdf_obj);
  std::size_t without_regions = 0;
  for (int page_index = 0; page_index < pages; ++page_index) {
    host::progress::report("Processing pages", static_cast<std::size_t>(page_index), static_cast<std::size_t>(pages));
    Json page_info;
    const bool wanted = start_page_id <= page_index && (!end_page_id || page_index <= *end_page_id);
    const Json& regions = model_res.at(static_cast<std::size_t>(page_index));
    if (wanted && regions.is_array() && regions.empty()) {
      // A page without a single layout region (a page drawing nothing) has
      // no block to fill: its empty page record is written at once, without
      // reading the page again.
      const pdf::Rect rect = pymupdf_obj.page_bounds(page_index);
      page_info = tp::ocr_construct_page_component_v2(Json::array(), Json::array(), page_index, rect.width(),
                                                      rect.height(), Json::array(), Json::array(), Json::array(),
                                                      Json::array(), Json::array(), false, Json::array());
      ++without_regions;
    } else if (wanted) {
      auto [info, page_spans] = parse_page_core(model_res, pymupdf_obj, page_index, pdf_bytes_md5, output_dir,
                                                parse_mode, formula_enabled, need_discard_content);
      page_info = std::move(info);
      // Only this page's assembly reads its layout results.
      if (!keep_page_inputs) model_res[static_cast<std::size_t>(page_index)] = Json::array();
      if (keep_page_inputs && page_spans && !page_spans->empty()) {
        // The span copy keeps boxes and texts; crops are held by the blocks alone.
        for (Json& s : *page_spans) s.erase("np_img");
        result.preprocessed_spans.push_back(std::move(*page_spans));
      }
      // Crops that no later stage reads are let go at once (tables and
      // formulas are never recognised again; pictures only with figure OCR).
      for (Json& block : page_info["preproc_blocks"]) {
        const std::string type = block.value("type", "");
        if (type == "table" || (type == "image" && !figure_ocr_enable) || type == "interline_equation") {
          Json& subs = block.contains("blocks") ? block["blocks"] : block;
          auto strip = [](Json& b) {
            if (!b.contains("lines")) return;
            for (Json& l : b["lines"])
              for (Json& s : l["spans"]) s.erase("np_img");
          };
          if (subs.is_array()) for (Json& sub : subs) strip(sub);
          else strip(block);
        }
      }
      for (const char* list : {"images", "tables", "interline_equations"}) {
        for (Json& block : page_info[list]) {
          if (block.contains("blocks"))
            for (Json& sub : block["blocks"])
              for (Json& l : sub["lines"]) for (Json& s : l["spans"]) s.erase("np_img");
          if (block.contains("lines"))
            for (Json& l : block["lines"]) for (Json& s : l["spans"]) s.erase("np_img");
        }
      }
    } else {
      const pdf::Rect rect = pymupdf_obj.page_bounds(page_index);
      page_info = tp::ocr_construct_page_component_v2(Json::array(), Json::array(), page_index, rect.width(),
                                                      rect.height(), Json::array(), Json::array(), Json::array(),
                                                      Json::array(), Json::array(), true, "skip page");
      if (keep_page_inputs) result.preprocessed_spans.push_back(Json::array());
    }
    pages_by_key.emplace_back("page_" + std::to_string(page_index), std::move(page_info));
    // A scan's page, read again for its size, links and region crops, leaves
    // what was loaded of it (its picture above all) in the document's cache;
    // kept, every page's would stay there up to the cache's limit (128 MB,
    // far above a page), a long scan's assembly growing page by page. Text
    // mode keeps the fonts its pages share.
    if (parse_mode == SupportedPdfParseMethod::OCR) pymupdf_obj.release_cache();
  }
  host::progress::finish();
  if (without_regions > 0)
    logger().info(std::to_string(without_regions) + " page(s) without any layout region, kept empty");

  link_resolver::process_link_target_texts(pdf_info_dict);
  second_pass_ocr(pdf_info_dict, page_langs, lang, device, figure_ocr_enable);
  // Before paragraphs are made of the blocks: a caption that joins its table
  // is no paragraph's line.
  table_blocks::join_captions_across_pages(pdf_info_dict);
  paragraph_process::para_split(pdf_info_dict);

  const Json llm_aided_config = loader_configs::loader_settings::get_llm_aided_config();
  if (!llm_aided_config.is_null()) {
    auto enabled = [&](const char* key) -> const Json* {
      if (!llm_aided_config.is_object() || !llm_aided_config.contains(key)) return nullptr;
      const Json& section = llm_aided_config[key];
      if (section.is_null()) return nullptr;
      const Json* on = section.is_object() && section.contains("enable") ? &section["enable"] : nullptr;
      return on && on->is_boolean() && on->get<bool>() ? &section : nullptr;
    };
    if (const Json* s = enabled("formula_aided")) {
      const double t = timer();
      llm_assist::llm_aided_formula(pdf_info_dict, *s);
      logger().info("llm aided formula time: " + round2(timer() - t));
    }
    if (const Json* s = enabled("text_aided")) {
      const double t = timer();
      llm_assist::llm_aided_text(pdf_info_dict, *s);
      logger().info("llm aided text time: " + round2(timer() - t));
    }
    if (const Json* s = enabled("title_aided")) {
      const double t = timer();
      llm_assist::llm_aided_title(pdf_info_dict, *s, paragraph_process::merge_para_with_text);
      logger().info("llm aided title time: " + round2(timer() - t));
    }
  }
  for (auto& [key, page] : pdf_info_dict.items()) {
    (void)key;
    result.pdf_info_list.push_back(std::move(page));
  }
  result.model_res = std::move(model_res);
  return result;
}

}  // namespace community::document_loaders::pipeline_loader::process::pipeline_driver
