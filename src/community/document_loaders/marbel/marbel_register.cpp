// The handbook loader's registration with the host's module loader. Not the
// default for any extension: the structured PDF loader reads ".pdf" files
// unless a caller names this module.
#include <stdexcept>

#include "community/document_loaders/marbel.hpp"
#include "host/module_loader.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::marbel {
namespace {

namespace ml = host::module_loader;
constexpr const char* kModule = "community.document_loaders.marbel";

std::unique_ptr<platform::framework::BaseLoader> make_loader(const std::string& file_path,
                                                             const ml::Options& options) {
  Json headers = nullptr;
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (it.key() != "headers") {
      throw std::invalid_argument("MarbelPdfLoader() got an unexpected keyword argument '" + it.key() + "'");
    }
    headers = it.value().is_string() ? platform::text::loads(it.value().get<std::string>()) : it.value();
  }
  return std::make_unique<MarbelPdfLoader>(file_path, headers);
}

const ml::Registration kRegistration([] {
  ml::register_loader(kModule, "MarbelPdfLoader", {{"headers"}, false, {{"headers", ml::map_or_null()}}},
                      make_loader);
  for (const char* c : {"parserPDF", "plumberPDF", "SectionGraph"}) ml::register_class(kModule, c);
  for (const char* f : {"recurison_parse_tree", "get_color", "map_to_random", "longest_common_prefix"}) {
    ml::register_function(kModule, f);
  }
});

}  // namespace
}  // namespace community::document_loaders::marbel
