// Times the client handbook loader against the structured PDF loader on the
// same files, in one process: load() of the handbook loader and construction
// + load() of the structured loader (picture OCR replaced by a no-op), best of
// several runs each. Prints one line per file with both figures and their ratio.
//   bench_handbook [--runs N] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "community/document_loaders/marbel.hpp"
#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"

namespace marbel = community::document_loaders::marbel;
namespace npl = community::document_loaders::norvane_pdf_loader;

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else files.push_back(argv[i]);
  }
  host::logging::set_level(host::logging::Level::error);
  host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  for (const auto& f : files) {
    std::size_t handbook_chunks = 0, structured_chunks = 0;
    // The handbook graph prints the titles it regroups: keep them off the report.
    std::ostringstream sink;
    std::streambuf* kept = std::cout.rdbuf(sink.rdbuf());
    const double handbook = best_of(runs, [&] {
      handbook_chunks = marbel::MarbelPdfLoader(f).load()->size();
      sink.str("");
    });
    std::cout.rdbuf(kept);
    const double structured = best_of(runs, [&] {
      npl::NorvanePDFLoader loader(f);
      auto docs = loader.load();
      structured_chunks = docs ? docs->size() : 0;
    });
    std::printf("%s handbook=%.4fs (%zu chunks) structured=%.4fs (%zu chunks) ratio=%.2f\n", f.c_str(), handbook,
                handbook_chunks, structured, structured_chunks, handbook / structured);
  }
  return 0;
}
