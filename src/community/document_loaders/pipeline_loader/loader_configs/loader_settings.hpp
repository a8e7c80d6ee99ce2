// community.document_loaders.pipeline_loader.loader_configs.loader_settings:
// the pipeline's configuration reader. Locates and parses the pipeline
// configuration file (YAML), names the compute device, resolves the models
// directory and each model role's weight path, prepares output directories
// and picks the CUDA device with the most free memory.
//
// The file: CONFIG_FILE_NAME() is the environment variable CONFIG_YAML as it
// was when first asked (unset: "config.yaml"; set but empty: ""). An absolute
// name is used as it stands; a relative one is looked up in
// config_module_dir() (the "loader_configs" directory of the pipeline's data
// directory, see file_utils), else in the user's home directory. Nothing is
// cached: every accessor reads and parses the file again, so an edit takes
// effect at the next call. Plain scalars are typed by YAML 1.1 rules
// (yes/no/on/off are booleans, ~ is null).
//
// Threads: every function may be called from any thread; none keeps state.
// Errors: FileNotFoundError ("<path> not found") for a missing file,
// ConfigError for a file that cannot be read or parsed or whose sections have
// the wrong shape; device probes that fail count as "unavailable".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"

namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings {

using Json = nlohmann::ordered_json;

class ConfigError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class FileNotFoundError : public ConfigError {
 public:
  using ConfigError::ConfigError;
};

// The configuration file's name or path, fixed when first asked.
const std::string& CONFIG_FILE_NAME();
// The directory a relative CONFIG_FILE_NAME is looked up in first.
std::string config_module_dir();

// The parsed configuration document (normally a map).
Json read_config();

// The "llm-aided-config" value unchanged, or null after the warning
// "'llm-aided-config' not found in <CONFIG_FILE_NAME>, use 'None' as default".
Json get_llm_aided_config();

// DEVICE_MODE when set (even empty); else the configuration's "device-mode"
// unless absent, null or "auto" (a non-text value comes back as its text
// form); else "cuda", "mps" or "npu", the first the device runtime reports
// available, else "cpu".
std::string get_device();

// ---- models directory and weight paths ----------------------------------

// The project base directory joined with "models-dir" (an absolute value
// stands alone); absent or null: base/resources/models, with a warning.
std::string get_local_models_dir();

// (full weight path, model name): the path is the models directory joined
// with the name's "models-weights" entry, or "" when the entry is missing,
// null or empty; the name is as configured, nullopt when the role has none.
using ModelPathPair = std::pair<std::string, std::optional<std::string>>;

ModelPathPair _get_model_weight_path(const std::optional<std::string>& model_name);

// Role getters: the "model-names" key each reads is in its name.
ModelPathPair get_layout_reader_model_dir();  // "layout_reader"; fetches missing weights
ModelPathPair get_table_model_path();         // "table"
ModelPathPair get_ocr_model_path();           // "ocr"
ModelPathPair get_layout_seal_model_path();   // "layout_seal"
ModelPathPair get_id_card_model_path();       // "id_card_detect"
ModelPathPair get_lang_detect_model_path();   // "lang_detect"
ModelPathPair get_layout_config();            // "layout"
ModelPathPair get_formula_config(const std::string& sub_model_name);  // "formula_" + name

// ---- output directories ---------------------------------------------------

// Creates <output_dir>/<pdf_file_name>/<parse_method>/images (output_dir
// empty or nullopt: base/result_view/output) and returns
// (local_image_dir, local_md_dir). Names holding a path separator, "..", or
// an absolute path are refused with ConfigError before anything is created.
std::pair<std::string, std::string> prepare_env(const std::optional<std::string>& output_dir,
                                                const std::string& pdf_file_name,
                                                const std::string& parse_method);

// ---- GPU choice -----------------------------------------------------------

// The CUDA device with the most free memory (the lowest index on a tie); 0
// when CUDA has devices but none could be measured (one warning each);
// nullopt when CUDA is unavailable or has no device. The runtime's current
// device is the same before and after the call.
std::optional<int> get_optimal_gpu();

namespace testing {
// Replaces CONFIG_FILE_NAME (nullopt: read CONFIG_YAML again).
void set_config_file_name(const std::optional<std::string>& name);
}  // namespace testing

}  // namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings
