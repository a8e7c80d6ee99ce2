// community.document_loaders.pipeline_loader.loader_utils.models_download_utils:
// fetching model weights that are not on disk.
//
// This machine has no network access to model stores, so the default
// download reports that downloading is unavailable (DownloadUnavailable) and
// writes nothing. A host that can fetch models installs its own function with
// set_download_function(). Both calls are safe from any thread.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/error/error.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::models_download_utils {

class DownloadUnavailable : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// (model path relative to the models directory, cache directory, models
// directory) -> the root directory the model now lies in.
using DownloadFunction = std::function<std::string(
    const std::string& model_path, const std::string& cache_dir, const std::string& local_models_dir)>;

// Fetches `model_path` into `cache_dir` (under `local_models_dir`) with the
// installed function. The default throws DownloadUnavailable naming the model.
std::string auto_download_and_get_model_root_path(const std::string& model_path,
                                                  const std::string& cache_dir,
                                                  const std::string& local_models_dir);

// Installs `fn` (nullptr: the default); returns the previous function.
DownloadFunction set_download_function(DownloadFunction fn);

}  // namespace community::document_loaders::pipeline_loader::loader_utils::models_download_utils
