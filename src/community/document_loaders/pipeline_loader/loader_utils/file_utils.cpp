/*
 * Resolves the pipeline's data directory from the environment and computes MD5 digests of byte
 * buffers.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/file_utils.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::file_utils {

std::string get_project_base_directory() {
  const char* dir = std::getenv("NORVANE_PIPELINE_DIR");
  return dir && *dir ? std::string(dir) : std::string(kDefaultPipelineDir);
}

std::string compute_md5(const std::vector<unsigned char>& file_bytes) {
  // The view carries its length, so zero bytes inside the file do not end the digest early.
  return platform::text::md5_hex(
      std::string_view(reinterpret_cast<const char*>(file_bytes.data()), file_bytes.size()));
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::file_utils
