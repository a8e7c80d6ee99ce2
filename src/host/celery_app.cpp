/*
 * Turns a picture into nested JSON lines through the OCR engine and keeps one shared model for the
 * process behind a mutex. The first request builds the model unless one was installed before, and
 * later requests get the same pointer. A read fetches the engine of the calling thread, so the
 * mutex guards only the choice of model and is not held while a picture is read.
 */
#include "host/celery_app.hpp"

#include <mutex>
#include <optional>

#include "host/utils.hpp"
#include "platform/ocr/ocr.hpp"

namespace host::celery_app {

namespace {

// Simplified Chinese with English, the language set of the image loader's "ch".
const platform::ocr::Options kOptions{.lang = "chi_sim+eng", .oem = 1, .psm = 3};
// Photographs and scans carry no trustworthy resolution; the engine sizes
// its glyph expectations by this one.
constexpr int kDpi = 200;

class TesseractModel : public OcrModel {
 public:
  nlohmann::ordered_json ocr(const platform::image::Image& img, bool det, bool rec,
                             bool get_rec_texts_only) override {
    using Json = nlohmann::ordered_json;
    Json lines = Json::array();
    if (!rec && !det) return Json::array({lines});
    const auto pixels = img.to_array();
    platform::ocr::Raster raster{pixels.data.data(), pixels.width, pixels.height, pixels.channels, kDpi};
    auto& engine = platform::ocr::thread_engine(kOptions);
    std::vector<platform::ocr::LineText> found;
    // Without detection there is at most one entry: the whole picture as a line, or none when it
    // has no pixels.
    if (det) {
      found = engine.read_lines(raster);
    } else if (!pixels.empty()) {
      found.push_back(engine.read_line(raster));
    }
    for (const auto& line : found) {
      const auto& b = line.box;
      Json box = Json::array({Json::array({b.x0, b.y0}), Json::array({b.x1, b.y0}), Json::array({b.x1, b.y1}),
                              Json::array({b.x0, b.y1})});
      // Without recognition the entry keeps its box but carries empty text and a score of 0.0;
      // otherwise a confidence of 87 becomes 0.87.
      std::string text = rec ? line.text : std::string();
      if (get_rec_texts_only) lines.push_back(text);
      else lines.push_back(Json::array({box, Json::array({text, rec ? line.confidence / 100.0 : 0.0})}));
    }
    return Json::array({lines});
  }
};

std::mutex g_mutex;
std::optional<std::shared_ptr<OcrModel>> g_model;  // unset: build the built-in one

std::shared_ptr<OcrModel> build_model() {
  try {
    platform::ocr::thread_engine(kOptions);  // fails when the language data is missing
    return std::make_shared<TesseractModel>();
  } catch (const std::exception& e) {
    host::utils::logger().warning(std::string("no OCR model preloaded: ") + e.what());
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<OcrModel> get_preloaded_ocr_model() {
  std::lock_guard lock(g_mutex);
  // A failed build stores nullptr as a set value, so later calls return none without trying again
  // until a reset or an install.
  if (!g_model) g_model = build_model();
  return *g_model;
}

void set_preloaded_ocr_model(std::shared_ptr<OcrModel> model) {
  std::lock_guard lock(g_mutex);
  g_model = std::move(model);
}

void reset_preloaded_ocr_model() {
  std::lock_guard lock(g_mutex);
  g_model.reset();
}

namespace celery_app {
std::string device_for_torch(std::string_view device) { return std::string(device); }
}  // namespace celery_app

}  // namespace host::celery_app
