/*
 * Labels a page image "ch" or "en": detect_page_lang collects the Han and Latin script votes, and
 * language_of_votes applies the two thresholds.
 */
#include "community/document_loaders/pipeline_loader/model/sub_modules/language_detection/utils.hpp"

#include "platform/ocr/ocr.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils {

std::string language_of_script(const std::string& script) { return script == "Han" ? "ch" : "en"; }

std::string language_of_votes(double han, double latin) {
  // Both tests must hold: 4 Han votes beside 30 Latin need 3.4 and give "ch", beside 40 they need
  // 4.4 and give "en".
  return han >= kMinHanVotes && han >= kMinHanShare * (han + latin) ? "ch" : "en";
}

std::string detect_page_lang(const platform::image::PixelArray& image, const std::string&) {
  if (image.empty()) return "en";
  // Script detection lives in the legacy engine's "osd" data.
  const platform::ocr::Raster raster{image.data.data(), image.width, image.height, image.channels, 200};
  const auto votes =
      platform::ocr::lease_engine(platform::ocr::Options{"osd", 0, 0}, platform::ocr::reading_size(raster))
          ->script_votes(raster, {"Han", "Latin"});
  // The votes follow the order of the script names requested above.
  return language_of_votes(votes.at(0), votes.at(1));
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils
