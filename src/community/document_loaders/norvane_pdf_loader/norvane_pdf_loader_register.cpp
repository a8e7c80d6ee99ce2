// The structured PDF loader's registration with the host's module loader: the
// loader class (the default for ".pdf" files), its module functions, and the
// developer program that loads one PDF and prints its chunks.
#include <iostream>
#include <stdexcept>

#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "host/module_loader.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace {

namespace ml = host::module_loader;
constexpr const char* kModule = "community.document_loaders.norvane_pdf_loader";

std::unique_ptr<platform::framework::BaseLoader> make_loader(const std::string& file_path,
                                                             const ml::Options& options) {
  std::string encoding = "utf-8";
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (it.key() != "encoding") {
      throw std::invalid_argument("NorvanePDFLoader() got an unexpected keyword argument '" + it.key() + "'");
    }
    if (!it.value().is_string()) throw std::invalid_argument("NorvanePDFLoader(): encoding must be a text");
    encoding = it.value().get<std::string>();
  }
  return std::make_unique<NorvanePDFLoader>(file_path, encoding);
}

int run_program(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: norvane norvane_pdf_loader FILE.pdf\n";
    return 2;
  }
  try {
    NorvanePDFLoader loader(args[0]);
    auto docs = loader.load();
    if (!docs) {
      std::cout << "null\n";
      return 1;
    }
    for (const auto& d : *docs) std::cout << platform::framework::to_json(d).dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "norvane_pdf_loader: " << e.what() << "\n";  // the message names the file
    return 1;
  }
}

// The loader keeps `encoding` without reading it; a name no converter knows is
// still a mistake worth saying.
ml::ValueRule encoding_name() {
  return {"the name of a character encoding (utf-8, gb18030, ...)", [](const Json& v) {
            if (!v.is_string()) return false;
            try {
              platform::text::decode_to_utf8("", v.get<std::string>());
              return true;
            } catch (const std::exception&) {
              return false;
            }
          }};
}

const ml::Registration kRegistration([] {
  ml::register_loader(kModule, "NorvanePDFLoader", {{"encoding"}, false, {{"encoding", encoding_name()}}},
                      make_loader);
  ml::register_extension(".pdf", kModule, "NorvanePDFLoader");
  for (const char* f : {"create_pdf", "random_color", "map_to_random", "get_color", "is_similar", "calculate_hash",
                        "process_graph_structure", "process_table_invalid_data", "table_data_normalization",
                        "is_box_similar"}) {
    ml::register_function(kModule, f);
  }
  for (const char* c : {"TableNode", "ImageNode", "LinkNode"}) ml::register_class(kModule, c);
  ml::register_command("norvane_pdf_loader", "norvane_pdf_loader FILE.pdf", run_program);
});

}  // namespace

}  // namespace community::document_loaders::norvane_pdf_loader
