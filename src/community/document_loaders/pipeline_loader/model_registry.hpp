// community.document_loaders.pipeline_loader.model_registry: one pipeline
// model per option set for the whole process.
//
// ModelSingleton::instance() is the process's registry. get_model builds the
// model of an option key (ocr, lang, formula_enable, table_enable) on its
// first request, through custom_model_init, and hands the same shared model
// to every later caller of that key; models are kept until the process ends.
// Unset options (nullopt) and false are different keys. The key holds
// neither the device nor the models directory: a model keeps those that were
// configured when it was built.
//
// Threads: get_model may be called from several threads at once; a model is
// built once per key (a caller asking for a key being built waits for it).
// Errors: the configuration reader's errors (a missing configuration file)
// and model construction errors reach the caller; nothing is stored then,
// and the next request tries again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

namespace community::document_loaders::pipeline_loader::model_registry {

using model::sub_modules::model_init::PipelineModel;

// What the model analysis needs of a registry (tests pass fakes).
class ModelRegistry {
 public:
  virtual ~ModelRegistry() = default;
  virtual std::shared_ptr<PipelineModel> get_model(bool ocr, const std::optional<std::string>& lang = std::nullopt,
                                                   std::optional<bool> formula_enable = std::nullopt,
                                                   std::optional<bool> table_enable = std::nullopt) = 0;
};

class ModelSingleton : public ModelRegistry {
 public:
  static ModelSingleton& instance();
  std::shared_ptr<PipelineModel> get_model(bool ocr, const std::optional<std::string>& lang = std::nullopt,
                                           std::optional<bool> formula_enable = std::nullopt,
                                           std::optional<bool> table_enable = std::nullopt) override;
  // Number of models held (tests).
  std::size_t size() const;

  ModelSingleton(const ModelSingleton&) = delete;
  ModelSingleton& operator=(const ModelSingleton&) = delete;

 private:
  ModelSingleton() = default;
};

// Builds a new pipeline model on the configured models directory and device
// (loader_settings) and logs "model init cost: <seconds>" at info level.
std::shared_ptr<PipelineModel> custom_model_init(bool ocr = false, const std::optional<std::string>& lang = std::nullopt,
                                                 std::optional<bool> formula_enable = std::nullopt,
                                                 std::optional<bool> table_enable = std::nullopt);

namespace testing {
// Forgets every model held.
void clear_models();
}  // namespace testing

}  // namespace community::document_loaders::pipeline_loader::model_registry
