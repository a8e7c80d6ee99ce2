// Registers community.document_loaders.pipeline_loader.text_structure.document
// with the host's module loader (the classes are used directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::document {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.text_structure.document";
  for (const char* c : {"BlockData", "Section", "DanglingTextSection"})
    host::module_loader::register_class(module, c);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::text_structure::document
