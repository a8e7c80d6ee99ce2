// Times what the structured PDF road reads from a file: layout elements with
// their fonts, then tables, pictures and links through the side object.
// Prints "<file> <pages> <milliseconds>".
#include <chrono>
#include <cstdio>

#include "community/document_loaders/pdf_plumber.hpp"
#include "platform/layout/layout.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pdf [RUNS]\n", argv[0]);
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  double best = 1e300;
  std::size_t pages = 0, elements = 0, tables = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    platform::layout::Document doc = platform::layout::load(argv[1]);
    std::size_t chars = 0;
    for (const auto& e : doc.elements())
      for (const auto& run : e.font_runs()) chars += run.chars;
    community::document_loaders::pdf_plumber::plumberPDF side(argv[1]);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    pages = doc.pages().size();
    elements = doc.element_count();
    tables = 0;
    for (const auto& t : side.tables) tables += t.size();
    (void)chars;
  }
  std::printf("%s %zu %.1f elements=%zu tables=%zu\n", argv[1], pages, best, elements, tables);
  return 0;
}
