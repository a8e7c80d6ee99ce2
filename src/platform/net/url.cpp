/*
 * Resolves references against a base URL, form-encodes text, and prepares URLs, reply text and
 * sizes for messages. URL work goes through one round trip: split() cuts the text into components,
 * the caller changes or combines them, and compose() joins them again. Since split() records
 * whether a component was present, not just its text, the join keeps an empty query or fragment.
 * The functions work on their arguments alone and share no mutable state.
 */
#include <cctype>
#include <optional>

#include "platform/net/net.hpp"
#include "platform/net/transfer.hpp"

namespace platform::net {
namespace {

// RFC 3986 appendix B split; absent components stay nullopt (an empty query
// "?" differs from none).
struct Parts {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

Parts split(const std::string& s) {
  Parts p;
  std::size_t i = 0;
  std::size_t colon = s.find(':');
  std::size_t stop = s.find_first_of("/?#");
  // A colon ends a scheme only before the first "/", "?" or "#" and after a leading letter, so
  // "a/b:c" is all path.
  if (colon != std::string::npos && colon > 0 && (stop == std::string::npos || colon < stop) &&
      std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool ok = true;
    for (std::size_t k = 1; k < colon; ++k) {
      unsigned char c = s[k];
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') ok = false;
    }
    if (ok) {
      p.scheme = s.substr(0, colon);
      i = colon + 1;
    }
  }
  if (s.compare(i, 2, "//") == 0) {
    std::size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string::npos) end = s.size();
    p.authority = s.substr(i + 2, end - i - 2);
    i = end;
  }
  std::size_t end = s.find_first_of("?#", i);
  if (end == std::string::npos) end = s.size();
  p.path = s.substr(i, end - i);
  i = end;
  // Only "#" ends the query, so further "?" and "/" characters stay in it.
  if (i < s.size() && s[i] == '?') {
    end = s.find('#', i);
    if (end == std::string::npos) end = s.size();
    p.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == '#') p.fragment = s.substr(i + 1);
  return p;
}

// Moves segments from in to out and resolves "." and ".." on the way. For "/a/b/../c", out grows
// to "/a/b", the ".." cuts it back to "/a", and "/c" follows, giving "/a/c".
std::string remove_dot_segments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Erases two of the three characters: the remaining slash begins the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      // Drops the last segment together with its slash. With nothing left to drop out stays empty,
      // so "/../x" becomes "/x" and cannot climb above the root.
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search skips a leading slash, so at least one character leaves in on each round and
      // the loop ends.
      std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c". A base with
// an authority but no path needs the added slash, or the host and the path would run together.
std::string merge(const Parts& base, const std::string& ref_path) {
  if (base.authority && base.path.empty()) return "/" + ref_path;
  auto slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref_path;
  return base.path.substr(0, slash + 1) + ref_path;
}

std::string compose(const Parts& p) {
  std::string out;
  if (p.scheme) out += *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

}  // namespace

std::string resolve_url(const std::string& base_text, const std::string& ref_text) {
  if (base_text.empty()) return ref_text;
  // Returns the base with its fragment, which the general path below would drop.
  if (ref_text.empty()) return base_text;
  Parts base = split(base_text), ref = split(ref_text), t;
  if (ref.scheme) {
    t = ref;
    t.path = remove_dot_segments(ref.path);
  } else {
    t.scheme = base.scheme;
    if (ref.authority) {
      t.authority = ref.authority;
      t.path = remove_dot_segments(ref.path);
      t.query = ref.query;
    } else {
      t.authority = base.authority;
      if (ref.path.empty()) {
        t.path = base.path;
        // With no path in the reference, the base query survives unless the reference brings its
        // own, even an empty one.
        t.query = ref.query ? ref.query : base.query;
      } else {
        t.path = remove_dot_segments(ref.path[0] == '/' ? ref.path : merge(base, ref.path));
        t.query = ref.query;
      }
    }
    t.fragment = ref.fragment;
  }
  return compose(t);
}

// Encodes byte by byte, so "a b&c" becomes "a+b%26c" and a multi-byte UTF-8 character becomes
// several escapes. The unsigned type keeps bytes from 0x80 up valid for isalnum and as indexes
// into hex.
std::string form_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string redact_url(const std::string& url) {
  Parts p = split(url);
  if (p.authority) {
    if (auto at = p.authority->rfind('@'); at != std::string::npos) p.authority = p.authority->substr(at + 1);
  }
  p.query.reset();
  p.fragment.reset();
  return compose(p);
}

}  // namespace platform::net

namespace platform::net {

// Counts code points, not bytes, and the ellipsis comes on top of max_chars. With "ab  cd" and a
// limit of 4 the result is "ab c…"; with 3 it is "ab…", since the blank and "c" no longer fit
// together.
std::string excerpt(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  bool blank = false;  // a blank is pending: runs of white space become one
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // One code point: its length from the lead byte, checked against its
    // continuation bytes; anything else is one invalid byte.
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool valid = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && len == 3) {
      auto c1 = static_cast<unsigned char>(text[i + 1]);
      // Rejects overlong forms (E0 followed by less than A0) and UTF-16 surrogates (ED followed by
      // A0 or more).
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    } else if (valid && len == 4) {
      auto c1 = static_cast<unsigned char>(text[i + 1]);
      // Rejects overlong forms again, and code points above U+10FFFF.
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // Only one byte is skipped, so a valid character right after a broken sequence is still found.
    if (!valid) len = 1;
    if (valid && len == 1 && (c < 0x20 || c == 0x7F || c == ' ')) {
      // Leading blanks are never pending, and a pending blank is written only before a further
      // character, so both ends come out trimmed.
      blank = !out.empty();
      i += 1;
      continue;
    }
    if (chars + (blank ? 1 : 0) >= max_chars) {
      out += "…";
      return out;
    }
    if (blank) {
      out += ' ';
      ++chars;
      blank = false;
    }
    if (valid) out.append(text.substr(i, len));
    else out += "\xEF\xBF\xBD";
    ++chars;
    i += len;
  }
  return out;
}

namespace detail {

// Zero is a whole multiple too and gives "0 MiB"; 1572864 (1.5 MiB) is not and gives "1572864
// bytes".
std::string size_text(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace detail
}  // namespace platform::net
