#include "community/document_loaders/pipeline_loader/loader_utils/file_utils.hpp"

#include <cstdlib>

namespace community::document_loaders::pipeline_loader::loader_utils::file_utils {

std::string get_project_base_directory() {
  const char* dir = std::getenv("NORVANE_PIPELINE_DIR");
  return dir && *dir ? std::string(dir) : std::string(kDefaultPipelineDir);
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::file_utils
