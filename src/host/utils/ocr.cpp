#include "host/utils/ocr.hpp"

#include <memory>
#include <mutex>

#include "host/utils.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/text/text.hpp"

namespace host::utils::ocr {

namespace {

std::mutex g_hook_mutex;
OcrHook g_hook;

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
  OcrHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  return hook ? hook(image_bytes) : recognise(image_bytes);
}

OcrHook set_image_ocr_hook(OcrHook hook) {
  std::lock_guard lock(g_hook_mutex);
  return std::exchange(g_hook, std::move(hook));
}

}  // namespace host::utils::ocr
