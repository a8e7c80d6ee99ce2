// The OCR layer's face: engines are the Tesseract backend module's, loaded
// when the first engine starts (platform/backend).
#include "platform/ocr/ocr.hpp"

#include <cstdlib>
#include <map>
#include <tuple>

#include "platform/backend/backend.hpp"
#include "platform/ocr/engine_ops.hpp"

namespace platform::ocr {

namespace {

const detail::EngineOps& ops() {
  return platform::backend::layer_table<detail::EngineOps, OcrError>("ocr_tesseract", "norvane_ocr_tesseract_v1",
                                                                     "cannot start the OCR engine");
}

}  // namespace

// Orders by all three fields. thread_engine() keys its map by this and the engine pool derives
// equality from it, so a new field that affects the engine must be added here, or differing
// options would share one engine.
bool Options::operator<(const Options& o) const {
  return std::tie(lang, oem, psm) < std::tie(o.lang, o.oem, o.psm);
}

// Unset and empty are treated alike: both give "".
std::string tessdata_dir() {
  const char* dir = std::getenv("NORVANE_TESSDATA_DIR");
  return dir && *dir ? std::string(dir) : std::string();
}

// The pointer stays null until start() succeeds, so a failed start is never followed by stop().
struct Engine::Impl {
  void* engine = nullptr;  // the module's, released through its table
  ~Impl() {
    if (engine) ops().stop(engine);
  }
};

// The handler for EngineStartError must come first because it derives from OcrError. Other
// OcrErrors are turned into it here, so a caller can tell an engine that cannot start from a
// picture that cannot be read.
Engine::Engine(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  try {
    impl_->engine = ops().start(options_, tessdata_dir());
  } catch (const EngineStartError&) {
    throw;
  } catch (const OcrError& e) {
    throw EngineStartError(e.what());
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Engine::~Engine() = default;

std::string Engine::recognize(const image::Image& picture) {
  image::PixelArray px = picture.to_array();
  if (px.channels == 4) {
    // The engine reads alpha as a colour; lay the picture on white first.
    px = picture.convert("RGB").to_array();
  }
  if (px.data.empty()) return "";
  // Pictures carry no resolution of their own: 0 lets the engine assume one.
  const Raster raster{px.data.data(), px.width, px.height, px.channels, 0};
  // The raster only points into px, which must therefore live until this call returns.
  return ops().recognize(impl_->engine, options_, raster);
}

std::string Engine::recognize(std::string_view bytes, std::string_view name) {
  return recognize(image::Image::open(bytes, name));
}

std::vector<LayoutBlock> Engine::analyse_layout(const Raster& raster) {
  return ops().analyse_layout(impl_->engine, raster);
}

std::vector<LineText> Engine::read_lines(const Raster& raster) {
  return ops().read_lines(impl_->engine, options_, raster);
}

std::vector<LineText> Engine::read_block_lines(const Raster& raster) {
  return ops().read_block_lines(impl_->engine, options_, raster);
}

LineText Engine::read_line(const Raster& raster) { return ops().read_line(impl_->engine, raster); }

LineText Engine::read_block(const Raster& raster) { return ops().read_block(impl_->engine, raster); }

std::string Engine::detect_script(const Raster& raster) { return ops().detect_script(impl_->engine, raster); }

std::vector<double> Engine::script_votes(const Raster& raster, const std::vector<std::string>& scripts) {
  return ops().script_votes(impl_->engine, raster, scripts);
}
// The pool calls this as a lease ends, before the engine becomes idle; an exception there makes it
// discard the engine.
void Engine::reset() { ops().reset(impl_->engine, options_); }

// The reference stays valid until the thread ends: entries are never erased, and adding to a
// std::map does not move the others. The engine is built before it is inserted, so a failed start
// leaves no entry and the next call tries again.
Engine& thread_engine(const Options& options) {
  thread_local std::map<Options, std::unique_ptr<Engine>> engines;
  auto it = engines.find(options);
  if (it == engines.end()) it = engines.emplace(options, std::make_unique<Engine>(options)).first;
  return *it->second;
}

std::string image_to_string(const image::Image& picture, const Options& options) {
  return thread_engine(options).recognize(picture);
}

// The engine is obtained before the picture is opened, so a start failure is reported ahead of a
// bad picture.
std::string image_to_string(std::string_view bytes, std::string_view name, const Options& options) {
  return thread_engine(options).recognize(bytes, name);
}

}  // namespace platform::ocr
