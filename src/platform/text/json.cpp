// JSON text form; see json.hpp for the contract.
#include "platform/text/json.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/text/numbers.hpp"

namespace platform::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes four digits, highest first, so v must be below 0x10000. Larger code points are split into
// two calls.
void hex4(std::string& out, unsigned v) {
  out += "\\u";
  for (int i = 3; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  for (char32_t c : code_points(s)) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    // The control characters left after the short escapes are escaped whatever ensure_ascii says,
    // since JSON forbids them raw in strings.
    if (c < 0x20) {
      hex4(out, c);
    } else if (!ensure_ascii || c < 0x7F) {
      append_utf8(out, c);
    } else if (c < 0x10000) {
      hex4(out, c);
    } else {
      const char32_t v = c - 0x10000;
      hex4(out, 0xD800 | (v >> 10));
      hex4(out, 0xDC00 | (v & 0x3FF));
    }
  }
  out += '"';
}

// Carries the options, the separators and the growing output through one dumps() call. value() and
// container() call each other for nested data. The options are held by reference, so they must
// outlive the Writer.
struct Writer {
  const DumpOptions& o;
  std::string item_sep;
  std::string key_sep;
  std::string out;

  // Dereferences o.indent, so callers check first that it is set. An indent of 2 at depth 3 gives
  // six spaces, and an indent of 0 still breaks the line.
  void newline(int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(*o.indent) * depth, ' ');
  }

  void number(double x) {
    if (std::isfinite(x)) {
      out += float_repr(x);
      return;
    }
    // NaN and the infinities have no JSON form. With allow_nan they are written as the words that
    // loads() also accepts.
    if (!o.allow_nan) throw JsonError("Out of range float values are not JSON compliant");
    out += std::isnan(x) ? "NaN" : (x > 0 ? "Infinity" : "-Infinity");
  }

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null: out += "null"; return;
      case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
      case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
      case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
      case Json::value_t::number_float: number(v.get<double>()); return;
      case Json::value_t::string:
        write_string(out, v.get_ref<const std::string&>(), o.ensure_ascii);
        return;
      case Json::value_t::binary: throw JsonError("Object of type bytes is not JSON serializable");
      case Json::value_t::discarded: out += "null"; return;
      case Json::value_t::array: container(v, depth, '[', ']'); return;
      case Json::value_t::object: container(v, depth, '{', '}'); return;
    }
  }

  void container(const Json& v, int depth, char open, char close) {
    // Empty containers return early, so they stay "[]" or "{}" even when an indent is set.
    if (v.empty()) {
      out += open;
      out += close;
      return;
    }
    out += open;
    // Collects iterators instead of elements, so sorting leaves the const value alone and copies
    // no subtree.
    std::vector<Json::const_iterator> items;
    for (auto it = v.begin(); it != v.end(); ++it) items.push_back(it);
    // Keys compare byte by byte, which for UTF-8 is code point order. Without sort_keys the
    // container's own order stands.
    if (o.sort_keys && v.is_object())
      std::stable_sort(items.begin(), items.end(),
                       [](const auto& a, const auto& b) { return a.key() < b.key(); });
    bool first = true;
    for (const auto& it : items) {
      if (!first) out += item_sep;
      first = false;
      if (o.indent) newline(depth + 1);
      // Array iterators have no key, and nlohmann's key() throws on them, so this test must come
      // first.
      if (v.is_object()) {
        write_string(out, it.key(), o.ensure_ascii);
        out += key_sep;
      }
      value(*it, depth + 1);
    }
    // The closing bracket lines up with the container itself, one level less than its items.
    if (o.indent) newline(depth);
    out += close;
  }
};

}  // namespace

std::string dumps(const Json& value, const DumpOptions& options) {
  Writer w{options, "", "", ""};
  if (options.separators) {
    w.item_sep = options.separators->first;
    w.key_sep = options.separators->second;
  } else {
    // With an indent a line break follows each comma, so the space after it is left out to avoid
    // trailing blanks.
    w.item_sep = options.indent ? "," : ", ";
    w.key_sep = ": ";
  }
  w.value(value, 0);
  // w.out is a member, not a local variable, so without std::move the return would copy the whole
  // text.
  return std::move(w.out);
}

// The conversion to Json copies the tree. nlohmann::json keeps its keys sorted, so they come out
// in that order.
std::string dumps(const nlohmann::json& value, const DumpOptions& options) {
  return dumps(Json(value), options);
}

std::string dumps_string(std::string_view s, bool ensure_ascii) {
  std::string out;
  write_string(out, s, ensure_ascii);
  return out;
}

namespace {

// The first control character (other than those with short escapes) that no
// \u escape in `text` spells, or -1 when the text spells them all.
int unspelt_control_character(std::string_view text) {
  for (int c = 0; c < 0x20; ++c) {
    if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    bool spelt = false;
    for (std::size_t at = text.find("\\u00"); at != std::string_view::npos && !spelt;
         at = text.find("\\u00", at + 1)) {
      // Hex digits may be in either case, hence tolower. A match on an escaped backslash before
      // "u00" merely passes over a usable character, which does no harm.
      spelt = at + 6 <= text.size() &&
              std::tolower(static_cast<unsigned char>(text[at + 4])) == kHex[c >> 4] &&
              std::tolower(static_cast<unsigned char>(text[at + 5])) == kHex[c & 15];
    }
    if (!spelt) return c;
  }
  return -1;
}

}  // namespace

// Counts brackets outside strings without parsing. Wrong nesting such as "[}" is left for the
// parser to report.
void check_json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string and a following bracket is not
      // counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth equal to the limit passes. With a limit of 2, "[[[" throws at byte 2.
      if (++depth > limit)
        throw JsonDepthError("JSON nested deeper than the limit of " + std::to_string(limit) + " levels (at byte " +
                             std::to_string(i) + ")");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps the unsigned counter from wrapping on a stray closing bracket.
      --depth;
    }
  }
}

Json loads(std::string_view text) {
  // Must run before the parse. It also bounds the recursion of `fix` below, because placeholders
  // add no nesting.
  check_json_depth(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& first) {
    // NaN, Infinity and -Infinity are accepted too; retry with them
    // swapped for placeholders only when they occur outside strings.
    // A placeholder is a string "<control character>nan<index>". Strings of
    // the text itself hold control characters only through \u escapes, so
    // one whose escape the text never spells cannot collide with them.
    const int marker = unspelt_control_character(text);
    if (marker < 0) throw JsonError(std::string("JSON parse error: ") + first.what());
    const std::string prefix = std::string(1, static_cast<char>(marker)) + "nan";
    std::string patched;
    bool in_string = false;
    bool changed = false;
    std::vector<std::pair<std::string, double>> subs;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (in_string) {
        patched += c;
        // Copies an escape as a pair, so that an escaped quote does not look like the end of the
        // string.
        if (c == '\\' && i + 1 < text.size()) {
          patched += text[++i];
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') in_string = true;
      auto try_word = [&](std::string_view word, double v) {
        if (text.substr(i, word.size()) != word) return false;
        patched += std::string("\"\\u00") + kHex[marker >> 4] + kHex[marker & 15] +
                   "nan" + std::to_string(subs.size()) + "\"";
        subs.emplace_back(prefix + std::to_string(subs.size()), v);
        i += word.size() - 1;
        changed = true;
        return true;
      };
      if (try_word("NaN", std::nan("")) ||
          try_word("-Infinity", -HUGE_VAL) || try_word("Infinity", HUGE_VAL))
        continue;
      patched += c;
    }
    // No word was swapped, so a second parse would fail the same way and the first error is
    // reported.
    if (!changed) throw JsonError(std::string("JSON parse error: ") + first.what());
    Json j;
    try {
      j = Json::parse(patched);
    } catch (const nlohmann::json::parse_error& e) {
      throw JsonError(std::string("JSON parse error: ") + e.what());
    }
    // Swap the placeholders back for numbers. A placeholder carries its own
    // index, so each string is looked up once, not against every placeholder.
    std::function<void(Json&)> fix = [&](Json& node) {
      if (node.is_string()) {
        const auto& s = node.get_ref<const std::string&>();
        // The prefix is four bytes, the marker and "nan", and at least one index digit must
        // follow.
        if (s.size() < 5 || s.compare(0, 4, prefix) != 0) return;
        std::size_t k = 0;
        for (std::size_t i = 4; i < s.size(); ++i) {
          // Stopping once k exceeds the number of placeholders keeps a long run of digits from
          // overflowing k.
          if (s[i] < '0' || s[i] > '9' || k > subs.size()) return;
          k = k * 10 + static_cast<std::size_t>(s[i] - '0');
        }
        // The range test comes before the lookup, and the full comparison refuses other spellings
        // of an index, such as "00" for 0. s refers into node, so it must not be used after the
        // assignment.
        if (k < subs.size() && subs[k].first == s) node = subs[k].second;
      } else if (node.is_structured()) {
        for (auto& child : node) fix(child);
      }
    };
    fix(j);
    return j;
  }
}

namespace {
// Writes the value as Python source would show it: None, True and False, and strings quoted by
// py_repr. It recurses into arrays and objects, and keeps object members in the order the
// container yields them.
void repr(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "None"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "True" : "False"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: out += float_repr(v.get<double>()); return;
    case Json::value_t::string: out += py_repr(v.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        repr(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      // Uses iterators because a range-for over an object gives the values without their keys.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += py_repr(it.key());
        out += ": ";
        repr(out, *it);
      }
      out += '}';
      return;
    }
    // Binary and discarded values end up here, whereas dumps() throws for binary.
    default: out += "None"; return;
  }
}
}  // namespace

std::string py_repr(const Json& value) {
  std::string out;
  repr(out, value);
  return out;
}

// A string at the top comes back bare, but strings inside an array or object keep their quotes, as
// with Python's str().
std::string py_str(const Json& value) {
  return value.is_string() ? value.get<std::string>() : py_repr(value);
}

}  // namespace platform::text
