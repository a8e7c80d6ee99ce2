// Private to the OCR layer: what the Tesseract backend module
// (libnorvane_ocr_tesseract.so) does for the face, through this table. The
// module is loaded when the first engine starts, so processes that never
// recognise text never map Tesseract, Leptonica and their libraries.
// An engine is the module's object, named by an opaque pointer that the face
// owns (start() makes it, stop() releases it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ocr/ocr.hpp"

namespace platform::ocr::detail {

struct EngineOps {
  // sizeof(EngineOps) of the build that made the module (see PixelOps).
  std::size_t size = sizeof(EngineOps);
  // Starts an engine for `options` from data directory `dir` ("" for the
  // engine's own default). Throws OcrError.
  void* (*start)(const Options& options, const std::string& dir);
  void (*stop)(void* engine);
  // The engine's text for the raster; throws OcrError when recognition fails.
  std::string (*recognize)(void* engine, const Options& options, const Raster& raster);
  std::vector<LayoutBlock> (*analyse_layout)(void* engine, const Raster& raster);
  std::vector<LineText> (*read_lines)(void* engine, const Options& options, const Raster& raster);
  LineText (*read_line)(void* engine, const Raster& raster);
  LineText (*read_block)(void* engine, const Raster& raster);
  std::string (*detect_script)(void* engine, const Raster& raster);
  std::vector<LineText> (*read_block_lines)(void* engine, const Options& options, const Raster& raster);
  std::vector<double> (*script_votes)(void* engine, const Raster& raster, const std::vector<std::string>& scripts);
  // Sets the option set's page segmentation mode again and clears the
  // picture and results.
  void (*reset)(void* engine, const Options& options);
};

}  // namespace platform::ocr::detail

// The module's entry point: its table, valid for the process's life.
extern "C" const platform::ocr::detail::EngineOps* norvane_ocr_tesseract_v1();
