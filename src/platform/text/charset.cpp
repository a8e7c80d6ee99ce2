#include "platform/text/charset.hpp"

#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace platform::text {

std::optional<std::string> detect_charset(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                      uchardet_delete);
  if (!detector) throw std::bad_alloc();
  // uchardet takes sizes as size_t but feeds its probers in one pass; large
  // inputs go in pieces so no prober sees more than it was written for.
  constexpr std::size_t kPiece = 1 << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    if (uchardet_handle_data(detector.get(), bytes.data() + at, n) != 0) break;
  }
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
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
