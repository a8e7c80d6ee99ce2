// Registers community.document_loaders.pipeline_loader.process.picture_blocks
// with the host's module loader (the functions are called directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::process::picture_blocks {
namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.process.picture_blocks";
  for (const char* f :
       {"get_imgs_v2", "ocr_cut_image_and_table", "get_qa_need_list_v2", "image_extract"})
    host::module_loader::register_function(module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::picture_blocks
