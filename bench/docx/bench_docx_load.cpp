// Loads a Word document with the Word mixed loader RUNS times and prints
// "<chunks> <best milliseconds>"; with BENCH_SPLIT=1 also the time of loading
// the tokenizer and the best times of construction (parsing) and load()
// (assembly) on standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "platform/tokenizer/tokenizer.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_docx_load FILE.docx [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  // Loaded once per process, as in the host; timed apart from the loads.
  const auto tokenizer_start = Clock::now();
  platform::tokenizer::cl100k_base();
  const double tokenizer_ms = ms_since(tokenizer_start);
  double best = 1e18, best_parse = 1e18, best_load = 1e18;
  std::size_t chunks = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    community::document_loaders::mixed_loaders::norvane_doc_mixed_loader::NorvaneDocMixedLoader loader(argv[1]);
    best_parse = std::min(best_parse, ms_since(start));
    const auto mid = Clock::now();
    chunks = loader.load()->size();
    best_load = std::min(best_load, ms_since(mid));
    best = std::min(best, ms_since(start));
  }
  std::printf("%zu %.1f\n", chunks, best);
  if (const char* split = std::getenv("BENCH_SPLIT"); split != nullptr && *split == '1') {
    std::fprintf(stderr, "tokenizer %.1f ms once, parse %.1f ms, load %.1f ms\n", tokenizer_ms, best_parse,
                 best_load);
  }
  return 0;
}
