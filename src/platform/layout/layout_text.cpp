// Text forms the layout layer needs before the shared text layer is linked.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/layout/layout_internal.hpp"

namespace platform::layout::detail {
namespace {

bool is_py_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at s[i]; sets len. Invalid bytes count as one unit.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

}  // namespace

std::string py_strip(std::string_view s) {
  std::size_t begin = 0, len = 0;
  while (begin < s.size() && is_py_space(decode(s, begin, len))) begin += len;
  std::size_t end = begin, last_keep = begin;
  while (end < s.size()) {
    char32_t cp = decode(s, end, len);
    end += len;
    if (!is_py_space(cp)) last_keep = end;
  }
  return std::string(s.substr(begin, last_keep - begin));
}

double round1(double x) {
  if (!std::isfinite(x)) return x;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);  // glibc rounds the exact binary value
  return std::strtod(buf, nullptr);
}

std::string float_text(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace platform::layout::detail
