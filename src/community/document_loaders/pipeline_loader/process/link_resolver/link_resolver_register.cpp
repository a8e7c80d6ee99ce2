// Registers community.document_loaders.pipeline_loader.process.link_resolver
// with the host's module loader (the functions are called directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::process::link_resolver {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.process.link_resolver";
  for (const char* f : {"is_rect_in_block", "extract_and_associate_links",
                        "process_link_target_texts", "point_to_rect", "find_block_by_point",
                        "collect_bottom_level_links", "clean_links"})
    host::module_loader::register_function(module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::link_resolver
