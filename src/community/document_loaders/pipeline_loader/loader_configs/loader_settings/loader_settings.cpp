/*
 * Finds the pipeline's YAML configuration and turns its entries into a device name, model paths
 * and output directories. Settings are read by parsing the file again through read_config(), so an
 * edit takes effect without a restart, and top-level keys are fetched with section(), which
 * rejects a file that is not a map. A model lookup goes from role to name in 'model-names', then
 * from name to weight path in 'models-weights', joined to the models directory. The state kept
 * between calls is the configuration file name and the set of warnings already logged, each behind
 * its own mutex.
 */
#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/file_utils.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/models_download_utils.hpp"
#include "host/configs.hpp"
#include "host/utils.hpp"
#include "platform/device/device.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings {

namespace fs = std::filesystem;
namespace os = platform::os;
using loader_utils::file_utils::get_project_base_directory;

namespace {

std::mutex g_name_mutex;
// Unset until the first CONFIG_FILE_NAME() call fills it from the environment; guarded by
// g_name_mutex.
std::optional<std::string> g_config_file_name;

// A configuration gap is the same on every call (the table stage asks for
// its weights once per table): each message is logged once per process.
void warn_once(const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // insert() reports whether the message was new. The lock ends with this block, so the logger
    // runs without it.
    if (!said.insert(message).second) return;
  }
  host::utils::logger().warning(message);
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) : std::string("/");
}

// True for directories as well as files. The error_code overload keeps a failed lookup, such as a
// denied permission, from throwing: it counts as absent.
bool exists_anything(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

std::string read_text_file(const std::string& path) {
  std::error_code ec;
  // Opening a directory as a stream can succeed on Linux and then read nothing, which would pass
  // for an empty configuration, so it is refused first.
  if (fs::is_directory(path, ec)) throw ConfigError(path + ": Is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError(path + ": " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A section value that the accessors look keys up in: a map, or absent.
const Json* section(const Json& config, const char* key) {
  // An empty file parses to null and so fails here too.
  if (!config.is_object())
    throw ConfigError("pipeline configuration " + CONFIG_FILE_NAME() + " is not a map of settings");
  auto it = config.find(key);
  // The pointer points into `config`, so the caller must keep that Json alive while using it. A
  // key with an empty value gives a pointer to null, not nullptr.
  return it == config.end() ? nullptr : &*it;
}

// Strings come back without quotes, null as nullopt, and other values as their JSON text, so the
// number 7 gives "7".
std::optional<std::string> text_of(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// With 'table: slanet' in model-names and 'slanet: Table/slanet' in models-weights, the role
// "table" gives {<models dir>/Table/slanet, "slanet"}. An unlisted role is no error: its name is
// nullopt and its path is empty.
ModelPathPair role_model_path(const std::string& role) {
  const Json config = read_config();
  const Json* names = section(config, "model-names");
  if (!names || !names->is_object())
    throw ConfigError("pipeline configuration " + CONFIG_FILE_NAME() +
                      ": 'model-names' is missing or not a map (looking up '" + role + "')");
  auto it = names->find(role);
  std::optional<std::string> name = it == names->end() ? std::nullopt : text_of(*it);
  auto pair = _get_model_weight_path(name);
  return {pair.first, pair.second};
}

bool probe(bool (platform::device::Runtime::*query)(), platform::device::Runtime& runtime) {
  try {
    return (runtime.*query)();
  } catch (const std::exception&) {
    return false;  // a failing probe counts as no such device
  }
}

// One path component for an output directory: no separator, no "..", not
// absolute, not empty.
void check_component(const std::string& what, const std::string& value) {
  // A '/' would add directory levels or, at the front, make the join drop the output root; a NUL
  // would cut the path short in system calls.
  if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos ||
      value.find('\0') != std::string::npos)
    throw ConfigError("refusing " + what + " '" + value +
                      "': it must be a single directory name (no '/', not '.' or '..')");
}

}  // namespace

// CONFIG_YAML is read once and kept, so later changes to the variable have no effect unless the
// stored name is reset. A variable that is set but empty gives an empty name.
const std::string& CONFIG_FILE_NAME() {
  std::lock_guard lock(g_name_mutex);
  if (!g_config_file_name) {
    const char* v = std::getenv("CONFIG_YAML");
    g_config_file_name = v ? std::string(v) : std::string("config.yaml");
  }
  return *g_config_file_name;
}

std::string config_module_dir() { return os::join(get_project_base_directory(), "loader_configs"); }

Json read_config() {
  const std::string name = CONFIG_FILE_NAME();
  std::string candidate;
  // An absolute name is used as it stands, without the fallback to the home directory.
  if (!name.empty() && name[0] == '/') {
    candidate = name;
  } else {
    candidate = os::join(config_module_dir(), name);
    // The home path replaces the first candidate even when it does not exist either, so the "not
    // found" error names the home path.
    if (!exists_anything(candidate)) candidate = os::join(home_directory(), name);
  }
  if (!exists_anything(candidate)) throw FileNotFoundError(candidate + " not found");
  const std::string text = read_text_file(candidate);
  try {
    return host::configs::yaml_to_json(text, host::configs::YamlSchema::yaml11);
  } catch (const std::exception& e) {
    throw ConfigError(candidate + ": " + e.what());
  }
}

Json get_llm_aided_config() {
  const Json config = read_config();
  const Json* value = section(config, "llm-aided-config");
  // A missing key and an empty value are treated alike; an empty map is returned as it is, without
  // a warning.
  if (!value || value->is_null()) {
    host::utils::logger().warning("'llm-aided-config' not found in " + CONFIG_FILE_NAME() +
                                  ", use 'None' as default");
    return nullptr;
  }
  return *value;
}

std::string get_device() {
  // A set variable wins before the configuration is read, even when it is empty or "auto".
  if (const char* env = std::getenv("DEVICE_MODE")) return env;
  const Json config = read_config();
  const Json* mode = section(config, "device-mode");
  // Only a missing key, null or the exact string "auto" leads to the probes; "AUTO" is returned
  // unchanged.
  if (mode && !mode->is_null() && !(mode->is_string() && mode->get<std::string>() == "auto"))
    return *text_of(*mode);
  auto runtime = platform::device::current_runtime();
  using R = platform::device::Runtime;
  // The order of the probes is the order of preference: the first available device wins.
  if (probe(&R::cuda_is_available, *runtime)) return "cuda";
  if (probe(&R::mps_is_available, *runtime)) return "mps";
  if (probe(&R::npu_is_available, *runtime)) return "npu";
  return "cpu";
}

std::string get_local_models_dir() {
  const Json config = read_config();
  const std::string base = get_project_base_directory();
  const Json* dir = section(config, "models-dir");
  if (!dir || dir->is_null()) {
    std::string fallback = os::join(os::join(base, "resources"), "models");
    warn_once("'models-dir' not found in " + CONFIG_FILE_NAME() + ", use '" + fallback + "' as default");
    return fallback;
  }
  // os::join returns an absolute 'models-dir' unchanged, so only a relative one lands under the
  // base directory.
  return os::join(base, *text_of(*dir));
}

ModelPathPair _get_model_weight_path(const std::optional<std::string>& model_name) {
  const Json config = read_config();
  const Json* weights = section(config, "models-weights");
  // A 'models-weights' key left empty is null and fails here, while a missing key passes and gives
  // an empty path.
  if (weights && !weights->is_object())
    throw ConfigError("pipeline configuration " + CONFIG_FILE_NAME() +
                      ": 'models-weights' is not a map");
  std::string weight;
  const Json* entry = nullptr;
  if (weights && model_name) {
    auto it = weights->find(*model_name);
    if (it != weights->end()) entry = &*it;
  }
  // A missing or null entry warns; an entry holding an empty string gives the same empty path
  // silently.
  if (!entry || entry->is_null()) {
    warn_once("Model weight path for '" + (model_name ? *model_name : std::string("None")) +
              "' not found in models-weights, use empty string as default");
  } else {
    weight = *text_of(*entry);
  }
  const std::string models_dir = get_local_models_dir();
  // Joining an empty weight would yield the models directory itself, so the path is left empty
  // instead.
  return {weight.empty() ? std::string() : os::join(models_dir, weight), model_name};
}

// Downloads when the configured path does not exist. The result is the configured pair either way;
// the root directory that the download returns is not used.
ModelPathPair get_layout_reader_model_dir() {
  auto pair = role_model_path("layout_reader");
  if (!exists_anything(pair.first)) {
    if (pair.first.empty()) {
      // Without a configured weight path there is nowhere to put a download.
      host::utils::logger().warning(
          "Model weights for 'layout_reader' are not configured in models-weights; not downloading");
    } else {
      loader_utils::models_download_utils::auto_download_and_get_model_root_path(
          std::string(enums::ModelPath::layout_reader), pair.first, get_local_models_dir());
    }
  }
  return pair;
}

ModelPathPair get_table_model_path() { return role_model_path("table"); }
ModelPathPair get_ocr_model_path() { return role_model_path("ocr"); }
ModelPathPair get_layout_seal_model_path() { return role_model_path("layout_seal"); }
ModelPathPair get_id_card_model_path() { return role_model_path("id_card_detect"); }
ModelPathPair get_lang_detect_model_path() { return role_model_path("lang_detect"); }
ModelPathPair get_layout_config() { return role_model_path("layout"); }
ModelPathPair get_formula_config(const std::string& sub_model_name) {
  // "mfr" looks up the role "formula_mfr".
  return role_model_path("formula_" + sub_model_name);
}

// Creates <root>/<pdf_file_name>/<parse_method>/images and returns the image directory first, then
// its parent. Both names are checked before anything is created, and an empty output_dir counts as
// none.
std::pair<std::string, std::string> prepare_env(const std::optional<std::string>& output_dir,
                                                const std::string& pdf_file_name,
                                                const std::string& parse_method) {
  check_component("document name", pdf_file_name);
  check_component("parse method", parse_method);
  std::string root = output_dir.value_or("");
  if (root.empty()) root = os::join(os::join(get_project_base_directory(), "result_view"), "output");
  const std::string local_md_dir = os::join(os::join(root, pdf_file_name), parse_method);
  const std::string local_image_dir = os::join(local_md_dir, "images");
  os::make_dirs(local_image_dir);
  os::make_dirs(local_md_dir);
  host::utils::logger().info("local_md_dir: " + local_md_dir);
  return {local_image_dir, local_md_dir};
}

// Picks the CUDA device with the most free memory, total minus allocated. Gives nullopt without
// CUDA or without devices, but 0 when devices exist and none could be measured.
std::optional<int> get_optimal_gpu() {
  auto runtime = platform::device::current_runtime();
  if (!probe(&platform::device::Runtime::cuda_is_available, *runtime)) return std::nullopt;
  const int count = runtime->cuda_device_count();
  if (count <= 0) return std::nullopt;
  struct Probe {
    int gpu_id;
    double total_gb, allocated_gb, free_gb;
  };
  const int previous = runtime->cuda_current_device();
  std::vector<Probe> probes;
  for (int i = 0; i < count; ++i) {
    // A device that fails to answer is logged and left out, so the others can still be chosen.
    try {
      runtime->cuda_set_device(i);
      double total = platform::device::gib(runtime->cuda_total_memory(i));
      double allocated = platform::device::gib(runtime->cuda_memory_allocated(i));
      probes.push_back({i, total, allocated, total - allocated});
    } catch (const std::exception& e) {
      host::utils::logger().warning("获取GPU " + std::to_string(i) + " 信息失败: " + e.what());
    }
  }
  // Measuring moved the current device; callers keep the one they had.
  try {
    runtime->cuda_set_device(previous);
  } catch (const std::exception&) {
  }
  if (probes.empty()) return 0;
  // The stable sort keeps equal devices in id order, so a tie goes to the lowest id.
  std::stable_sort(probes.begin(), probes.end(),
                   [](const Probe& a, const Probe& b) { return a.free_gb > b.free_gb; });
  host::utils::logger().info("自动选择GPU " + std::to_string(probes[0].gpu_id) + "，可用显存: " +
                             platform::text::format_fixed(probes[0].free_gb, 2) + "GB");
  return probes[0].gpu_id;
}

namespace testing {
// Passing nullopt makes the next CONFIG_FILE_NAME() call read CONFIG_YAML again.
void set_config_file_name(const std::optional<std::string>& name) {
  std::lock_guard lock(g_name_mutex);
  g_config_file_name = name;
}
}  // namespace testing

}  // namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings
