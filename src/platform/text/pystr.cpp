// Text operations over UTF-8; see pystr.hpp for the contract.
#include "platform/text/pystr.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/ucasemap.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed sequence; returns 0 bytes consumed when malformed
// (overlong forms, surrogates and values past U+10FFFF are malformed).
std::size_t decode(std::string_view s, std::size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t n;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return n;
}

// A slice bound for a step of 1: negatives count from the end, then the bound
// is clamped to [0, n].
std::size_t adjust(std::optional<std::ptrdiff_t> v, std::size_t n, std::size_t dflt) {
  if (!v) return dflt;
  std::ptrdiff_t i = *v;
  const auto len = static_cast<std::ptrdiff_t>(n);
  if (i < 0) i += len;
  if (i < 0) i = 0;
  if (i > len) i = len;
  return static_cast<std::size_t>(i);
}

std::u32string set_of(std::string_view chars) { return to_u32(chars); }

bool in_set(const std::u32string& set, char32_t c) {
  return set.find(c) != std::u32string::npos;
}

template <typename Pred>
std::string strip_if(std::string_view s, bool left, bool right, Pred pred) {
  std::size_t b = 0;
  std::size_t e = s.size();
  if (left) {
    while (b < e) {
      std::size_t p = b;
      if (!pred(next_code_point(s, p))) break;
      b = p;
    }
  }
  if (right) {
    while (e > b) {
      // Step back to the start of the last code point.
      std::size_t p = e - 1;
      while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && e - p < 4) --p;
      std::size_t q = p;
      char32_t c = next_code_point(s, q);
      if (q != e) {  // not one well-formed sequence: the last byte alone
        p = e - 1;
        c = kReplacement;
      }
      if (!pred(c)) break;
      e = p;
    }
  }
  return std::string(s.substr(b, e - b));
}

bool is_space_cp(char32_t c) { return isspace(c); }

UCaseMap* case_map() {
  struct Deleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  thread_local std::unique_ptr<UCaseMap, Deleter> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Deleter>(ucasemap_open("", 0, &err));
  }();
  return map.get();
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view in, CaseFn fn) {
  std::string src = is_valid_utf8(in) ? std::string(in) : fix_utf8(in);
  std::string out(src.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = fn(case_map(), out.data(), static_cast<int32_t>(out.size()), src.data(),
                   static_cast<int32_t>(src.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err)) return src;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return src;
}

int32_t fold(const UCaseMap* m, char* d, int32_t dn, const char* s, int32_t sn, UErrorCode* e) {
  return ucasemap_utf8FoldCase(m, d, dn, s, sn, e);
}

template <typename Pred>
bool all_of_text(std::string_view s, Pred pred) {
  if (s.empty()) return false;
  for (char32_t c : code_points(s))
    if (!pred(c)) return false;
  return true;
}

int numeric_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
}

bool is_line_break(char32_t c) {
  switch (c) {
    case '\n': case '\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- UTF-8 -------------------------------------------------------------------

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  char32_t c;
  std::size_t n = decode(s, pos, c);
  if (n == 0) {
    pos += 1;
    return kReplacement;
  }
  pos += n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t p = 0; p < s.size();) out += next_code_point(s, p);
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::string from_u32(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  // The rules of decode() (no overlong forms, surrogates or code points past
  // U+10FFFF), checked in line: whole files pass through here.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  auto tail = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    // Runs of ASCII, the bulk of most texts, are passed sixteen bytes at a time.
    for (std::uint64_t a, b; end - p >= 16; p += 16) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + 8, 8);
      if (((a | b) & 0x8080808080808080ull) != 0) break;
    }
    if (p == end) break;
    const unsigned c = *p;
    const std::ptrdiff_t left = end - p;
    if (c < 0x80) {
      p += 1;
    } else if (c < 0xC2) {
      return false;
    } else if (c < 0xE0) {
      if (left < 2 || !tail(p[1])) return false;
      p += 2;
    } else if (c < 0xF0) {
      if (left < 3 || !tail(p[1]) || !tail(p[2])) return false;
      if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return false;
      p += 3;
    } else if (c < 0xF5) {
      if (left < 4 || !tail(p[1]) || !tail(p[2]) || !tail(p[3])) return false;
      if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string fix_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t c;
  for (std::size_t p = 0; p < s.size();) {
    std::size_t n = decode(s, p, c);
    if (n == 0) {
      append_utf8(out, kReplacement);
      p += 1;
    } else {
      out.append(s.substr(p, n));
      p += n;
    }
  }
  return out;
}

// ---- length, indexing, slicing -------------------------------------------------

std::size_t len(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < s.size(); ++n) next_code_point(s, p);
  return n;
}

std::size_t byte_offset(std::string_view s, std::size_t cp) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < cp && p < s.size(); ++i) next_code_point(s, p);
  return p;
}

std::size_t cp_index(std::string_view s, std::size_t offset) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < s.size() && p < offset; ++n) next_code_point(s, p);
  return n;
}

char32_t at(std::string_view s, std::ptrdiff_t i) {
  const auto n = static_cast<std::ptrdiff_t>(len(s));
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw IndexError("string index out of range");
  std::size_t p = byte_offset(s, static_cast<std::size_t>(i));
  return next_code_point(s, p);
}

std::string char_at(std::string_view s, std::ptrdiff_t i) { return from_u32(at(s, i)); }

std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop) {
  // Non-negative bounds need no length: walk once.
  const bool need_len = (start && *start < 0) || (stop && *stop < 0);
  // Otherwise the byte count bounds the code-point count well enough.
  const std::size_t n = need_len ? len(s) : s.size();
  std::size_t b = adjust(start, n, 0);
  std::size_t e = adjust(stop, n, n);
  if (e <= b) return "";
  std::size_t bb = byte_offset(s, b);
  std::size_t p = bb;
  for (std::size_t i = b; i < e && p < s.size(); ++i) next_code_point(s, p);
  return fix_utf8(s.substr(bb, p - bb));
}

std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop, std::ptrdiff_t step) {
  if (step == 0) throw ValueError("slice step cannot be zero");
  if (step == 1) return slice(s, start, stop);
  const std::u32string u = to_u32(s);
  const auto n = static_cast<std::ptrdiff_t>(u.size());
  auto bound = [&](std::optional<std::ptrdiff_t> v, std::ptrdiff_t dflt) {
    if (!v) return dflt;
    std::ptrdiff_t i = *v;
    if (i < 0) {
      i += n;
      if (i < 0) i = step < 0 ? -1 : 0;
    } else if (i >= n) {
      i = step < 0 ? n - 1 : n;
    }
    return i;
  };
  std::u32string out;
  if (step > 0) {
    for (std::ptrdiff_t i = bound(start, 0), e = bound(stop, n); i < e; i += step) out += u[i];
  } else {
    for (std::ptrdiff_t i = bound(start, n - 1), e = bound(stop, -1); i > e; i += step) out += u[i];
  }
  return from_u32(out);
}

// ---- searching ------------------------------------------------------------------

namespace {
struct Window {
  std::size_t cp_begin, byte_begin, byte_end;
  bool empty_past_end;  // start beyond the end: nothing can be found
};

Window window(std::string_view s, std::optional<std::ptrdiff_t> start,
              std::optional<std::ptrdiff_t> end) {
  const std::size_t n = len(s);
  Window w{};
  std::ptrdiff_t raw_start = start.value_or(0);
  if (raw_start < 0) raw_start += static_cast<std::ptrdiff_t>(n);
  w.empty_past_end = raw_start > static_cast<std::ptrdiff_t>(n);
  std::size_t b = adjust(start, n, 0);
  std::size_t e = std::max(b, adjust(end, n, n));
  w.cp_begin = b;
  w.byte_begin = byte_offset(s, b);
  w.byte_end = w.byte_begin + byte_offset(s.substr(w.byte_begin), e - b);
  return w;
}
}  // namespace

std::ptrdiff_t find(std::string_view s, std::string_view sub, std::optional<std::ptrdiff_t> start,
                    std::optional<std::ptrdiff_t> end) {
  Window w = window(s, start, end);
  if (w.empty_past_end) return -1;
  std::string_view hay = s.substr(w.byte_begin, w.byte_end - w.byte_begin);
  std::size_t at_byte = hay.find(sub);
  if (at_byte == std::string_view::npos) return -1;
  return static_cast<std::ptrdiff_t>(w.cp_begin + cp_index(hay, at_byte));
}

std::ptrdiff_t rfind(std::string_view s, std::string_view sub, std::optional<std::ptrdiff_t> start,
                     std::optional<std::ptrdiff_t> end) {
  Window w = window(s, start, end);
  if (w.empty_past_end) return -1;
  std::string_view hay = s.substr(w.byte_begin, w.byte_end - w.byte_begin);
  std::size_t at_byte = hay.rfind(sub);
  if (at_byte == std::string_view::npos) return -1;
  return static_cast<std::ptrdiff_t>(w.cp_begin + cp_index(hay, at_byte));
}

std::ptrdiff_t index(std::string_view s, std::string_view sub) {
  std::ptrdiff_t i = find(s, sub);
  if (i < 0) throw ValueError("substring not found");
  return i;
}

std::size_t count(std::string_view s, std::string_view sub) {
  if (sub.empty()) return len(s) + 1;
  std::size_t n = 0;
  for (std::size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

// ---- prefixes, stripping, splitting --------------------------------------------------

bool startswith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endswith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool startswith(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}
bool endswith(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](std::string_view p) { return s.ends_with(p); });
}

std::string strip(std::string_view s) { return strip_if(s, true, true, is_space_cp); }
std::string lstrip(std::string_view s) { return strip_if(s, true, false, is_space_cp); }
std::string rstrip(std::string_view s) { return strip_if(s, false, true, is_space_cp); }

std::string strip(std::string_view s, std::string_view chars) {
  const auto set = set_of(chars);
  return strip_if(s, true, true, [&](char32_t c) { return in_set(set, c); });
}
std::string lstrip(std::string_view s, std::string_view chars) {
  const auto set = set_of(chars);
  return strip_if(s, true, false, [&](char32_t c) { return in_set(set, c); });
}
std::string rstrip(std::string_view s, std::string_view chars) {
  const auto set = set_of(chars);
  return strip_if(s, false, true, [&](char32_t c) { return in_set(set, c); });
}

std::vector<std::string> split(std::string_view s) { return split_ws(s, -1); }

std::vector<std::string> split_ws(std::string_view s, std::ptrdiff_t maxsplit) {
  std::vector<std::string> out;
  std::size_t p = 0;
  auto skip_space = [&] {
    while (p < s.size()) {
      std::size_t q = p;
      if (!isspace(next_code_point(s, q))) break;
      p = q;
    }
  };
  skip_space();
  while (p < s.size()) {
    if (maxsplit >= 0 && static_cast<std::ptrdiff_t>(out.size()) == maxsplit) {
      // The rest keeps its inner and trailing white space.
      out.emplace_back(s.substr(p));
      return out;
    }
    std::size_t b = p;
    while (p < s.size()) {
      std::size_t q = p;
      if (isspace(next_code_point(s, q))) break;
      p = q;
    }
    out.emplace_back(s.substr(b, p - b));
    skip_space();
  }
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep, std::ptrdiff_t maxsplit) {
  if (sep.empty()) throw ValueError("empty separator");
  std::vector<std::string> out;
  std::size_t b = 0;
  while (maxsplit < 0 || static_cast<std::ptrdiff_t>(out.size()) < maxsplit) {
    std::size_t p = s.find(sep, b);
    if (p == std::string_view::npos) break;
    out.emplace_back(s.substr(b, p - b));
    b = p + sep.size();
  }
  out.emplace_back(s.substr(b));
  return out;
}

std::vector<std::string> rsplit(std::string_view s, std::string_view sep, std::ptrdiff_t maxsplit) {
  if (sep.empty()) throw ValueError("empty separator");
  std::vector<std::string> out;
  std::size_t e = s.size();
  while (maxsplit < 0 || static_cast<std::ptrdiff_t>(out.size()) < maxsplit) {
    if (e < sep.size()) break;
    std::size_t p = s.substr(0, e).rfind(sep);
    if (p == std::string_view::npos) break;
    out.emplace_back(s.substr(p + sep.size(), e - p - sep.size()));
    e = p;
  }
  out.emplace_back(s.substr(0, e));
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> out;
  std::size_t b = 0;
  std::size_t p = 0;
  while (p < s.size()) {
    std::size_t q = p;
    char32_t c = next_code_point(s, q);
    if (!is_line_break(c)) {
      p = q;
      continue;
    }
    if (c == '\r' && q < s.size() && s[q] == '\n') ++q;
    out.emplace_back(s.substr(b, (keepends ? q : p) - b));
    b = p = q;
  }
  if (b < s.size()) out.emplace_back(s.substr(b));
  return out;
}

std::vector<std::string> partition(std::string_view s, std::string_view sep) {
  if (sep.empty()) throw ValueError("empty separator");
  std::size_t p = s.find(sep);
  if (p == std::string_view::npos) return {std::string(s), "", ""};
  return {std::string(s.substr(0, p)), std::string(sep), std::string(s.substr(p + sep.size()))};
}

std::string join(std::string_view sep, const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string replace(std::string_view s, std::string_view old, std::string_view repl,
                    std::ptrdiff_t count) {
  std::string out;
  std::ptrdiff_t done = 0;
  if (old.empty()) {
    // Inserts before each character and at the end.
    std::size_t p = 0;
    while (true) {
      if (count < 0 || done < count) {
        out += repl;
        ++done;
      }
      if (p >= s.size()) break;
      std::size_t q = p;
      next_code_point(s, q);
      out.append(s.substr(p, q - p));
      p = q;
    }
    return out;
  }
  std::size_t b = 0;
  while (count < 0 || done < count) {
    std::size_t p = s.find(old, b);
    if (p == std::string_view::npos) break;
    out.append(s.substr(b, p - b));
    out += repl;
    b = p + old.size();
    ++done;
  }
  out.append(s.substr(b));
  return out;
}

std::string repeat(std::string_view s, std::ptrdiff_t n) {
  std::string out;
  for (std::ptrdiff_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---- case -------------------------------------------------------------------------

std::string lower(std::string_view s) { return map_case(s, ucasemap_utf8ToLower); }
std::string upper(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper); }
std::string casefold(std::string_view s) { return map_case(s, fold); }

// ---- character classes ---------------------------------------------------------------

bool isspace(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isdecimal(char32_t c) { return numeric_type(c) == U_NT_DECIMAL; }
bool isdigit(char32_t c) {
  int t = numeric_type(c);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}
bool isnumeric(char32_t c) { return numeric_type(c) != U_NT_NONE; }

bool isalpha(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}
bool isalnum(char32_t c) { return isalpha(c) || isnumeric(c); }
bool isupper(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool islower(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

bool isprintable(char32_t c) {
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool isspace(std::string_view s) { return all_of_text(s, [](char32_t c) { return isspace(c); }); }
bool isdecimal(std::string_view s) { return all_of_text(s, [](char32_t c) { return isdecimal(c); }); }
bool isdigit(std::string_view s) { return all_of_text(s, [](char32_t c) { return isdigit(c); }); }
bool isnumeric(std::string_view s) { return all_of_text(s, [](char32_t c) { return isnumeric(c); }); }
bool isalpha(std::string_view s) { return all_of_text(s, [](char32_t c) { return isalpha(c); }); }
bool isalnum(std::string_view s) { return all_of_text(s, [](char32_t c) { return isalnum(c); }); }

namespace {
// Shared by isupper/islower: no character of the other case or titlecase, and
// at least one of the wanted case.
bool cased_all(std::string_view s, bool upper) {
  bool cased = false;
  for (char32_t c : code_points(s)) {
    bool titlecase = u_charType(static_cast<UChar32>(c)) == U_TITLECASE_LETTER;
    if (titlecase || (upper ? islower(c) : isupper(c))) return false;
    if (upper ? isupper(c) : islower(c)) cased = true;
  }
  return cased;
}
}  // namespace

bool isupper(std::string_view s) { return cased_all(s, true); }
bool islower(std::string_view s) { return cased_all(s, false); }
bool isascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string py_repr(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  static const char* hex = "0123456789abcdef";
  auto hex_escape = [&](char32_t c, char kind, int digits) {
    out += '\\';
    out += kind;
    for (int i = digits - 1; i >= 0; --i) out += hex[(c >> (4 * i)) & 0xF];
  };
  for (char32_t c : code_points(s)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      hex_escape(c, 'x', 2);
    } else if (c < 0x7F || isprintable(c)) {
      append_utf8(out, c);
    } else if (c < 0x100) {
      hex_escape(c, 'x', 2);
    } else if (c < 0x10000) {
      hex_escape(c, 'u', 4);
    } else {
      hex_escape(c, 'U', 8);
    }
  }
  out += quote;
  return out;
}

namespace {

bool is_latin_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // Latin-1 letters (without the multiplication and division signs), Latin
  // Extended-A and -B, Latin Extended Additional.
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return c >= 0x1E00 && c <= 0x1EFF;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Scripts written without spaces between words (Chinese, Japanese, Thai and
// its neighbours), with the full-width forms and punctuation set among them.
bool is_spaceless(char32_t c) {
  if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  UErrorCode err = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(c), &err)) {
    case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: case USCRIPT_BOPOMOFO:
    case USCRIPT_YI: case USCRIPT_THAI: case USCRIPT_LAO: case USCRIPT_KHMER:
    case USCRIPT_MYANMAR: case USCRIPT_TIBETAN:
      return true;
    default:
      return false;
  }
}

// A letter (or a mark on one) of a script that parts its words with spaces:
// Latin, Greek, Cyrillic, Hangul, Arabic, Hebrew, Indic scripts, ...
bool is_spaced_letter(char32_t c) {
  if (is_latin_letter(c)) return true;
  if (c < 0x80 || c == 0xFFFD || c > 0x10FFFF) return false;
  const UChar32 u = static_cast<UChar32>(c);
  const int8_t type = u_charType(u);
  const bool letter = u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || type == U_NON_SPACING_MARK ||
                      type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER;
  return letter && !is_spaceless(c);
}

bool is_closing(char32_t c) {
  // With the stops and commas of the other scripts that part words with
  // spaces: Arabic comma, semicolon, question mark and full stop, Greek
  // question mark, Armenian full stop, Devanagari dandas, Ethiopic stops.
  static constexpr std::u32string_view kClosing =
      U".,;:!?)]}'\"%\u2019\u201D\u060C\u061B\u061F\u06D4\u037E\u0589\u0964\u0965\u1362\u1363\u1364";
  return kClosing.find(c) != std::u32string_view::npos;
}

// Marks a word, option, path or quotation can begin with. Typesetters and
// browsers break a line before such a mark only where a new word starts, so
// the two lines' texts are two words.
bool opens_word(char32_t c) {
  // Inverted marks open a Spanish question or exclamation.
  static constexpr std::u32string_view kOpening =
      U"([{\"'/$#-+<~*&@\\`\u2018\u201A\u201C\u201E\u00AB\u00BB\u2022\u00BF\u00A1";
  return kOpening.find(c) != std::u32string_view::npos;
}

// The last code point of a non-empty text, read from its end: a paragraph
// grows line by line, so counting from its start would make the merge
// quadratic. Every byte that is not a continuation byte starts a code point
// (malformed bytes decode one at a time as U+FFFD), so the last one within
// four bytes of the end decides.
char32_t last_code_point(std::string_view s) {
  std::size_t q = s.size();
  while (q > 0 && s.size() - q < 4) {
    --q;
    if ((static_cast<unsigned char>(s[q]) & 0xC0) != 0x80) {
      char32_t c;
      return decode(s, q, c) == s.size() - q ? c : kReplacement;
    }
  }
  return kReplacement;
}

// The first or last character of what `c` is written as in compatibility
// form when that is two characters or more (a squared unit sign "㏊" is
// "ha", "㎍" is "μg", "™" is "TM"); `c` itself otherwise (a circled or
// raised digit stands in the text around it).
char32_t compatibility_end(char32_t c, bool last) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
  UChar form[32];
  const int32_t n = U_SUCCESS(err) ? unorm2_getDecomposition(nfkd, static_cast<UChar32>(c), form, 32, &err) : -1;
  if (U_FAILURE(err) || n <= 0 || (n == 1 || (n == 2 && U16_IS_LEAD(form[0])))) return c;
  UChar32 end;
  if (last) {
    int32_t i = n;
    U16_PREV(form, 0, i, end);
  } else {
    int32_t i = 0;
    U16_NEXT(form, i, n, end);
  }
  return static_cast<char32_t>(end);
}

// A letter or digit of a spaced script, also a symbol that stands for a
// word of such letters (a unit sign), seen from its end (`last`) or its start.
bool word_character(char32_t c, bool last) {
  if (is_spaced_letter(c) || is_ascii_digit(c)) return true;
  // Full-width letters belong to the text set without spaces around them.
  if (c < 0x80 || is_spaceless(c)) return false;
  // A spacing accent ("¸", a space and a mark) is no letter.
  const char32_t end = compatibility_end(c, last);
  if (end == c || u_getCombiningClass(static_cast<UChar32>(end)) != 0 ||
      u_charType(static_cast<UChar32>(end)) == U_NON_SPACING_MARK)
    return false;
  return is_spaced_letter(end) || is_ascii_digit(end);
}

// A figure dash, en dash, em dash or horizontal bar (not the hyphen-minus,
// which options and broken words end in).
bool is_dash(char32_t c) { return c >= 0x2012 && c <= 0x2015; }

}  // namespace

bool dash_closed_up(std::string_view before) {
  if (!is_dash(last_code_point(before))) return false;
  const std::string_view rest = before.substr(0, before.size() - 3);  // every dash is three bytes
  return !rest.empty() && !isspace(last_code_point(rest));
}

namespace {

// `before` ends in a word carrying marks after it: "C++", "C#", an
// environment's name "figure*". The marks close the word.
bool marked_word(std::string_view before) {
  const std::size_t start = before.find_last_not_of("+*#");
  if (start == std::string_view::npos || start + 1 == before.size()) return false;
  return word_character(last_code_point(before.substr(0, start + 1)), true);
}

}  // namespace

bool hyphen_runs_on(std::string_view before) {
  const std::size_t start = before.find_last_not_of('-');
  const std::size_t run = start == std::string_view::npos ? before.size() : before.size() - start - 1;
  if (run == 0) return false;
  return run <= 2 || (start != std::string_view::npos && !isspace(last_code_point(before.substr(0, start + 1))));
}

std::string_view line_join(std::string_view before, std::string_view after) {
  if (before.empty() || after.empty()) return "";
  const char32_t last = last_code_point(before);
  const char32_t first = at(after, 0);
  // A dash set between blanks is a word of its own; one set closed up
  // ("word—", "1990–") runs on into the next line.
  const bool spaced_dash = (is_dash(last) && !dash_closed_up(before)) || (last == U'-' && !hyphen_runs_on(before));
  // A hyphen left hanging for the word after the conjunction ends its word.
  if (last == U'-' && suspended_hyphen(before, after)) return " ";
  const bool ends_word = word_character(last, true) || is_closing(last) || spaced_dash || marked_word(before);
  // A path relative to the working folder ("./configure", "../lib") starts
  // a word as "/etc" does; a line opening on a lone "." goes on its word.
  const bool starts_word = word_character(first, false) || opens_word(first) || after.starts_with("./") ||
                           after.starts_with("../");
  return ends_word && starts_word ? " " : "";
}

namespace {

// The words that join two halves of a pair whose first half hangs on a
// hyphen ("pre- and post-", "Vor- und Nachteile", "пред- и пост-"), in the
// languages of the documents read: English, German, French, Spanish,
// Portuguese, Italian, Russian.
constexpr std::string_view kConjunctions[] = {"and", "or", "und", "oder", "bzw.", "et", "ou", "y", "o", "и", "или"};

constexpr std::string_view kBlanks = " \t\n\r";

}  // namespace

bool suspended_hyphen(std::string_view before, std::string_view after) {
  if (!before.ends_with('-')) return false;
  const std::string_view word = after.substr(0, std::min(after.find_first_of(kBlanks), after.size()));
  return std::find(std::begin(kConjunctions), std::end(kConjunctions), word) != std::end(kConjunctions);
}

std::size_t word_runs_on(std::string_view before, std::string_view after) {
  if (before.empty() || after.empty()) return 0;
  const char32_t hyphen = last_code_point(before);
  if (hyphen != U'-' && hyphen != 0xAD) return 0;
  const std::size_t size = hyphen == U'-' ? 1 : 2;
  const char32_t letter = last_code_point(before.substr(0, before.size() - size));
  const bool cased_letter = before.size() > size && (islower(letter) || isupper(letter));
  return cased_letter && islower(at(after, 0)) ? size : 0;
}

std::size_t break_hyphen(std::string_view before, std::string_view after) {
  const std::size_t size = word_runs_on(before, after);
  if (size == 0 || suspended_hyphen(before, after)) return 0;
  const std::string_view stem = before.substr(0, before.size() - size);
  // A word holding a hyphen already is a compound broken at its own hyphen
  // ("right-to-" + "left", "--with-" + "features"): most typesetters break
  // such a word at its own hyphens only (one that also breaks its parts,
  // "case-insensi-" + "tive", is read with that hyphen kept). A soft hyphen
  // is a break wherever it stands.
  if (size == 1) {
    const std::size_t start = stem.find_last_of(kBlanks);
    const std::string_view word = start == std::string_view::npos ? stem : stem.substr(start + 1);
    if (word.find('-') != std::string_view::npos || word.find("\u2010") != std::string_view::npos) return 0;
  }
  return size;
}

void append_line(std::string& text, std::string_view line) {
  if (const std::size_t hyphen = break_hyphen(text, line)) {
    text.resize(text.size() - hyphen);
  } else {
    text += line_join(text, line);
  }
  text += line;
}

std::string join_broken_words(std::string text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;  // where out's last line begins
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = std::string_view(text).substr(from, end - from);
    if (from > 0) {
      const std::string_view last = std::string_view(out).substr(start);
      if (const std::size_t hyphen = break_hyphen(last, line)) {
        out.resize(out.size() - hyphen);
      } else if (word_runs_on(last, line) && !suspended_hyphen(last, line)) {
        // A compound broken at its own hyphen runs on with it.
      } else {
        out += '\n';
        start = out.size();
      }
    }
    out += line;
    from = end + 1;
  }
  return out;
}

std::string join_cell_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = text.substr(from, end - from);
    if (from > 0) {
      const std::size_t n = out.size();
      const bool closed_up = !line.empty() && n >= 2 && out[n - 1] == '-' && out[n - 2] != ' ' &&
                             out[n - 2] != '-' && !suspended_hyphen(out, line);
      if (!closed_up) out += ' ';
    }
    out += line;
    from = end + 1;
  }
  return out;
}

}  // namespace platform::text
