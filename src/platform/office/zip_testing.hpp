// Test support only: writes small zip files with chosen entries, so tests can
// build exactly the broken or hostile package they need (bombs, path-like
// names, missing parts). Throws std::runtime_error when libzip fails.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace platform::office::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool store = false;  // true: no compression
};

inline void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) throw std::runtime_error("cannot create zip " + path);
  for (const ZipEntry& e : entries) {
    // libzip copies nothing until zip_close, so the source points at our bytes.
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    if (src == nullptr) {
      zip_discard(z);
      throw std::runtime_error("cannot add " + e.name);
    }
    const zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot add " + e.name);
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(z) != 0) {
    std::string reason = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("cannot write zip " + path + ": " + reason);
  }
}

}  // namespace platform::office::testing
