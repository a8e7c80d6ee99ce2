#include "host/utils/ocr.hpp"

#include <memory>

#include "host/utils.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace host::utils::ocr {

namespace {

platform::pool::Hook<std::string(std::string_view)> g_hook;

std::string recognise(std::string_view image_bytes) {
  // An engine that cannot start is a fault of the installation and is
  // raised; a picture the engine cannot take (Tesseract refuses sides over
  // 32767 pixels) costs only that picture's text.
  auto& engine = platform::ocr::thread_engine(platform::ocr::Options{.lang = "chi_sim+eng"});
  try {
    auto picture = platform::image::Image::open(image_bytes, "embedded picture");
    return platform::text::strip(engine.recognize(picture));
  } catch (const platform::image::ImageError& e) {
    host::utils::logger().warning(std::string("OCR skipped a picture that cannot be read: ") + e.what());
  } catch (const platform::ocr::OcrError& e) {
    host::utils::logger().warning(std::string("OCR skipped a picture it cannot recognise: ") + e.what());
  }
  return "";
}

}  // namespace

std::string get_image_ocr_txt(std::string_view image_bytes) {
  if (OcrHook hook = g_hook.current()) return hook(image_bytes);
  return recognise(image_bytes);
}

OcrHook set_image_ocr_hook(OcrHook hook) { return g_hook.replace(std::move(hook)); }

}  // namespace host::utils::ocr
