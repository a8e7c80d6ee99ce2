// Right-to-left lines put in reading order (see visual_to_logical in pdf.hpp).

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// A gap wider than this share of a glyph's width or type size (the larger)
// is a word space, as the layout analysis takes it.
constexpr double kWordGap = 0.1;

struct BidiCloser {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

// A mark of a right-to-left script.
bool right_to_left_mark(char32_t c) {
  const UBlockCode block = ublock_getCode(static_cast<UChar32>(c));
  return is_mark(c) && (block == UBLOCK_HEBREW || block == UBLOCK_ARABIC || block == UBLOCK_ARABIC_SUPPLEMENT ||
                        block == UBLOCK_ARABIC_EXTENDED_A || block == UBLOCK_SYRIAC);
}

// In a line of Latin words, a right-to-left phrase whose last letter (its
// left end) bears a mark comes out of the algorithm with that mark in front
// of the phrase: the mark stands first in the phrase as drawn, after a blank
// or a Latin letter, whose direction it takes. So in such a line a mark of a
// right-to-left script that opens a phrase (at the line's start, or after a
// Latin letter or digit, or after blanks that follow one) goes back to the
// end of that phrase (blanks between its words included). A mark after a
// blank inside a phrase is left where it is, and so is a mark on any other
// sign (a dotted circle shows a mark alone).
std::u32string reattach_marks(std::u32string s) {
  const auto letter = [](char32_t c) { return is_right_to_left(c) && !is_mark(c); };
  const auto latin = [](char32_t c) {
    const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
    return d == U_LEFT_TO_RIGHT || d == U_EUROPEAN_NUMBER;
  };
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (!right_to_left_mark(s[k])) continue;
    std::size_t before = k;
    while (before > 0 && is_mark(s[before - 1])) --before;
    if (before > 0 && !latin(s[before - 1])) {
      if (!text::isspace(s[before - 1])) continue;
      while (before > 0 && text::isspace(s[before - 1])) --before;
      if (before > 0 && !latin(s[before - 1])) continue;
    }
    std::size_t start = k + 1;
    while (start < s.size() && (is_mark(s[start]) || text::isspace(s[start]))) ++start;
    if (start == s.size() || !letter(s[start])) continue;
    // The phrase ends at its last right-to-left letter and that letter's marks.
    std::size_t end = start;
    for (std::size_t j = start; j < s.size(); ++j) {
      if (letter(s[j])) end = j + 1;
      else if (is_mark(s[j])) end = end == j ? j + 1 : end;
      else if (!text::isspace(s[j])) break;
    }
    const char32_t mark = s[k];
    s.erase(k, 1);
    s.insert(end - 1, 1, mark);
    --k;
  }
  return s;
}

}  // namespace

bool is_right_to_left(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool has_right_to_left(std::string_view s) {
  for (char32_t c : text::code_points(s))
    if (is_right_to_left(c)) return true;
  return false;
}

bool is_mark(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool is_footnote_mark(char32_t digit, double digit_size, char32_t letter, double letter_size, double raise) {
  return text::isdecimal(digit) && text::isalpha(letter) && digit_size < 0.85 * letter_size &&
         raise > 0.2 * letter_size;
}

bool is_footnote_mark_anywhere(char32_t digit, double digit_size, char32_t letter, double letter_size,
                               double raise) {
  const bool arabic_indic = (digit >= 0x660 && digit <= 0x669) || (digit >= 0x6F0 && digit <= 0x6F9);
  return arabic_indic && is_footnote_mark(digit, digit_size, letter, letter_size, raise);
}

std::vector<bool> footnote_mark_breaks(const std::vector<MarkGlyph>& line) {
  constexpr std::size_t kWordLetters = 3;  // a note's first word, not an element's symbol
  std::vector<bool> breaks(line.size(), false);
  const auto mark = [](const MarkGlyph& digit, const MarkGlyph& letter, bool western) {
    return western ? is_footnote_mark(digit.c, digit.size, letter.c, letter.size, digit.bottom - letter.bottom)
                   : is_footnote_mark_anywhere(digit.c, digit.size, letter.c, letter.size,
                                               digit.bottom - letter.bottom);
  };
  for (std::size_t k = 1; k < line.size(); ++k) {
    const MarkGlyph &a = line[k - 1], &b = line[k];
    if (mark(a, b, false) || mark(b, a, false)) breaks[k] = true;
    // A Western run of digits before a letter, all of them marks.
    std::size_t first = k;
    while (first > 0 && mark(line[first - 1], b, true) && (first == k || !line[first].gap_before)) --first;
    if (first == k || b.gap_before) continue;
    const bool opens = first == 0 || line[first].gap_before || text::isspace(line[first - 1].c);
    std::size_t letters = 0;
    for (std::size_t j = k; j < line.size() && letters < kWordLetters; ++j, ++letters) {
      const MarkGlyph& l = line[j];
      if ((j > k && l.gap_before) || !text::isalpha(l.c) || std::fabs(l.bottom - b.bottom) > 0.2 * b.size) break;
    }
    if (opens && letters == kWordLetters) breaks[k] = true;
  }
  return breaks;
}

std::string visual_to_logical(std::string_view line) {
  std::size_t rtl = 0, ltr = 0;
  for (char32_t c : text::code_points(line)) {
    if (is_right_to_left(c)) ++rtl;
    else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) ++ltr;
  }
  if (rtl == 0) return std::string(line);
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, line.data(), static_cast<int32_t>(line.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(line);
  err = U_ZERO_ERROR;
  std::vector<UChar> visual(static_cast<std::size_t>(units) + 1);
  u_strFromUTF8(visual.data(), units + 1, nullptr, line.data(), static_cast<int32_t>(line.size()), &err);
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(units, 0, &err));
  if (U_FAILURE(err)) return std::string(line);
  // The inverse algorithm: the levels are found on the visual text as if it
  // were logical, and writing it reordered undoes the display order.
  ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
  const UBiDiLevel level = rtl >= ltr ? UBIDI_RTL : UBIDI_LTR;
  ubidi_setPara(bidi.get(), visual.data(), units, level, nullptr, &err);
  if (U_FAILURE(err)) return std::string(line);
  std::vector<UChar> logical(static_cast<std::size_t>(units) * 2 + 1);
  const int32_t n = ubidi_writeReordered(bidi.get(), logical.data(), static_cast<int32_t>(logical.size()),
                                         UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
  if (U_FAILURE(err)) return std::string(line);
  std::u32string points;
  for (int32_t k = 0; k < n;) {
    UChar32 c;
    U16_NEXT(logical.data(), k, n, c);
    points.push_back(static_cast<char32_t>(c));
  }
  std::string out;
  if (level == UBIDI_LTR) points = reattach_marks(std::move(points));
  for (char32_t c : points) text::append_utf8(out, c);
  return out;
}

bool mark_goes_right(double mark_x0, double mark_x1, double left_x0, double left_x1, double right_x0,
                     double right_x1) {
  const double centre = (mark_x0 + mark_x1) / 2;
  const auto away = [&](double x0, double x1) { return centre < x0 ? x0 - centre : centre > x1 ? centre - x1 : 0.0; };
  return away(right_x0, right_x1) < away(left_x0, left_x1);
}

double right_to_left_word_gap(double width, double size) { return kWordGap * std::max(width, size); }

LigatureOrder ligature_order(const std::vector<LineGlyph>& line) {
  LigatureOrder out;
  out.extent.reserve(line.size());
  std::vector<int> rank(line.size(), 0);  // a glyph's place among the letters of one glyph
  std::size_t rtl = 0, ltr = 0;
  for (const LineGlyph& g : line) {
    if (is_right_to_left(g.c)) ++rtl;
    else if (u_charDirection(static_cast<UChar32>(g.c)) == U_LEFT_TO_RIGHT) ++ltr;
  }
  // The direction a mark's letter reads in: its own, or for a sign of none
  // (a dotted circle) the line's, as visual_to_logical takes it.
  const auto reads_right_to_left = [&](char32_t c) {
    if (is_right_to_left(c)) return true;
    const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
    return d != U_LEFT_TO_RIGHT && d != U_EUROPEAN_NUMBER && d != U_ARABIC_NUMBER && rtl > 0 && rtl >= ltr;
  };
  for (std::size_t k = 0; k < line.size(); ++k) {
    const LineGlyph& g = line[k];
    out.extent.emplace_back(g.x0, g.x1);
    if (k == 0) continue;
    const LineGlyph& before = line[k - 1];
    const auto& [x0, x1] = out.extent[k - 1];
    if (std::fabs(before.baseline - g.baseline) >= 0.5) continue;
    // A mark drawn on its own has no width where it stands; one of its
    // glyph's characters has the glyph's box, and reads in its letter's
    // direction.
    const bool mark = is_mark(g.c);
    const bool later =
        mark ? g.x1 - g.x0 >= 0.01 && std::fabs(before.x0 - g.x0) < 0.01 && std::fabs(before.x1 - g.x1) < 0.01
             : g.x1 - g.x0 < 0.01 && std::fabs(before.x1 - g.x0) < 0.5 && (x1 - x0 >= 0.01 || rank[k - 1] != 0);
    if (!later) continue;
    out.extent[k] = out.extent[k - 1];
    rank[k] = std::abs(rank[k - 1]) + 1;
    if (mark ? rank[k - 1] < 0 || (rank[k - 1] == 0 && reads_right_to_left(before.c)) : is_right_to_left(g.c))
      rank[k] = -rank[k];
  }
  out.order.resize(line.size());
  std::iota(out.order.begin(), out.order.end(), std::size_t{0});
  std::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) {
    const double at = out.extent[a].first + out.extent[a].second, bt = out.extent[b].first + out.extent[b].second;
    return at != bt ? at < bt : rank[a] < rank[b];
  });
  return out;
}

std::string line_text(const std::vector<const Char*>& chars, Point dir) {
  // A turned line is taken along its baseline, in its reading space.
  Line along;
  along.dir = dir;
  const Turn reading = reading_turn(along);
  std::string out;
  bool turn = false;
  for (const Char* c : chars) {
    text::append_utf8(out, c->c);
    turn = turn || is_right_to_left(c->c);
  }
  if (!turn) {
    // Reading space runs y downwards: a raised box ends higher up. Spaces are
    // drawn here, no gap stands for one.
    std::vector<MarkGlyph> weighed;
    weighed.reserve(chars.size());
    for (const Char* c : chars) weighed.push_back({c->c, c->size, -reading.apply(c->box).y1, false});
    const std::vector<bool> breaks = footnote_mark_breaks(weighed);
    if (std::find(breaks.begin(), breaks.end(), true) == breaks.end()) return out;
    out.clear();
    for (std::size_t k = 0; k < chars.size(); ++k) {
      if (breaks[k]) out += ' ';
      text::append_utf8(out, chars[k]->c);
    }
    return out;
  }
  // Producers that draw right-to-left text from the right often set word
  // spaces as gaps, and a space the reader inserts while the pen runs
  // backwards lands anywhere: the spaces are found again from the gaps of
  // the glyphs taken left to right, as for any line laid out here.
  struct Placed {
    Rect box;
    const Char* c;
  };
  std::vector<Placed> drawn;
  std::vector<LineGlyph> weighed;
  for (const Char* c : chars) {
    if (text::isspace(c->c)) continue;
    const Rect box = reading.apply(c->box);
    drawn.push_back({box, c});
    weighed.push_back({c->c, box.x0, box.x1, c->origin.y});
  }
  const LigatureOrder order = ligature_order(weighed);
  std::vector<Placed> placed;
  placed.reserve(drawn.size());
  for (std::size_t k : order.order) {
    Placed p = drawn[k];
    std::tie(p.box.x0, p.box.x1) = order.extent[k];
    placed.push_back(p);
  }
  out.clear();
  // Right edge of the letters so far; marks, which stand over a letter and
  // may reach past it, neither open a gap nor close one.
  std::optional<double> end;
  // Marks met since the last letter. Where a gap follows, each stays on the
  // side of the letter its centre lies nearer: a vowel sign over the word's
  // last letter (its left end) ends that word rather than opening the next.
  std::vector<const Placed*> marks;
  const Placed* last = nullptr;
  for (const Placed& p : placed) {
    const Rect& box = p.box;
    if (is_mark(p.c->c)) {
      marks.push_back(&p);
      continue;
    }
    const double margin = right_to_left_word_gap(box.width(), p.c->size);
    std::string next;
    // Reading space runs y downwards: a raised box ends higher up.
    const auto mark = [](const Placed& digit, const Placed& letter) {
      return is_footnote_mark(digit.c->c, digit.c->size, letter.c->c, letter.c->size, letter.box.y1 - digit.box.y1);
    };
    const bool gap = end && (box.x0 - *end > margin || mark(p, *last) || mark(*last, p));
    for (const Placed* m : marks) {
      const bool right = gap && mark_goes_right(m->box.x0, m->box.x1, last->box.x0, last->box.x1, box.x0, box.x1);
      text::append_utf8(right ? next : out, m->c->c);
    }
    marks.clear();
    if (gap) out += ' ';
    out += next;
    text::append_utf8(out, p.c->c);
    end = end ? std::max(*end, box.x1) : box.x1;
    last = &p;
  }
  for (const Placed* m : marks) text::append_utf8(out, m->c->c);
  return visual_to_logical(out);
}

void join_right_to_left_runs(PageText& text) {
  constexpr std::size_t kNearby = 64;  // lines weighed against each one
  struct Run {
    std::size_t block, line;
    double baseline, size, x0, x1;
    bool rtl;
  };
  std::vector<Run> runs;
  for (std::size_t b = 0; b < text.blocks.size(); ++b)
    for (std::size_t l = 0; l < text.blocks[b].lines.size(); ++l) {
      const Line& line = text.blocks[b].lines[l];
      if (line.wmode != 0 || !reading_turn(line).upright() || line.chars.empty()) continue;
      Run r{b, l, line.chars.front().origin.y, 0, line.bbox.x0, line.bbox.x1, false};
      for (const Char& c : line.chars) {
        r.size = std::max<double>(r.size, c.size);
        r.rtl = r.rtl || is_right_to_left(c.c);
      }
      if (r.size > 0 && std::isfinite(r.baseline)) runs.push_back(r);
    }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.baseline < b.baseline; });
  std::vector<std::size_t> group(runs.size());
  std::iota(group.begin(), group.end(), std::size_t{0});
  auto root = [&](std::size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  bool joined = false;
  for (std::size_t i = 0; i < runs.size(); ++i)
    for (std::size_t j = i + 1; j < runs.size() && j <= i + kNearby; ++j) {
      const Run &a = runs[i], &b = runs[j];
      const double small = std::min(a.size, b.size), large = std::max(a.size, b.size);
      if (b.baseline - a.baseline > 0.2 * small) {
        if (b.baseline - a.baseline > 0.2 * a.size) break;
        continue;
      }
      if (!(a.rtl || b.rtl)) continue;
      if (std::max(a.x0, b.x0) - std::min(a.x1, b.x1) > large) continue;
      const std::size_t ra = root(i), rb = root(j);
      if (ra != rb) group[std::max(ra, rb)] = std::min(ra, rb), joined = true;
    }
  if (!joined) return;
  // Each group goes to the line of its own that comes first on the page.
  std::vector<std::size_t> first(runs.size(), SIZE_MAX);
  auto before = [&](std::size_t a, std::size_t b) {
    return runs[a].block < runs[b].block || (runs[a].block == runs[b].block && runs[a].line < runs[b].line);
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::size_t& f = first[root(i)];
    if (f == SIZE_MAX || before(i, f)) f = i;
  }
  // Per line: 0 as it was, 1 joined into another, 2 took others in.
  std::vector<std::vector<char>> state(text.blocks.size());
  for (std::size_t b = 0; b < text.blocks.size(); ++b) state[b].assign(text.blocks[b].lines.size(), 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t f = first[root(i)];
    if (f == i) continue;
    Line& into = text.blocks[runs[f].block].lines[runs[f].line];
    Line& from = text.blocks[runs[i].block].lines[runs[i].line];
    into.chars.insert(into.chars.end(), from.chars.begin(), from.chars.end());
    into.bbox = Rect{std::min(into.bbox.x0, from.bbox.x0), std::min(into.bbox.y0, from.bbox.y0),
                     std::max(into.bbox.x1, from.bbox.x1), std::max(into.bbox.y1, from.bbox.y1)};
    from.chars.clear();
    state[runs[i].block][runs[i].line] = 1;
    state[runs[f].block][runs[f].line] = 2;
  }
  for (std::size_t b = 0; b < text.blocks.size(); ++b) {
    TextBlock& block = text.blocks[b];
    std::vector<Line> kept;
    for (std::size_t l = 0; l < block.lines.size(); ++l) {
      if (state[b][l] == 1) continue;
      Line& line = block.lines[l];
      if (state[b][l] == 2)
        std::stable_sort(line.chars.begin(), line.chars.end(), [](const Char& x, const Char& y) {
        return x.box.x0 + x.box.x1 < y.box.x0 + y.box.x1;
      });
      block.bbox = Rect{std::min(block.bbox.x0, line.bbox.x0), std::min(block.bbox.y0, line.bbox.y0),
                        std::max(block.bbox.x1, line.bbox.x1), std::max(block.bbox.y1, line.bbox.y1)};
      kept.push_back(std::move(line));
    }
    block.lines = std::move(kept);
  }
  std::erase_if(text.blocks, [](const TextBlock& block) { return block.lines.empty(); });
}

}  // namespace platform::pdf
