// The host's OCR helper (module `utils.ocr`): the text of one picture given as
// its encoded bytes, recognised by Tesseract with simplified Chinese and
// English ("chi_sim+eng"), surrounding white space removed.
//
// Bytes that are not a readable picture, or a picture the engine refuses
// (a side over 32767 pixels), give "" and a warning on the host's shared
// logger; an OCR engine that cannot start (language data missing) raises
// platform::ocr::OcrError. Tests replace the recogniser with a hook.
//
// Threads: callable from any thread; each thread uses its own engine.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host::utils::ocr {

std::string get_image_ocr_txt(std::string_view image_bytes);

// Replaces what get_image_ocr_txt does (an empty function restores Tesseract)
// and returns the hook that was in place.
using OcrHook = std::function<std::string(std::string_view image_bytes)>;
OcrHook set_image_ocr_hook(OcrHook hook);

}  // namespace host::utils::ocr
