// Times the structured PDF loader in one process: construction + load() of a
// PDF, best of several runs, with picture OCR replaced by a no-op (timed on
// its own with --ocr). Prints "<file> <pages> <seconds> <seconds/page>".
//   bench_pdfloader [--runs N] [--ocr] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;

int main(int argc, char** argv) {
  int runs = 3;
  bool ocr = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--ocr")) ocr = true;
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
      pages = loader.document ? loader.document->pages().size() : 0;
      chunks = docs ? docs->size() : 0;
    }
    std::printf("%s pages=%zu chunks=%zu seconds=%.4f per_page=%.6f\n", f.c_str(), pages, chunks, best,
                pages ? best / pages : 0.0);
  }
  return 0;
}
