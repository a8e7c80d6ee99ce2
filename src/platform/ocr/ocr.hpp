// Text recognition of pictures with Tesseract.
//
// An Engine is one initialised Tesseract instance for a language set ("eng",
// "chi_sim", "chi_sim+eng") run with the LSTM recogniser only and fully
// automatic page segmentation (the command line's "--oem 1 --psm 3").
// Starting an engine costs far more than one recognition, so thread_engine()
// keeps one per thread and option set, created on first use and reused until
// the thread ends.
//
// Language data: from the directory named by NORVANE_TESSDATA_DIR when it is
// set, else Tesseract's own default (its TESSDATA_PREFIX, else the system
// data directory). The engine's diagnostics go to /dev/null, never stderr.
//
// Threads: an Engine is used by one thread at a time; thread_engine() hands
// each thread its own. Recognition runs on the calling thread alone: it
// sets that thread's OpenMP max-active-levels to 0, so parallel regions the
// thread starts later run with one thread too. Errors: OcrError (engine cannot start, recognition
// fails); pictures that cannot be opened raise the image layer's ImageError.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/image/image.hpp"

namespace platform::ocr {

class OcrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string lang = "chi_sim";
  int oem = 1;  // 1: the LSTM recogniser only
  int psm = 3;  // 3: fully automatic page segmentation
  bool operator<(const Options& o) const;
};

// The data directory engines start from ("" when Tesseract's own default).
std::string tessdata_dir();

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

 private:
  struct Impl;
  Options options_;
  std::unique_ptr<Impl> impl_;
};

// This thread's engine for `options`, started on first use.
Engine& thread_engine(const Options& options = {});

// Recognition on this thread's engine.
std::string image_to_string(const image::Image& picture, const Options& options = {});
std::string image_to_string(std::string_view bytes, std::string_view name,
                            const Options& options = {});

}  // namespace platform::ocr
