/*
 * Builds and hands out the recognition models, and measures how much of an image region is bare
 * paper. A pipeline model is built anew by the installed code unless a factory has been hooked in.
 * OCR and table models are instead cached by key in process-wide maps, so separate
 * AtomModelSingleton objects share them. Replacing their factories empties both caches, so later
 * requests build with the new ones.
 */
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/text_layer_formula.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::model_init {

namespace {

// Anything but an explicit non-true value counts as on: a non-object config, a missing key or a
// null. Only a boolean true passes otherwise, so {"enable": 1} turns the feature off.
bool enabled(const Json& config) {
  if (!config.is_object()) return true;
  auto it = config.find("enable");
  return it == config.end() || it->is_null() || (it->is_boolean() && it->get<bool>());
}

std::shared_ptr<PipelineModel> build_installed(const PipelineModelSettings& settings) {
  auto model = std::make_shared<PipelineModel>();
  model->settings = settings;
  model->layout_model = std::make_shared<layout::tesseract_layout::TesseractLayoutModel>();
  model->apply_table = enabled(settings.table_config);
  model->apply_formula = enabled(settings.formula_config);
  if (model->apply_formula) {
    model->mfd_model = std::make_shared<mfd::text_layer_formula::TextLayerFormulaDetector>();
    model->mfr_model = std::make_shared<mfd::text_layer_formula::GlyphFormulaRecogniser>();
  }
  return model;
}

platform::pool::Hook<std::shared_ptr<PipelineModel>(const PipelineModelSettings&)> g_pipeline_factory;

std::shared_ptr<OcrModel> build_ocr(const OcrModelArgs& args) {
  return std::make_shared<ocr::tesseract_ocr::TesseractOcrModel>(args.lang.value_or("ch"));
}

std::shared_ptr<TableModel> build_table(const TableModelArgs& args) {
  return std::make_shared<table::ruled_table::RuledTableModel>(args.lang.value_or("ch"));
}

// Guards both factories and both caches below. It is not recursive and is held while a factory
// runs, so a factory must not call get_atom_model or set_atom_model_factories.
std::mutex g_atom_mutex;
OcrModelFactory g_ocr_factory = build_ocr;
TableModelFactory g_table_factory = build_table;
// Keys: what changes the model built. The OCR engine has no detection
// thresholds to tune, so models differ by language only.
std::map<std::string, std::shared_ptr<OcrModel>> g_ocr_models;
std::map<std::string, std::shared_ptr<TableModel>> g_table_models;

}  // namespace

std::shared_ptr<PipelineModel> PipelineModel::create(const PipelineModelSettings& settings) {
  if (PipelineModelFactory factory = g_pipeline_factory.current()) return factory(settings);
  return build_installed(settings);
}

PipelineModelFactory set_pipeline_model_factory(PipelineModelFactory factory) {
  return g_pipeline_factory.replace(std::move(factory));
}

std::shared_ptr<OcrModel> AtomModelSingleton::get_atom_model(const OcrModelArgs& args) {
  if (args.atom_model_name != "ocr")
    throw ModelError("atom model '" + args.atom_model_name + "' is not an OCR model");
  // An unset language and an explicit "ch" give the same key and share one model.
  const std::string key = args.lang.value_or("ch");
  std::lock_guard lock(g_atom_mutex);  // one build per key
  auto it = g_ocr_models.find(key);
  // The factory runs before emplace, so if it throws, nothing is cached and the next call tries
  // again.
  if (it == g_ocr_models.end()) it = g_ocr_models.emplace(key, g_ocr_factory(args)).first;
  return it->second;
}

std::shared_ptr<TableModel> AtomModelSingleton::get_atom_model(const TableModelArgs& args) {
  if (args.atom_model_name != "table")
    throw ModelError("atom model '" + args.atom_model_name + "' is not a table model");
  // The newlines keep neighbouring fields apart: name "a" with path "bc" must not match name "ab"
  // with path "c".
  const std::string key = args.table_model_name.value_or("") + "\n" + args.table_model_path + "\n" +
                          args.lang.value_or("ch");
  std::lock_guard lock(g_atom_mutex);
  auto it = g_table_models.find(key);
  if (it == g_table_models.end()) it = g_table_models.emplace(key, g_table_factory(args)).first;
  return it->second;
}

void set_atom_model_factories(OcrModelFactory ocr, TableModelFactory table) {
  std::lock_guard lock(g_atom_mutex);
  // An empty argument restores the built-in builder.
  g_ocr_factory = ocr ? std::move(ocr) : OcrModelFactory(build_ocr);
  g_table_factory = table ? std::move(table) : TableModelFactory(build_table);
  // Cached models came from the old factories. Callers still holding one keep it alive through
  // their shared_ptr.
  g_ocr_models.clear();
  g_table_models.clear();
}

// Samples every fourth pixel both ways in the box clipped to the image, x1 and y1 excluded. A 10
// by 10 box at the origin tests offsets 0, 4 and 8, nine pixels; six light ones give 0.67. An
// empty box gives 0.
double paper_share(const ImageArray& image, int x0, int y0, int x1, int y1) {
  std::size_t white = 0, seen = 0;
  const auto ch = static_cast<std::size_t>(image.channels);
  for (int y = std::max(0, y0); y < std::min(image.height, y1); y += 4)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); x += 4) {
      const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * ch;
      bool light = true;
      // Every colour channel must reach the level; a fourth channel is ignored.
      for (std::size_t c = 0; c < std::min<std::size_t>(ch, 3); ++c) light = light && p[c] >= kPaperLevel;
      white += light;
      ++seen;
    }
  return seen ? static_cast<double>(white) / static_cast<double>(seen) : 0;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::model_init
