// Loads one document once and prints "<milliseconds> <peak MB> <records> <outcome>",
// the peak being the process's maximum resident set. MODE is "docx" (the Word
// mixed loader) or "deck" (the PowerPoint mixed loader, WORKERS threads).
// With BENCH_PRINT=1 the records' texts and paths go to standard error, to
// read what a real document gives.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "community/document_loaders/mixed_loaders/norvane_ppt_mixed_loader.hpp"
#include "platform/tokenizer/tokenizer.hpp"

namespace ml = community::document_loaders::mixed_loaders;

std::size_t show(const std::vector<platform::framework::Document>& records) {
  const char* print = std::getenv("BENCH_PRINT");
  if (print == nullptr || *print != '1') return records.size();
  for (const auto& r : records) {
    std::fprintf(stderr, "--- path %s, %zu pictures\n%s\n", r.metadata.value("path", nlohmann::ordered_json()).dump().c_str(),
                 r.metadata.contains("image") ? r.metadata["image"].size() : std::size_t{0}, r.page_content.c_str());
  }
  return records.size();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_office_memory docx|deck FILE [WORKERS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  platform::tokenizer::cl100k_base();  // loaded once per process, as in the host
  const auto start = std::chrono::steady_clock::now();
  std::size_t records = 0;
  std::string outcome = "ok";
  try {
    if (mode == "docx") {
      ml::norvane_doc_mixed_loader::NorvaneDocMixedLoader loader(argv[2]);
      records = show(*loader.load());
    } else {
      ml::norvane_ppt_mixed_loader::NorvanePPTMixedLoader loader(argv[2], argc > 3 ? std::atoll(argv[3]) : 32);
      records = show(*loader.load());
    }
  } catch (const std::exception& e) {
    outcome = std::string("refused: ") + e.what();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.0f %.0f %zu %s\n", ms, static_cast<double>(usage.ru_maxrss) / 1024.0, records, outcome.c_str());
  return 0;
}
