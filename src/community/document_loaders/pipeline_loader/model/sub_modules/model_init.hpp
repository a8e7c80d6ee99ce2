// community.document_loaders.pipeline_loader.model.sub_modules.model_init:
// the recognition models the pipeline runs, behind small interfaces, and the
// two registries that build them.
//
// What runs here (no model weights, no accelerator, no network):
//  - layout: Tesseract's page layout analysis mapped to layout categories
//    (layout/tesseract_layout.hpp);
//  - OCR: Tesseract 5 (ocr/tesseract_ocr.hpp);
//  - tables: ruling lines found with morphology, cells read by OCR
//    (table/ruled_table.hpp);
//  - formulas: read from the text layer in text mode
//    (mfd/text_layer_formula.hpp); page images alone give none.
//
// Images: ImageArray (platform::image::PixelArray), 8-bit, height x width x
// channels. Page images handed to the layout, formula and table models are
// R,G,B; images handed to the OCR model (detection canvases and line
// crops) are B,G,R, the detector's order (swap_red_blue converts).
//
// Layout result item (a Json map): "category_id" (loader_configs::enums::
// CategoryId), "poly" (eight numbers: the corners top-left, top-right,
// bottom-right, bottom-left as x, y pairs, in image pixels) and "score"
// (0..1); recognition adds "text", "html" or "latex".
//
// Ownership and threads: models are shared (shared_ptr) and kept for the life
// of the process by the registries. Every model here may be called from
// several threads at once (Tesseract runs one engine per thread). Errors:
// ModelError for a bad request (an unknown language code or model name);
// OCR engine failures surface as platform::ocr::OcrError.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/image/image.hpp"

namespace platform::pdf {
class Document;
}

namespace community::document_loaders::pipeline_loader::model::sub_modules::model_init {

using Json = nlohmann::ordered_json;
using ImageArray = platform::image::PixelArray;

class ModelError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
// Four corners: top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point, 4>;

// ---- layout ----------------------------------------------------------------

class LayoutModel {
 public:
  virtual ~LayoutModel() = default;
  // One entry per image, in image order: a Json array of layout result items.
  virtual std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int batch_size) = 0;
  // Text mode: image i is page first_page + i of `doc`, whose text layer the
  // model may read. By default only the images are analysed.
  virtual std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                               const platform::pdf::Document& /*doc*/, int /*first_page*/) {
    return batch_predict(images, batch_size);
  }
};

// ---- formulas ----------------------------------------------------------------

// Formula detection: per image, a Json array of items with "category_id"
// InlineEquation or InterlineEquation_YOLO, "poly" and "score".
class MfdModel {
 public:
  virtual ~MfdModel() = default;
  virtual std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int batch_size) = 0;
  // Text mode: image i is page first_page + i of `doc`, whose text layer the
  // model may read; `layout_res` holds the pages' layout items so far. By
  // default only the images are analysed.
  virtual std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                               const platform::pdf::Document& /*doc*/, int /*first_page*/,
                                               const Json& /*layout_res*/) {
    return batch_predict(images, batch_size);
  }
};

// Formula recognition: per image, the detected items with "latex" added.
class MfrModel {
 public:
  virtual ~MfrModel() = default;
  virtual std::vector<Json> batch_predict(const std::vector<Json>& mfd_res,
                                          const std::vector<ImageArray>& images, int batch_size) = 0;
  // Text mode, as MfdModel::batch_predict_text. By default only the images
  // are read.
  virtual std::vector<Json> batch_predict_text(const std::vector<Json>& mfd_res, const std::vector<ImageArray>& images,
                                               int batch_size, const platform::pdf::Document& /*doc*/,
                                               int /*first_page*/) {
    return batch_predict(mfd_res, images, batch_size);
  }
};

// ---- OCR -----------------------------------------------------------------------

// Detection of one canvas: the text lines found, or nullopt when none.
struct DetectionResult {
  std::optional<std::vector<Quad>> dt_boxes;
  double elapse = 0;  // seconds
};

class TextDetector {
 public:
  virtual ~TextDetector() = default;
  // `images` are B,G,R canvases (of equal size within a call); one result
  // per canvas, in order. Boxes are in canvas pixels, top to bottom.
  virtual std::vector<DetectionResult> batch_predict(const std::vector<ImageArray>& images,
                                                     int batch_size) = 0;
};

// A recognised line: its box in image pixels (the whole image when detection
// is off), its text and its confidence 0..1.
struct OcrLine {
  Quad box{};
  std::string text;
  double score = 0;
};

class OcrModel {
 public:
  virtual ~OcrModel() = default;
  virtual TextDetector& text_detector() = 0;
  // Per image (B,G,R or grey), in order:
  //  - det false, rec true: exactly one line, the image read as one text
  //    line, whose (text, score) is the recognition pair;
  //  - det true, rec true: the image's lines, top to bottom, each read;
  //  - det true, rec false: the lines' boxes, text empty and score 0.
  // det false with rec false gives empty results.
  virtual std::vector<std::vector<OcrLine>> ocr(const std::vector<ImageArray>& img, bool det = true,
                                                bool rec = true) = 0;
};

// ---- tables ----------------------------------------------------------------------

struct TableResult {
  std::optional<std::string> html;  // "<table>...</table>", or nullopt when none was found
  std::vector<Quad> cell_boxes;     // in the table image's pixels
  double elapse = 0;                // seconds
};

// What a page's text layer holds for a table image (text mode).
struct TableTextLayer {
  // Cells of the grid the page's drawn rules make there, [x0, y0, x1, y1] in
  // the image's pixels; empty when the rules give none.
  std::vector<std::array<double, 4>> cells;
  // For a table whose text is turned a right angle on the page (set
  // sideways): the boxes of `cells` turned into that text's reading space,
  // in pixels, giving rows and columns as the text reads. Empty for an
  // upright table.
  std::vector<std::array<double, 4>> reading_cells;
  // The text-layer text inside a box of the image's pixels ("" for none).
  std::function<std::string(const std::array<double, 4>&)> text;
};

class TableModel {
 public:
  virtual ~TableModel() = default;
  // `image` is the table region of an R,G,B page image.
  virtual TableResult predict(const ImageArray& image) = 0;
  // Text mode: the same, with what the page's text layer holds for the
  // region. By default only the image is read.
  virtual TableResult predict_with_text(const ImageArray& image, const TableTextLayer& /*text_layer*/) {
    return predict(image);
  }
};

// ---- pipeline model --------------------------------------------------------------

struct PipelineModelSettings {
  bool ocr = false;
  std::string models_dir;
  std::string device = "cpu";
  Json table_config = Json{{"enable", nullptr}};    // {"enable": true|false|null}
  Json formula_config = Json{{"enable", nullptr}};  // {"enable": true|false|null}
  std::optional<std::string> lang;
};

// The models one analysis run uses. "enable" null counts as enabled for
// tables and formulas (as an unset option does). mfd_model and mfr_model are
// null when formulas are disabled.
class PipelineModel {
 public:
  PipelineModelSettings settings;
  std::shared_ptr<LayoutModel> layout_model;
  std::shared_ptr<MfdModel> mfd_model;
  std::shared_ptr<MfrModel> mfr_model;
  bool apply_table = true;
  bool apply_formula = true;

  // Builds the installed models for `settings` (through the factory when one
  // is installed).
  static std::shared_ptr<PipelineModel> create(const PipelineModelSettings& settings);
};

using PipelineModelFactory = std::function<std::shared_ptr<PipelineModel>(const PipelineModelSettings&)>;
// Replaces how PipelineModel::create builds models (tests, hosts with other
// models); nullptr restores the installed models. Returns the previous one.
PipelineModelFactory set_pipeline_model_factory(PipelineModelFactory factory);

// ---- atom models -----------------------------------------------------------------

struct OcrModelArgs {
  std::string atom_model_name = "ocr";
  std::optional<double> det_db_unclip_ratio;
  std::optional<bool> use_dilation;
  double det_db_box_thresh = 0.3;
  bool ocr_show_log = false;
  std::optional<std::string> lang;  // nullopt: "ch"
  std::string device = "cpu";
};

struct TableModelArgs {
  std::string atom_model_name = "table";
  std::optional<std::string> table_model_name;
  std::string table_model_path;
  std::optional<std::string> lang;
  std::string device = "cpu";
};

// The process's registry of single models: one model per distinct argument
// set, built on first request and kept; safe to call from several threads.
class AtomModelSingleton {
 public:
  AtomModelSingleton() = default;
  // atom_model_name must be "ocr" / "table"; throws ModelError otherwise and
  // for a language code the OCR model does not know.
  std::shared_ptr<OcrModel> get_atom_model(const OcrModelArgs& args);
  std::shared_ptr<TableModel> get_atom_model(const TableModelArgs& args);
};

using OcrModelFactory = std::function<std::shared_ptr<OcrModel>(const OcrModelArgs&)>;
using TableModelFactory = std::function<std::shared_ptr<TableModel>(const TableModelArgs&)>;
// Replace the builders and forget every model built so far (tests, hosts);
// nullptr restores the installed models.
void set_atom_model_factories(OcrModelFactory ocr, TableModelFactory table);

// Share of near-white pixels (every channel at least kPaperLevel) in
// [x0, x1) × [y0, y1), clipped to the image; every 4th pixel each way is
// enough to tell paper from a picture.
constexpr int kPaperLevel = 200;
double paper_share(const ImageArray& image, int x0, int y0, int x1, int y1);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::model_init
