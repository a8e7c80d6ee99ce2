// community.document_loaders.pipeline_loader.process.pipeline_driver: the
// model-driven PDF pipeline's two entries.
//
// - analyze_with_model runs the recognition models over a batch of page
//   images: layout, formulas (when enabled and a model is installed), page
//   language, OCR detection of text regions, table recognition, OCR
//   recognition. It returns per page the layout result items, the detected
//   languages and the layout model's own items. In "txt" mode the layout
//   model is handed the document (LayoutModel::batch_predict_text) and each
//   table model the page's drawn grid and text layer for its crop
//   (TableModel::predict_with_text).
// - process assembles the pages of the document from those results: blocks
//   with their spans (from the text layer in "txt" mode, from OCR in "ocr"
//   mode), reading order, links, a second OCR pass over crops still to be
//   read, paragraphs and the LLM-aided hooks. It returns the page records.
//
// Coordinates: layout items carry `poly` in page-image pixels; process's
// pre-processing adds `bbox` in page points (scale_ratio: pixels per point).
// Records: see process/text_process.hpp.
//
// Threads: both entries run on the caller's thread; the models they call
// spread their work over the shared worker team. Errors: nothing is caught.
// A parse mode other than "txt" / "ocr" is refused with ParseModeError
// before any work; model, configuration and PDF errors pass through;
// recognition that returns another number of results than it was given crops,
// or text detection that answers fewer canvases than it was given, raises
// OcrCountError naming both counts. A crop awaiting recognition (`np_img`)
// leaves its item or span only once its text is written.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "community/document_loaders/pipeline_loader/model_registry.hpp"
#include "platform/error/error.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::process::pipeline_driver {

using Json = nlohmann::ordered_json;
using model::sub_modules::model_init::ImageArray;

class ParseModeError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};
class OcrCountError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

inline constexpr int YOLO_LAYOUT_BASE_BATCH_SIZE = 8;
inline constexpr int MFD_BASE_BATCH_SIZE = 1;
inline constexpr int MFR_BASE_BATCH_SIZE = 16;
inline constexpr int OCR_DET_BASE_BATCH_SIZE = 16;

struct AnalyzeResult {
  Json images_layout_res = Json::array();           // per page: the layout result items
  Json page_langs = Json::array();                  // per page: detected language (empty when given)
  Json images_layout_original_res = Json::array();  // per page: the layout model's items as returned
};

// `batch_images` are R,G,B page images; image i is page page_offset + i of
// `pymupdf_obj` (the offset lets a caller feed a long document in batches).
// nullopt for an empty batch (no model is fetched). A language given in
// `lang` is used for every page; none or "" detects each page's language
// (text layer in "txt" mode, page image otherwise).
std::optional<AnalyzeResult> analyze_with_model(
    const std::string& device, const platform::pdf::Document& pymupdf_obj,
    model_registry::ModelRegistry& model_registry, const std::vector<ImageArray>& batch_images, double batch_ratio,
    bool formula_enable, std::optional<bool> table_enable, const std::optional<std::string>& lang = std::nullopt,
    bool figure_ocr_enable = true,
    std::string_view pdf_type = loader_configs::enums::SupportedPdfParseMethod::TXT, int page_offset = 0);
// The same with the page images handed over: outside "txt" mode each page's
// pixels are released as soon as its regions and tables are cut, before the
// text in them is read.
std::optional<AnalyzeResult> analyze_with_model(
    const std::string& device, const platform::pdf::Document& pymupdf_obj,
    model_registry::ModelRegistry& model_registry, std::vector<ImageArray>&& batch_images, double batch_ratio,
    bool formula_enable, std::optional<bool> table_enable, const std::optional<std::string>& lang = std::nullopt,
    bool figure_ocr_enable = true,
    std::string_view pdf_type = loader_configs::enums::SupportedPdfParseMethod::TXT, int page_offset = 0);

struct ProcessResult {
  Json pdf_info_list = Json::array();       // one page record per page, in page order
  Json model_res;                           // the pre-processed layout results
  Json preprocessed_spans = Json::array();  // per assembled page its spans before cleaning
};

// Assembles the document. `model_res` holds one list of layout items per
// page of the document; `page_langs` may be shorter (later pages take
// `lang`, else "ch"). Pages outside start_page_id .. end_page_id (inclusive;
// nullopt: the last page) get a dropped record with the reason "skip page".
// Device memory of the configured device is released on every exit; in
// "ocr" mode the document's cache is emptied after each page. Without
// `keep_page_inputs` each page's layout results are let go as soon as the
// page is assembled and its spans before cleaning are not kept: the result's
// `model_res` then holds an empty list per page and `preprocessed_spans`
// nothing (a long document's assembly holds its pages' records only).
ProcessResult process(Json model_res, const Json& page_langs, const platform::pdf::Document& pymupdf_obj,
                      const Json& scale_ratio, const std::vector<unsigned char>& file_bytes,
                      const std::string& parse_mode, int start_page_id = 0,
                      std::optional<int> end_page_id = std::nullopt,
                      const std::string& output_dir = "result_view/output", bool formula_enabled = true,
                      const std::optional<std::string>& lang = std::nullopt, const std::string& device = "cuda",
                      bool need_discard_content = false, bool figure_ocr_enable = true,
                      bool keep_page_inputs = true);

// Splits group records of one kind into (bodies, captions, footnotes,
// picture bodies without caption and footnote), writing `group_id`.
std::tuple<Json, Json, Json, Json> process_groups(Json& groups, const std::string& body_key,
                                                  const std::string& caption_key, const std::string& footnote_key);

// One page: (page record, spans before cleaning, or nullopt for a page
// without usable boxes).
std::pair<Json, std::optional<Json>> parse_page_core(Json& model_res, const platform::pdf::Document& doc,
                                                     int page_index, const std::string& pdf_bytes_md5,
                                                     const std::string& output_dir, const std::string& parse_mode,
                                                     bool formula_enabled = true, bool need_discard_content = false);

// The second OCR pass over the page map (crops left under `np_img`).
void second_pass_ocr(Json& pdf_info_dict, const Json& page_langs, const std::optional<std::string>& lang,
                     const std::string& device, bool figure_ocr_enable);

// Seconds rounded to two decimals, shortest form with one decimal at least
// ("0.5", "2.0", "12.34").
std::string round2(double seconds);

}  // namespace community::document_loaders::pipeline_loader::process::pipeline_driver
