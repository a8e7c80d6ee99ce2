// The pipeline's OCR model on Tesseract 5 (model_init::OcrModel).
//
// Languages: the pipeline's codes map to Tesseract language packs, which the
// install script installs:
//   "ch" -> chi_sim+eng, "chinese_cht" -> chi_tra+eng, "en" -> eng,
//   "korean" -> kor+eng, "japan" -> jpn+eng.
// Any other code is refused with ModelError naming it.
//
// Detection (text_detector().batch_predict): Tesseract's page layout
// analysis of each canvas; every text line of every text block becomes a
// box (four corners, canvas pixels), top to bottom in the engine's reading
// order. A canvas without text gives dt_boxes = nullopt.
// Recognition (ocr with det off): each image is read as one text line, laid
// on a white frame of half its height (at least 20 pixels) first; the score
// is Tesseract's line confidence / 100. The full form (det and rec on)
// segments the image automatically and reads every line.
// Images arrive B,G,R (or grey) and are read at 200 dpi, the resolution the
// pipeline renders pages at.
//
// Threads: any number of threads may call one model; each thread uses its
// own Tesseract engine. A batch is spread over up to `workers` threads.
#pragma once

#include <memory>
#include <string>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr {

using model_init::ImageArray;

// The Tesseract language packs for a pipeline language code; ModelError for
// an unknown code.
std::string tesseract_languages(const std::string& code);

// Reading resolution assumed for every image.
inline constexpr int kDpi = 200;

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
  std::unique_ptr<Detector> detector_;
};

// Boxes to quads and back.
model_init::Quad quad_of(int x0, int y0, int x1, int y1);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr
