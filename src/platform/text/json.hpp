// JSON text writing in one fixed form, and parsing.
//
// Every JSON text from outside (replies, stream events, settings, records
// and graphs read back) is parsed here, so that one nesting limit holds for
// all of them: a tree deeper than kMaxJsonDepth is refused before anything
// is built, and every recursive walk over a parsed tree (writing, copying,
// converting) stays shallow.
//
// Maps and lists are nlohmann::ordered_json (insertion order kept). dumps()
// writes this form byte for byte: separators ", " and ": "
// (", " becomes "," once an indent is set), indent layout, ensure_ascii
// escaping with lowercase \uXXXX and surrogate pairs, integers apart from
// floats, floats in float_repr form, NaN/Infinity/-Infinity. Strings holding
// malformed UTF-8 are written with U+FFFD in place of each bad byte.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/text/numbers.hpp"
#include "platform/text/pystr.hpp"

namespace platform::text {

using Json = nlohmann::ordered_json;

struct JsonError : ValueError {
  using ValueError::ValueError;
};
// A text nested deeper than kMaxJsonDepth.
struct JsonDepthError : JsonError {
  using JsonError::JsonError;
};

// Deepest nesting of maps and lists a parsed text may have. Replies,
// records and section graphs are a few dozen levels deep; 512 levels of a
// recursive walk take a small share of any thread's stack, sanitizer frames
// included, while 200,000 levels (400 KB of brackets) overflow it.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Throws JsonDepthError when `text` nests maps and lists deeper than
// `limit` levels (brackets inside strings do not count). Reads the text
// once and allocates nothing, so it can run before any parser.
void check_json_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

struct DumpOptions {
  std::optional<int> indent;  // nullopt: one line
  bool ensure_ascii = true;
  // {item separator, key separator}; nullopt: {", ", ": "} without an indent,
  // {",", ": "} with one.
  std::optional<std::pair<std::string, std::string>> separators;
  bool sort_keys = false;
  // false: NaN and infinities throw JsonError instead of being written.
  bool allow_nan = true;
};

std::string dumps(const Json& value, const DumpOptions& options = {});
std::string dumps(const nlohmann::json& value, const DumpOptions& options = {});

// The two common option sets, for readability at call sites.
inline DumpOptions raw_utf8() { DumpOptions o; o.ensure_ascii = false; return o; }
inline DumpOptions indented(int n, bool ensure_ascii = true) {
  DumpOptions o;
  o.indent = n;
  o.ensure_ascii = ensure_ascii;
  return o;
}

// A JSON string literal for one text, quotes included.
std::string dumps_string(std::string_view s, bool ensure_ascii = true);

// Parses JSON text; NaN, Infinity and -Infinity outside strings are accepted.
// Throws JsonError with the parser's reason, JsonDepthError for a text
// nested deeper than kMaxJsonDepth.
Json loads(std::string_view text);

// The display form of a plain value: maps in braces, lists in brackets,
// texts quoted as platform::text::py_repr, null/true/false as None/True/False:
// {'a': 1, 'b': [1.0, None, True]}.
std::string py_repr(const Json& value);
// py_str of a plain value: a string as it is, anything else as py_repr.
std::string py_str(const Json& value);

}  // namespace platform::text
