// The PowerPoint loader's registration with the host's module loader, apart
// from the loader's code so that the modules built on it link that code once.
#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_ppt_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_ppt_loader";
  register_deck_loader<NorvanePPTLoader>(module, "NorvanePPTLoader");
  register_shape_functions(module);
  ml::register_extension(".pptx", module, "NorvanePPTLoader");
  ml::register_extension(".ppt", module, "NorvanePPTLoader");
  register_deck_command("ppt-timing", timing_check);
});

}  // namespace

}  // namespace community::document_loaders::norvane_ppt_loader
