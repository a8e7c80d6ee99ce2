// Registers community.document_loaders.SectionGraph with the host's module
// loader. Kept apart from the class so other modules can link the class as a
// plain library while the host program links this registration whole.
#include "host/module_loader.hpp"

namespace community::document_loaders::SectionGraph {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.SectionGraph";
  host::module_loader::register_class(module, "SectionGraph");
  host::module_loader::register_function(module, "longest_common_prefix");
});
}  // namespace
}  // namespace community::document_loaders::SectionGraph
