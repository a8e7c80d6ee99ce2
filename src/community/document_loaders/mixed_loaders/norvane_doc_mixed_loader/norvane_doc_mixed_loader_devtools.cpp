// The Word mixed loader's developer check, run as `norvane norvane_doc_mixed_loader
// [FILE.docx]`: loads a sample document (default ./resources/sample.docx) and
// prints the file path, each chunk's index and text and, for chunks that carry
// pictures, a perceptual hash of each decoded picture.
#include <iostream>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "host/module_loader.hpp"
#include "platform/image/image.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace {

int run_check(const std::vector<std::string>& args) {
  const std::string data_resources_path = "./resources";
  const std::string file_path = args.empty() ? data_resources_path + "/sample.docx" : args[0];
  NorvaneDocMixedLoader loader(file_path);
  std::cout << file_path << "\n";
  const auto chunks = loader.load().value_or(std::vector<fw::Document>{});
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::cout << i << " " << chunks[i].page_content << "\n";
    if (!chunks[i].metadata.contains("image")) continue;
    for (const auto& b64 : chunks[i].metadata["image"]) {
      const auto picture = platform::image::Image::open(platform::text::base64_decode(b64.get<std::string>()));
      std::cout << "  image hash " << platform::image::perceptual_hash(picture) << "\n";
    }
  }
  return 0;
}

const host::module_loader::Registration kCheck([] {
  host::module_loader::register_command(
      "norvane_doc_mixed_loader", "norvane_doc_mixed_loader [FILE.docx]   (load a sample Word file, print its chunks)",
      [](const std::vector<std::string>& args) {
        try {
          return run_check(args);
        } catch (const std::exception& e) {
          std::cerr << e.what() << "\n";
          return 1;
        }
      });
});

}  // namespace

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
