// Character sets of outside text: detection over the whole text (uchardet)
// and decoding to UTF-8 (iconv), for files that come without a declared
// encoding (CSV uploads in GBK, Big5, Shift_JIS, UTF-16, ...).
//
// Pure functions, safe from any thread. decode_to_utf8 throws
// UnicodeDecodeError for bytes the named charset does not allow and
// LookupError for a charset iconv does not know.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/pystr.hpp"

namespace platform::text {

struct UnicodeDecodeError : ValueError {
  using ValueError::ValueError;
};

struct LookupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The detector's charset name for the bytes ("UTF-8", "GB18030", "BIG5",
// "SHIFT_JIS", "UTF-16LE", "ASCII", ...), or nullopt when it has no answer
// (empty input, or bytes that match no charset it knows). UTF-16 without a
// byte-order mark is told by its zero bytes: Latin letters, digits, commas
// and line ends have a zero high byte, so zeros on one side of the byte pairs
// (hardly any on the other), with commas or line ends among those pairs,
// name "UTF-16BE" or "UTF-16LE"; a pair of zero bytes (U+0000, as in binary
// data) rules it out.
std::optional<std::string> detect_charset(std::string_view bytes);

// detect_charset over text that arrives in pieces (a large file read piece
// by piece): the same answer as for the pieces joined, in memory for one
// piece. Owned by one thread.
class CharsetDetector {
 public:
  CharsetDetector();
  ~CharsetDetector();
  CharsetDetector(const CharsetDetector&) = delete;
  CharsetDetector& operator=(const CharsetDetector&) = delete;

  void feed(std::string_view bytes);
  // The answer for everything fed; call once, after the last piece.
  std::optional<std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bytes decoded from `charset` to UTF-8. A leading byte-order mark is
// dropped, so a first column name never starts with U+FEFF.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

// `text` without a leading UTF-8 byte-order mark.
std::string_view strip_utf8_bom(std::string_view text);

}  // namespace platform::text
