// Registers the pipeline's configuration reader and its enumerations with the
// host's module loader.
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings {
namespace {
// Constructed during static initialisation, as a namespace-scope constant. The anonymous namespace
// keeps its name from clashing with other kRegistration objects.
const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const char* module = "community.document_loaders.pipeline_loader.loader_configs.loader_settings";
  // These names are plain strings that the compiler does not check against the declarations, so
  // renaming a function means changing its entry here as well.
  for (const char* fn :
       {"read_config", "get_llm_aided_config", "get_device", "get_local_models_dir",
        "_get_model_weight_path", "get_layout_reader_model_dir", "get_table_model_path",
        "get_ocr_model_path", "get_layout_seal_model_path", "get_id_card_model_path",
        "get_lang_detect_model_path", "get_layout_config", "get_formula_config", "prepare_env",
        "get_optimal_gpu"})
    ml::register_function(module, fn);
  // The enumerations go under their own module name, separate from the functions above.
  const char* enums = "community.document_loaders.pipeline_loader.loader_configs.enums";
  for (const char* cls : {"CategoryId", "BlockType", "ContentType", "SupportedLanguage",
                          "SupportedPdfParseMethod", "ModelPath", "OcrConfidence"})
    ml::register_class(enums, cls);
  // Helpers from two further modules are registered here too, each under the module path that
  // matches its namespace.
  ml::register_function("community.document_loaders.pipeline_loader.loader_utils.file_utils",
                        "get_project_base_directory");
  ml::register_function(
      "community.document_loaders.pipeline_loader.loader_utils.models_download_utils",
      "auto_download_and_get_model_root_path");
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings
