// libFuzzer target for the structured PDF loader's entry: the input bytes are
// written to a file, a loader is constructed over it and load() is called;
// the file is removed before the next input.
// Any error must arrive as an exception; crashes, hangs and leaks are findings.
// Built and run by fuzz/run_pdfloader_fuzz.sh (clang, not part of CI).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::logging::set_level(host::logging::Level::error);
  // Picture OCR is the host's; here it would only slow the search down.
  host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  unsetenv("PARSER_ENV");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/norvane-pdfloader-fuzz-" + std::to_string(getpid()) + ".pdf";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    npl::NorvanePDFLoader loader(path);
    (void)loader.load();
  } catch (const std::exception&) {
  }
  // Removed after each input: no file of the run outlives it.
  std::remove(path.c_str());
  return 0;
}
