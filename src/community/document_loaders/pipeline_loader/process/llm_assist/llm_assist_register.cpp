// Registers community.document_loaders.pipeline_loader.process.llm_assist
// with the host's module loader (the hooks are called directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::process::llm_assist {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.process.llm_assist";
  for (const char* f : {"llm_aided_formula", "llm_aided_text", "llm_aided_title"})
    host::module_loader::register_function(module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::llm_assist
