// The spreadsheet loader's registration with the host's module loader.
#include "community/document_loaders/norvane_xlsx_loader.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_xlsx_loader {

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_xlsx_loader";
  ml::register_loader(module, "NorvaneXlsxLoader", {{"trans_to_html"}, false, {{"trans_to_html", ml::true_or_false()}}}, [](const std::string& path, const ml::Options& options) {
    // A missing option means display tables are on; a present value turns them off when it is
    // falsy. The contains test runs first, so the lookup is made just for a key that is there.
    const bool html = !options.contains("trans_to_html") || platform::framework::truthy(options["trans_to_html"]);
    return std::make_unique<NorvaneXlsxLoader>(path, html);
  });
  // The module and loader name must match those registered above, so change the strings together.
  ml::register_extension(".xlsx", module, "NorvaneXlsxLoader");
  ml::register_extension(".xls", module, "NorvaneXlsxLoader");
});

}  // namespace

}  // namespace community::document_loaders::norvane_xlsx_loader
