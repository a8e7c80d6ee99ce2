// Regular expressions on PCRE2; see regex.hpp for the contract.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/text/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::text {

// Owns the compiled PCRE2 code and what was read from it after compilation. Copying is deleted
// because a second owner would free `code` twice; sharing goes through shared_ptr instead. If
// compilation fails, `code` stays null and the destructor still runs, which is fine since
// pcre2_code_free ignores null.
struct RegexImpl {
  std::string pattern;
  unsigned flags = 0;
  pcre2_code* code = nullptr;
  // Capture groups without group 0, so valid group numbers run from 0 to `groups` inclusive.
  std::size_t groups = 0;
  // Name and group number pairs, sorted by number once the Regex constructor has finished.
  std::vector<std::pair<std::string, std::size_t>> names;

  RegexImpl() = default;
  RegexImpl(const RegexImpl&) = delete;
  RegexImpl& operator=(const RegexImpl&) = delete;
  ~RegexImpl() { pcre2_code_free(code); }
};

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// White space (the Unicode White_Space set plus U+001C-U+001F), spelt out:
// PCRE2's \s leaves out U+001C-U+001F and still holds U+180E. Then the set
// and its complement as classes of their own, for use outside a class.
#define NORVANE_SPACE_ITEMS                                                        \
  "\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}" \
  "\\x{2029}\\x{202f}\\x{205f}\\x{3000}"
// The bare items are for splicing into a class that is already open; the bracketed forms stand
// alone outside one.
constexpr std::string_view kSpaceItems = NORVANE_SPACE_ITEMS;
constexpr std::string_view kSpace = "[" NORVANE_SPACE_ITEMS "]";
constexpr std::string_view kNonSpace = "[^" NORVANE_SPACE_ITEMS "]";
#undef NORVANE_SPACE_ITEMS

// Rewrites our pattern dialect (see regex.hpp) into PCRE2's. Only constructs
// that differ are touched; everything else is copied byte for byte.
std::string translate(std::string_view p, unsigned flags) {
  const bool ascii = flags & re::ASCII;
  const bool verbose = flags & re::VERBOSE;
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::size_t class_start = 0;  // index just past '[' or '[^'
  std::size_t class_out = 0;    // where the class starts in `out`
  bool class_negated = false;
  bool class_has_S = false;     // \S seen in the class, set aside
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      if ((e == 'u' || e == 'U')) {
        const std::size_t n = e == 'u' ? 4 : 8;
        bool ok = i + 2 + n <= p.size();
        for (std::size_t k = 0; ok && k < n; ++k) ok = is_hex(p[i + 2 + k]);
        if (ok) {
          out += "\\x{" + std::string(p.substr(i + 2, n)) + "}";
          i += 1 + n;
          continue;
        }
      } else if (e == 's' && !ascii) {
        // Inside a class only the items may be added: a nested bracket pair would end the class
        // early.
        out += in_class ? kSpaceItems : kSpace;
        ++i;
        continue;
      } else if (e == 'S' && !ascii) {
        if (in_class) {
          // A negated set cannot be spliced into an open class as items, so only its presence is
          // recorded.
          class_has_S = true;  // rebuilt when the class closes
        } else {
          out += kNonSpace;
        }
        ++i;
        continue;
      } else if (e == 'Z') {
        // PCRE2's own \Z also matches before a final line feed; \z matches at the very end and
        // nowhere else.
        out += "\\z";
        ++i;
        continue;
      } else if (e == 'v') {
        out += "\\x0b";  // a single character there, not PCRE2's class
        ++i;
        continue;
      }
      // Other escapes are copied as a pair, so the second character is never examined on its own.
      // That keeps \[ from opening a class, \] from closing one, and the second backslash of \\s
      // from being read as the start of \s.
      out += c;
      out += e;
      ++i;
      continue;
    }
    if (in_class) {
      // A ']' directly after '[' or '[^' is a literal member, so []a] is one class holding ']' and
      // 'a'.
      if (c == ']' && i != class_start) {
        in_class = false;
        if (class_has_S) {
          // PCRE2 has no class subtraction: a class holding \S becomes an
          // alternation with the non-space class (or, negated, a
          // white-space character outside the other items).
          std::string items = out.substr(class_out + (class_negated ? 2 : 1));
          // Drops the partly written class; its items were saved just above and the replacement
          // brings its own brackets, which is why the closing ']' is not appended. [\S\n] becomes
          // (?:[\n]|[^...]) and [^\S\n] becomes (?:(?![\n])[...]), where the dots stand for the
          // white-space items. With no other items, [\S] is simply the non-space class and [^\S]
          // the space class.
          out.resize(class_out);
          if (class_negated) {
            out += items.empty() ? std::string(kSpace)
                                 : "(?:(?![" + items + "])" + std::string(kSpace) + ")";
          } else {
            out += items.empty() ? std::string(kNonSpace)
                                 : "(?:[" + items + "]|" + std::string(kNonSpace) + ")";
          }
          continue;
        }
      } else if (c == '[') {
        out += "\\[";  // '[' inside a class is a literal, never a POSIX class opener
        continue;
      }
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      // Remembered so that a class holding \S can be cut out of `out` and rebuilt when it closes.
      class_out = out.size();
      class_negated = false;
      class_has_S = false;
      out += c;
      class_start = i + 1;
      // The '^' is consumed here so that class_start points past it, and a ']' that follows still
      // counts as literal.
      if (class_start < p.size() && p[class_start] == '^') {
        out += '^';
        class_negated = true;
        ++i;
        ++class_start;
      }
      continue;
    }
    // Comment text is copied without being interpreted; otherwise a '[' in it would switch the
    // pass into class mode and spoil the rest of the pattern. The line feed is left for the next
    // iteration, and a comment without one runs to the end of the pattern.
    if (verbose && c == '#') {
      const std::size_t eol = p.find('\n', i);
      const std::size_t stop = eol == std::string_view::npos ? p.size() : eol;
      out.append(p.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '{' && i + 1 < p.size() && p[i + 1] == ',') {
      // {,n} means {0,n}.
      std::size_t k = i + 2;
      while (k < p.size() && p[k] >= '0' && p[k] <= '9') ++k;
      // At least one digit and a closing brace are required, so {,} is left alone. For {,3} only
      // the '{' is replaced, by "{0"; the following iterations copy ",3}" and give {0,3}.
      if (k > i + 2 && k < p.size() && p[k] == '}') {
        out += "{0";
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string pcre2_message(int code) {
  // Code units are 8 bits wide here, so sizeof gives the length in units that PCRE2 expects.
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(code, buf, sizeof buf);
  return reinterpret_cast<const char*>(buf);
}

// Owns the match block that pcre2_match writes its offsets into. It is sized from the pattern, so
// there is an offset pair for group 0 and for each capture group. The block is overwritten by the
// next match, so results must be read out before exec() is called again with it.
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* code)
      : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!md) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// One pcre2_match call; true on a match. Falls back from JIT to the
// interpreter when the JIT stack runs out.
bool exec(const RegexImpl& r, const std::string& s, std::size_t start, uint32_t opts,
          MatchData& md) {
  int rc = pcre2_match(r.code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, opts,
                       md.md, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(r.code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start,
                     opts | PCRE2_NO_JIT, md.md, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0)
    throw RegexError("regex '" + r.pattern + "': matching failed: " + pcre2_message(rc));
  return true;
}

// A replacement template, parsed once: literal pieces and group numbers.
struct Piece {
  std::string literal;
  std::ptrdiff_t group = -1;
};

std::size_t group_by_name(const RegexImpl& r, std::string_view name) {
  for (const auto& [n, idx] : r.names)
    if (n == name) return idx;
  throw IndexError("no such group: " + std::string(name));
}

// Splits the template into literals and group references, checking the references against the
// pattern's groups. Text gathers in `lit` until a group reference or the end flushes it, so
// neighbouring characters and escapes end up in one piece. Every error is raised here, before any
// expansion starts.
std::vector<Piece> parse_template(const RegexImpl& r, std::string_view t) {
  std::vector<Piece> pieces;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) pieces.push_back({std::move(lit), -1});
    // A moved-from string has an unspecified value, so it is cleared before being filled again.
    lit.clear();
  };
  auto group_ref = [&](std::size_t g) {
    // Group 0 is accepted and stands for the whole match.
    if (g > r.groups) throw RegexError("invalid group reference " + std::to_string(g));
    flush();
    pieces.push_back({"", static_cast<std::ptrdiff_t>(g)});
  };
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      lit += t[i];
      continue;
    }
    if (i + 1 >= t.size()) throw RegexError("bad escape (end of pattern)");
    const char e = t[++i];
    if (e == 'g') {
      const std::size_t close = t.find('>', i);
      if (i + 1 >= t.size() || t[i + 1] != '<' || close == std::string_view::npos)
        throw RegexError("missing group name in template");
      std::string_view name = t.substr(i + 2, close - i - 2);
      i = close;
      // All digits means a group number, anything else a name. An empty \g<> falls into the name
      // lookup.
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
        group_ref(std::stoul(std::string(name)));
      } else {
        try {
          group_ref(group_by_name(r, name));
        } catch (const IndexError&) {
          // A bad name in a template is reported as a template error, whereas Match::group() lets
          // the IndexError through.
          throw RegexError("unknown group name '" + std::string(name) + "'");
        }
      }
    } else if (e == '0') {
      unsigned v = 0;
      // Up to two more octal digits are taken: \0 alone gives U+0000 and \012 gives 10, a line
      // feed.
      for (int k = 0; k < 2 && i + 1 < t.size() && octal(t[i + 1]); ++k) v = v * 8 + (t[++i] - '0');
      append_utf8(lit, v);
    } else if (e >= '1' && e <= '9') {
      // Three octal digits form a character code and take precedence over a group number: \101 is
      // 64 + 0 + 1 = 65, 'A'.
      if (i + 2 < t.size() + 0 && octal(e) && octal(t[i + 1]) && i + 2 < t.size() &&
          octal(t[i + 2])) {
        unsigned v = (e - '0') * 64 + (t[i + 1] - '0') * 8 + (t[i + 2] - '0');
        i += 2;
        append_utf8(lit, v);
        continue;
      }
      std::size_t g = static_cast<std::size_t>(e - '0');
      // A group number here has at most two digits, so \129 is group 12 followed by a literal '9'.
      // Larger numbers need \g<n>.
      if (i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') g = g * 10 + (t[++i] - '0');
      group_ref(g);
    } else {
      switch (e) {
        case 'n': lit += '\n'; break;
        case 't': lit += '\t'; break;
        case 'r': lit += '\r'; break;
        case 'f': lit += '\f'; break;
        case 'v': lit += '\v'; break;
        case 'a': lit += '\a'; break;
        case 'b': lit += '\b'; break;
        case '\\': lit += '\\'; break;
        default:
          // Unknown letter escapes are rejected, while a backslash before other characters, such
          // as \., is kept in the output together with the character.
          if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z'))
            throw RegexError(std::string("bad escape \\") + e);
          lit += '\\';
          lit += e;
      }
    }
  }
  flush();
  return pieces;
}

std::string expand_pieces(const std::vector<Piece>& pieces, const Match& m) {
  std::string out;
  for (const auto& p : pieces) {
    // An unset group adds nothing, the same as one that captured empty text.
    if (p.group < 0) {
      out += p.literal;
    } else if (auto g = m.group(static_cast<std::size_t>(p.group))) {
      out += *g;
    }
  }
  return out;
}

}  // namespace

// ---- Match --------------------------------------------------------------------

std::size_t Match::resolve(std::string_view name) const { return group_by_name(*regex_, name); }

std::optional<std::string> Match::group(std::size_t n) const {
  if (n >= spans_.size()) throw IndexError("no such group");
  const Span& s = spans_[n];
  // npos marks a group that took no part in the match. An empty capture has equal, valid offsets
  // and returns an empty string instead.
  if (s.byte_start == std::string::npos) return std::nullopt;
  return subject_->substr(s.byte_start, s.byte_end - s.byte_start);
}
std::optional<std::string> Match::group(std::string_view name) const { return group(resolve(name)); }

std::string Match::group_or(std::size_t n, std::string_view dflt) const {
  auto g = group(n);
  return g ? *g : std::string(dflt);
}
std::string Match::group_or(std::string_view name, std::string_view dflt) const {
  return group_or(resolve(name), dflt);
}

std::vector<std::optional<std::string>> Match::groups() const {
  std::vector<std::optional<std::string>> out;
  // Starts at 1, leaving out the whole match.
  for (std::size_t i = 1; i < spans_.size(); ++i) out.push_back(group(i));
  return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> Match::groupdict() const {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const auto& [name, idx] : regex_->names) out.emplace_back(name, group(idx));
  return out;
}

std::ptrdiff_t Match::start(std::size_t n) const {
  if (n >= spans_.size()) throw IndexError("no such group");
  return spans_[n].cp_start;
}
std::ptrdiff_t Match::end(std::size_t n) const {
  if (n >= spans_.size()) throw IndexError("no such group");
  return spans_[n].cp_end;
}
std::pair<std::ptrdiff_t, std::ptrdiff_t> Match::span(std::size_t n) const {
  return {start(n), end(n)};
}
std::ptrdiff_t Match::start(std::string_view name) const { return start(resolve(name)); }
std::ptrdiff_t Match::end(std::string_view name) const { return end(resolve(name)); }
std::size_t Match::start_byte(std::size_t n) const {
  if (n >= spans_.size()) throw IndexError("no such group");
  return spans_[n].byte_start;
}
std::size_t Match::end_byte(std::size_t n) const {
  if (n >= spans_.size()) throw IndexError("no such group");
  return spans_[n].byte_end;
}

// Parses the template on each call; subn() parses once and reuses the pieces for its matches.
std::string Match::expand(std::string_view templ) const {
  return expand_pieces(parse_template(*regex_, templ), *this);
}

// ---- Regex ----------------------------------------------------------------------

// Counts code points up to a byte offset, resuming from its last position so
// that walking a subject's matches left to right costs one pass.
class CpCounter {
 public:
  explicit CpCounter(std::string_view s) : s_(s) {}
  std::ptrdiff_t at(std::size_t byte) {
    // An offset before the current position starts the count again from zero. That happens when a
    // group lies before the end of the whole match, since group 0 is measured first.
    if (byte < byte_) byte_ = cp_ = 0;
    // next_code_point moves byte_ forward, so the loop counts one step per code point and stops at
    // the end of the subject at the latest.
    while (byte_ < byte && byte_ < s_.size()) {
      next_code_point(s_, byte_);
      ++cp_;
    }
    return static_cast<std::ptrdiff_t>(cp_);
  }

 private:
  std::string_view s_;
  std::size_t byte_ = 0;
  std::size_t cp_ = 0;
};

// Match's fields are private; this friend fills them from a PCRE2 result.
struct MatchBuilder {
  static Match build(std::shared_ptr<const std::string> s, std::shared_ptr<const RegexImpl> r,
                     const PCRE2_SIZE* ov, CpCounter& cp) {
    Match m;
    // One span per group plus the whole match, which is what lets Match use spans_.size() as its
    // bound for group numbers.
    m.spans_.resize(r->groups + 1);
    for (std::size_t g = 0; g <= r->groups; ++g) {
      auto& span = m.spans_[g];
      const PCRE2_SIZE b = ov[2 * g];
      const PCRE2_SIZE e = ov[2 * g + 1];
      // PCRE2 marks groups that did not take part with PCRE2_UNSET, which is mapped to npos and -1
      // so that callers need not know about PCRE2.
      if (b == PCRE2_UNSET) {
        span = {std::string::npos, std::string::npos, -1, -1};
      } else {
        span.byte_start = b;
        span.byte_end = e;
        span.cp_start = cp.at(b);
        span.cp_end = cp.at(e);
      }
    }
    // Moved only after the loop, which still reads r->groups. The match then shares ownership of
    // subject and pattern, so it stays usable after the Regex and the Runner are gone.
    m.subject_ = std::move(s);
    m.regex_ = std::move(r);
    return m;
  }
};

// Runs one pattern over one subject (copied once, shared by its matches).
class Runner {
 public:
  Runner(std::shared_ptr<const RegexImpl> r, std::string_view s)
      : r_(std::move(r)), s_(std::make_shared<const std::string>(s)), md_(r_->code), cp_(*s_) {}

  const std::string& subject() const { return *s_; }

  std::optional<Match> at(std::size_t start, uint32_t opts) {
    // A start beyond the end gives no match; a start equal to the length is allowed, since an
    // empty match can succeed there.
    if (start > s_->size() || !exec(*r_, *s_, start, opts, md_)) return std::nullopt;
    return make();
  }

  // Every match left to right (at most `limit`, 0 = all). After an empty match
  // the next one may not be empty at the same place, though it may start
  // there.
  template <typename Fn>
  void each(std::size_t limit, Fn fn) {
    std::size_t start = 0;
    uint32_t opts = 0;
    for (std::size_t n = 0; start <= s_->size() && (limit == 0 || n < limit); ++n) {
      if (!exec(*r_, *s_, start, opts, md_)) break;
      Match m = make();
      // Offsets are read before the match is moved into the callback.
      const std::size_t e = m.end_byte(0);
      opts = m.start_byte(0) == e ? PCRE2_NOTEMPTY_ATSTART : 0;
      start = e;
      fn(std::move(m));
    }
  }

 private:
  Match make() {
    return MatchBuilder::build(s_, r_, pcre2_get_ovector_pointer(md_.md), cp_);
  }

  // Declaration order matters: md_ is built from r_ and cp_ views the string held by s_, so those
  // two must be initialised first.
  std::shared_ptr<const RegexImpl> r_;
  std::shared_ptr<const std::string> s_;
  MatchData md_;
  CpCounter cp_;
};

// Translates the pattern, maps the flags to PCRE2 options, compiles, then reads the group count
// and names. impl_ is assigned last, so a constructed Regex has complete data, and nothing changes
// it afterwards.
Regex::Regex(std::string_view pattern, unsigned flags) {
  auto impl = std::make_shared<RegexImpl>();
  impl->pattern = std::string(pattern);
  impl->flags = flags;
  const std::string translated = translate(pattern, flags);
  uint32_t opts = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  // UCP makes \w, \d and \b follow Unicode properties; translate() tests the same flag to decide
  // whether to rewrite \s and \S.
  if (!(flags & re::ASCII)) opts |= PCRE2_UCP;
  if (flags & re::IGNORECASE) opts |= PCRE2_CASELESS;
  // Multi-line '^' also matches after a final line feed.
  if (flags & re::MULTILINE) opts |= PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
  if (flags & re::DOTALL) opts |= PCRE2_DOTALL;
  if (flags & re::VERBOSE) opts |= PCRE2_EXTENDED;
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);  // only \n ends a line
  int err = 0;
  PCRE2_SIZE err_at = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                             opts, &err, &err_at, ctx);
  // The context is needed just for the compile call and is freed before the error check, so the
  // throw below does not leak it.
  pcre2_compile_context_free(ctx);
  if (!impl->code)
    throw RegexError("regex '" + impl->pattern + "' does not compile: " + pcre2_message(err) +
                     " at offset " + std::to_string(err_at));
  // JIT is only a speed-up. Without UCP, the JIT of this PCRE2 release
  // misreads non-ASCII subjects under MATCH_INVALID_UTF, so ASCII patterns
  // stay interpreted.
  if (!(flags & re::ASCII)) pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);
  uint32_t captures = 0;
  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl->groups = captures;
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_SPTR entry = table + i * entry_size;
    // Each table entry starts with the group number in two bytes, high byte first, followed by the
    // zero-terminated name. Bytes 1 and 4 give 1 * 256 + 4 = 260.
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    impl->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  // The table is sorted by name; callers want pattern order.
  std::sort(impl->names.begin(), impl->names.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  impl_ = std::move(impl);
}

const std::string& Regex::pattern() const { return impl_->pattern; }
unsigned Regex::flags() const { return impl_->flags; }
std::size_t Regex::group_count() const { return impl_->groups; }
const std::vector<std::pair<std::string, std::size_t>>& Regex::group_names() const {
  return impl_->names;
}

std::optional<Match> Regex::match(std::string_view s, std::size_t pos) const {
  Runner run(impl_, s);
  // `pos` counts code points while PCRE2 works in bytes, hence the conversion.
  return run.at(byte_offset(s, pos), PCRE2_ANCHORED);
}

std::optional<Match> Regex::fullmatch(std::string_view s, std::size_t pos) const {
  Runner run(impl_, s);
  // ENDANCHORED takes part in matching, so PCRE2 backtracks to find an alternative reaching the
  // end: a|ab covers "ab", whereas checking the end of a match() result would see just "a".
  return run.at(byte_offset(s, pos), PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::optional<Match> Regex::search(std::string_view s, std::size_t pos) const {
  Runner run(impl_, s);
  return run.at(byte_offset(s, pos), 0);
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  Runner run(impl_, s);
  run.each(0, [&](Match m) { out.push_back(std::move(m)); });
  return out;
}

std::vector<std::string> Regex::findall(std::string_view s) const {
  if (impl_->groups > 1)
    throw RegexError("regex '" + impl_->pattern + "': findall() with several groups needs findall_groups()");
  std::vector<std::string> out;
  Runner run(impl_, s);
  // At this point the count is 0 or 1, so it doubles as the group to return: the whole match, or
  // group 1.
  const std::size_t g = impl_->groups;
  run.each(0, [&](Match m) { out.push_back(m.group_or(g)); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall_groups(std::string_view s) const {
  std::vector<std::vector<std::string>> out;
  Runner run(impl_, s);
  run.each(0, [&](Match m) {
    std::vector<std::string> row;
    // Without groups the loop below does nothing, so the whole match becomes the row's single
    // item.
    if (impl_->groups == 0) row.push_back(m.group_or(0));
    for (std::size_t g = 1; g <= impl_->groups; ++g) row.push_back(m.group_or(g));
    out.push_back(std::move(row));
  });
  return out;
}

std::pair<std::string, std::size_t> Regex::subn(std::string_view repl, std::string_view s,
                                                std::size_t count) const {
  // Parsed before matching starts, so a faulty template throws even when the pattern matches
  // nowhere.
  const auto pieces = parse_template(*impl_, repl);
  std::string out;
  std::size_t last = 0;
  std::size_t n = 0;
  Runner run(impl_, s);
  run.each(count, [&](Match m) {
    // Byte offsets refer to the Runner's copy, which has the same bytes as `s`, so they can index
    // `s` directly. `last` is the end of the previous match; the text between is copied unchanged.
    out.append(s.substr(last, m.start_byte(0) - last));
    out += expand_pieces(pieces, m);
    last = m.end_byte(0);
    ++n;
  });
  // Copies the tail after the last match, or the whole subject if there was none.
  out.append(s.substr(last));
  return {std::move(out), n};
}

std::string Regex::sub(std::string_view repl, std::string_view s, std::size_t count) const {
  return subn(repl, s, count).first;
}

std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                       std::size_t count) const {
  std::string out;
  std::size_t last = 0;
  Runner run(impl_, s);
  run.each(count, [&](Match m) {
    out.append(s.substr(last, m.start_byte(0) - last));
    // The callback's result is inserted as it is, with no template escapes expanded.
    out += repl(m);
    last = m.end_byte(0);
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::optional<std::string>> Regex::split_groups(std::string_view s,
                                                            std::size_t maxsplit) const {
  std::vector<std::optional<std::string>> out;
  std::size_t last = 0;
  Runner run(impl_, s);
  run.each(maxsplit, [&](Match m) {
    // Text before the match, empty when the match starts where the previous one ended. Splitting
    // "a,b" on (,) gives "a", ",", "b".
    out.emplace_back(std::string(s.substr(last, m.start_byte(0) - last)));
    for (std::size_t g = 1; g <= impl_->groups; ++g) out.push_back(m.group(g));
    last = m.end_byte(0);
  });
  // Added even when empty, so the result has at least one item and an empty subject yields one
  // empty string.
  out.emplace_back(std::string(s.substr(last)));
  return out;
}

std::vector<std::string> Regex::split(std::string_view s, std::size_t maxsplit) const {
  std::vector<std::string> out;
  // Group texts from split_groups() stay in the result; only the distinction between unset and
  // empty is lost.
  for (auto& piece : split_groups(s, maxsplit)) out.push_back(piece.value_or(""));
  return out;
}

// ---- module functions ---------------------------------------------------------

namespace re {

Regex compile(std::string_view pattern, unsigned flags) {
  // Bounded: the cache is cleared when full.
  static std::mutex mu;
  static std::map<std::pair<std::string, unsigned>, Regex, std::less<>> cache;
  // Flags belong to the key because the same text compiles differently under different flags.
  std::pair<std::string, unsigned> key(std::string(pattern), flags);
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Other threads can use the cache while a slow pattern compiles. Two threads may then compile
  // the same one; emplace keeps the entry already there, and each caller gets a working Regex. A
  // pattern that throws is not cached.
  Regex r(pattern, flags);  // compile outside the lock
  std::lock_guard<std::mutex> lock(mu);
  // Clearing does not disturb a Regex already handed out, since copies share ownership of the
  // compiled code.
  if (cache.size() >= 512) cache.clear();
  cache.emplace(std::move(key), r);
  return r;
}

std::optional<Match> match(std::string_view pattern, std::string_view s, unsigned flags) {
  // The temporary Regex may go away after this line: the returned Match keeps its own reference to
  // the compiled pattern.
  return compile(pattern, flags).match(s);
}
std::optional<Match> fullmatch(std::string_view pattern, std::string_view s, unsigned flags) {
  return compile(pattern, flags).fullmatch(s);
}
std::optional<Match> search(std::string_view pattern, std::string_view s, unsigned flags) {
  return compile(pattern, flags).search(s);
}
std::vector<std::string> findall(std::string_view pattern, std::string_view s, unsigned flags) {
  return compile(pattern, flags).findall(s);
}
std::vector<Match> finditer(std::string_view pattern, std::string_view s, unsigned flags) {
  return compile(pattern, flags).finditer(s);
}
std::string sub(std::string_view pattern, std::string_view repl, std::string_view s,
                std::size_t count, unsigned flags) {
  return compile(pattern, flags).sub(repl, s, count);
}
std::string sub(std::string_view pattern, const std::function<std::string(const Match&)>& repl,
                std::string_view s, std::size_t count, unsigned flags) {
  return compile(pattern, flags).sub(repl, s, count);
}
std::vector<std::string> split(std::string_view pattern, std::string_view s, std::size_t maxsplit,
                               unsigned flags) {
  return compile(pattern, flags).split(s, maxsplit);
}

std::string escape(std::string_view s) {
  // Includes white space and '#', which would be dropped or start a comment under VERBOSE, and
  // '-', which forms ranges inside a class.
  static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(s.size());
  // Works byte by byte: the special characters are all ASCII, so the bytes of a multi-byte UTF-8
  // character pass through unchanged. "a.b" becomes "a\.b".
  for (char c : s) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace re

}  // namespace platform::text
