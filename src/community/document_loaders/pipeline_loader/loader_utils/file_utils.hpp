// community.document_loaders.pipeline_loader.loader_utils.file_utils: where
// the pipeline's installed data lives.
//
// The project base directory is the pipeline's data directory: the value of
// NORVANE_PIPELINE_DIR when set and non-empty, else kDefaultPipelineDir. The
// models directory defaults to its "resources/models", the output root to
// its "result_view/output", and a relative configuration file name is looked
// up in its "loader_configs" first. Read on every call; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace community::document_loaders::pipeline_loader::loader_utils::file_utils {

inline constexpr const char* kDefaultPipelineDir = "/usr/local/share/norvane/pipeline_loader";

std::string get_project_base_directory();

// MD5 digest of a file's bytes, 32 lower-case hex digits.
std::string compute_md5(const std::vector<unsigned char>& file_bytes);

}  // namespace community::document_loaders::pipeline_loader::loader_utils::file_utils
