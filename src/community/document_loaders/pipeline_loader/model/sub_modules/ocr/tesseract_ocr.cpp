#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "platform/ocr/ocr.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr {

using model_init::DetectionResult;
using model_init::OcrLine;
using model_init::Quad;

namespace {

platform::ocr::Raster raster_of(const ImageArray& rgb) {
  return {rgb.data.data(), rgb.width, rgb.height, rgb.channels, kDpi};
}

// Images arrive B,G,R; the engine reads R,G,B.
ImageArray to_rgb(const ImageArray& bgr) { return platform::image::swap_red_blue(bgr); }

// A line image cut tight to its glyphs is read badly: the engine's line
// finding and binarisation need paper around the ink (on book pages a tight
// crop read 0.63 of the characters right, the same crop framed in white 0.95,
// as the whole page does). Half the line's height, at least 20 pixels, on
// every side.
ImageArray framed_line(const ImageArray& line) {
  const int margin = std::max(20, line.height / 2);
  ImageArray out(line.height + 2 * margin, line.width + 2 * margin, line.channels, 255);
  const std::size_t left = static_cast<std::size_t>(margin) * static_cast<std::size_t>(line.channels);
  for (int y = 0; y < line.height; ++y) std::copy_n(line.row(y), line.row_bytes(), out.row(y + margin) + left);
  return out;
}

platform::ocr::Engine& engine(const std::string& languages) {
  return platform::ocr::thread_engine(platform::ocr::Options{languages, 1, 3});
}

// Threads for a batch: `workers` (0: the shared team and the caller).
platform::pool::WorkerCount worker_count(int workers) {
  return workers > 0 ? workers : static_cast<platform::pool::WorkerCount>(platform::pool::Workers::shared().size()) + 1;
}

}  // namespace

Quad quad_of(int x0, int y0, int x1, int y1) {
  return {model_init::Point{double(x0), double(y0)}, model_init::Point{double(x1), double(y0)},
          model_init::Point{double(x1), double(y1)}, model_init::Point{double(x0), double(y1)}};
}

std::string tesseract_languages(const std::string& code) {
  static const std::map<std::string, std::string> kPacks = {
      {"ch", "chi_sim+eng"}, {"chinese_cht", "chi_tra+eng"}, {"en", "eng"},
      {"korean", "kor+eng"}, {"japan", "jpn+eng"},
  };
  auto it = kPacks.find(code);
  if (it == kPacks.end())
    throw model_init::ModelError("OCR language '" + code +
                                 "' is not supported (supported: ch, chinese_cht, en, korean, japan)");
  return it->second;
}

class TesseractOcrModel::Detector : public model_init::TextDetector {
 public:
  Detector(std::string languages, int workers) : languages_(std::move(languages)), workers_(workers) {}

  std::vector<DetectionResult> batch_predict(const std::vector<ImageArray>& images, int) override {
    return platform::pool::Workers::shared().map(
        [&](const ImageArray& canvas) {
          const auto start = std::chrono::steady_clock::now();
          ImageArray rgb = to_rgb(canvas);
          DetectionResult result;
          std::vector<Quad> boxes;
          for (const auto& block : engine(languages_).analyse_layout(raster_of(rgb)))
            for (const auto& line : block.lines) boxes.push_back(quad_of(line.x0, line.y0, line.x1, line.y1));
          if (!boxes.empty()) result.dt_boxes = std::move(boxes);
          result.elapse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return result;
        },
        images, worker_count(workers_));
  }

 private:
  std::string languages_;
  int workers_;
};

TesseractOcrModel::TesseractOcrModel(const std::string& lang, int workers)
    : languages_(tesseract_languages(lang)),
      workers_(workers),
      detector_(std::make_unique<Detector>(languages_, workers)) {}

TesseractOcrModel::~TesseractOcrModel() = default;

model_init::TextDetector& TesseractOcrModel::text_detector() { return *detector_; }

std::vector<std::vector<OcrLine>> TesseractOcrModel::ocr(const std::vector<ImageArray>& img, bool det,
                                                         bool rec) {
  return platform::pool::Workers::shared().map(
      [&](const ImageArray& image) {
        std::vector<OcrLine> lines;
        if (!det && !rec) return lines;
        ImageArray rgb = to_rgb(image);
        auto& e = engine(languages_);
        if (!det) {
          if (rgb.empty()) {
            lines.push_back({quad_of(0, 0, image.width, image.height), "", 0});
            return lines;
          }
          const ImageArray framed = framed_line(rgb);
          auto line = e.read_line(raster_of(framed));
          lines.push_back({quad_of(0, 0, image.width, image.height), line.text, line.confidence / 100.0});
        } else if (!rec) {
          for (const auto& block : e.analyse_layout(raster_of(rgb)))
            for (const auto& b : block.lines) lines.push_back({quad_of(b.x0, b.y0, b.x1, b.y1), "", 0});
        } else {
          for (const auto& line : e.read_lines(raster_of(rgb)))
            lines.push_back({quad_of(line.box.x0, line.box.y0, line.box.x1, line.box.y1), line.text,
                             line.confidence / 100.0});
        }
        return lines;
      },
      img, worker_count(workers_));
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr
