#include "platform/ocr/ocr.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>

#include <cstdlib>
#include <map>
#include <tuple>

namespace platform::ocr {

namespace {

// Pictures carry no resolution of their own here; the engine assumes this
// figure for them (and would warn about the missing one otherwise).
constexpr int kAssumedDpi = 70;

std::string describe(const Options& o) {
  return "language '" + o.lang + "' (oem " + std::to_string(o.oem) + ", psm " +
         std::to_string(o.psm) + ")";
}

}  // namespace

bool Options::operator<(const Options& o) const {
  return std::tie(lang, oem, psm) < std::tie(o.lang, o.oem, o.psm);
}

std::string tessdata_dir() {
  const char* dir = std::getenv("NORVANE_TESSDATA_DIR");
  return dir && *dir ? std::string(dir) : std::string();
}

struct Engine::Impl {
  tesseract::TessBaseAPI api;
  ~Impl() { api.End(); }
};

Engine::Engine(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  if (options_.oem < 0 || options_.oem > 3 || options_.psm < 0 || options_.psm > 13)
    throw OcrError("cannot start the OCR engine for " + describe(options_) + ": invalid mode");
  // Set before Init so that even start-up complaints stay off stderr.
  impl_->api.SetVariable("debug_file", "/dev/null");
  setMsgSeverity(L_SEVERITY_NONE);
  std::string dir = tessdata_dir();
  int rc = impl_->api.Init(dir.empty() ? nullptr : dir.c_str(), options_.lang.c_str(),
                           static_cast<tesseract::OcrEngineMode>(options_.oem));
  if (rc != 0) {
    throw OcrError("cannot start the OCR engine for " + describe(options_) + " from data directory '" +
                   (dir.empty() ? std::string("<default>") : dir) +
                   "': language data missing or unreadable");
  }
  impl_->api.SetPageSegMode(static_cast<tesseract::PageSegMode>(options_.psm));
}

Engine::~Engine() = default;

std::string Engine::recognize(const image::Image& picture) {
  cv::Mat px = picture.rgb_pixels();
  if (px.channels() == 4) {
    // The engine reads alpha as a colour; lay the picture on white first.
    px = picture.convert("RGB").rgb_pixels();
  }
  if (px.empty()) return "";
  if (!px.isContinuous()) px = px.clone();
  // The engine would start OpenMP teams of its own (with fixed sizes that
  // omp_set_num_threads does not bind). Callers already recognise on one
  // worker per page or slide, so the teams only oversubscribe the machine and
  // their spin-waiting turned a 3-page document into 20-45 s on a busy host.
  // No active levels on this thread keeps every team at one thread.
  omp_set_max_active_levels(0);
  auto& api = impl_->api;
  api.SetImage(px.data, px.cols, px.rows, px.channels(), static_cast<int>(px.step[0]));
  api.SetSourceResolution(kAssumedDpi);
  char* text = api.GetUTF8Text();
  api.Clear();
  if (!text) throw OcrError("OCR failed for a " + std::to_string(px.cols) + "x" +
                            std::to_string(px.rows) + " picture with " + describe(options_));
  std::string out(text);
  delete[] text;
  return out;
}

std::string Engine::recognize(std::string_view bytes, std::string_view name) {
  return recognize(image::Image::open(bytes, name));
}

Engine& thread_engine(const Options& options) {
  thread_local std::map<Options, std::unique_ptr<Engine>> engines;
  auto it = engines.find(options);
  if (it == engines.end()) it = engines.emplace(options, std::make_unique<Engine>(options)).first;
  return *it->second;
}

std::string image_to_string(const image::Image& picture, const Options& options) {
  return thread_engine(options).recognize(picture);
}

std::string image_to_string(std::string_view bytes, std::string_view name, const Options& options) {
  return thread_engine(options).recognize(bytes, name);
}

}  // namespace platform::ocr
