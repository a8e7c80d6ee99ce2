// The configuration reader's developer program: `norvane loader_settings`
// prints the pipeline configuration as read_config() gives it, so a developer
// sees which file was found and what it holds.
#include <iostream>

#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings {
namespace {

// Errors (no file, bad YAML) reach the host program, which names them (exit 1).
int print_config(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: norvane loader_settings\n";
    return 2;
  }
  std::cout << read_config().dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

const host::module_loader::Registration kRegistration([] {
  host::module_loader::register_command("loader_settings",
                                        "loader_settings   (print the pipeline configuration read_config() reads)",
                                        print_config);
});

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::loader_configs::loader_settings
