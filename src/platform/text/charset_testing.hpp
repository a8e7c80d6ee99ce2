// Test support only: UTF-8 text encoded in another charset (iconv), for tests
// that need files in GBK, Big5, Shift_JIS, UTF-16, ...
#pragma once

#include <iconv.h>

#include <string>

namespace platform::text::testing {

inline std::string encode(const std::string& utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

}  // namespace platform::text::testing
