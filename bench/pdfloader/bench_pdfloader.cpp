// Times the structured PDF loader in one process: construction + load() of a
// PDF, best of several runs, with picture OCR replaced by a no-op (timed on
// its own with --ocr). Prints "<file> <pages> <seconds> <seconds/page>".
// --phases also times the layout load and the side object on their own.
//   bench_pdfloader [--runs N] [--ocr] [--phases] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "community/document_loaders/pdf_plumber.hpp"
#include "platform/layout/layout.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;

int main(int argc, char** argv) {
  int runs = 3;
  bool ocr = false;
  bool phases = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--ocr")) ocr = true;
    else if (!std::strcmp(argv[i], "--phases")) phases = true;
    else files.push_back(argv[i]);
  }
  host::logging::set_level(host::logging::Level::error);
  if (!ocr) host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  for (const auto& f : files) {
    double best = 1e300;
    std::size_t pages = 0, chunks = 0;
    for (int r = 0; r < runs; ++r) {
      auto start = std::chrono::steady_clock::now();
      npl::NorvanePDFLoader loader(f);
      auto docs = loader.load();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best = std::min(best, s);
      pages = loader.document() ? loader.document()->pages().size() : 0;
      chunks = docs ? docs->size() : 0;
    }
    if (phases) {
      // The two page readers on their own (best of the same number of runs).
      double layout_best = 1e300, side_best = 1e300;
      for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        platform::layout::LoadOptions options;
        options.line_margin = 0.1;
        auto doc = platform::layout::load(f, options);
        auto t1 = std::chrono::steady_clock::now();
        community::document_loaders::pdf_plumber::plumberPDF side(f);
        auto t2 = std::chrono::steady_clock::now();
        layout_best = std::min(layout_best, std::chrono::duration<double>(t1 - t0).count());
        side_best = std::min(side_best, std::chrono::duration<double>(t2 - t1).count());
      }
      std::printf("  layout load %.4f s, side object %.4f s\n", layout_best, side_best);
    }
    std::printf("%s pages=%zu chunks=%zu seconds=%.4f per_page=%.6f\n", f.c_str(), pages, chunks, best,
                pages ? best / static_cast<double>(pages) : 0.0);
  }
  return 0;
}
