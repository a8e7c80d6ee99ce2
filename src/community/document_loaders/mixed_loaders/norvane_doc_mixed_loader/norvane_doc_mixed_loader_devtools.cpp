// The Word mixed loader's developer check, run as `norvane norvane_doc_mixed_loader
// [FILE.docx]`: loads a sample document (default ./resources/sample.docx) and
// prints the file path, each chunk's index and text and, for chunks that carry
// pictures, a perceptual hash of each decoded picture.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include <opencv2/core.hpp>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "host/module_loader.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace {

// DCT hash: 32 x 32 grey, the 8 x 8 lowest frequencies against their median,
// as 16 hex digits.
std::string perceptual_hash(const platform::image::Image& image) {
  cv::Mat grey;
  image.convert("L").resize(32, 32).pixels().convertTo(grey, CV_32F);
  cv::Mat freq;
  cv::dct(grey, freq);
  std::vector<float> low;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) low.push_back(freq.at<float>(y, x));
  }
  std::vector<float> sorted = low;
  std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
  const float upper = sorted[32];
  std::nth_element(sorted.begin(), sorted.begin() + 31, sorted.end());
  const float median = (sorted[31] + upper) / 2;
  unsigned long long bits = 0;
  for (float v : low) bits = (bits << 1) | (v > median ? 1u : 0u);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", bits);
  return hex;
}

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
      std::cout << "  image hash " << perceptual_hash(picture) << "\n";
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
