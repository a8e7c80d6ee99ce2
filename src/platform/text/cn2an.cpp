// Chinese numerals to integers; see cn2an.hpp for the contract.
#include "platform/text/cn2an.hpp"

#include <string>

namespace platform::text {

namespace {

// Returns -1 for anything that is no digit. 两 shares the value 2 with 二, so callers look at the
// character itself where 两 is not allowed.
int digit_of(char32_t c) {
  switch (c) {
    case U'零': case U'〇': return 0;
    case U'一': return 1;
    case U'二': case U'两': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
  }
}

// Returns 0 for other characters. 万 and 亿 are absent because level() has already split the text at
// them.
int small_unit(char32_t c) {
  switch (c) {
    case U'十': return 10;
    case U'百': return 100;
    case U'千': return 1000;
    default: return 0;
  }
}

// Takes the whole input, not the part being read, so the message shows what the caller passed.
[[noreturn]] void reject(const std::u32string& whole, const char* reason) {
  throw Cn2anError("cn2an: not a Chinese numeral: '" + from_u32(whole) + "' (" + reason + ")");
}

// A value below 10^4 written with 千百十: "三千零五", "十二", "一百五".
std::int64_t section(std::u32string_view s, const std::u32string& whole, bool first) {
  if (s.empty()) reject(whole, "missing digits");
  // A zero standing alone is accepted here, since the loop below would reject it as misplaced.
  if (s.size() == 1 && digit_of(s[0]) == 0 && s[0] != U'两') return 0;
  std::int64_t value = 0;
  // Starting above 千 lets any small unit come first.
  int last_unit = 10000;
  bool zero_gap = false;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = s[i];
    const int d = digit_of(c);
    // After 万 or 亿 `first` is false, so "一万十" is rejected.
    if (c == U'十' && i == 0 && first) {  // "十二": the leading 一 is silent
      value = 10;
      last_unit = 10;
      i += 1;
      continue;
    }
    if (d == 0 && c != U'两') {
      // A zero may not open the section, follow another zero or end it.
      if (i == 0 || zero_gap || i + 1 == s.size()) reject(whole, "misplaced zero");
      zero_gap = true;
      i += 1;
      continue;
    }
    if (d < 0) reject(whole, "unexpected character");
    if (i + 1 == s.size()) {
      if (c == U'两') reject(whole, "misplaced 两");
      // "一百五" is spoken for 150: a bare final digit takes the next unit down.
      const bool short_form = !zero_gap && last_unit >= 100 && last_unit < 10000;
      // "一百五" gives 100 + 5 * (100 / 10) = 150, while the zero in "三千零五" keeps the 5 as it is:
      // 3005.
      value += short_form ? d * (last_unit / 10) : d;
      return value;
    }
    const int unit = small_unit(s[i + 1]);
    // Units must strictly fall, so "二十三十" fails.
    if (unit == 0 || unit >= last_unit) reject(whole, "units out of order");
    if (c == U'两' && unit == 10) reject(whole, "misplaced 两");
    value += static_cast<std::int64_t>(d) * unit;
    last_unit = unit;
    zero_gap = false;
    i += 2;
  }
  return value;
}

// level 2: 亿 over level 1; level 1: 万 over sections.
std::int64_t level(std::u32string_view s, int lvl, const std::u32string& whole, bool first) {
  if (lvl == 0) return section(s, whole, first);
  const char32_t unit_char = lvl == 2 ? U'亿' : U'万';
  const std::int64_t unit = lvl == 2 ? 100000000 : 10000;
  const std::size_t pos = s.find(unit_char);
  if (pos == std::u32string_view::npos) return level(s, lvl - 1, whole, first);
  if (pos == 0) reject(whole, "unit without digits");
  // The part before 亿 may itself hold 万: "一万亿" is 10000 * 100000000.
  const std::int64_t high = level(s.substr(0, pos), lvl - 1, whole, first);
  if (high == 0) reject(whole, "zero before a unit");
  std::u32string_view rest = s.substr(pos + 1);
  if (rest.empty()) return high * unit;
  if (digit_of(rest[0]) == 0 && rest[0] != U'两') {
    // One zero is dropped before the lower part is read, so "三亿零二万" is 300000000 + 20000. A lower
    // part that is itself zero is rejected.
    std::int64_t low = level(rest.substr(1), lvl - 1, whole, false);
    if (low == 0) reject(whole, "misplaced zero");
    return high * unit + low;
  }
  if (rest.size() == 1 && digit_of(rest[0]) > 0 && rest[0] != U'两')
    return high * unit + digit_of(rest[0]) * (unit / 10);  // "一万五" = 15000
  // Going down a level means a second 万 reaches section(), which rejects it: "一万万" throws.
  return high * unit + level(rest, lvl - 1, whole, false);
}

}  // namespace

// The search starts at 亿, and `first` is true so that a leading bare 十 is allowed.
std::int64_t cn2an(std::string_view text) {
  const std::u32string s = to_u32(text);
  if (s.empty()) reject(s, "empty text");
  return level(s, 2, s, true);
}

}  // namespace platform::text
