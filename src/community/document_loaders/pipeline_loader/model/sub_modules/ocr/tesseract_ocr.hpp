// The pipeline's OCR model on Tesseract 5 (model_init::OcrModel).
//
// Languages: the pipeline's codes map to Tesseract language packs, which the
// install script installs:
//   "ch" -> chi_sim+eng, "chinese_cht" -> chi_tra+eng, "en" -> eng,
//   "korean" -> kor+eng, "japan" -> jpn+eng.
// Any other code is refused with ModelError naming it.
//
// Detection (text_detector().batch_predict): each canvas is read whole, and
// every line with text becomes a box (four corners, canvas pixels) in the
// engine's reading order. A canvas that is mostly paper (at least 60%
// near-white) is read as one block of lines; a darker one is searched for
// text areas first. With several language packs, an ASCII line its block
// read with low confidence is read again on its own, and that reading kept
// when it is confident (the block may have read a Han line in the script of
// the line above it); a line of low confidence holding no character of the
// first pack's script (Han, kana, Hangul) is then read by the first pack
// alone, and that reading kept when most of it is of that script and its
// confidence leads by 15 (circled digits, which neither pack knows, made the
// Latin pack claim a whole Chinese line). A vertical rule of the canvas at
// least 10 mm long crossing a line (a framed listing's side) is no text: a
// "|", "]", "[", "I" or "l" read where it stands is dropped. When the
// reading yields no line, the lines of the engine's layout analysis are the
// boxes. A canvas without text gives dt_boxes = nullopt.
// Recognition (ocr with det off): an image whose pixels are exactly those of
// a line that detection read (the line cut from the canvas at its box) gets
// the text and confidence that line had in its block, so lines are read in
// context and once. Any other image is read as one text line, laid on a
// white frame of half its height (at least 20 pixels) first. The score is
// Tesseract's line confidence / 100. The full form (det and rec on) segments
// the image automatically and reads every line.
// The lines detection read wait in the model's LineMemo until recognition
// takes them; it holds at most kMaxLines (then starts afresh), keys and text
// only, no pixels.
// Images arrive B,G,R (or grey) and are read at 200 dpi, the resolution the
// pipeline renders pages at.
//
// Threads: any number of threads may call one model; each reading leases an
// engine of the shared pool (platform/ocr), whose memory budget also bounds
// how many readings run at once. A batch is spread over up to `workers`
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr {

using model_init::ImageArray;

// The Tesseract language packs for a pipeline language code; ModelError for
// an unknown code.
std::string tesseract_languages(const std::string& code);

// Reading resolution assumed for every image.
inline constexpr int kDpi = 200;

// A line's identity: its shape and two 64-bit hashes of its pixel bytes.
struct LineKey {
  int width = 0, height = 0, channels = 0;
  std::uint64_t a = 0, b = 0;
  bool operator==(const LineKey&) const = default;
};
struct LineKeyHash {
  std::size_t operator()(const LineKey& k) const;
};
LineKey line_key(const ImageArray& image);

// Lines read by detection, awaiting recognition. Thread-safe.
class LineMemo {
 public:
  static constexpr std::size_t kMaxLines = 50000;
  struct Read {
    std::string text;
    double confidence = 0;  // 0..100
  };
  void put(const LineKey& key, std::string text, double confidence);
  // The read of a line with this key, removed from the memo.
  std::optional<Read> take(const LineKey& key);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_multimap<LineKey, Read, LineKeyHash> lines_;
};

class TesseractOcrModel : public model_init::OcrModel {
 public:
  // Throws ModelError for an unknown language code. `workers` 0: one per core.
  explicit TesseractOcrModel(const std::string& lang = "ch", int workers = 0);
  ~TesseractOcrModel() override;

  model_init::TextDetector& text_detector() override;
  std::vector<std::vector<model_init::OcrLine>> ocr(const std::vector<ImageArray>& img, bool det = true,
                                                    bool rec = true) override;

  const std::string& languages() const { return languages_; }

 private:
  class Detector;
  std::string languages_;
  int workers_;
  LineMemo memo_;
  std::unique_ptr<Detector> detector_;
};

// Boxes to quads and back.
model_init::Quad quad_of(int x0, int y0, int x1, int y1);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr
