// The OCR layer's backend module: engines on Tesseract.
#include "platform/ocr/engine_ops.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <vector>

// The script detector counts its votes by script ids of its data's character
// set. The installed headers leave that class out; its lookup of an id by
// script name is exported, and this is all that is used of it.
namespace tesseract {
class UNICHARSET {
 public:
  int get_script_id_from_name(const char* script_name) const;
};
}  // namespace tesseract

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

struct Tesseract {
  tesseract::TessBaseAPI api;
  ~Tesseract() { api.End(); }
};

tesseract::TessBaseAPI& api_of(void* engine) { return static_cast<Tesseract*>(engine)->api; }

void* start(const Options& options, const std::string& dir) {
  if (options.oem < 0 || options.oem > 3 || options.psm < 0 || options.psm > 13)
    throw OcrError("cannot start the OCR engine for " + describe(options) + ": invalid mode");
  auto engine = std::make_unique<Tesseract>();
  // Set before Init so that even start-up complaints stay off stderr.
  engine->api.SetVariable("debug_file", "/dev/null");
  setMsgSeverity(L_SEVERITY_NONE);
  int rc = engine->api.Init(dir.empty() ? nullptr : dir.c_str(), options.lang.c_str(),
                            static_cast<tesseract::OcrEngineMode>(options.oem));
  if (rc != 0) {
    throw OcrError("cannot start the OCR engine for " + describe(options) + " from data directory '" +
                   (dir.empty() ? std::string("<default>") : dir) +
                   "': language data missing or unreadable");
  }
  engine->api.SetPageSegMode(static_cast<tesseract::PageSegMode>(options.psm));
  return engine.release();
}

void stop(void* engine) { delete static_cast<Tesseract*>(engine); }

// The one channel of a 3-channel raster whose pixels are all grey (red,
// green and blue equal); false, with `out` left empty, for any colour.
bool grey_pixels(const Raster& r, std::vector<unsigned char>& out) {
  const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  const unsigned char* p = r.pixels;
  for (std::size_t i = 0; i < n; ++i, p += 3)
    if (p[0] != p[1] || p[1] != p[2]) return false;
  out.resize(n);
  p = r.pixels;
  for (std::size_t i = 0; i < n; ++i, p += 3) out[i] = p[0];
  return true;
}

// Hands the raster to the engine; false for an empty picture.
bool set_raster(tesseract::TessBaseAPI& api, const Raster& r) {
  if (!r.pixels || r.width <= 0 || r.height <= 0) return false;
  if (r.channels != 1 && r.channels != 3 && r.channels != 4)
    throw OcrError("cannot read a picture of " + std::to_string(r.channels) + " channels");
  // The engine would start OpenMP teams of its own (with fixed sizes that
  // omp_set_num_threads does not bind). Callers already recognise on one
  // worker per page or slide, so the teams only oversubscribe the machine and
  // their spin-waiting turned a 3-page document into 20-45 s on a busy host.
  // No active levels on this thread keeps every team at one thread.
  omp_set_max_active_levels(0);
  // The engine keeps a colour picture as 4 bytes a pixel, twice over (about
  // 30 MB for a 200-dpi page), and reads a picture whose pixels are all grey
  // exactly as it reads their one grey channel; handing it that channel
  // keeps each reading to a quarter of the memory.
  std::vector<unsigned char> grey;
  if (r.channels == 3 && grey_pixels(r, grey)) {
    api.SetImage(grey.data(), r.width, r.height, 1, r.width);
  } else {
    api.SetImage(r.pixels, r.width, r.height, r.channels, r.width * r.channels);
  }
  api.SetSourceResolution(r.dpi > 0 ? r.dpi : kAssumedDpi);
  return true;
}

std::string recognize(void* engine, const Options& options, const Raster& raster) {
  auto& api = api_of(engine);
  if (!set_raster(api, raster)) return "";
  char* text = api.GetUTF8Text();
  api.Clear();
  if (!text) throw OcrError("OCR failed for a " + std::to_string(raster.width) + "x" +
                            std::to_string(raster.height) + " picture with " + describe(options));
  return take_text(text);
}

std::vector<LayoutBlock> analyse_layout(void* engine, const Raster& raster) {
  auto& api = api_of(engine);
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

// Adds the word the iterator stands on to `words`, unless it reads as nothing.
void add_word(tesseract::ResultIterator& it, std::vector<WordText>& words) {
  WordText word;
  word.text = take_text(it.GetUTF8Text(tesseract::RIL_WORD));
  if (word.text.empty()) return;
  word.box = box_of(it, tesseract::RIL_WORD);
  word.confidence = it.Confidence(tesseract::RIL_WORD);
  words.push_back(std::move(word));
}

// Recognises the raster in the engine's current segmentation mode and returns
// its lines.
std::vector<LineText> recognised_lines(tesseract::TessBaseAPI& api, const Options& options, const Raster& raster) {
  std::vector<LineText> lines;
  if (!set_raster(api, raster)) return lines;
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    throw OcrError("OCR failed for a " + std::to_string(raster.width) + "x" +
                   std::to_string(raster.height) + " picture with " + describe(options));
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
      do {
        add_word(*it, line.words);
      } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it->Next(tesseract::RIL_WORD));
      lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return lines;
}

std::vector<LineText> read_lines(void* engine, const Options& options, const Raster& raster) {
  return recognised_lines(api_of(engine), options, raster);
}

std::vector<LineText> read_block_lines(void* engine, const Options& options, const Raster& raster) {
  auto& api = api_of(engine);
  ModeScope mode(api, tesseract::PSM_SINGLE_BLOCK);
  return recognised_lines(api, options, raster);
}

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
  // The words of that reading, for callers that weigh marks by where they
  // stand (a rule under or through a word).
  std::unique_ptr<tesseract::ResultIterator> it(piece.text.empty() ? nullptr : api.GetIterator());
  if (it) {
    it->Begin();
    do {
      add_word(*it, piece.words);
    } while (it->Next(tesseract::RIL_WORD));
  }
  api.Clear();
  return piece;
}

LineText read_line(void* engine, const Raster& raster) {
  return read_whole(api_of(engine), raster, tesseract::PSM_SINGLE_LINE);
}

LineText read_block(void* engine, const Raster& raster) {
  return read_whole(api_of(engine), raster, tesseract::PSM_SINGLE_BLOCK);
}

std::string detect_script(void* engine, const Raster& raster) {
  auto& api = api_of(engine);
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

std::vector<double> script_votes(void* engine, const Raster& raster, const std::vector<std::string>& scripts) {
  std::vector<double> votes(scripts.size(), 0.0);
  auto& api = api_of(engine);
  if (!set_raster(api, raster)) return votes;
  tesseract::OSResults results;
  ModeScope mode(api, tesseract::PSM_OSD_ONLY);
  const bool found = api.DetectOS(&results);
  api.Clear();
  if (!found || !results.unicharset) return votes;
  const int orientation = results.best_result.orientation_id;
  if (orientation < 0 || orientation > 3) return votes;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const int id = results.unicharset->get_script_id_from_name(scripts[i].c_str());
    // Id 0 is the set's null script: a name the data does not know.
    if (id > 0 && id < tesseract::kMaxNumberOfScripts) votes[i] = results.scripts_na[orientation][id];
  }
  return votes;
}

void reset(void* engine, const Options& options) {
  auto& api = api_of(engine);
  api.Clear();
  api.SetPageSegMode(static_cast<tesseract::PageSegMode>(options.psm));
}

}  // namespace

}  // namespace platform::ocr

extern "C" __attribute__((visibility("default"))) const platform::ocr::detail::EngineOps*
norvane_ocr_tesseract_v1() {
  namespace o = platform::ocr;
  static const o::detail::EngineOps table{
      .size = sizeof(o::detail::EngineOps),
      .start = o::start,
      .stop = o::stop,
      .recognize = o::recognize,
      .analyse_layout = o::analyse_layout,
      .read_lines = o::read_lines,
      .read_line = o::read_line,
      .read_block = o::read_block,
      .detect_script = o::detect_script,
      .read_block_lines = o::read_block_lines,
      .script_votes = o::script_votes,
      .reset = o::reset,
  };
  return &table;
}
