// SectionGraph: paragraph merging with its line tests (list prefix, first row
// of a page, position), numbered-sibling regrouping and node moving.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"
#include "community/document_loaders/SectionGraph/section_prefix.hpp"
#include "community/document_loaders/SectionGraph/sibling_moves.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/logging.hpp"
#include "host/utils.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph {

namespace text = platform::text;
namespace layout = platform::layout;
using internal::first_target_titled;
using internal::targets_titled;
using page_tools::ends_sentence;
using page_tools::runs_on_in_prose;

namespace {

// `above` ends in a hyphen that `below` goes on after: a word broken at the
// line end, a compound broken at its own hyphen or one left hanging before a
// conjunction.
bool word_broken(const std::string& above, const std::string& below) {
  return text::word_runs_on(text::rstrip(above), below) > 0;
}

bool days_exist(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int max = month == 2 && leap ? 29 : kDays[month - 1];
  return day >= 1 && day <= max;
}

// Every pattern of `patterns()` opens with "第" or one of ①..⑩ (U+2460..U+2469,
// UTF-8 E2 91 A0..A9): a line starting with neither matches none of them, and
// most lines do, so they skip the regular expressions.
bool may_open_item(const std::string& line) {
  if (line.starts_with("第")) return true;
  return line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xE2 &&
         static_cast<unsigned char>(line[1]) == 0x91 && static_cast<unsigned char>(line[2]) >= 0xA0 &&
         static_cast<unsigned char>(line[2]) <= 0xA9;
}

// Whether strip() would change the text: its first or last code point is
// white space.
bool has_outer_space(const std::string& s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  if (text::isspace(text::next_code_point(s, pos))) return true;
  pos = s.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return text::isspace(text::next_code_point(s, pos));
}

// A run's face: its font name and its size in tenths of a point (sizes as
// the element's font text rounds them).
std::pair<std::string, long> face_of(const layout::FontRun& run) {
  return {run.font_name, std::lround(run.size * 10)};
}

// The face most of a line's characters are set in, with how many; with
// `outside_typewriter`, among the characters not set in typewriter type.
std::pair<std::pair<std::string, long>, std::size_t> most_used_face(const Element& e, bool outside_typewriter) {
  std::map<std::pair<std::string, long>, std::size_t> count;
  for (const layout::FontRun& run : e.font_runs())
    if (!outside_typewriter || !platform::pdf::typewriter_face(run.font_name)) count[face_of(run)] += run.chars;
  std::pair<std::pair<std::string, long>, std::size_t> best{{"", 0}, 0};
  for (const auto& [face, n] : count) {
    if (n > best.second) best = {face, n};
  }
  return best;
}

std::pair<std::string, long> prevailing_face(const Element& e) { return most_used_face(e, false).first; }

std::pair<std::string, long> first_face(const Element& e) {
  const auto& runs = e.font_runs();
  return runs.empty() ? std::pair<std::string, long>{"", 0} : face_of(runs.front());
}

std::pair<std::string, long> last_face(const Element& e) {
  const auto& runs = e.font_runs();
  return runs.empty() ? std::pair<std::string, long>{"", 0} : face_of(runs.back());
}

// One face at sizes at most 4% apart: a justifying engine that widens or
// narrows the glyphs of a line by up to 2% (font expansion) sets each line at
// a size of its own.
bool same_face(const std::pair<std::string, long>& a, const std::pair<std::string, long>& b) {
  return a.first == b.first && std::labs(a.second - b.second) * 25 <= std::max(a.second, b.second);
}

// The face of the address a line ends (`at_end`) or opens with: slashes set
// in another face at that end (an address's slashes taken from the
// mathematics font, as some typesetters set them) leave it the typewriter
// face of the run beyond them.
std::pair<std::string, long> address_face(const Element& e, bool at_end) {
  const auto& runs = e.font_runs();
  // The slashes at that end of the line's text, blanks aside.
  const std::string t = e.text();
  std::size_t slashes = 0;
  const auto count = [&](auto first, auto last) {
    for (; first != last; ++first) {
      if (*first == ' ' || *first == '\t' || *first == '\n') continue;
      if (*first != '/') break;
      ++slashes;
    }
  };
  at_end ? count(t.rbegin(), t.rend()) : count(t.begin(), t.end());
  const auto find = [&](auto first, auto last) -> std::optional<std::pair<std::string, long>> {
    std::size_t seen = 0;
    for (auto it = first; it != last; ++it) {
      if (platform::pdf::typewriter_face(it->font_name)) return face_of(*it);
      seen += it->chars;
      if (seen > std::min<std::size_t>(slashes, 2)) break;
    }
    return std::nullopt;
  };
  const auto face = at_end ? find(runs.rbegin(), runs.rend()) : find(runs.begin(), runs.end());
  return face ? *face : (at_end ? last_face(e) : first_face(e));
}

// An address set in typewriter type inside prose, broken at the line end,
// goes on in that face on the next line ("…/dam/acom" + "/en/devnet/…",
// "https://CRAN." + "R-project.org/…"). The line above holds prose (a few
// characters in another face, more than a bracket or two): a listing's
// lines are typewriter type throughout; the texts meet inside an address.
bool address_goes_on(const Element& above, const Element& below) {
  const auto end = address_face(above, true);
  if (!platform::pdf::typewriter_face(end.first) || !same_face(end, address_face(below, false))) return false;
  if (!page_tools::address_pieces(above.text(), below.text())) return false;
  std::size_t prose = 0;
  for (const layout::FontRun& run : above.font_runs())
    if (!platform::pdf::typewriter_face(run.font_name)) prose += run.chars;
  return prose >= 4;
}

// The face most of a line's characters outside typewriter type are set in,
// where they are more than a bracket or two: the prose around an address
// or a name in code.
std::pair<std::string, long> prose_beside_code(const Element& e) {
  const auto [face, n] = most_used_face(e, true);
  return n >= 4 ? face : std::pair<std::string, long>{"", 0};
}

// A list item's label as a line's first word: "1.", "(a)", "iv)".
bool opens_with_item_label(const std::string& line) {
  static const text::Regex label(R"(^\(?\w{1,3}[.)](\s|$))");
  return label.match(line).has_value();
}

// A line opening on a command's option or a signed number ("-cftuvSUX",
// "--sort", "+5"): its hyphen or sign is part of the word, no list marker.
bool opens_with_option(const std::string& line) {
  static const text::Regex option(R"(^(-{1,2}|\+)[\p{L}\p{N}])");
  return option.match(text::strip(line)).has_value();
}

// A line opening a list item: a label ("1.", "(a)") or a marker, which is
// neither a letter or digit nor a bracket, a quote or a command's backslash
// (those open prose), nor an option's hyphen.
bool opens_item(const std::string& line) {
  const std::u32string s = text::to_u32(text::strip(line));
  if (s.empty() || opens_with_item_label(text::strip(line))) return !s.empty();
  return !text::isalnum(s.front()) && !opens_with_option(line) &&
         std::u32string_view(U"\\([{\u2018\u201C'\"").find(s.front()) == std::u32string_view::npos;
}

// `word` holds a character that is neither a letter nor a digit before its
// last one: the "/", "." or "=" of an address, a file's or a command's name
// or an option's value.
bool marked_inside(const std::string& word) {
  const std::u32string w = text::to_u32(text::strip(word));
  return w.size() > 1 && std::any_of(w.begin(), w.end() - 1, [](char32_t c) { return !text::isalnum(c); });
}

// The lines of prose an element holds: more than one only when every line
// has four words or more and none opens a list item, so a displayed
// formula's stacked pieces and items set close together stay one tall line.
int prose_lines(const Element& e) {
  const std::vector<std::string>& lines = e.original_element().lines;
  for (const std::string& line : lines) {
    const std::string stripped = text::strip(line);
    if (text::split(stripped).size() < 4 || opens_item(stripped)) return 1;
  }
  return std::max<int>(1, static_cast<int>(lines.size()));
}


// A character of a script set without spaces between words (Thai, Lao,
// Chinese, Japanese, Korean and their punctuation), which a line may break
// before or after.
bool unspaced(char32_t c) { return (c >= 0x0E00 && c <= 0x0EFF) || c >= 0x2E80; }

// The face a line's prose opens in. A line of text set without spaces that
// opens on a Latin word ("LaTeX 的", "pdfTeX ใช้") opens its prose in the
// face of the first letter after that word (a digit there is a number, an
// index's page among them): the word is a name quoted in
// the prose, as it may stand anywhere in a line. Any other line opens in its
// first character's face. The runs count the glyphs drawn (the blanks put
// between words mostly not), so the character is looked for among the runs
// from the word's end on, past the word's own faces.
std::pair<std::string, long> prose_face(const Element& e) {
  const auto& runs = e.font_runs();
  if (runs.empty()) return {"", 0};
  const std::vector<std::string>& lines = e.original_element().lines;
  const std::u32string line = text::to_u32(lines.empty() ? e.text() : lines.front());
  const auto latin = [](char32_t c) { return c < 0x250 && text::isalpha(c); };
  if (line.empty() || !latin(line.front())) return face_of(runs.front());
  std::size_t k = 0;
  while (k < line.size() && !text::isspace(line[k]) && !unspaced(line[k])) ++k;
  const std::size_t drawn = k;  // the word's glyphs
  while (k < line.size() && text::isspace(line[k])) ++k;
  if (k == line.size() || !unspaced(line[k]) || !text::isalpha(line[k])) return face_of(runs.front());
  // The blanks after the word may be drawn as glyphs of its face: a run
  // going on past the word by no more than them holds no prose.
  const std::size_t blanks = k - drawn;
  std::size_t r = 0, seen = runs[0].chars;
  while (seen < drawn && r + 1 < runs.size()) seen += runs[++r].chars;
  const bool prose_in_run = seen > drawn + blanks;
  std::set<std::pair<std::string, long>> word_faces;
  for (std::size_t i = 0; i < r || (i == r && !prose_in_run); ++i) word_faces.insert(face_of(runs[i]));
  for (std::size_t i = prose_in_run ? r : r + 1; i < runs.size(); ++i) {
    if (!word_faces.contains(face_of(runs[i]))) return face_of(runs[i]);
  }
  return face_of(runs.front());
}

// Two lines open their prose in one face though their first characters'
// faces differ: one of them (or both) is a line of text set without spaces
// opening on a Latin word, read as the other lines of its script are.
bool prose_opens_alike(const Element& above, const Element& below) {
  const auto a = prose_face(above), b = prose_face(below);
  return !a.first.empty() && same_face(a, b) && !same_face(first_face(above), first_face(below));
}

// The width in points the first word of a line (its text `line`, its box
// `box`) takes, at the line's mean width per character: up to its first
// space, or a single character of a script set without spaces (Thai,
// Chinese, Japanese, Korean), which a line may break after.
double first_word_width(const std::u32string& line, const layout::BoundingBox& box) {
  std::size_t n = 0;
  while (n < line.size() && !text::isspace(line[n]) && !(n > 0 && unspaced(line[n]))) {
    if (unspaced(line[n++])) break;
  }
  return line.empty() ? 0 : (box.x1 - box.x0) * static_cast<double>(n) / static_cast<double>(line.size());
}

// The room on the line above the first word of a line would have taken: the
// word and, but in a script set without spaces, the blank before it (at the
// line's mean width per character).
double room_for_first_word(const std::u32string& line, const layout::BoundingBox& box) {
  if (line.empty() || unspaced(line.front())) return first_word_width(line, box);
  return first_word_width(line, box) + (box.x1 - box.x0) / static_cast<double>(line.size());
}

// The text a paragraph stands in, read from the page's lines in the
// paragraph's face that start near its left edge.
struct TextColumn {
  double edge = 0;   // the farthest right its lines near the paragraph reach
  double pitch = 0;  // the least distance from a line's top to the next one's near the paragraph; 0: none
  double size = 0;   // the face's size, in points
  // Somewhere on the page a line ending short is followed by one indented
  // or set a line's space apart, so a paragraph break shows by more than
  // the short line.
  bool marks_paragraphs = false;
  // Somewhere on the page a line of a sentence running on ends short and
  // the next goes on right under it: the text is set ragged right (left
  // aligned), so a line's end tells only that the next word did not fit.
  bool ragged = false;

  // `below` stands right under `above`, no farther than the column's lines
  // stand apart (one and a half sizes where no other pair tells).
  bool set_close(const layout::BoundingBox& above, const layout::BoundingBox& below) const {
    const double d = above.y1 - below.y1;
    return d > 0 && d <= (pitch > 0 ? 1.15 * pitch : 1.45 * size);
  }
};

// `paragraph`, `above` and `below` as in SectionGraph::Lines; `face` the
// paragraph's, `em` the body size.
TextColumn text_column(const layout::ElementList& on_page, bool turned, const layout::BoundingBox& paragraph,
                       const layout::BoundingBox& above, const layout::BoundingBox& below,
                       const std::pair<std::string, long>& face, double em) {
  TextColumn column;
  column.size = static_cast<double>(face.second) / 10.0;
  // The right edge of the text: the farthest right the paragraph, the next
  // line or any line near them (six ems up or down) reaches that starts
  // where the line before starts.
  column.edge = std::max({above.x1, paragraph.x1, below.x1});
  const double left = paragraph.x0;
  std::vector<const Element*> lines;
  for (const Element& e : on_page) {
    if (turned != e.has_tag(layout::kOnTurnedPage) || !same_face(prevailing_face(e), face)) continue;
    const layout::BoundingBox& b = turned ? e.reading_box : e.bounding_box;
    if (std::fabs(b.x0 - above.x0) <= 2 * em && b.y1 >= above.y0 - 6 * em && b.y0 <= above.y1 + 6 * em)
      column.edge = std::max(column.edge, b.x1);
    if (b.x0 >= left - 0.5 * em && b.x0 <= left + 3 * em) lines.push_back(&e);
  }
  const auto box = [turned](const Element* e) -> const layout::BoundingBox& {
    return turned ? e->reading_box : e->bounding_box;
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const Element* a, const Element* b) { return box(a).y1 > box(b).y1; });
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const layout::BoundingBox &u = box(lines[i]), &v = box(lines[i + 1]);
    const double d = u.y1 - v.y1;
    // Pieces of one line, and the pair being weighed, tell nothing.
    if (d < 0.5 * column.size || (u.y1 == above.y1 && v.y1 == below.y1)) continue;
    if (u.y1 <= above.y1 + 6 * em && v.y1 >= below.y1 - 6 * em && (column.pitch == 0 || d < column.pitch))
      column.pitch = d;
  }
  for (std::size_t i = 0; i + 1 < lines.size() && column.pitch > 0; ++i) {
    const layout::BoundingBox &u = box(lines[i]), &v = box(lines[i + 1]);
    const double d = u.y1 - v.y1;
    if (std::fabs(u.x0 - left) > 0.5 * em || u.x1 > column.edge - 2 * em || d < 0.5 * column.size || d > 4 * em)
      continue;
    const bool indented = v.x0 - left > 0.5 * em && !opens_item(lines[i + 1]->text());
    const bool apart = v.x0 - left <= 0.5 * em && d > 1.3 * column.pitch;
    column.marks_paragraphs = column.marks_paragraphs || indented || apart;
    column.ragged = column.ragged || (!indented && !apart && std::fabs(u.x0 - v.x0) <= 0.5 * em &&
                                      d <= 1.15 * column.pitch && runs_on_in_prose(lines[i]->text()));
    if (column.marks_paragraphs && column.ragged) break;
  }
  return column;
}

// A line of an index: a term of a few words, a letter among them, and the
// pages it stands on, after a comma and a blank ("\gcd, 20", "delimiters,
// 12, 13, 16–19", "preface, iii", in any script's digits "babel, ๑๔"); a number with a decimal comma ("6,78")
// or a list of pages alone ("125, 136") is none. With `wrapping`, the list
// may end in a comma: it goes on in the next line.
bool index_entry(const std::string& line, bool wrapping) {
  static const text::Regex entry(
      R"((?=[^,]*[\p{L}\\])(?:\S+\s){0,5}\S*[^\s,],\s(?:\p{Nd}{1,4}|[ivxlc]{1,6})(?:\s?[–-]\s?(?:\p{Nd}{1,4}|[ivxlc]{1,6}))?)"
      R"((?:,\s(?:\p{Nd}{1,4}|[ivxlc]{1,6})(?:\s?[–-]\s?(?:\p{Nd}{1,4}|[ivxlc]{1,6}))?)*(,?))");
  const auto m = entry.fullmatch(line);
  return m && (wrapping || m->group_or(1).empty());
}

// Two lines of an index are two entries, however close and alike they are
// set: a ragged column of terms is no paragraph. The upper line ends an
// entry (its term and pages, or the pages its entry wrapped onto it after a
// comma, "31–33"), the lower opens one. A line of prose going on after one
// reading like an entry is none.
bool two_index_entries(const std::string& paragraph, const Element& above, const Element& below) {
  static const text::Regex pages(R"(\p{Nd}{1,4}(?:\s?[–-]\s?\p{Nd}{1,4})?(?:,\s\p{Nd}{1,4}(?:\s?[–-]\s?\p{Nd}{1,4})?)*)");
  const std::vector<std::string>& upper = above.original_element().lines;
  const std::vector<std::string>& lower = below.original_element().lines;
  if (upper.empty() || lower.empty() || !index_entry(text::strip(lower.front()), true)) return false;
  const std::string last = text::strip(upper.back());
  if (index_entry(last, false)) return true;
  if (!pages.fullmatch(last) || !text::endswith(paragraph, last)) return false;
  return text::endswith(text::rstrip(paragraph.substr(0, paragraph.size() - last.size())), ",");
}

// `below` is a line under a list item's marker: the paragraph's first line
// `opening` opens an item, and `below` starts where the item's text does,
// right of the marker (at most four ems) under its first line or at the
// line before it under a later one.
bool under_item_marker(const Element& opening, const layout::BoundingBox& paragraph,
                       const layout::BoundingBox& above, const layout::BoundingBox& below, bool first_line,
                       double em) {
  if (!opens_item(opening.text())) return false;
  return first_line ? below.x0 - paragraph.x0 <= 4 * em : std::fabs(below.x0 - above.x0) <= 0.5 * em;
}

// The mark a list item opens with: "1." for a label of a number, a small
// letter or a Roman numeral ("1.", "(a)", "b)", "iv."), else the marker
// itself, one character set apart from the item's first word: a bullet, a
// dash, an asterisk, an arrow, a geometric shape, a dingbat or a symbol
// font's private-use glyph. Empty where the line opens no item, or opens on
// what prose's, formulas' and code's lines open with too: a word with a stop
// ("Mr.", "etc."), an initial ("J. Smith"), leader dots, "%" or "#".
std::string item_mark(const std::string& line) {
  static const text::Regex label(
      R"(^(?:\d{1,3}[.)]|\((?:\d{1,3}|\p{L}|[ivxlcIVXLC]{1,5})\)|(?:\p{Ll}|[ivxlc]{2,5}|[IVXLC]{2,5})[.)]|\p{Lu}\))\s)");
  static const text::Regex marker(
      R"(^[\p{Pd}*\x{2022}\x{2023}\x{2043}\x{2219}\x{00B7}\x{2190}-\x{21FF}\x{25A0}-\x{25FF}\x{2600}-\x{27BF}\x{2B00}-\x{2BFF}\p{Co}]\s)");
  const std::string s = text::strip(line);
  if (label.match(s)) return "1.";
  if (opens_with_option(s) || !marker.match(s)) return "";
  std::size_t end = 0;
  text::next_code_point(s, end);
  return s.substr(0, end);
}

// `below` (the line `element`, its text `line`) parts from the paragraph as
// a list's item does: it opens an item with the mark the paragraph's first
// line `opening` opened one with, set where that one is (the list's next
// item, set in the face of the one before); it opens an item under a line
// ending a sentence or a lead-in's colon (the list's first item); or the
// paragraph is an item and `below` starts where its mark does or left of it
// (not at the text hanging after the mark) under a line ending short of the
// text's right edge, which `edge` measures when asked, not going on with
// its sentence: the paragraph after the list. An item's line wrapped back
// under its mark, and a paragraph's opening on an indented dash, run on to
// the edge. A line opening
// in typewriter type opens no item, and is none: a listing's lines open
// with marks of code ("* ", "- ").
bool parts_as_list_item(const Element& opening, const std::string& above_text, const Element& element,
                        const std::string& line, const layout::BoundingBox& paragraph,
                        const layout::BoundingBox& above, const layout::BoundingBox& below,
                        const std::function<double()>& edge, double em) {
  const auto mark_of = [](const Element& e, const std::string& text) {
    return platform::pdf::typewriter_face(first_face(e).first) ? std::string() : item_mark(text);
  };
  const std::string mark = mark_of(element, line);
  const std::string opened = mark_of(opening, opening.text());
  if (!mark.empty() && mark == opened && std::fabs(below.x0 - paragraph.x0) <= 0.5 * em) return true;
  if (!mark.empty() && ends_sentence(above_text)) return true;
  return !opened.empty() && mark.empty() && below.x0 - paragraph.x0 < 0.5 * em &&
         !page_tools::continues_sentence(above_text, line) && edge() - above.x1 > 2 * em;
}

}  // namespace

bool is_dotted_date(const std::string& s) {
  static const text::Regex date(R"(([0-9]{4})\.(1[0-2]|0[1-9]|[1-9])\.(3[01]|[12][0-9]|0[1-9]|[1-9]| [1-9]))");
  auto m = date.fullmatch(s);
  if (!m) return false;
  return days_exist(std::stoi(*m->group(1)), std::stoi(*m->group(2)),
                    std::stoi(text::strip(*m->group(3))));
}

std::string longest_common_prefix(const std::string& s1, const std::string& s2) {
  const std::u32string a = text::to_u32(s1);
  const std::u32string b = text::to_u32(s2);
  std::u32string out;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) out.push_back(a[i]);
  return text::from_u32(out);
}

// ---- line continuation tests --------------------------------------------------------

std::pair<std::string, int> SectionGraph::check_prefix(const std::string& line) const {
  std::string matched;
  int index = -1;
  static const std::vector<text::Regex> list = internal::compile_all(patterns());
  for (std::size_t i = 0; i < list.size() && may_open_item(line); ++i) {
    if (auto m = list[i].match(line)) {
      matched = *m->group(0);
      index = static_cast<int>(i);
      break;
    }
  }
  if (!matched.empty() && is_dotted_date(matched)) matched.clear();
  if (!matched.empty()) {
    const std::string last = text::strip(text::split(line, matched).back());
    if (text::startswith(last, {"年", "月", "日", "时", "分", "秒", "元", "个", ":"})) {
      matched.clear();
    }
  }
  return {matched, index};
}

bool SectionGraph::is_first_row(const Element& element) const {
  const layout::Page& page = doc().get_page(element.page_number());
  const Element* start = page.start_element();
  if (start == nullptr) return false;
  if (start->index() == element.index()) return true;
  if (start->has_tag("header")) {
    const ElementList on_page = page.elements();
    return on_page.size() > 1 && on_page[1].index() == element.index();
  }
  return false;
}

bool SectionGraph::bounding_box_check(layout::BoundingBox& box_former,
                                      const layout::BoundingBox& box_latter,
                                      double body_size, bool first_row, bool turned, int former_lines,
                                      int latter_lines) const {
  if (!parsed_.margin_top || !parsed_.margin_bottom) {
    throw std::logic_error("bounding_box_check needs the build's margins");
  }
  const bool own_area = turned && parsed_.turned_margin_top && parsed_.turned_margin_bottom;
  const double top = own_area ? *parsed_.turned_margin_top : *parsed_.margin_top;
  const double bottom = own_area ? *parsed_.turned_margin_bottom : *parsed_.margin_bottom;
  // A line at the top of a new page: lift the paragraph's bottom above the
  // text area's top by as much as it lay above its bottom.
  if (first_row) box_former.y0 = std::fabs(box_former.y0 - bottom) + top;
  if (std::fabs(box_former.height / std::max(former_lines, 1) - box_latter.height / std::max(latter_lines, 1)) >
      body_size)
    return true;
  if (box_latter.x0 > box_former.x1) return true;
  if (std::fabs(box_former.y0 - box_latter.y1) > 3.0 * body_size) return true;
  if (box_former.x0 > box_latter.x0) box_former.x0 = box_latter.x0;
  if (box_former.x1 < box_latter.x1) box_former.x1 = box_latter.x1;
  box_former.y0 = box_latter.y0;
  return false;
}

// ---- paragraph merging --------------------------------------------------------------

// A line whose first word is set in another face than the line before it (a
// name in typewriter type, a word in italics, a variable) still continues the
// paragraph when both lines are mostly set in one face, or the line goes on
// with the sentence before it carrying an address or an option's value set
// apart, and the line before runs on; the walk asks the same of a line after
// one carrying a record. A line runs on when it reaches the right edge of the
// text it stands in with no full stop at its end, or, in ragged-right text,
// when it ends short only because the next line's first word (and the blank
// before it) would not have fit there and no space is set between the two
// lines (a page break may be). After a full stop a full line runs on where
// the page marks its paragraphs (by an indent or by space) and the next line
// has neither; on a page set ragged right a line the next line's first word
// would not have fit on is full. The line must start where the paragraph's
// lines start: not indented (a new paragraph), nor left of them, unless it is
// the second line under an indented first and opens in the paragraph's face;
// in a list item the lines under its marker start where its text does. A line
// opening with a list marker or an item label starts an item.
bool SectionGraph::runs_on_across_faces(const Element& opening, const Element& above, const Element& below,
                                        const std::string& line, const Lines& boxes, double body_size) const {
  auto face = prevailing_face(above);
  // A line mostly taken by an address holds the paragraph's prose too:
  // where the next line is that prose, the line is read in the prose's face.
  if (platform::pdf::typewriter_face(face.first)) {
    const auto prose = prose_beside_code(above);
    if (!prose.first.empty() && same_face(prose, prevailing_face(below)) && same_face(prose, first_face(below)))
      face = prose;
  }
  const std::string above_text = above.text();
  if (face.first.empty()) return false;
  // A web address or an option's value set apart inside the sentence may
  // take most of a line of prose that opens in the paragraph's face, or the
  // whole of a line as its only word, a word with a mark inside it ("/",
  // ".", "=") as such names have; a listing's lines hold more than one word
  // and an index's letter or a label none of those marks. The sentence is
  // prose: after a line of typewriter type (a listing's comment) the next
  // line is the listing's own.
  // An address broken at the line end may take most of the next line, may
  // open it with a mark, and a stop the address holds ends no sentence.
  const bool address = address_goes_on(above, below);
  // A command's option opening the line ("-cftuvSUX nor --sort") goes on
  // with a sentence the line before left open, whatever its face.
  const bool option = opens_with_option(line) && page_tools::runs_on_in_prose(above_text);
  if (!same_face(face, prevailing_face(below)) && !address && !option &&
      !(!platform::pdf::typewriter_face(face.first) && page_tools::continues_sentence(above_text, line) &&
        (same_face(first_face(below), face) || (text::split(line).size() == 1 && marked_inside(line)))))
    return false;
  const std::u32string start = text::to_u32(line);
  if (start.empty() || (!text::isalnum(start.front()) && !address && !opens_with_option(line)) ||
      opens_with_item_label(line))
    return false;
  const double em = body_size;
  const bool first_line = boxes.paragraph.y1 == boxes.above.y1;
  if (boxes.below.x0 - boxes.paragraph.x0 > 0.5 * em && !under_item_marker(opening, boxes.paragraph, boxes.above, boxes.below, first_line, em))
    return false;
  if (boxes.paragraph.x0 - boxes.below.x0 > 0.5 * em) {
    const std::u32string first = text::to_u32(above_text);
    if (!first_line || first.empty() || !text::isalnum(first.front()) ||
        (!same_face(prose_face(below), face) && !address))
      return false;
  }
  const bool turned = above.has_tag(layout::kOnTurnedPage);
  const TextColumn column = text_column(doc().get_page(above.page_number()).elements(), turned, boxes.paragraph,
                                        boxes.above, boxes.below, face, em);
  const double room = column.edge - boxes.above.x1;
  // Across a page break the distance between the lines tells nothing.
  const bool close = above.page_number() != below.page_number() || column.set_close(boxes.above, boxes.below);
  const bool word_left_over = room_for_first_word(start, boxes.below) > room;
  if (!ends_sentence(above_text) || address) {
    // A listing's line ends where its code does, however short.
    return room <= em || (address && page_tools::bracket_closes_address(above_text, line)) ||
           (!platform::pdf::typewriter_face(face.first) && close && word_left_over);
  }
  return (room <= em || (column.ragged && word_left_over)) && column.set_close(boxes.above, boxes.below) &&
         column.marks_paragraphs;
}

bool SectionGraph::set_whole(const std::string& word) {
  if (!whole_words_) {
    static const text::Regex run(R"([\p{L}\p{M}\p{Nd}]+)");
    whole_words_.emplace();
    for (const Element& e : doc().elements()) {
      for (const std::string& l : e.original_element().lines)
        for (const std::string& w : run.findall(l)) whole_words_->insert(text::lower(w));
    }
  }
  return whole_words_->contains(word);
}

namespace {

// The letters of a compound's last part before its line-end hyphen
// ("insensi" of "case-insensi-"), empty unless the word holds a hyphen
// before it; and the letters opening the next line ("tive").
std::pair<std::string, std::string> part_halves(std::string_view text, std::string_view line) {
  static const text::Regex tail(R"((?:^|\s)\S*[\p{L}\p{Nd}][-\x{2010}]([\p{L}\p{M}]+)-$)");
  static const text::Regex head(R"(^[\p{L}\p{M}]+)");
  const auto m = tail.search(std::string(text.substr(text.size() - std::min<std::size_t>(text.size(), 200))));
  const auto n = head.search(std::string(line));
  if (!m || !n) return {};
  return {m->group_or(1), n->group_or(0)};
}

}  // namespace

std::string SectionGraph::merged_title(const std::string& node, const std::string& line, bool paragraph_end,
                                       bool address) {
  const std::string& title = title_of(node);
  std::string out;
  if (has_outer_space(title)) {
    out = text::strip(title);
  } else if (platform::graph::SharedJson held = graph().node(node).shared("title"); held.use_count() == 2) {
    // `node` alone holds its title and leaves the graph after the merge: take
    // the text rather than copy it, so a long paragraph is not copied once
    // per line.
    out = std::move(held->get_ref<std::string&>());
  } else {
    out = title;
  }
  // A listing's line ending in a hyphen is code as it stands; a line of prose
  // that opens on a command ends in its body face.
  const Element& above = element_of(node);
  const std::string& last_face = above.font_runs().empty() ? above.font_name() : above.font_runs().back().font_name;
  if (address && page_tools::address_closes_up(out, line)) {
    // nothing between the address's pieces
  } else if (platform::pdf::typewriter_face(last_face)) {
    out += text::line_join(out, line);
  } else if (paragraph_end) {
    // A paragraph's last word ends there, a hyphen closing it too (the "pre-"
    // of "pre- and post-processing"): the next paragraph's first word stands
    // apart from it as from any word.
    std::string_view word_end = out;
    if (word_end.ends_with('-')) {
      word_end.remove_suffix(1);
    } else if (word_end.ends_with("\u00ad")) {
      word_end.remove_suffix(2);
    }
    out += text::line_join(word_end, line);
  } else {
    // A compound keeps its own hyphen at a line end ("right-to-" + "left"),
    // but a typesetter that also breaks its parts leaves a break inside
    // one ("case-insensi-" + "tive"): where the document sets that part
    // whole elsewhere ("insensitive"), the hyphen was a break and goes.
    if (text::word_runs_on(out, line) == 1 && !text::break_hyphen(out, line) && !text::suspended_hyphen(out, line)) {
      const auto [first, second] = part_halves(out, line);
      if (!first.empty() && set_whole(text::lower(first + second))) {
        out.pop_back();
        out += line;
        return out;
      }
    }
    text::append_line(out, line);
    return out;
  }
  out += line;
  return out;
}

void SectionGraph::unlink_edge_visualization(const std::string& p1, const std::string& p2) {
  Attrs& e = graph().edge(p1, p2);
  e.set("weight", 1);
  e.set("color", sibling_moves::edge_colour());
}

namespace {

// A link that is its line's own item (a listed address, a contents entry, a
// reference): outside the link's text the line holds one word at most, a
// label or a page number. A link over part of a line of prose leaves it
// free to run on as a line of prose. A link whose text is not found on its
// line is taken to stand alone.
bool link_stands_alone(const Element& e, const Json& record) {
  const std::string line = e.text();
  const std::string link = text::strip(record.value("content", std::string()));
  const std::size_t at = link.empty() ? std::string::npos : line.find(link);
  if (at == std::string::npos) return true;
  const std::string outside = line.substr(0, at) + " " + line.substr(at + link.size());
  const std::vector<std::string> words = text::split(outside);
  return std::count_if(words.begin(), words.end(), [](const std::string& w) {
           const std::u32string u = text::to_u32(w);
           return std::any_of(u.begin(), u.end(), [](char32_t c) { return text::isalnum(c); });
         }) <= 1;
}

// Whether the line under a caption is the caption's own: it goes on with a
// word the caption broke, or the caption's sentence is open and the line
// stands within the caption's width (a caption's last line centred under
// it; the text after a float runs the text's full width).
bool caption_goes_on(const std::string& caption, const std::string& line, const layout::BoundingBox& above,
                     const layout::BoundingBox& below, double em) {
  if (word_broken(caption, line)) return true;
  return !page_tools::ends_sentence(caption, false) && below.x0 >= above.x0 - em && below.x1 <= above.x1 + em;
}

// Whether `text` opens as a table's or a figure's caption ("Table 2:",
// "Figure 1.3").
bool labelled_caption(const std::string& text) {
  return page_tools::opens_as_table_caption(text) || page_tools::opens_as_figure_caption(text);
}

// Whether `e` carries a table's or figure's record (or a link's, with
// `or_link`). A flat fill's record (a rule or bullet drawn as a one-pixel
// picture) leaves its line a line of text.
bool holds_record(const Element& e, bool or_link) {
  if (!e.metadata || !e.metadata->is_object()) return false;
  const Json type = e.metadata->value("type", Json());
  return type == "table_no_info" || type == "table" || (type == "image" && !e.has_tag("flat_picture")) ||
         (or_link && type == "link");
}

// The span of the text of `e`'s page: from the leftmost start of its lines
// to the farthest end (on a turned page, of the lines turned with it).
std::pair<double, double> page_text_span(const layout::ElementList& on_page, const Element& e) {
  const bool turned = e.has_tag(layout::kOnTurnedPage);
  std::pair<double, double> span;
  bool any = false;
  for (const Element& o : on_page) {
    if (turned != o.has_tag(layout::kOnTurnedPage)) continue;
    const layout::BoundingBox& b = turned ? o.reading_box : o.bounding_box;
    span = any ? std::pair{std::min(span.first, b.x0), std::max(span.second, b.x1)} : std::pair{b.x0, b.x1};
    any = true;
  }
  return span;
}

// The piece of a line set apart at its right end, on the same baseline as
// the piece before it (an option's default after its name, a description
// after its label): one line with it, not the first line of the paragraph
// under them. Only inside the body: another line of the page runs across
// where the piece starts, within six ems, and text stands above and below
// the two (a running head or foot in pieces stays as it is; a column beside
// another and a note in the margin have no such line).
bool ends_the_line_of(const layout::ElementList& on_page, const Element& before, const Element& piece,
                      const layout::BoundingBox& a, const layout::BoundingBox& b, double text_right, double em) {
  if (before.original_element().lines.size() != 1 || piece.original_element().lines.size() != 1) return false;
  const double overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (b.x0 <= a.x1 || overlap <= 0.5 * std::max(a.height, b.height) || text_right - b.x1 > em) return false;
  const bool turned = before.has_tag(layout::kOnTurnedPage);
  bool across = false, above = false, below = false;
  for (const Element& o : on_page) {
    if (&o == &before || &o == &piece || turned != o.has_tag(layout::kOnTurnedPage)) continue;
    const layout::BoundingBox& ob = turned ? o.reading_box : o.bounding_box;
    above = above || ob.y0 > std::max(a.y1, b.y1);
    below = below || ob.y1 < std::min(a.y0, b.y0);
    across = across || (ob.x0 < b.x0 - em && ob.x1 > b.x0 + em && ob.y1 <= b.y1 + 6 * em && ob.y0 >= b.y0 - 6 * em);
  }
  return across && above && below;
}

}  // namespace

void SectionGraph::merge_leaf(const std::string& root_id_arg, double body_size) {
  Graph& g = graph();
  const std::vector<std::string> headings = targets_titled(g, root_id_arg, "hasTitle");
  std::vector<std::string> run_heads;
  for (const std::string& c : targets_titled(g, root_id_arg, "hasContent")) {
    if (g.in_degree(c) == 1) run_heads.push_back(c);
  }
  for (const std::string& h : headings) merge_leaf(h, body_size);
  // A table or picture set right under a heading hangs from the heading's
  // element, so the run below it opens on the first line after the table.
  const bool under_record = g.in_degree(root_id_arg) > 0 && holds_record(element_of(root_id_arg), false);

  auto& log = host::utils::logger();
  // Each page's text span, measured once per page and side (upright or
  // turned): a page of many lines would otherwise be walked once per line.
  std::map<std::pair<int, bool>, std::pair<double, double>> spans;
  const auto text_span = [&](const Element& e) {
    const std::pair<int, bool> key{e.page_number(), e.has_tag(layout::kOnTurnedPage)};
    auto at = spans.find(key);
    if (at == spans.end()) at = spans.emplace(key, page_text_span(doc().get_page(key.first).elements(), e)).first;
    return at->second;
  };
  for (const std::string& head : run_heads) {
    // A run opening on an element that carries a table's, picture's or
    // link's record keeps that element as it stands; the lines after it
    // still make paragraphs (prose under a table at the top of a section).
    // A line carrying a link over part of its prose is no such element: it
    // runs on into the next line where it reaches the text's right edge, as
    // the run's later lines do.
    Element& head_element = element_of(head);
    const bool head_alone = holds_record(head_element, true);
    const bool head_kept =
        holds_record(head_element, false) || (head_alone && link_stands_alone(head_element, *head_element.metadata));
    // The lines after such an element are weighed alike whether it opens the
    // run or is the heading the run comes under.
    const bool after_record = head_alone || (under_record && head == run_heads.front());
    // Lines of a turned page are placed by their reading boxes, as they
    // stand on the page turned upright.
    auto turned_page = [](const Element& e) { return e.has_tag(layout::kOnTurnedPage); };
    auto box_of = [&](Element& e) { return turned_page(e) ? &e.reading_box : &e.bounding_box; };
    layout::BoundingBox* current_box = box_of(head_element);
    int current_lines = prose_lines(head_element);  // of the paragraph's first element
    const Element* opening = &head_element;          // the paragraph's first line
    std::string node = head;
    while (true) {
      const std::string x = first_target_titled(g, node, "next");
      if (x.empty()) break;
      std::string line;
      if (const Json* t = g.node(x).find("title"); t && t->is_string()) {
        line = text::strip(text::strip(t->get<std::string>()), "\n");
      } else {
        host::logging::root().error("error node in graph : " + text::py_repr(g.node(x).to_json()) +
                                    " to float");
      }
      const std::string matched = check_prefix(line).first;
      Element& element_node = element_of(node);
      Element& element_x = element_of(x);
      const bool first_row = is_first_row(element_x);

      // The first cell that carries a captionless table joins no paragraph,
      // a table's or figure's caption that its label opens, carrying its
      // record, is a paragraph of its own (caption_goes_on: its own further
      // lines go on), and two captions of tables or figures (on pages that
      // follow each other) are not one.
      // A line that is a link of its own still goes on into the next where
      // its address breaks inside brackets that the next line closes.
      const bool address_closes = page_tools::bracket_closes_address(element_node.text(), line) &&
                                  address_goes_on(element_node, element_x);
      bool prefix_split = line.empty() || element_node.has_tag("table_no_info") ||
                          (head_kept && node == head && !address_closes) ||
                          (holds_record(element_x, false) &&
                           (holds_record(element_node, false) || labelled_caption(line))) ||
                          (holds_record(element_node, false) && labelled_caption(element_node.text()) &&
                           !caption_goes_on(title_of(node), line, *box_of(element_node), *box_of(element_x),
                                            body_size)) ||
                          two_index_entries(title_of(node), element_node, element_x);
      // After such an element a line goes on only from one reaching the
      // text's right edge, or from one the text column it stands in shows
      // running on (in ragged-right text, one ending short only because the
      // next line's first word did not fit), and two lines each under half
      // the text's width are no paragraph's lines: a form's fields, a
      // listing's or a table of contents' entries, set one under the other.
      // A listing's line in typewriter type runs on by neither: it ends where
      // its code does. A line ending a sentence with room left on the page's
      // text for the next line's first word ends its paragraph.
      if (!prefix_split && after_record && !address_closes) {
        const auto [left, right] = text_span(element_node);
        const auto [left_x, right_x] = text_span(element_x);
        const layout::BoundingBox &above = *box_of(element_node), &below = *box_of(element_x);
        const bool code = platform::pdf::typewriter_face(prevailing_face(element_node).first);
        const bool room_left =
            ends_sentence(element_node.text()) && room_for_first_word(text::to_u32(line), below) <= right - above.x1;
        prefix_split = (right - above.x1 > body_size &&
                        (code || room_left ||
                         !runs_on_across_faces(*opening, element_node, element_x, line, {*current_box, above, below},
                                               body_size))) ||
                       (above.width < 0.5 * (right - left) && below.width < 0.5 * (right_x - left_x));
      }
      if (!prefix_split && !matched.empty()) {
        const std::vector<std::string> pieces = text::split(line, matched);
        const std::string after = pieces.size() > 1 ? text::strip(pieces[1]) : "";
        prefix_split = !text::startswith(after, {"元", "分钟", "小时", "天", "号"});
      }
      const bool turned = turned_page(element_x);
      const bool same_line = !prefix_split && !holds_record(element_node, true) && !holds_record(element_x, true) &&
                             turned == turned_page(element_node) && element_node.page_number() == element_x.page_number() &&
                             ends_the_line_of(doc().get_page(element_x.page_number()).elements(), element_node,
                                              element_x, *box_of(element_node), *box_of(element_x),
                                              text_span(element_x).second, body_size);
      // The lines under such a line are weighed against the whole line where
      // the next starts left of its last piece (a sentence running on), else
      // against that piece, where a description set after its label goes on.
      if (same_line) {
        const std::string after = first_target_titled(g, x, "next");
        if (!after.empty() && box_of(element_of(after))->x0 < box_of(element_x)->x0 - body_size) {
          current_box->x0 = std::min(current_box->x0, box_of(element_x)->x0);
          current_box->x1 = std::max(current_box->x1, box_of(element_x)->x1);
        } else {
          current_box = box_of(element_x);
          current_lines = prose_lines(element_x);
          opening = &element_x;
        }
      }
      // A list's items part where their lines open in one face too.
      const auto list_item = [&] {
        const layout::BoundingBox &above = *box_of(element_node), &below = *box_of(element_x);
        const auto edge = [&] {
          const auto face = prevailing_face(element_node);
          if (face.first.empty()) return text_span(element_x).second;
          return text_column(doc().get_page(element_x.page_number()).elements(), turned, *current_box, above, below,
                             face, body_size)
              .edge;
        };
        return parts_as_list_item(*opening, element_node.text(), element_x, line, *current_box, above, below, edge,
                                  body_size);
      };
      if (prefix_split) {
        unlink_edge_visualization(node, x);
        current_box = box_of(element_x);
        current_lines = prose_lines(element_x);
        opening = &element_x;
        log.info("Segmentation Check: Default Link : matched: " + matched + " , line: " + line);
      } else if (!same_line && turned == turned_page(element_node) && list_item()) {
        current_box = box_of(element_x);
        current_lines = prose_lines(element_x);
        opening = &element_x;
        log.info("Segmentation Check: List Check : " + element_node.text() + " , " + element_x.text());
      } else if (!same_line && element_node.font() != element_x.font() &&
                 // A line is in its first character's font, so one opening
                 // on a word set apart (a name in sans serif, a command in
                 // typewriter) differs from its neighbours; a word broken at
                 // the line end runs on all the same, and so does a sentence
                 // of prose set in one face.
                 !word_broken(title_of(node), line) && !prose_opens_alike(element_node, element_x) &&
                 !runs_on_across_faces(*opening, element_node, element_x, line,
                                       {*current_box, *box_of(element_node), *box_of(element_x)}, body_size)) {
        current_box = box_of(element_x);
        current_lines = prose_lines(element_x);
        opening = &element_x;
        log.info("Segmentation Check: Font Check : " + element_node.font() + " , " +
                 element_x.font() + ",  " + element_node.text() + " , " + element_x.text());
      } else if (!same_line && (turned != turned_page(element_node) ||
                 // Lines set close together are weighed one by one only
                 // where a sentence of prose runs on into them.
                 (!runs_on_in_prose(element_node.text())
                      ? bounding_box_check(*current_box, *box_of(element_x), body_size, first_row, turned)
                      : bounding_box_check(*current_box, *box_of(element_x), body_size, first_row, turned,
                                           current_lines, prose_lines(element_x))))) {
        // A line of a turned page after one of an upright page, or the
        // other way round, starts a paragraph.
        current_box = box_of(element_x);
        current_lines = prose_lines(element_x);
        opening = &element_x;
        log.info("Segmentation Check: Location Check : " + element_node.text() + " , " +
                 element_x.text() + " ");
      } else {
        // Merge `node` into `x`: the paragraph lives on as its last line.
        // A line stopping well short of the paragraph's right edge before an
        // indented one ends a paragraph: a hyphen there broke no word.
        const layout::BoundingBox &above = *box_of(element_node), &below = *box_of(element_x);
        const bool paragraph_end =
            current_box->x1 - above.x1 > 2 * body_size && below.x0 - above.x0 > 0.5 * body_size;
        Attrs& xa = g.node(x);
        xa.set("title", merged_title(node, line, paragraph_end, address_goes_on(element_node, element_x)));
        // `node` leaves the graph below, so its list moves rather than copies
        // (a long paragraph would otherwise copy its lines once per line).
        Json merged = Json::array();
        if (Json* m = g.node(node).find("merged")) merged = std::move(*m);
        merged.push_back(node);
        xa.set("merged", std::move(merged));
        for (const auto& [u, v] : g.in_edges(node)) g.add_edge(u, x, Attrs(g.edge(u, v)));
        // Records hang from the line that carried them; the paragraph that
        // absorbs the line takes them over, so their chunks are not lost.
        for (const auto& [u, v] : g.out_edges(node)) {
          if (g.edge(u, v).at("title") == "hasLink") g.add_edge(x, v, Attrs(g.edge(u, v)));
        }
        g.remove_node(node);
      }
      node = x;
    }
  }
}

// ---- node moving ----------------------------------------------------------------------

void SectionGraph::move_nodes_to_new_parent(const std::string& new_parent,
                                            const std::vector<std::string>& nodes) {
  sibling_moves::move_nodes_to_new_parent(graph(), new_parent, nodes);
}

// ---- numbered-sibling regrouping ------------------------------------------------------

void SectionGraph::find_common_prefix_section(const std::vector<std::string>& root_nodes) {
  for (const std::string& r : root_nodes) {
    find_common_prefix_section(targets_titled(graph(), r, "hasTitle"));

    const std::vector<std::string> content = targets_titled(graph(), r, "hasContent");
    std::vector<std::string> prefixes;
    for (const std::string& c : content) prefixes.push_back(check_prefix(title_of(c)).first);

    sibling_moves::move_under_numbered(graph(), content, prefixes);

    std::vector<std::string> openers;
    std::size_t reference = 0;
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
      if (text::startswith(prefixes[i + 1], prefixes[i])) {
        const std::size_t len = text::len(longest_common_prefix(prefixes[i + 1], prefixes[i]));
        if (len > reference) openers.push_back(content[i]);
        reference = len;
      } else {
        reference = 0;
      }
    }
    find_common_prefix_sibling(openers);
  }
}

void SectionGraph::find_common_prefix_sibling(const std::vector<std::string>& content_start_nodes) {
  sibling_moves::find_common_prefix_sibling<std::string>(
      graph(), content_start_nodes,
      [this](const std::string& key) { return check_prefix(title_of(key)).first; });
}

}  // namespace community::document_loaders::SectionGraph
