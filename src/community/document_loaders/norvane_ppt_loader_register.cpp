// The PowerPoint loader's registration with the host's module loader, apart
// from the loader's code so that the modules built on it link that code once.
#include <iostream>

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
  static const std::string usage = "ppt-timing DECK [--report-dir DIR]";
  ml::register_command("ppt-timing", usage, [](const std::vector<std::string>& args) {
    auto words = deck_command_args(args, usage);
    if (!words) return 2;
    try {
      timing_check(words->first, words->second);
    } catch (const std::exception& e) {
      std::cerr << "norvane: " << words->first << ": " << e.what() << std::endl;
      return 1;
    }
    return 0;
  });
});

}  // namespace

}  // namespace community::document_loaders::norvane_ppt_loader
