// Display formulas: the boxes of one displayed formula joined into one box
// (rules in layout_analysis.hpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "platform/layout/layout_analysis.hpp"
#include "platform/text/text.hpp"

namespace platform::layout::analysis {
namespace {

// Nearness of two parts of one formula, in heights of the taller one's lines:
// a limit under a big operator or a fraction's denominator stands up to
// about a line under the glyph box above it, a script or a fraction beside
// the rest of its row within a thick space or two.
constexpr double kFormulaGapAcross = 1.0;
constexpr double kFormulaGapDown = 1.2;
// Left edges this close (points) line up as list items and listings do.
constexpr double kAlignedEdge = 0.5;

// Names of functions that formulas set upright in the text face.
constexpr std::u32string_view kFunctionNames[] = {U"sin",  U"cos",  U"tan", U"cot", U"sec", U"csc", U"sinh",
                                                  U"cosh", U"tanh", U"log", U"exp", U"lim", U"max", U"min",
                                                  U"sup",  U"inf",  U"det", U"dim", U"ker", U"deg", U"gcd",
                                                  U"arg",  U"mod"};

// Characters only mathematics sets: operators, arrows and symbols of the
// mathematical blocks, mathematical alphanumerics.
bool math_symbol(char32_t c) {
  return (c >= 0x2190 && c <= 0x22FF) || (c >= 0x27C0 && c <= 0x27FF) || (c >= 0x2980 && c <= 0x2AFF) ||
         (c >= 0x1D400 && c <= 0x1D7FF);
}

bool greek(char32_t c) { return c >= 0x370 && c <= 0x3FF; }

// What a short piece of a formula may hold: digits, brackets, operators and
// punctuation of formulas. A listing's short lines ("#1%", "\\") hold other
// marks.
bool short_piece_char(char32_t c) {
  return text::isdigit(c) || math_symbol(c) ||
         std::u32string_view(U"()[]{}|+-=<>/,.:;!'*").find(c) != std::u32string_view::npos;
}

bool list_marker(char32_t c) {
  return std::u32string_view(U"•◦▪▫‣⁃∙·●○■□►▶➢✓✔–—*").find(c) != std::u32string_view::npos;
}

// A list item's label as its line's first word: "1.", "(a)", "iv)".
bool item_label(std::u32string_view word) {
  if (word.size() < 2 || (word.back() != U')' && word.back() != U'.')) return false;
  const char32_t close = word.back();
  word.remove_suffix(1);
  if (word.front() == U'(') {
    if (close != U')') return false;
    word.remove_prefix(1);
  }
  return !word.empty() && word.size() <= 3 &&
         std::all_of(word.begin(), word.end(), [](char32_t c) { return text::isalnum(c); });
}

enum class Part {
  kNone,     // prose, a list item, a listing's line: never a formula's part
  kShort,    // three glyphs or fewer of digits, brackets and operators
  kFormula,  // mathematics: a glyph only formulas set, few words of prose
};

// A math face's letter or symbol, or a character only mathematics sets; the
// digits and punctuation of a math face are not enough (contents pages set
// their dot leaders in one).
bool math_glyph(const Glyph& g) { return math_symbol(g.c) || (g.math && (g.c >= 0x80 || text::isalpha(g.c))); }

// What part a line can play in a display formula. Words of prose are runs of
// three or more letters of a text face (function names aside) and letters of
// scripts other than Latin and Greek; a formula holds at most half its glyphs
// in them and two such words (a condition beside a case: "for c = d = 0"),
// where a line of prose with variables in it ("Put y for x - 1 in both sums
// to get") holds more. A Greek letter of a text face is mathematics only
// standing alone: Greek words are prose.
Part line_part(const TextLine& line, const std::vector<Glyph>& glyphs) {
  std::size_t count = 0, math = 0, prose = 0, prose_words = 0, dots = 0;
  bool short_piece = true;
  std::u32string run, first_word;
  bool in_first_word = true;
  auto end_run = [&] {
    if (run.size() == 1 && greek(run[0])) ++math;
    if (run.size() >= 3 &&
        std::find(std::begin(kFunctionNames), std::end(kFunctionNames), run) == std::end(kFunctionNames)) {
      prose += run.size();
      ++prose_words;
    }
    run.clear();
  };
  for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
    const Glyph& g = glyphs[line.glyphs[k]];
    if (text::isspace(g.c)) continue;
    if (line.space_before[k]) {
      end_run();
      in_first_word = false;
    }
    if (in_first_word) first_word.push_back(g.c);
    short_piece = short_piece && short_piece_char(g.c);
    if (count++ == 0 && list_marker(g.c)) return Part::kNone;
    dots = g.c == U'.' ? dots + 1 : 0;
    if (dots >= 3) return Part::kNone;  // a leader
    if (math_glyph(g)) {
      ++math;
      end_run();
    } else if (text::isalpha(g.c)) {
      if (g.c >= 0x250 && !greek(g.c)) ++prose;  // other scripts' letters are words of their own
      else run.push_back(g.c);
    } else {
      end_run();
    }
  }
  end_run();
  if (count == 0 || 2 * prose > count || prose_words > 2 ||
      (first_word.size() < line.glyphs.size() && item_label(first_word)))
    return Part::kNone;
  if (math > 0) return Part::kFormula;
  return count <= 3 && short_piece ? Part::kShort : Part::kNone;
}

Part box_part(const TextBox& box, const std::vector<Glyph>& glyphs) {
  Part out = Part::kShort;
  for (const TextLine& line : box.lines) {
    const Part p = line_part(line, glyphs);
    if (p == Part::kNone) return p;
    if (p == Part::kFormula) out = p;
  }
  return out;
}

double tallest_line(const TextBox& box) {
  double h = 0;
  for (const TextLine& l : box.lines) h = std::max(h, l.box.height());
  return h;
}

// The lines of a joined formula in reading order: stacks of lines over one
// another (a fraction's numerator and denominator, an operator and its
// limits, the rows of a multi-row display) left to right, each top to bottom.
std::vector<TextLine> formula_lines(std::vector<TextLine> lines) {
  const std::size_t n = lines.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (lines[i].box.x0 < lines[j].box.x1 && lines[j].box.x0 < lines[i].box.x1)
        parent[find_root(parent, j)] = find_root(parent, i);
  std::vector<double> left(n, std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find_root(parent, i);
    left[r] = std::min(left[r], lines[i].box.x0);
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double la = left[find_root(parent, a)], lb = left[find_root(parent, b)];
    if (la != lb) return la < lb;
    if (lines[a].box.y1 != lines[b].box.y1) return lines[a].box.y1 > lines[b].box.y1;
    return lines[a].box.x0 < lines[b].box.x0;
  });
  std::vector<TextLine> out;
  out.reserve(n);
  for (std::size_t i : order) out.push_back(std::move(lines[i]));
  return out;
}

}  // namespace

std::vector<TextBox> join_display_formulas(std::vector<TextBox> boxes, const std::vector<Glyph>& glyphs) {
  const std::size_t n = boxes.size();
  if (n < 2 || n > kMaxOrderedBoxes) return boxes;
  std::vector<Part> part(n);
  std::vector<double> height(n);
  double tallest = 0, tallest_box = 0;
  for (std::size_t i = 0; i < n; ++i) {
    part[i] = box_part(boxes[i], glyphs);
    height[i] = tallest_line(boxes[i]);
    tallest = std::max(tallest, height[i]);
    tallest_box = std::max(tallest_box, boxes[i].box.height());
  }
  // Every box by top edge, so each looks only at boxes near its height.
  std::vector<std::size_t> by_top(n);
  std::iota(by_top.begin(), by_top.end(), 0);
  std::sort(by_top.begin(), by_top.end(),
            [&](std::size_t a, std::size_t b) { return boxes[a].box.y1 > boxes[b].box.y1; });
  auto from_top = [&](double y) {  // the first box whose top edge is at or below y
    return std::lower_bound(by_top.begin(), by_top.end(), y,
                            [&](std::size_t k, double v) { return boxes[k].box.y1 > v; });
  };
  // Prose, a heading or a list item standing between two parts parts them.
  auto barrier_between = [&](const Rect& span, std::size_t a, std::size_t b) {
    for (auto it = from_top(span.y1 + tallest_box); it != by_top.end() && boxes[*it].box.y1 > span.y0; ++it) {
      const Rect& o = boxes[*it].box;
      if (*it == a || *it == b || part[*it] != Part::kNone) continue;
      if (o.x0 < span.x1 && span.x0 < o.x1 && o.y0 < span.y1 && span.y0 < o.y1) return true;
    }
    return false;
  };
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (part[i] == Part::kNone) continue;
    const Rect& a = boxes[i].box;
    for (auto it = from_top(a.y1); it != by_top.end(); ++it) {
      const std::size_t j = *it;
      const Rect& b = boxes[j].box;
      const double reach = std::max(height[i], height[j]);
      if (b.y1 < a.y0 - kFormulaGapDown * tallest) break;
      if (j == i || part[j] == Part::kNone) continue;
      const double across = std::max({0.0, b.x0 - a.x1, a.x0 - b.x1});
      const double down = std::max({0.0, b.y0 - a.y1, a.y0 - b.y1});
      if (across > kFormulaGapAcross * reach || down > kFormulaGapDown * reach) continue;
      if (down > 0 && across == 0 && std::abs(a.x0 - b.x0) <= kAlignedEdge) continue;
      const Rect span{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
      if (barrier_between(span, i, j)) continue;
      const std::size_t ri = find_root(parent, i), rj = find_root(parent, j);
      if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
    }
  }
  // A formula needs a glyph only mathematics sets: digits and operators
  // standing near one another alone make none.
  std::vector<char> has_formula(n, 0);
  std::vector<std::size_t> members(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find_root(parent, i);
    ++members[r];
    if (part[i] == Part::kFormula) has_formula[r] = 1;
  }
  std::vector<TextBox> out;
  out.reserve(n);
  std::vector<long> slot(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find_root(parent, i);
    if (members[r] < 2 || !has_formula[r]) {
      out.push_back(std::move(boxes[i]));
      continue;
    }
    if (slot[r] < 0) {
      slot[r] = static_cast<long>(out.size());
      out.push_back(TextBox{boxes[i].box, {}});
    }
    TextBox& joined = out[static_cast<std::size_t>(slot[r])];
    const Rect& b = boxes[i].box;
    joined.box = Rect{std::min(joined.box.x0, b.x0), std::min(joined.box.y0, b.y0), std::max(joined.box.x1, b.x1),
                      std::max(joined.box.y1, b.y1)};
    for (TextLine& line : boxes[i].lines) joined.lines.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < n; ++i)
    if (slot[i] >= 0) {
      TextBox& joined = out[static_cast<std::size_t>(slot[i])];
      joined.lines = formula_lines(std::move(joined.lines));
    }
  return out;
}

}  // namespace platform::layout::analysis
