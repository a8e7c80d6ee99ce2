// community.document_loaders.pipeline_loader.model.sub_modules.language_detection.utils:
// the language of a page image.
//
// detect_page_lang runs Tesseract's orientation-and-script detection on the
// page image (R,G,B) and gives "ch" when Han holds a real share of the
// votes, else "en" (also for a page with too little text to tell). Han need
// not lead: a Chinese manual's page of commands and a table casts more Latin
// votes than Han ones, and read as "en" it lost every Chinese character,
// while the "ch" packs read Latin text as well. English pages give Han 0-2
// votes of over 50, Chinese pages 35 or more. `device` is accepted
// for the call's contract; detection runs on the CPU. Safe from any thread;
// OcrError when the script data cannot be loaded.
#pragma once

#include <string>

#include "platform/image/image.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils {

std::string detect_page_lang(const platform::image::PixelArray& image, const std::string& device);

// The pipeline language for a script name of the detector.
std::string language_of_script(const std::string& script);

// Han is the page's script with at least this many votes and this share of
// the Han and Latin votes together.
inline constexpr double kMinHanVotes = 4, kMinHanShare = 0.1;

// The pipeline language for the detector's Han and Latin votes.
std::string language_of_votes(double han, double latin);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils
