// SectionGraph: heading detection (top level by font and consecutive
// numbering), heading numbers, the page standard line, sub-heading detection
// and the chapter/section prefix check.
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/section_prefix.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/logging.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph {

namespace text = platform::text;
namespace layout = platform::layout;
using internal::body_font;
using internal::FontKey;
using internal::neighbour_key;
using internal::split_font_key;

namespace {

// Positions of the letters-and-full-stop pattern in the heading and the
// sub-heading pattern lists.
constexpr std::size_t kLetterPattern = 5;
constexpr std::size_t kSubLetterPattern = 3;
// Position of the dotted number-and-word pattern in the sub-heading list.
constexpr std::size_t kSubDottedWordPattern = 9;

// Which number of the standard line a candidate's right edge is held against:
// heading detection uses the line's width, sub-heading detection its right
// edge.
enum class LineEnd { kWidth, kRightEdge };

// The candidate reads as the first line of a wrapped body paragraph: the next
// text row starts at the page's body margin and the candidate reaches the end
// of a body line.
// Standard lines already found during one scan, by page position (boxes do
// not change while headings are searched).
using StandardLines = std::unordered_map<int, const Element*>;

bool wrapped_body_line(const SectionGraph& sg, const Element& cand, double body_size,
                       LineEnd end, StandardLines* seen = nullptr) {
  const int page = cand.page_number() - 1;
  const Element* found = nullptr;
  if (seen) {
    if (auto it = seen->find(page); it != seen->end()) found = it->second;
  }
  if (!found) {
    found = &sg.get_page_standard_line(page);
    if (seen) seen->emplace(page, found);
  }
  const Element& standard = *found;
  const Element* next = sg.find_next_text_element_row(cand);
  const bool aligned_next =
      next != nullptr && std::fabs(next->bounding_box.x0 - standard.bounding_box.x0) <= body_size;
  const double line_end =
      end == LineEnd::kWidth ? standard.bounding_box.width : standard.bounding_box.x1;
  const bool full_line = std::fabs(line_end - cand.bounding_box.x1) <= 2 * body_size;
  return aligned_next && full_line;
}

// Elements of a list grouped by font text, each group in list order: one pass
// over the list instead of one per font of the statistics.
class FontIndex {
 public:
  explicit FontIndex(const ElementList& elements) {
    for (Element& e : elements) groups_[e.font()].push_back(&e);
  }
  // The elements whose font is `key` or one of its two neighbour keys, in
  // ascending `_index`.
  Elements with_neighbours(const FontKey& font, const std::string& key) const {
    Elements out;
    for (const std::string& k : {neighbour_key(font, 0.1), key, neighbour_key(font, -0.1)}) {
      if (auto it = groups_.find(k); it != groups_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
      }
    }
    std::sort(out.begin(), out.end(), [](const Element* a, const Element* b) { return a->index() < b->index(); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  std::unordered_map<std::string, Elements> groups_;
};

// The font walk of heading and sub-heading detection, which differ only in
// what they take from one font's lines: each font of `fonts` in the map's
// order (largest first) hands its lines, with those of its two neighbour
// sizes, to `take`, which adds the headings it finds to `result`. The walk
// ends at the first font smaller than the body's, at the first font that gave
// headings, or with none when `take` returns true (the numbering is no
// heading scheme).
Elements scan_fonts(const Json& fonts, double body_size, const ElementList& elements,
                    const std::function<bool(const Elements& lines, Elements& result)>& take) {
  Elements result;
  const FontIndex by_font(elements);
  for (const auto& [key, count] : fonts.items()) {
    (void)count;
    const FontKey font = split_font_key(key);
    if (font.size < body_size) return result;
    if (take(by_font.with_neighbours(font, key), result)) return {};
    if (!result.empty()) return result;
  }
  return result;
}

// A heading number as heading detection reads it: the pattern that gave it
// and its parts (one part, or every part of a dotted section number).
struct HeadingNumber {
  std::string pattern;
  std::vector<std::int64_t> parts;
};

// What opens a text: a section number of two or more parts ("1.2",
// "11.4 Analysis", "2.4.1 单词间距"), a decimal figure, or neither.
struct Dotted {
  std::vector<std::int64_t> parts;  // empty for a figure
  bool figure = false;
};
std::optional<Dotted> read_dotted(const std::string& t) {
  static const text::Regex dotted(R"(^([0-9]+(?:\.[0-9]+)+))");
  const auto m = dotted.match(t);
  if (!m) return std::nullopt;
  Dotted out;
  const std::vector<std::string> pieces = text::split(*m->group(1), ".");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Parts after the first run 1..99 without a leading zero; "42.157" or
    // "24.090" is a measurement.
    if (i > 0 && (pieces[i].size() > 2 || (pieces[i].size() > 1 && pieces[i][0] == '0'))) {
      return Dotted{{}, true};
    }
    const auto n = text::try_py_int(pieces[i]);
    if (!n) return Dotted{{}, true};
    out.parts.push_back(*n);
  }
  return out;
}

// A row of figures ("12 49 初号", "42.157 49": a number, white space,
// another number) is a table row, not a numbered heading.
bool numeric_row(const std::string& t) {
  static const text::Regex row(R"(^\s*[0-9]+(?:\.[0-9]+)*\.?\s+[0-9]+(?:[.,][0-9]+)*(?:\s|$))");
  return row.match(t).has_value();
}

// A contents entry ("2.3 Environments . . . . 7"): a leader of five or more
// full stops runs to the entry's page number. A heading may end in an
// ellipsis ("2.1 Some things work . . .").
bool contents_entry(const std::string& t) {
  static const text::Regex leader(R"((?:\.\s?){5})");
  return leader.search(t).has_value();
}

// The pattern position of plain arabic numbers ("1. Scope"), of the
// three- and two-part dotted numbers and of a number before a word
// ("1 Introduction") in the heading pattern list.
constexpr std::size_t kArabicPattern = 1;
constexpr std::size_t kThreePartPattern = 10;
constexpr std::size_t kTwoPartPattern = 11;
constexpr std::size_t kNumberWordPattern = 15;

// The first heading pattern that gives the text a number. A dotted section
// number is read whole by the dotted patterns, never as its first part: read
// as "1", "1.2" would make only each chapter's first section follow the
// section before it.
std::optional<HeadingNumber> read_heading_number(const SectionGraph& sg, const std::string& t) {
  if (numeric_row(t)) return std::nullopt;
  const std::optional<Dotted> dotted = read_dotted(t);
  if (dotted && dotted->figure) return std::nullopt;
  const auto& patterns = SectionGraph::regex_list();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (p == kArabicPattern && dotted) {
      const std::size_t which = dotted->parts.size() >= 3 ? kThreePartPattern : kTwoPartPattern;
      return HeadingNumber{patterns[which], dotted->parts};
    }
    if (p == kNumberWordPattern && contents_entry(t)) break;
    if (auto n = sg.match_and_get_number(t, patterns[p])) return HeadingNumber{patterns[p], {*n}};
  }
  return std::nullopt;
}

// The number of a follower under the locked pattern: a dotted number of as
// many parts as the locked one, or the locked pattern's one number.
std::optional<std::vector<std::int64_t>> read_locked_number(const SectionGraph& sg, const std::string& t,
                                                            const HeadingNumber& locked) {
  if (numeric_row(t)) return std::nullopt;
  const std::optional<Dotted> dotted = read_dotted(t);
  if (dotted && dotted->figure) return std::nullopt;
  if (locked.parts.size() > 1) {
    if (dotted && dotted->parts.size() == locked.parts.size()) return dotted->parts;
    return std::nullopt;
  }
  if (dotted && locked.pattern == SectionGraph::regex_list()[kArabicPattern]) return std::nullopt;
  if (locked.pattern == SectionGraph::regex_list()[kNumberWordPattern] && contents_entry(t)) return std::nullopt;
  if (auto n = sg.match_and_get_number(t, locked.pattern)) return std::vector<std::int64_t>{*n};
  return std::nullopt;
}

// `next` is the number after `previous`: n + 1 for one part; for dotted
// numbers of one length, the last part one higher with the others equal
// ("1.3" -> "1.4"), or a higher part greater with every part after it back
// at 1 ("1.3" -> "2.1"; "5.2" -> "7.1" past a chapter without sections).
bool follows(const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& next) {
  if (previous.size() != next.size() || next.empty()) return false;
  for (std::size_t k = 0; k < next.size(); ++k) {
    if (next[k] == previous[k]) continue;
    const bool last = k + 1 == next.size();
    if (last ? next[k] != previous[k] + 1 : next[k] <= previous[k]) return false;
    for (std::size_t j = k + 1; j < next.size(); ++j) {
      if (next[j] != 1) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& SectionGraph::patterns() {
  static const std::vector<std::string> p = {
      R"(^第[一二三四五六七八九十千百万亿零〇]+[条]\s)",
      R"(^[①②③④⑤⑥⑦⑧⑨⑩])",
  };
  return p;
}

const std::vector<std::pair<std::string, std::string>>& SectionGraph::section_patterns() {
  static const std::vector<std::pair<std::string, std::string>> p = {
      {"title_level_1", R"(^第[一二三四五六七八九十千百万亿零〇]+[章节])"},
      {"title_level_2", "一二三四五六七八九十千百万亿零〇"},
  };
  return p;
}

const std::vector<std::string>& SectionGraph::regex_list() {
  static const std::vector<std::string> p = {
      R"(第(.*?)章|第(.*?)节)",
      R"(^([0-9]+)\..*)",
      R"(^((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十))\..*)",
      R"(((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十))、.*)",
      R"(^((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十)) .*)",
      R"(^([A-Za-z]+)\..*)",
      R"(^([0-9]+)\) .*)",
      R"(^([0-9]+)-.*)",
      R"(([0-9]+)、.*)",
      R"(^([0-9]+):\s.*)",
      R"(([0-9]+\.[0-9]+\.[0-9]+).*)",
      R"(([0-9]+\.[0-9]+).*)",
      R"(^([a-z])\)\..*)",
      R"(^([A-Za-z])\)\s.*)",
      R"(\((一|二|三|四|五|六|七|八|九|十|十一|十二|十三|十四|十五|十六|十七|十八|十九|二十)\).*)",
      // At most three digits: a year opening a line ("2019 Annual report") is
      // no section number.
      R"(^([0-9]{1,3})\s+[^_\W]+)",
  };
  return p;
}

const std::vector<std::string>& SectionGraph::sub_title_patterns() {
  static const std::vector<std::string> p = {
      R"(第(.*?)章|第(.*?)节)",
      R"(^((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十))\..*)",
      R"(^((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十)) .*)",
      R"(^([A-Za-z]+)\..*)",
      R"(([0-9]+)、.*)",
      R"(^([0-9]+):\s.*)",
      R"(^([a-z])\)\..*)",
      R"(^([A-Za-z])\)\s.*)",
      R"(\((一|二|三|四|五|六|七|八|九|十|十一|十二|十三|十四|十五|十六|十七|十八|十九|二十)\).*)",
      R"(^([0-9]+(\.[0-9]+)+)\s+[^_\W]+)",
  };
  return p;
}

// ---- heading numbers ----------------------------------------------------------------

std::optional<std::int64_t> SectionGraph::match_and_get_number(const std::string& element,
                                                               const std::string& regex) const {
  std::optional<text::Match> m;
  try {
    m = text::re::match(regex, element);
  } catch (const text::RegexError& e) {
    host::logging::root().error("An error occurred when using regular expression verification: " +
                                std::string(e.what()) + " , regex is " + regex);
    throw;
  }
  if (!m) return std::nullopt;
  if (regex == regex_list()[kLetterPattern] && internal::opens_with_initials(element)) return std::nullopt;

  std::optional<std::string> numeral;
  auto group = [&](std::size_t n) -> std::optional<std::string> {
    if (n > m->group_count()) return std::nullopt;
    auto g = m->group(n);
    if (g && !g->empty()) return g;
    return std::nullopt;
  };
  if (regex == regex_list().front()) {
    numeral = group(1);
    if (!numeral) numeral = group(2);
  } else {
    for (std::size_t n = 1; n <= 4 && !numeral; ++n) numeral = group(n);
  }
  // "第章" leaves no numeral at all: no number.
  if (!numeral) return std::nullopt;
  // Typeset text puts spaces around arabic digits between 第 and 节 ("第 4 节").
  if (regex == regex_list().front()) numeral = text::strip(*numeral);
  if (numeral->empty()) return std::nullopt;

  if (text::isdigit(*numeral)) {
    // Digits without a decimal value (superscripts) give no number.
    return text::try_py_int(*numeral);
  }
  if (text::re::fullmatch("[A-Za-z]", *numeral)) {
    auto n = page_tools::letter_to_number(*numeral);
    if (!n) throw text::ValueError("letter_to_number gave no number for '" + *numeral + "'");
    return *n;
  }
  try {
    return text::cn2an(*numeral);
  } catch (const std::exception& e) {
    host::utils::logger().error("An error occurred when using cn2an conversion failed: " +
                                std::string(e.what()) + " , chapter_number is " + *numeral);
    return std::nullopt;
  }
}

// ---- page standard line -------------------------------------------------------------

Element& SectionGraph::get_page_standard_line(int page_number) const {
  const auto& pages = doc().pages();
  if (page_number < 0 || static_cast<std::size_t>(page_number) >= pages.size()) {
    throw text::IndexError("page position " + std::to_string(page_number) + " out of range");
  }
  const ElementList elements = pages[page_number].elements();
  if (elements.empty()) {
    throw text::IndexError("page " + std::to_string(page_number + 1) +
                           " has no elements for a standard line");
  }
  // Most frequent value first; equal counts keep their first occurrence.
  auto by_frequency = [&](auto value_of) {
    std::vector<std::pair<double, int>> counts;
    for (const Element& e : elements) {
      const double v = value_of(e);
      bool found = false;
      for (auto& [value, count] : counts) {
        if (value == v) {
          ++count;
          found = true;
          break;
        }
      }
      if (!found) counts.emplace_back(v, 1);
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
  };
  const double left = by_frequency([](const Element& e) { return e.bounding_box.x0; }).front().first;
  const auto heights = by_frequency([](const Element& e) { return e.bounding_box.height; });
  for (const auto& [height, count] : heights) {
    (void)count;
    for (Element& e : elements) {
      if (e.bounding_box.x0 == left && e.bounding_box.height == height) return e;
    }
  }
  // Unreachable: every left-aligned element's height was counted.
  throw text::IndexError("no standard line");
}

// ---- heading detection --------------------------------------------------------------

Element* SectionGraph::find_next_text_element_row(const Element& element) const {
  // Positions are document indexes: the graph's copy holds every element at
  // its `_index`.
  const layout::Document& d = doc();
  const int count = static_cast<int>(d.element_count());
  for (int p = element.index() + 1; p < count; ++p) {
    Element& next = d.element(p);
    if (!next.has_tag("header") && !next.has_tag("footer")) return &next;
  }
  return nullptr;
}

Elements SectionGraph::find_titles(const ElementList& elements) const {
  Json fonts = *parsed_.font_count_map;

  // The running heads' fonts are no heading fonts; a head set in the body's
  // font leaves it, or the next most used font would be taken for the body's.
  const std::string body_before = body_font(fonts);
  const ElementList headers = elements.filter_by_tag("header");
  if (!headers.empty()) {
    const Element& first = headers[0];
    const std::string first_text = first.text();
    long i = 0;
    for (const Element& h : headers) {
      if (i >= 1 && h.font() == first.font() && h.text() == first_text) break;
      if (h.font() != body_before) fonts.erase(h.font());
      ++i;
    }
  }

  const std::string body = body_font(fonts);
  if (fonts.size() > 1) fonts.erase(body);
  const double body_size = split_font_key(body).size;

  // The numbering the walk took and the first part of each heading's number.
  std::optional<HeadingNumber> scheme;
  std::vector<std::int64_t> firsts;
  auto take = [&](const Elements& candidates, Elements& result) {
    if (candidates.size() >= 2) {
      std::optional<HeadingNumber> locked;
      std::vector<std::int64_t> last;
      for (Element* cand : candidates) {
        if (!locked) {
          std::optional<HeadingNumber> number = read_heading_number(*this, text::lstrip(cand->text()));
          if (!number) continue;
          // A numbered first line of a wrapped body paragraph: this document's
          // numbering is not a heading scheme. Prose may open with a number
          // and a word ("2 apples were ..."): such a line is only passed over.
          if (wrapped_body_line(*this, *cand, body_size, LineEnd::kWidth)) {
            if (number->pattern == regex_list()[kNumberWordPattern]) continue;
            return true;
          }
          last = number->parts;
          locked = std::move(number);
          scheme = locked;
          firsts.push_back(last.front());
          result.push_back(cand);
        } else {
          const auto parts = read_locked_number(*this, cand->text(), *locked);
          if (parts && follows(last, *parts)) {
            last = *parts;
            firsts.push_back(last.front());
            result.push_back(cand);
          }
        }
      }
    } else if (candidates.size() == 1) {
      if (auto number = read_heading_number(*this, candidates.front()->text())) {
        firsts.push_back(number->parts.front());
        scheme = std::move(number);
        result.push_back(candidates.front());
      }
    }
    return false;
  };

  Elements titles = scan_fonts(fonts, body_size, elements, take);
  if (titles.empty() || !scheme) return titles;

  // Dotted section numbers ("1.1 Scope") are the level under one-part
  // numbers set larger ("1 Introduction"), whichever of the two fonts holds
  // more text: the walk is run again over the fonts on the other side of the
  // one it took, and the one-part numbers are the headings when the dotted
  // numbers' chapters lie among them. A lone "3 Easy steps" on a title page,
  // or a run of one-part numbers broken off after "1" (an unread "2 .Call"),
  // leaves the dotted numbers the top level.
  const auto& patterns = regex_list();
  auto one_part = [&](const HeadingNumber& n) {
    return n.parts.size() == 1 &&
           (n.pattern == patterns[kArabicPattern] || n.pattern == patterns[kNumberWordPattern]);
  };
  const bool dotted = scheme->parts.size() > 1;
  if (!dotted && scheme->pattern != patterns[kNumberWordPattern]) return titles;
  const double size = split_font_key(titles.front()->font()).size;
  Json other = Json::object();
  for (const auto& [key, count] : fonts.items()) {
    const double s = split_font_key(key).size;
    if (dotted ? s > size + 0.1 : s < size - 0.1) other[key] = count;
  }
  const std::vector<std::int64_t> taken = firsts;
  scheme.reset();
  firsts.clear();
  Elements others = scan_fonts(other, body_size, elements, take);
  if (!scheme || (dotted ? !one_part(*scheme) : scheme->parts.size() < 2)) return titles;
  const std::vector<std::int64_t>& numbers = dotted ? firsts : taken;
  const std::vector<std::int64_t>& chapters = dotted ? taken : firsts;
  const bool within = std::ranges::min(chapters) >= std::ranges::min(numbers) &&
                      std::ranges::max(chapters) <= std::ranges::max(numbers);
  if (dotted) return within ? others : titles;
  return within ? titles : others;
}

// ---- sub-heading detection ----------------------------------------------------------

Elements SectionGraph::find_sub_titles(const std::vector<std::string>& ignore_font,
                                       const ElementList& elements, const Element* parent) const {
  static const std::vector<text::Regex> sub_titles = internal::compile_all(sub_title_patterns());
  // A dotted sub-heading continues its parent's number: "2.1" under "2 Usage",
  // never "2.5 P." (an exercise's points) under "7. Setup".
  static const text::Regex section_number(R"(^\s*([0-9]+(?:\.[0-9]+)*)(?:\.|\s))");
  std::string prefix;
  if (parent) {
    if (const auto m = section_number.match(parent->text())) prefix = *m->group(1) + ".";
  }
  auto may_match = [&prefix](std::size_t pattern, const std::string& t) {
    std::size_t pos = 0;
    if (!internal::sub_title_may_start(pattern, t.empty() ? 0 : text::next_code_point(t, pos))) return false;
    if (pattern == kSubDottedWordPattern) {
      // Figures ("42.157 mm"), rows of them and contents entries are no
      // sub-headings.
      const std::optional<Dotted> dotted = read_dotted(t);
      return dotted && !dotted->figure && !numeric_row(t) && !contents_entry(t) && t.rfind(prefix, 0) == 0;
    }
    return pattern != kSubLetterPattern || !internal::not_a_heading_letter(t);
  };
  StandardLines standard_lines;
  Json fonts = *parsed_.font_count_map;
  const double body_size = split_font_key(body_font(fonts)).size;

  double limit = 0;
  for (std::size_t i = 0; i < ignore_font.size(); ++i) {
    const double s = split_font_key(ignore_font[i]).size;
    limit = i == 0 ? s : std::min(limit, s);
  }
  if (limit != 0) {
    Json kept = Json::object();
    for (const auto& [key, count] : fonts.items()) {
      if (split_font_key(key).size <= limit) kept[key] = count;
    }
    fonts = std::move(kept);
  }

  return scan_fonts(fonts, body_size, elements, [&](const Elements& found, Elements& result) {
    if (found.size() >= 2) {
      std::optional<std::size_t> locked;
      for (Element* e : found) {
        if (locked) {
          const std::string t = e->text();
          if (may_match(*locked, t) && sub_titles[*locked].match(t)) result.push_back(e);
          continue;
        }
        const std::string t = text::lstrip(e->text());
        std::optional<std::size_t> matched;
        for (std::size_t p = 0; p < sub_titles.size(); ++p) {
          if (may_match(p, t) && sub_titles[p].match(t)) {
            matched = p;
            break;
          }
        }
        if (!matched) continue;
        if (wrapped_body_line(*this, *e, body_size, LineEnd::kRightEdge, &standard_lines)) continue;
        locked = matched;
        result.push_back(e);
      }
    } else if (found.size() == 1) {
      Element* only = found.front();
      const std::string t = only->text();
      for (std::size_t p = 0; p < sub_titles.size(); ++p) {
        if (may_match(p, t) && sub_titles[p].match(t)) {
          result.push_back(only);
          break;
        }
      }
    }
    return false;
  });
}

// ---- section-title prefix check -----------------------------------------------------

std::pair<std::optional<std::string>, std::string> check_section_prefix(const LevelTable& levels,
                                                                        const std::string& line) {
  if (levels.empty()) throw std::invalid_argument("check_section_prefix: no heading levels are set");
  std::optional<std::string> level;
  std::string matched;
  for (const auto& [key, pattern] : levels) {
    if (auto m = text::re::match(pattern, line)) {
      matched = *m->group(0);
      level = key;
      break;
    }
    matched.clear();
    const std::string prefix = text::partition(line, "、")[0];
    bool all_in_pattern = true;
    for (char32_t c : text::code_points(prefix)) {
      if (!text::contains(pattern, text::from_u32(c))) {
        all_in_pattern = false;
        break;
      }
    }
    if (all_in_pattern && text::len(line) < 20) {
      matched = prefix;
      break;
    }
  }
  if (!matched.empty() && text::contains(line, "………………")) {
    matched.clear();
    level.reset();
  }
  return {level, matched};
}

std::pair<std::optional<std::string>, std::string> SectionGraph::check_section_prefix(
    const std::string& line) const {
  return ::community::document_loaders::SectionGraph::check_section_prefix(section_patterns(), line);
}

}  // namespace community::document_loaders::SectionGraph
