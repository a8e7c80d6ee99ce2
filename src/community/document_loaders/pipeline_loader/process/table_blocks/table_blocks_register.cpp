// Registers community.document_loaders.pipeline_loader.process.table_blocks
// with the host's module loader (the functions are called directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.process.table_blocks";
  for (const char* f : {"get_tables_v2", "html_table_to_csv", "table_extract"})
    host::module_loader::register_function(module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::table_blocks
