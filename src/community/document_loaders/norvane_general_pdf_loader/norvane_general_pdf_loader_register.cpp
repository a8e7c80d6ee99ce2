// The general PDF loader's registration with the host's module loader (no
// default extension: ".pdf" belongs to the structured PDF loader).
#include "community/document_loaders/norvane_general_pdf_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_general_pdf_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_general_pdf_loader";
  ml::register_loader(module, "NorvaneGeneralPDFLoader", {}, [](const std::string& path, const ml::Options&) {
    return std::make_unique<NorvaneGeneralPDFLoader>(path);
  });
  for (const char* f : {"is_garbled", "clean_text", "preprocess_image"}) ml::register_function(module, f);
});

}  // namespace

}  // namespace community::document_loaders::norvane_general_pdf_loader
