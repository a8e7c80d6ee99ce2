// The PowerPoint loader's registration with the host's module loader, apart
// from the loader's code so that the modules built on it link that code once.
#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_ppt_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_ppt_loader";
  ml::register_loader(module, "NorvanePPTLoader", [](const std::string& path, const ml::Options& options) {
    auto [workers, detailed] = loader_options(options);
    return std::make_unique<NorvanePPTLoader>(path, workers, detailed);
  });
  for (const char* fn : {"preprocess_image", "clean_text", "is_garbled", "convert_vector_to_raster",
                         "get_shape_type_name", "extract_shape_text"})
    ml::register_function(module, fn);
  ml::register_extension(".pptx", module, "NorvanePPTLoader");
  ml::register_extension(".ppt", module, "NorvanePPTLoader");
});

}  // namespace

}  // namespace community::document_loaders::norvane_ppt_loader
