// Registers the pipeline's model registry and model modules with the host's
// module loader.
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::model_registry {
namespace {
// The object is constructed during static initialization, and its name is local to this source
// file. If this goes into a static library, the linker may drop it unless something else pulls the
// object file in.
const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  // The trailing dot lets module names be appended directly: base + "model_registry" gives
  // "community.document_loaders.pipeline_loader.model_registry".
  const std::string base = "community.document_loaders.pipeline_loader.";
  ml::register_class(base + "model_registry", "ModelSingleton");
  ml::register_function(base + "model_registry", "custom_model_init");
  const std::string init = base + "model.sub_modules.model_init";
  ml::register_class(init, "PipelineModel");
  ml::register_class(init, "AtomModelSingleton");
  ml::register_class(base + "model.sub_modules.ocr.tesseract_ocr", "TesseractOcrModel");
  ml::register_class(base + "model.sub_modules.layout.tesseract_layout", "TesseractLayoutModel");
  ml::register_class(base + "model.sub_modules.table.ruled_table", "RuledTableModel");
  ml::register_function(base + "loader_utils.language", "detect_lang");
  ml::register_function(base + "model.sub_modules.language_detection.utils", "detect_page_lang");
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::model_registry
