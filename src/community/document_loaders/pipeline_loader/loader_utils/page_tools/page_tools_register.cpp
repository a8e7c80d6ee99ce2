// Registers the pipeline's page tools with the host's module loader.
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::page_tools {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.loader_utils.page_tools";
  for (const char* fn : {"calculate_sample_count", "extract_pages", "extract_page_text",
                         "load_images_from_pdf", "clean_memory", "clean_vram", "get_vram", "crop_img"})
    host::module_loader::register_function(module, fn);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::loader_utils::page_tools
