// The host's task-worker application (module `celery_app`, with its
// sub-module `celery_app.celery_app`): the OCR model a worker process
// preloaded, if any, and the mapping of a device name to the value an OCR
// model is built with.
//
// In this stand-in no worker preloads a model: get_preloaded_ocr_model()
// gives none until set_preloaded_ocr_model() installs one (tests, or a host
// that embeds a model). Threads: both calls may be made from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/image/image.hpp"

namespace host::celery_app {

// An OCR model as the image loader calls it: `ocr` takes one picture (an
// 8-bit colour picture as read from a file) with the detection and
// recognition switches and answers with the per-picture results, entry 0
// holding the recognised lines of this picture.
class OcrModel {
 public:
  virtual ~OcrModel() = default;
  virtual nlohmann::ordered_json ocr(const platform::image::Image& img, bool det, bool rec,
                                     bool get_rec_texts_only) = 0;
};

// The preloaded model, or nullptr (none).
std::shared_ptr<OcrModel> get_preloaded_ocr_model();
void set_preloaded_ocr_model(std::shared_ptr<OcrModel> model);

namespace celery_app {
// The value passed to an OCR model as its device, for the device name the
// pipeline configuration chose ("cpu", "cuda", "mps", "npu", "cuda:1", ...).
// Models here take device names as they are, so the name is returned unchanged.
std::string device_for_torch(std::string_view device);
}  // namespace celery_app

using celery_app::device_for_torch;

}  // namespace host::celery_app
