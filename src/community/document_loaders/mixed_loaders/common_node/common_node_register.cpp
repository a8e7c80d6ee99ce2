// The node module's registration with the host's module loader, apart from its
// code so that the loaders built on the code link it once.
#include "community/document_loaders/mixed_loaders/common_node.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::mixed_loaders::common_node {

namespace {

const host::module_loader::Registration registration([] {
  const std::string module = "community.document_loaders.mixed_loaders.common_node";
  for (const char* cls : {"TextNode", "ImageNode", "TableNode"}) {
    host::module_loader::register_class(module, cls);
  }
  for (const char* fn : {"docx_question_level", "is_table_caption", "is_image_caption", "convert_office_doc"}) {
    host::module_loader::register_function(module, fn);
  }
});

}  // namespace

}  // namespace community::document_loaders::mixed_loaders::common_node
