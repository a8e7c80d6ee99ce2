// Text operations on UTF-8 texts, counted in code points.
//
// Texts are UTF-8 `std::string`s; every index, length and slice here counts
// code points, and negative indices count from the end (-1 is the last).
// Malformed UTF-8 never throws: each bad byte decodes as U+FFFD, so a length
// or slice over damaged input is still defined (a slice re-encodes it).
// Character classes (space, digit, alpha, case mapping) follow the Unicode
// character database, taken from ICU. All functions are pure and safe to
// call from any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::text {

// Error kinds (bad value, index out of range), for callers that must tell
// them apart.
struct ValueError : platform::error::Error {
  using platform::error::Error::Error;
};
struct IndexError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

// ---- UTF-8 <-> code points -------------------------------------------------
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);
std::string from_u32(char32_t c);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view s);
// Replaces every malformed byte with U+FFFD.
std::string fix_utf8(std::string_view s);

// Decodes the code point at byte offset `pos` and advances `pos` past it.
// REQUIRES pos < s.size().
char32_t next_code_point(std::string_view s, std::size_t& pos);

// `for (char32_t c : code_points(s))`; the view must outlive the loop.
class CodePoints {
 public:
  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
    char32_t operator*() const {
      std::size_t p = pos_;
      return next_code_point(s_, p);
    }
    iterator& operator++() {
      next_code_point(s_, pos_);
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }
    std::size_t byte_offset() const { return pos_; }

   private:
    std::string_view s_;
    std::size_t pos_ = 0;
  };
  explicit CodePoints(std::string_view s) : s_(s) {}
  iterator begin() const { return {s_, 0}; }
  iterator end() const { return {s_, s_.size()}; }

 private:
  std::string_view s_;
};
inline CodePoints code_points(std::string_view s) { return CodePoints(s); }

// ---- length, indexing, slicing (code points) -------------------------------
std::size_t len(std::string_view s);
// s[i]; throws IndexError when out of range.
char32_t at(std::string_view s, std::ptrdiff_t i);
// s[i] as a one-character text.
std::string char_at(std::string_view s, std::ptrdiff_t i);
// s[start:stop] and s[start:stop:step]; nullopt is an omitted bound.
std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop);
std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop, std::ptrdiff_t step);
// Byte offset of code-point index `cp` (clamped to the end), and back.
std::size_t byte_offset(std::string_view s, std::size_t cp);
std::size_t cp_index(std::string_view s, std::size_t byte_offset);

// find / rfind / index / count; results in code points, -1 when absent.
// start/end are optional code-point bounds, negatives counted from the end and
// out-of-range values clamped to the text.
std::ptrdiff_t find(std::string_view s, std::string_view sub,
                    std::optional<std::ptrdiff_t> start = std::nullopt,
                    std::optional<std::ptrdiff_t> end = std::nullopt);
std::ptrdiff_t rfind(std::string_view s, std::string_view sub,
                     std::optional<std::ptrdiff_t> start = std::nullopt,
                     std::optional<std::ptrdiff_t> end = std::nullopt);
// Throws ValueError("substring not found") when absent.
std::ptrdiff_t index(std::string_view s, std::string_view sub);
std::size_t count(std::string_view s, std::string_view sub);
inline bool contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

// ---- prefixes, stripping, splitting, joining -------------------------------
bool startswith(std::string_view s, std::string_view prefix);
bool startswith(std::string_view s, std::initializer_list<std::string_view> prefixes);
bool endswith(std::string_view s, std::string_view suffix);
bool endswith(std::string_view s, std::initializer_list<std::string_view> suffixes);

// Without `chars`: strips the white-space set of isspace below.
// With `chars`: strips any code point found in `chars`.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);

// split(s): runs of white space separate, no empty items.
std::vector<std::string> split(std::string_view s);
std::vector<std::string> split_ws(std::string_view s, std::ptrdiff_t maxsplit);
// split(s, sep, maxsplit): at most maxsplit cuts (-1: all); throws
// ValueError("empty separator") for "".
std::vector<std::string> split(std::string_view s, std::string_view sep,
                               std::ptrdiff_t maxsplit = -1);
std::vector<std::string> rsplit(std::string_view s, std::string_view sep,
                                std::ptrdiff_t maxsplit = -1);
// splitlines: a line ends at \n, \r, \r\n, \v, \f, \x1c-\x1e, \x85, U+2028 or
// U+2029.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// partition: {head, sep, tail} at the first `sep`; sep "" when absent.
std::vector<std::string> partition(std::string_view s, std::string_view sep);

std::string join(std::string_view sep, const std::vector<std::string>& items);
// replace: at most `count` replacements (-1: all); an empty `old` inserts between characters.
std::string replace(std::string_view s, std::string_view old, std::string_view repl,
                    std::ptrdiff_t count = -1);
// s * n
std::string repeat(std::string_view s, std::ptrdiff_t n);

// ---- case ---------------------------------------------------------------------
// Full Unicode case mappings, locale-independent (ICU root).
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string casefold(std::string_view s);

// ---- character classes -----------------------------------------------------
// White space is the Unicode White_Space set plus U+001C-U+001F:
// \t \n \v \f \r, U+001C-U+001F, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isspace(char32_t c);
bool isdecimal(char32_t c);  // Numeric_Type=Decimal (full-width digits too)
bool isdigit(char32_t c);    // Decimal or Digit ("²", "①")
bool isnumeric(char32_t c);  // Decimal, Digit or Numeric ("½", "一")
bool isalpha(char32_t c);    // letters (L*)
bool isalnum(char32_t c);    // alpha or numeric
bool isupper(char32_t c);
bool islower(char32_t c);
bool isprintable(char32_t c);
// Text forms: true when non-empty and every code point qualifies
// (isupper/islower: at least one cased character, none of the other case).
bool isspace(std::string_view s);
bool isdecimal(std::string_view s);
bool isdigit(std::string_view s);
bool isnumeric(std::string_view s);
bool isalpha(std::string_view s);
bool isalnum(std::string_view s);
bool isupper(std::string_view s);
bool islower(std::string_view s);
bool isascii(std::string_view s);  // true for "" (no non-ASCII code point)

// py_repr: the text quoted in single quotes, or in double quotes when it holds
// a single quote and no double quote ('a\'b' → "a'b"); backslash escaped,
// control characters as \n \t \xNN, printable non-ASCII raw.
std::string py_repr(std::string_view s);
inline std::string py_repr(const std::string& s) { return py_repr(std::string_view(s)); }
inline std::string py_repr(const char* s) { return py_repr(std::string_view(s)); }

// ---- joining lines of one paragraph ----------------------------------------
// The separator between two lines merged into one text: one space when
// `before` ends with a letter or digit of a script that parts words with
// spaces (Latin, Greek, Cyrillic, Hangul, Arabic, ...), or a symbol written
// so in compatibility form (a unit sign "㎍"), or closing punctuation
// (. , ; : ! ? ) ] } ' " % and curly closing quotes) or a word carrying
// marks after it ("C++", "C#", "figure*") and `after` begins with
// such a letter, digit or symbol or a mark that opens a word (an opening bracket or
// quote, a bullet, one of / $ # - + < ~ * & @ \ ` as paths, options and
// variables begin); nothing otherwise (after a hyphen, next to Chinese,
// Japanese or Thai, set without spaces; a hyphen left hanging before a
// conjunction takes the space, see suspended_hyphen). A dash (en, em, figure dash,
// horizontal bar) ending `before` after a blank is a word of its own and
// takes the space ("a dash –" + "and"); one closed up to what stands before
// it does not (dash_closed_up). A rule of hyphens is a word of its own
// too (hyphen_runs_on). Strip both texts first.
std::string_view line_join(std::string_view before, std::string_view after);

// `before` ends in a hyphen-minus that may run on into the next line: one
// closed up to what stands before it ("multi-", "1990-", "--with-"), or
// one or two set apart (an option broken after its dashes, "-" + "v"). Not
// a rule of three or more hyphens set apart ("--- ping statistics ---").
bool hyphen_runs_on(std::string_view before);

// `before` ends in a dash set closed up to the character before it (an em
// dash set without spaces, "word—", a range "1990–"): the next line runs on
// with no space between.
bool dash_closed_up(std::string_view before);

// `before` ends in a hyphen standing for a word's second half said after a
// conjunction, which `after` opens with: "pre-" + "and post-processing",
// "Vor-" + "und Nachteile", "пред-" + "и пост-". The conjunctions are
// and, or, und, oder, bzw., et, ou, y, o, и, или, each a word of its own.
// The hyphen stays and a space follows it.
bool suspended_hyphen(std::string_view before, std::string_view after);

// A text running on across a line end at a hyphen: `before` ends in a
// hyphen-minus or a soft hyphen right after a letter of a script with case,
// and `after` goes on in a small letter ("inter-" + "pretation", "при-" +
// "мер", "right-to-" + "left", "pre-" + "and post-"): the bytes of that
// hyphen, 0 otherwise (before a capital or a digit, "non-" + "Latin",
// "12-" + "15", after a blank or another hyphen, an en or em dash, a script
// without case). The two lines belong to one paragraph.
std::size_t word_runs_on(std::string_view before, std::string_view after);

// A word the typesetter broke at a line end: the text runs on there
// (word_runs_on) and the hyphen is no suspended_hyphen. Gives the bytes of
// that hyphen, which the joined word drops; 0 otherwise: the hyphen then
// stays. A word already holding a hyphen-minus
// (or U+2010) before its line-end hyphen-minus is a compound broken at its
// own hyphen ("right-to-" + "left", "--with-" + "features") and keeps it; a
// compound broken after its only hyphen ("well-" + "known") cannot be told
// from a broken word and is joined.
std::size_t break_hyphen(std::string_view before, std::string_view after);

// `text` and a further line of its paragraph run on as one: the line joins
// after its word's break hyphen is dropped (break_hyphen), else after the
// separator line_join gives.
void append_line(std::string& text, std::string_view line);

// `text`'s lines (parted by "\n") with every word broken at a line end
// (break_hyphen) whole again: its hyphen and that line end go; a compound
// broken at its own hyphen loses the line end only.
std::string join_broken_words(std::string text);

// A table cell's lines (parted by "\n") on one line, a blank between each
// two; a line ending in a hyphen closed up to its word ("debian-" +
// "security/", "pro-" + "cess") goes on without one and keeps its hyphen:
// in a cell's narrow column a compound's own hyphen and a break look alike.
// One after a blank or another hyphen ("a -", "--") is a word of its own,
// and so is a suspended_hyphen ("pre-" + "and post-").
std::string join_cell_lines(std::string_view text);

}  // namespace platform::text
