/*
 * Routes model downloads through one replaceable function, shared by the whole process and guarded
 * by a mutex; until another is installed, each request throws.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/models_download_utils.hpp"

#include <mutex>

namespace community::document_loaders::pipeline_loader::loader_utils::models_download_utils {

namespace {

std::string unavailable(const std::string& model_path, const std::string& cache_dir,
                        const std::string&) {
  throw DownloadUnavailable("cannot download model '" + model_path + "' into '" + cache_dir +
                            "': model downloading is not available on this system; "
                            "install the weights there by hand");
}

std::mutex g_mutex;
DownloadFunction g_download = unavailable;

}  // namespace

std::string auto_download_and_get_model_root_path(const std::string& model_path,
                                                  const std::string& cache_dir,
                                                  const std::string& local_models_dir) {
  DownloadFunction fn;
  {
    std::lock_guard lock(g_mutex);
    // Copied so that the call runs without the lock: a long download then blocks no other caller,
    // and the function may itself call set_download_function().
    fn = g_download;
  }
  return fn(model_path, cache_dir, local_models_dir);
}

DownloadFunction set_download_function(DownloadFunction fn) {
  std::lock_guard lock(g_mutex);
  DownloadFunction previous = g_download;
  // An empty function is replaced by the default, so g_download can be called without a check.
  g_download = fn ? std::move(fn) : DownloadFunction(unavailable);
  return previous;
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::models_download_utils
