// libFuzzer targets for the Word and deck loaders, as `norvane load` reaches
// them (the loader registered for the extension). FUZZ_KIND (0..3) picks the
// target, in this order:
//   docx, pptx          the input is the whole file (zip bytes);
//   docx_xml, pptx_xml  the input replaces one XML part (word/document.xml,
//                       ppt/slides/slide2.xml) of a fixed package from the
//                       fixtures, so the search spends its time in the XML.
// Any error must arrive as an exception; crashes, hangs and leaks are findings.
// Each input's files are removed before the next. Built and run by
// fuzz/run_office_fuzz.sh (clang, not part of CI).
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "host/utils/ocr.hpp"
#include "platform/os/os.hpp"

namespace fs = std::filesystem;
namespace ml = host::module_loader;

namespace {

struct Kind {
  const char* extension;
  const char* base;  // fixture whose part is replaced; null for whole files
  const char* part;
};

constexpr Kind kKinds[] = {
    {".docx", nullptr, nullptr},
    {".pptx", nullptr, nullptr},
    {".docx", "docx/structure.docx", "word/document.xml"},
    {".pptx", "pptx/basic.pptx", "ppt/slides/slide2.xml"},
};
constexpr const Kind& kKind = kKinds[FUZZ_KIND];

// A private directory for the run; each input's file is removed after it.
platform::os::TempDir& work() {
  static platform::os::TempDir dir("norvane-office-fuzz-");
  return dir;
}

bool write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// The fixed package with one part replaced by the input.
bool write_package(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fs::copy_file(fs::path(NORVANE_FIXTURES_DIR) / kKind.base, path, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &code);
  if (!zip) return false;
  zip_int64_t index = zip_name_locate(zip, kKind.part, 0);
  zip_source_t* src = zip_source_buffer(zip, data, size, 0);
  if (index < 0 || !src || zip_file_replace(zip, static_cast<zip_uint64_t>(index), src, 0) < 0) {
    if (src) zip_source_free(src);
    zip_discard(zip);
    return false;
  }
  return zip_close(zip) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::logging::set_level(host::logging::Level::error);
  // Picture OCR would only slow the search down.
  host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  community::document_loaders::norvane_ppt_loader::set_ocr_function(
      [](const community::document_loaders::norvane_ppt_loader::Image&) { return std::string(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = work().path() / (std::string("input") + kKind.extension);
  const bool written = kKind.base ? write_package(path, data, size) : write_file(path, data, size);
  if (written) {
    try {
      auto found = ml::loader_for_extension(kKind.extension);
      if (found) {
        auto loader = ml::find_loader(found->first, found->second)(path.string(), ml::Json::object());
        (void)loader->load();
      }
    } catch (const std::exception&) {
    }
  }
  // Every file of this input goes, converted copies and staging files too.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work().path(), ec)) fs::remove_all(entry.path(), ec);
  return 0;
}
