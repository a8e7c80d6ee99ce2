#include "host/celery_app.hpp"

#include <mutex>

namespace host::celery_app {

namespace {
std::mutex g_mutex;
std::shared_ptr<OcrModel> g_model;
}  // namespace

std::shared_ptr<OcrModel> get_preloaded_ocr_model() {
  std::lock_guard lock(g_mutex);
  return g_model;
}

void set_preloaded_ocr_model(std::shared_ptr<OcrModel> model) {
  std::lock_guard lock(g_mutex);
  g_model = std::move(model);
}

namespace celery_app {
std::string device_for_torch(std::string_view device) { return std::string(device); }
}  // namespace celery_app

}  // namespace host::celery_app
