/*
 * Keeps one process-wide map from option key to shared pipeline model, guarded by a single mutex.
 * A lookup that misses builds the model through custom_model_init, which reads the configured
 * directory and device, turns the options into settings and logs the time taken. The map lives at
 * namespace scope, so the registry object itself carries no state.
 */
#include "community/document_loaders/pipeline_loader/model_registry.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <tuple>

#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model_registry {

namespace settings = loader_configs::loader_settings;
using model::sub_modules::model_init::Json;
using model::sub_modules::model_init::PipelineModelSettings;

namespace {

using Key = std::tuple<bool, std::optional<std::string>, std::optional<bool>, std::optional<bool>>;

std::mutex g_mutex;
std::map<Key, std::shared_ptr<PipelineModel>> g_models;

// An unset option becomes a JSON null, not false: nullopt gives {"enable": null}, while false
// gives {"enable": false}.
Json enable(std::optional<bool> value) {
  return Json{{"enable", value ? Json(*value) : Json(nullptr)}};
}

}  // namespace

ModelSingleton& ModelSingleton::instance() {
  static ModelSingleton registry;
  return registry;
}

// The lock also makes requests for other keys wait during a build. The mutex is not recursive, so
// nothing called from custom_model_init may come back to get_model, size or clear_models on the
// same thread.
std::shared_ptr<PipelineModel> ModelSingleton::get_model(bool ocr, const std::optional<std::string>& lang,
                                                         std::optional<bool> formula_enable,
                                                         std::optional<bool> table_enable) {
  const Key key{ocr, lang, formula_enable, table_enable};
  // Held across the build: two first requests for one key build one model.
  std::lock_guard lock(g_mutex);
  auto it = g_models.find(key);
  // The model is built while emplace's arguments are evaluated, so an exception leaves the map
  // untouched.
  if (it == g_models.end())
    it = g_models.emplace(key, custom_model_init(ocr, lang, formula_enable, table_enable)).first;
  return it->second;
}

std::size_t ModelSingleton::size() const {
  std::lock_guard lock(g_mutex);
  return g_models.size();
}

std::shared_ptr<PipelineModel> custom_model_init(bool ocr, const std::optional<std::string>& lang,
                                                 std::optional<bool> formula_enable,
                                                 std::optional<bool> table_enable) {
  const auto start = std::chrono::steady_clock::now();
  PipelineModelSettings s;
  s.ocr = ocr;
  s.models_dir = settings::get_local_models_dir();
  s.device = settings::get_device();
  s.formula_config = enable(formula_enable);
  s.table_config = enable(table_enable);
  s.lang = lang;
  auto model = PipelineModel::create(s);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  host::utils::logger().info("model init cost: " + platform::text::float_repr(elapsed));
  return model;
}

namespace testing {
// Models still held by callers through their shared_ptr stay alive; the next get_model for such a
// key builds a second one.
void clear_models() {
  std::lock_guard lock(g_mutex);
  g_models.clear();
}
}  // namespace testing

}  // namespace community::document_loaders::pipeline_loader::model_registry
