// The CSV loader's registration with the host's module loader.
#include "community/document_loaders/norvane_csv_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_csv_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_csv_loader";
  ml::register_loader(module, "NorvaneCSVLoader", {{"autodetect_encoding"}, false, {{"autodetect_encoding", ml::true_or_false()}}}, [](const std::string& path, const ml::Options& options) {
    // The key is looked up only once contains() has found it, so a path opened without options
    // gets false.
    const bool autodetect =
        options.contains("autodetect_encoding") && platform::framework::truthy(options["autodetect_encoding"]);
    return std::make_unique<NorvaneCSVLoader>(path, autodetect);
  });
  ml::register_function(module, "detect_encoding");
  // The module and class name repeat the pair passed to register_loader above; a rename has to
  // change both places, or .csv points at a name nobody registered.
  ml::register_extension(".csv", module, "NorvaneCSVLoader");
});

}  // namespace

}  // namespace community::document_loaders::norvane_csv_loader
