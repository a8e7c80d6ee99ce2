#include "community/document_loaders/pipeline_loader/model/sub_modules/language_detection/utils.hpp"

#include "platform/ocr/ocr.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils {

std::string language_of_script(const std::string& script) { return script == "Han" ? "ch" : "en"; }

std::string detect_page_lang(const platform::image::PixelArray& image, const std::string&) {
  if (image.empty()) return "en";
  // Script detection lives in the legacy engine's "osd" data.
  auto& engine = platform::ocr::thread_engine(platform::ocr::Options{"osd", 0, 0});
  return language_of_script(
      engine.detect_script({image.data.data(), image.width, image.height, image.channels, 200}));
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils
