#include "platform/text/charset.hpp"

#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace platform::text {

struct CharsetDetector::State {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> uchardet{uchardet_new(), uchardet_delete};
  bool uchardet_done = false;
  std::uint64_t size = 0;
  // Byte pairs at even offsets: zero bytes on each side (0: first byte, 1:
  // second), pairs that are both zero, and pairs that are a comma or line end
  // read big-endian (0) or little-endian (1).
  std::uint64_t zeros[2] = {0, 0};
  std::uint64_t zero_units = 0;
  std::uint64_t delimiters[2] = {0, 0};
  int held = -1;  // a first byte whose pair has not arrived yet
  unsigned char first[2] = {0, 0};

  void pair(unsigned char a, unsigned char b) {
    if (a != 0 && b != 0) return;
    auto delimiter = [](unsigned char c) { return c == ',' || c == '\n' || c == '\r'; };
    zeros[0] += a == 0;
    zeros[1] += b == 0;
    if (a == 0 && b == 0) ++zero_units;
    else if (a == 0) delimiters[0] += delimiter(b);
    else delimiters[1] += delimiter(a);
  }
};

CharsetDetector::CharsetDetector() : state_(std::make_unique<State>()) {
  if (!state_->uchardet) throw std::bad_alloc();
}

CharsetDetector::~CharsetDetector() = default;

void CharsetDetector::feed(std::string_view bytes) {
  State& s = *state_;
  for (std::size_t i = 0; i < bytes.size() && s.size + i < 2; ++i) {
    s.first[s.size + i] = static_cast<unsigned char>(bytes[i]);
  }
  s.size += bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  if (n > 0 && s.held >= 0) {
    s.pair(static_cast<unsigned char>(s.held), p[0]);
    s.held = -1;
    ++p;
    --n;
  }
  for (std::size_t i = 0; i + 1 < n; i += 2) s.pair(p[i], p[i + 1]);
  if (n % 2 == 1) s.held = p[n - 1];
  // uchardet takes sizes as size_t but feeds its probers in one pass; large
  // pieces go in slices so no prober sees more than it was written for.
  constexpr std::size_t kSlice = 1 << 20;
  for (std::size_t at = 0; at < bytes.size() && !s.uchardet_done; at += kSlice) {
    const std::size_t len = std::min(kSlice, bytes.size() - at);
    s.uchardet_done = uchardet_handle_data(s.uchardet.get(), bytes.data() + at, len) != 0;
  }
}

std::optional<std::string> CharsetDetector::finish() {
  State& s = *state_;
  if (s.size == 0) return std::nullopt;
  const bool bom = s.size >= 2 && ((s.first[0] == 0xFF && s.first[1] == 0xFE) ||
                                   (s.first[0] == 0xFE && s.first[1] == 0xFF));
  if (!bom && s.size % 2 == 0 && s.zero_units == 0) {
    // Zeros on one side in at least one unit of 64, more than on the other
    // side (some CJK characters end in a zero byte: U+4E00), and more commas
    // or line ends read in that byte order than in the other: a stray zero
    // byte in 8-bit text is not UTF-16.
    const std::uint64_t units = s.size / 2;
    for (int side = 0; side < 2; ++side) {
      const std::uint64_t here = s.zeros[side], there = s.zeros[1 - side];
      if (here * 64 >= units && here > there && s.delimiters[side] > s.delimiters[1 - side]) {
        return side == 0 ? "UTF-16BE" : "UTF-16LE";
      }
    }
  }
  uchardet_data_end(s.uchardet.get());
  const char* name = uchardet_get_charset(s.uchardet.get());
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> detect_charset(std::string_view bytes) {
  CharsetDetector detector;
  detector.feed(bytes);
  return detector.finish();
}

std::string_view strip_utf8_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string name(charset);
  const std::string upper_name = upper(name);
  if (upper_name == "UTF-8" || upper_name == "UTF8" || upper_name == "ASCII" ||
      upper_name == "US-ASCII") {
    // The common case needs no copy through iconv, only a check.
    std::string_view text = strip_utf8_bom(bytes);
    const bool ascii = upper_name == "ASCII" || upper_name == "US-ASCII";
    const bool ok = ascii ? std::all_of(text.begin(), text.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })
                          : is_valid_utf8(text);
    if (!ok) throw UnicodeDecodeError("'" + name + "' codec can't decode the bytes: invalid data");
    return std::string(text);
  }
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw LookupError("unknown encoding: " + name);
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    used = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const std::size_t at = bytes.size() - in_left;
    throw UnicodeDecodeError("'" + name + "' codec can't decode byte at position " +
                             std::to_string(at) +
                             (errno == EINVAL ? ": truncated data" : ": invalid data"));
  }
  out.resize(used);
  std::string_view text = strip_utf8_bom(out);
  if (text.size() != out.size()) out.erase(0, 3);
  return out;
}

}  // namespace platform::text
