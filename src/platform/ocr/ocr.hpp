// Text recognition of pictures with Tesseract.
//
// An Engine is one initialised Tesseract instance for a language set ("eng",
// "chi_sim", "chi_sim+eng") run with the LSTM recogniser only and fully
// automatic page segmentation (the command line's "--oem 1 --psm 3").
// Starting an engine costs far more than one recognition, so thread_engine()
// keeps one per thread and option set, created on first use and reused until
// the thread ends; lease_engine() lends engines of a pool shared by threads,
// within a memory budget (below).
//
// Language data: from the directory named by NORVANE_TESSDATA_DIR when it is
// set, else Tesseract's own default (its TESSDATA_PREFIX, else the system
// data directory). The engine's diagnostics go to /dev/null, never stderr.
//
// Threads: an Engine is used by one thread at a time; thread_engine() hands
// each thread its own, a lease is the leasing thread's until it ends. Recognition runs on the calling thread alone: it
// sets that thread's OpenMP max-active-levels to 0, so parallel regions the
// thread starts later run with one thread too. Errors: OcrError (recognition
// fails), its EngineStartError (the engine cannot start); pictures that
// cannot be opened raise the image layer's ImageError.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/image/image.hpp"

namespace platform::ocr {

class OcrError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// No engine can start (language data missing or unreadable, the engine's
// module not loadable): a fault of the installation, not of one picture.
class EngineStartError : public OcrError {
 public:
  using OcrError::OcrError;
};

struct Options {
  std::string lang = "chi_sim";
  int oem = 1;  // 1: the LSTM recogniser only
  int psm = 3;  // 3: fully automatic page segmentation
  bool operator<(const Options& o) const;
};

// The data directory engines start from ("" when Tesseract's own default).
std::string tessdata_dir();

// Pixel boxes: x1 and y1 exclusive, origin at the top-left.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The smallest box holding both.
inline Box united(const Box& a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Block types of the engine's page layout analysis.
enum class BlockKind {
  flowing_text,   // body text
  heading_text,   // text set apart above other text
  pullout_text,   // text set apart inside other text
  caption_text,   // text the engine ties to a picture or table
  vertical_text,
  table,
  image,
  equation,       // display equations (inline ones stay in text)
  horizontal_line,
  vertical_line,
  noise,
  unknown,
};

struct LayoutBlock {
  BlockKind kind = BlockKind::unknown;
  Box box;
  std::vector<Box> lines;  // text lines of text blocks, top to bottom
};

// A recognised word of a line: its box, text and confidence 0..100.
struct WordText {
  Box box;
  std::string text;
  double confidence = 0;
};

// A recognised line: its box, text (no line end) and confidence 0..100;
// read_lines, read_block_lines and read_line also give its words, left to
// right (the line's text holds each of them in that order).
struct LineText {
  Box box;
  std::string text;
  double confidence = 0;
  std::vector<WordText> words;
};

// Pixel input of the calls below: `pixels` holds height x width x channels
// bytes, rows top to bottom without padding, channels 1 (grey), 3 (R,G,B) or
// 4 (R,G,B,A; alpha ignored). `dpi` is the resolution the picture was made at
// (the engine sizes its expectations of glyphs by it).
struct Raster {
  const unsigned char* pixels = nullptr;
  int width = 0, height = 0, channels = 3;
  int dpi = 200;
};

class Engine {
 public:
  explicit Engine(Options options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const Options& options() const { return options_; }
  // The recognised text as the engine gives it (lines end with "\n").
  std::string recognize(const image::Image& picture);
  // Opens encoded picture bytes first; `name` is quoted in errors.
  std::string recognize(std::string_view bytes, std::string_view name);

  // Page layout analysis without recognition: blocks in the engine's reading
  // order, each with its kind and, for text, its lines. Empty for a blank picture.
  std::vector<LayoutBlock> analyse_layout(const Raster& raster);
  // Detects and reads every text line (page segmentation as in options()).
  std::vector<LineText> read_lines(const Raster& raster);
  // Reads the whole picture as one block of text and returns its lines like
  // read_lines; no search for columns or pictures, so every mark that lines
  // up with text (dot leaders too) is read as part of its line.
  std::vector<LineText> read_block_lines(const Raster& raster);
  // Reads the whole picture as one text line (box = the picture).
  LineText read_line(const Raster& raster);
  // Reads the whole picture as one block of text (lines joined by "\n",
  // trailing white space removed); confidence is the mean word confidence.
  LineText read_block(const Raster& raster);
  // The dominant script of the picture by orientation-and-script detection
  // ("Han", "Latin", "Hangul", "Japanese", ...), or "" when the picture holds
  // too little text to tell. The engine must have been started for "osd".
  std::string detect_script(const Raster& raster);
  // The votes the same detection gives each of `scripts` (names as above),
  // in that order, at the picture's detected orientation: a page's second
  // script shows here though another one leads. All 0 when the picture
  // holds too little text; 0 for a name the script data does not know.
  std::vector<double> script_votes(const Raster& raster, const std::vector<std::string>& scripts);
  // Puts the engine back as it was started (its page segmentation mode, no
  // picture or results held).
  void reset();

 private:
  struct Impl;
  Options options_;
  std::unique_ptr<Impl> impl_;
};

// This thread's engine for `options`, started on first use.
Engine& thread_engine(const Options& options = {});

// Engines shared by threads within a memory budget (the engine pool).
//
// An engine holds its language data (about 14 MB for English, 31 MB for
// script detection, 54 MB for Chinese with English), and a reading holds
// page-sized working memory besides; an engine per thread and language set
// on an 8-core machine held over 700 MB. lease_engine() lends an idle engine
// of the option set, starts one when the budget allows, and else lets idle
// engines of other option sets go, or waits until a lease ends. A lease
// counts its engine's estimated size and the working memory its caller names
// against the budget, so the budget also bounds how many readings run at
// once. One lease always proceeds when no other is out (a reading larger
// than the whole budget still runs, alone), and a thread that already holds a
// lease never waits for another, so leases cannot deadlock.
//
// Every lease finds the engine as it was started: calls restore the page
// segmentation mode they change and clear the picture and results, and the
// pool sets the mode of the option set again when a lease ends, so what an
// engine reads does not depend on what it read before.
class EngineLease {
 public:
  EngineLease(EngineLease&& other) noexcept;
  EngineLease& operator=(EngineLease&&) = delete;
  EngineLease(const EngineLease&) = delete;
  ~EngineLease();
  Engine& operator*() const { return *engine_; }
  Engine* operator->() const { return engine_; }

 private:
  friend EngineLease lease_engine(const Options&, std::size_t);
  EngineLease(Engine* engine, std::size_t working) : engine_(engine), working_(working) {}
  Engine* engine_;
  std::size_t working_;
};

// Blocks while the budget is spent (see above). Throws EngineStartError when
// an engine cannot start.
EngineLease lease_engine(const Options& options, std::size_t working_bytes = 0);

// The budget in bytes (engines' estimated sizes plus leased working memory);
// default kDefaultEngineBudget. Idle engines beyond a smaller budget go when
// the next lease needs room.
inline constexpr std::size_t kDefaultEngineBudget = std::size_t{96} << 20;
void set_engine_budget(std::size_t bytes);
std::size_t engine_budget();

// The estimated memory of an engine for `options` (its language data as the
// engine holds it), and the working memory one reading of a width x height
// picture needs (its pixels as the engine keeps them, grey or colour, and the
// page analysis built over them).
std::size_t engine_size(const Options& options);
std::size_t reading_size(const Raster& raster);

// Counts of the pool, for tests: engines started and alive, leases out.
struct PoolState {
  std::size_t engines = 0, leased = 0, reserved = 0;
};
PoolState engine_pool_state();

// Recognition on this thread's engine.
std::string image_to_string(const image::Image& picture, const Options& options = {});
std::string image_to_string(std::string_view bytes, std::string_view name,
                            const Options& options = {});

}  // namespace platform::ocr
