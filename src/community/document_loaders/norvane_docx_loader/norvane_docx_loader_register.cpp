// The Word-via-PDF loader's registration with the host's module loader. It
// takes no default extension: .docx files load with the Word mixed loader.
#include "community/document_loaders/norvane_docx_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_docx_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_docx_loader";
  ml::register_loader(module, "NorvaneDocxLoader", {}, [](const std::string& path, const ml::Options&) {
    return std::make_unique<NorvaneDocxLoader>(path);
  });
  ml::register_function(module, "trans_docx_to_pdf");
  ml::register_function(module, "convert_office_doc");
});

}  // namespace

}  // namespace community::document_loaders::norvane_docx_loader
