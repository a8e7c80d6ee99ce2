#include "platform/ocr/ocr.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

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

BlockKind kind_of(tesseract::PolyBlockType type) {
  switch (type) {
    case tesseract::PT_FLOWING_TEXT: return BlockKind::flowing_text;
    case tesseract::PT_HEADING_TEXT: return BlockKind::heading_text;
    case tesseract::PT_PULLOUT_TEXT: return BlockKind::pullout_text;
    case tesseract::PT_CAPTION_TEXT: return BlockKind::caption_text;
    case tesseract::PT_VERTICAL_TEXT: return BlockKind::vertical_text;
    case tesseract::PT_TABLE: return BlockKind::table;
    case tesseract::PT_FLOWING_IMAGE:
    case tesseract::PT_HEADING_IMAGE:
    case tesseract::PT_PULLOUT_IMAGE: return BlockKind::image;
    case tesseract::PT_EQUATION: return BlockKind::equation;
    case tesseract::PT_INLINE_EQUATION: return BlockKind::flowing_text;
    case tesseract::PT_HORZ_LINE: return BlockKind::horizontal_line;
    case tesseract::PT_VERT_LINE: return BlockKind::vertical_line;
    case tesseract::PT_NOISE: return BlockKind::noise;
    default: return BlockKind::unknown;
  }
}

bool is_text(BlockKind k) {
  return k == BlockKind::flowing_text || k == BlockKind::heading_text ||
         k == BlockKind::pullout_text || k == BlockKind::caption_text ||
         k == BlockKind::vertical_text;
}

std::string take_text(char* text) {
  if (!text) return "";
  std::string out(text);
  delete[] text;
  return out;
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

Box box_of(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level) {
  Box b;
  it.BoundingBox(level, &b.x0, &b.y0, &b.x1, &b.y1);
  return b;
}

// Sets the page segmentation mode for one call and puts the engine's own back.
class ModeScope {
 public:
  ModeScope(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode)
      : api_(api), previous_(api.GetPageSegMode()) {
    api_.SetPageSegMode(mode);
  }
  ~ModeScope() { api_.SetPageSegMode(previous_); }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  tesseract::TessBaseAPI& api_;
  tesseract::PageSegMode previous_;
};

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
  image::PixelArray px = picture.to_array();
  if (px.channels == 4) {
    // The engine reads alpha as a colour; lay the picture on white first.
    px = picture.convert("RGB").to_array();
  }
  if (px.data.empty()) return "";
  // The engine would start OpenMP teams of its own (with fixed sizes that
  // omp_set_num_threads does not bind). Callers already recognise on one
  // worker per page or slide, so the teams only oversubscribe the machine and
  // their spin-waiting turned a 3-page document into 20-45 s on a busy host.
  // No active levels on this thread keeps every team at one thread.
  omp_set_max_active_levels(0);
  auto& api = impl_->api;
  api.SetImage(px.data.data(), px.width, px.height, px.channels, px.width * px.channels);
  api.SetSourceResolution(kAssumedDpi);
  char* text = api.GetUTF8Text();
  api.Clear();
  if (!text) throw OcrError("OCR failed for a " + std::to_string(px.width) + "x" +
                            std::to_string(px.height) + " picture with " + describe(options_));
  std::string out(text);
  delete[] text;
  return out;
}

std::string Engine::recognize(std::string_view bytes, std::string_view name) {
  return recognize(image::Image::open(bytes, name));
}

namespace {

// Hands the raster to the engine; false for an empty picture.
bool set_raster(tesseract::TessBaseAPI& api, const Raster& r) {
  if (!r.pixels || r.width <= 0 || r.height <= 0) return false;
  if (r.channels != 1 && r.channels != 3 && r.channels != 4)
    throw OcrError("cannot read a picture of " + std::to_string(r.channels) + " channels");
  omp_set_max_active_levels(0);  // see recognize()
  api.SetImage(r.pixels, r.width, r.height, r.channels, r.width * r.channels);
  api.SetSourceResolution(r.dpi > 0 ? r.dpi : kAssumedDpi);
  return true;
}

}  // namespace

std::vector<LayoutBlock> Engine::analyse_layout(const Raster& raster) {
  auto& api = impl_->api;
  std::vector<LayoutBlock> blocks;
  if (!set_raster(api, raster)) return blocks;
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  if (it) {
    it->Begin();
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
        LayoutBlock block;
        block.kind = kind_of(it->BlockType());
        block.box = box_of(*it, tesseract::RIL_BLOCK);
        blocks.push_back(std::move(block));
      }
      if (!blocks.empty() && is_text(blocks.back().kind))
        blocks.back().lines.push_back(box_of(*it, tesseract::RIL_TEXTLINE));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return blocks;
}

std::vector<LineText> Engine::read_lines(const Raster& raster) {
  auto& api = impl_->api;
  std::vector<LineText> lines;
  if (!set_raster(api, raster)) return lines;
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    throw OcrError("OCR failed for a " + std::to_string(raster.width) + "x" +
                   std::to_string(raster.height) + " picture with " + describe(options_));
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    it->Begin();
    do {
      LineText line;
      line.text = trim_right(take_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE)));
      if (line.text.empty()) continue;
      line.box = box_of(*it, tesseract::RIL_TEXTLINE);
      line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
      lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return lines;
}

namespace {

// Reads the whole raster as one piece of text in the given segmentation mode;
// the box is the raster itself.
LineText read_whole(tesseract::TessBaseAPI& api, const Raster& raster,
                    tesseract::PageSegMode psm) {
  LineText piece;
  piece.box = {0, 0, raster.width, raster.height};
  if (!set_raster(api, raster)) return piece;
  ModeScope mode(api, psm);
  piece.text = trim_right(take_text(api.GetUTF8Text()));
  piece.confidence = piece.text.empty() ? 0 : api.MeanTextConf();
  api.Clear();
  return piece;
}

}  // namespace

LineText Engine::read_line(const Raster& raster) {
  return read_whole(impl_->api, raster, tesseract::PSM_SINGLE_LINE);
}

LineText Engine::read_block(const Raster& raster) {
  return read_whole(impl_->api, raster, tesseract::PSM_SINGLE_BLOCK);
}

std::string Engine::detect_script(const Raster& raster) {
  auto& api = impl_->api;
  if (!set_raster(api, raster)) return "";
  int degrees = 0;
  float orientation_confidence = 0, script_confidence = 0;
  const char* script = nullptr;
  ModeScope mode(api, tesseract::PSM_OSD_ONLY);
  bool found = api.DetectOrientationScript(&degrees, &orientation_confidence, &script, &script_confidence);
  std::string out = found && script ? std::string(script) : std::string();
  api.Clear();
  return out;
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
