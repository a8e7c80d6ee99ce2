// The host's task-worker application (module `celery_app`, with its
// sub-module `celery_app.celery_app`): the OCR model a worker process
// preloaded, if any, and the mapping of a device name to the value an OCR
// model is built with.
//
// The preloaded model reads pictures with the OCR layer (Tesseract, simplified
// Chinese and English): it is built once per process on first request, and
// there is none when the engine cannot start (its language data missing).
// set_preloaded_ocr_model() puts another model, or none, in its place (tests,
// or a host that embeds a model). Threads: every call may be made from any
// thread; the built-in model reads on the caller's thread with that
// thread's own engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/image/image.hpp"

namespace host::celery_app {

// An OCR model as the image loader calls it: `ocr` takes one picture with the
// detection and recognition switches and answers with the per-picture
// results, entry 0 holding this picture's lines: with get_rec_texts_only
// their texts, else [box, [text, score]] per line, the box four [x, y]
// corners from the top-left, clockwise. Detection off reads the whole picture
// as one line.
class OcrModel {
 public:
  virtual ~OcrModel() = default;
  virtual nlohmann::ordered_json ocr(const platform::image::Image& img, bool det, bool rec,
                                     bool get_rec_texts_only) = 0;
};

// The preloaded model, or nullptr (none).
std::shared_ptr<OcrModel> get_preloaded_ocr_model();
void set_preloaded_ocr_model(std::shared_ptr<OcrModel> model);
// Goes back to the built-in model (built on the next request).
void reset_preloaded_ocr_model();

namespace celery_app {
// The value passed to an OCR model as its device, for the device name the
// pipeline configuration chose ("cpu", "cuda", "mps", "npu", "cuda:1", ...).
// Models here take device names as they are, so the name is returned unchanged.
std::string device_for_torch(std::string_view device);
}  // namespace celery_app

using celery_app::device_for_torch;

}  // namespace host::celery_app
