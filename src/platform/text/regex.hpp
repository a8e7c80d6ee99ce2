// Regular expressions on PCRE2 (UTF + UCP), with the pattern dialect below.
//
// Pattern dialect: `\uXXXX`/`\UXXXXXXXX` escapes,
// `(?P<name>...)`, `\Z`, `{,n}` and a `\s` that also matches U+001C-U+001F are
// translated to PCRE2 on compilation; `pattern()` keeps the text as written.
// Known gap of this PCRE2 release: ASCII with IGNORECASE still folds
// non-ASCII letters.
// Positions given to and returned by the API count code points (byte offsets
// are available on Match too). A group that did not take part in the match is
// "unset" (nullopt), which is distinct from an empty capture.
//
// A Regex is immutable and cheap to copy (shared compiled code); one Regex may
// be used from several threads at once. Compilation errors throw RegexError
// naming the pattern and the reason. Malformed UTF-8 in a subject never
// matches and never throws.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/pystr.hpp"

namespace platform::text {

struct RegexError : ValueError {
  using ValueError::ValueError;
};

namespace re {
// Compile flags; combine with |.
enum Flag : unsigned {
  NOFLAG = 0,
  IGNORECASE = 1u << 0,
  I = IGNORECASE,
  MULTILINE = 1u << 1,
  M = MULTILINE,
  DOTALL = 1u << 2,
  S = DOTALL,
  VERBOSE = 1u << 3,
  X = VERBOSE,
  ASCII = 1u << 4,  // \w \d \s \b match ASCII only
  A = ASCII,
};
}  // namespace re

struct RegexImpl;     // compiled code and group names, shared by copies
struct MatchBuilder;  // fills a Match from a PCRE2 result

class Match {
 public:
  // Group n (0 = whole match); nullopt when the group is unset.
  // Throws IndexError("no such group") for a bad number or name.
  std::optional<std::string> group(std::size_t n = 0) const;
  std::optional<std::string> group(std::string_view name) const;
  // Group text, or `dflt` when unset.
  std::string group_or(std::size_t n, std::string_view dflt = "") const;
  std::string group_or(std::string_view name, std::string_view dflt = "") const;
  // groups(): groups 1..n.
  std::vector<std::optional<std::string>> groups() const;
  // Named groups in the order they appear in the pattern.
  std::vector<std::pair<std::string, std::optional<std::string>>> groupdict() const;
  std::size_t group_count() const { return spans_.size() - 1; }

  // Code-point offsets into the subject; -1 for an unset group.
  std::ptrdiff_t start(std::size_t n = 0) const;
  std::ptrdiff_t end(std::size_t n = 0) const;
  std::pair<std::ptrdiff_t, std::ptrdiff_t> span(std::size_t n = 0) const;
  std::ptrdiff_t start(std::string_view name) const;
  std::ptrdiff_t end(std::string_view name) const;
  // Byte offsets into the subject; std::string::npos for an unset group.
  std::size_t start_byte(std::size_t n = 0) const;
  std::size_t end_byte(std::size_t n = 0) const;

  // The subject the match was made on.
  const std::string& string() const { return *subject_; }
  // Expands a replacement template (\1, \g<1>, \g<name>, \n ...) as sub() does.
  std::string expand(std::string_view templ) const;

 private:
  friend struct MatchBuilder;
  struct Span {
    std::size_t byte_start, byte_end;   // npos when unset
    std::ptrdiff_t cp_start, cp_end;    // -1 when unset
  };
  std::size_t resolve(std::string_view name) const;

  std::shared_ptr<const std::string> subject_;
  std::shared_ptr<const RegexImpl> regex_;
  std::vector<Span> spans_;
};

class Regex {
 public:
  // Throws RegexError when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = re::NOFLAG);

  const std::string& pattern() const;
  unsigned flags() const;
  std::size_t group_count() const;
  // Group names with their numbers, in pattern order.
  const std::vector<std::pair<std::string, std::size_t>>& group_names() const;

  // Anchored at `pos` (code points), may end anywhere.
  std::optional<Match> match(std::string_view s, std::size_t pos = 0) const;
  // Must cover s[pos:] entirely.
  std::optional<Match> fullmatch(std::string_view s, std::size_t pos = 0) const;
  std::optional<Match> search(std::string_view s, std::size_t pos = 0) const;
  // All non-overlapping matches left to right, empty matches included (an
  // empty match may start where a non-empty one ended).
  std::vector<Match> finditer(std::string_view s) const;
  // findall with no or one group: the whole matches or group 1 (unset → "").
  // Throws RegexError when the pattern has more than one group.
  std::vector<std::string> findall(std::string_view s) const;
  // findall as tuples: one item per group (unset → ""); with no group, the
  // whole match as the single item.
  std::vector<std::vector<std::string>> findall_groups(std::string_view s) const;

  // Replaces matches (count 0 = all). `repl` is a template with \1, \g<1>,
  // \g<name>, \n, \t, \\ ...; an unset group expands to "".
  std::string sub(std::string_view repl, std::string_view s, std::size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                  std::size_t count = 0) const;
  std::pair<std::string, std::size_t> subn(std::string_view repl, std::string_view s,
                                           std::size_t count = 0) const;
  // split: pieces between matches, with the groups' texts interleaved
  // (an unset group gives nullopt). maxsplit 0 = no limit.
  std::vector<std::optional<std::string>> split_groups(std::string_view s,
                                                       std::size_t maxsplit = 0) const;
  // Same, for callers that do not care about unset groups (they become "").
  std::vector<std::string> split(std::string_view s, std::size_t maxsplit = 0) const;

 private:
  std::shared_ptr<const RegexImpl> impl_;
};

// One-shot match, search, split and substitution functions, compiling
// through a process-wide cache (thread-safe) so a pattern used in a loop
// compiles once.
namespace re {
Regex compile(std::string_view pattern, unsigned flags = NOFLAG);
std::optional<Match> match(std::string_view pattern, std::string_view s, unsigned flags = NOFLAG);
std::optional<Match> fullmatch(std::string_view pattern, std::string_view s,
                               unsigned flags = NOFLAG);
std::optional<Match> search(std::string_view pattern, std::string_view s, unsigned flags = NOFLAG);
std::vector<std::string> findall(std::string_view pattern, std::string_view s,
                                 unsigned flags = NOFLAG);
std::vector<Match> finditer(std::string_view pattern, std::string_view s, unsigned flags = NOFLAG);
std::string sub(std::string_view pattern, std::string_view repl, std::string_view s,
                std::size_t count = 0, unsigned flags = NOFLAG);
std::string sub(std::string_view pattern, const std::function<std::string(const Match&)>& repl,
                std::string_view s, std::size_t count = 0, unsigned flags = NOFLAG);
std::vector<std::string> split(std::string_view pattern, std::string_view s,
                               std::size_t maxsplit = 0, unsigned flags = NOFLAG);
// escape: backslash before every character that is special in a pattern.
std::string escape(std::string_view s);
}  // namespace re

}  // namespace platform::text
