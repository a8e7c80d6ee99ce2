// community.document_loaders.pipeline_loader.model.sub_modules.language_detection.utils:
// the language of a page image.
//
// detect_page_lang runs Tesseract's orientation-and-script detection on the
// page image (R,G,B) and gives "ch" when the dominant script is Han, else
// "en" (also for a page with too little text to tell). `device` is accepted
// for the call's contract; detection runs on the CPU. Safe from any thread;
// OcrError when the script data cannot be loaded.
#pragma once

#include <string>

#include "platform/image/image.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils {

std::string detect_page_lang(const platform::image::PixelArray& image, const std::string& device);

// The pipeline language for a script name of the detector.
std::string language_of_script(const std::string& script);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::language_detection::utils
