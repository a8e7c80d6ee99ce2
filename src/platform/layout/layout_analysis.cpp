// Characters to lines, lines to boxes, boxes to reading order (rules in
// layout_analysis.hpp).
#include "platform/layout/layout_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::layout::analysis {

Rect unite(const Rect& a, const Rect& b) {
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

namespace {

Rect rect_of(const Glyph& g) { return Rect{g.x0, g.y0, g.x1, g.y1}; }

// Vertical overlap as the distance between the nearer opposite edges; -1 when
// the two do not overlap.
double voverlap(const Rect& a, const Rect& b) {
  if (!(b.y0 <= a.y1 && a.y0 <= b.y1)) return -1;
  return std::min(std::abs(a.y0 - b.y1), std::abs(a.y1 - b.y0));
}

double hdistance(const Rect& a, const Rect& b) {
  if (b.x0 <= a.x1 && a.x0 <= b.x1) return 0;
  return std::min(std::abs(a.x0 - b.x1), std::abs(a.x1 - b.x0));
}

bool same_line(const Rect& a, const Rect& b, const Params& p) {
  double over = voverlap(a, b);
  // On one baseline in one size (the same box height and place), a width
  // counts as at least half the size: a justified line stretches its word
  // spaces to most of an em, which is more than twice a narrow letter.
  const double level = 0.01 * std::max(a.height(), b.height());
  const bool one_baseline = std::abs(a.y0 - b.y0) <= level && std::abs(a.y1 - b.y1) <= level;
  const double width = std::max({a.width(), b.width(), one_baseline ? 0.5 * a.height() : 0.0});
  return over >= 0 && std::min(a.height(), b.height()) * p.line_overlap < over &&
         hdistance(a, b) < width * p.char_margin;
}

bool is_space(char32_t c) { return text::isspace(c); }

// The gap after the character before `g` beyond which a word space goes in
// front of `g`.
double word_gap(const Glyph& g, const Params& p) {
  return std::max(p.word_margin * std::max(g.x1 - g.x0, g.y1 - g.y0), 0.5 * g.space);
}

class LineBuilder {
 public:
  LineBuilder(const std::vector<Glyph>& glyphs, const Params& p) : glyphs_(glyphs), p_(p) {}

  void start(std::size_t g) {
    open_ = true;
    line_ = TextLine{};
    line_.box = rect_of(glyphs_[g]);
    last_x1_ = std::numeric_limits<double>::infinity();
    add(g);
  }
  void add(std::size_t g) {
    const Glyph& glyph = glyphs_[g];
    bool gap = last_x1_ < glyph.x0 - word_gap(glyph, p_);
    // A space the file already draws needs no second one.
    bool space = gap && !line_.glyphs.empty() && !is_space(glyphs_[line_.glyphs.back()].c) &&
                 !is_space(glyph.c);
    line_.glyphs.push_back(g);
    line_.space_before.push_back(space);
    line_.box = unite(line_.box, rect_of(glyph));
    last_x1_ = glyph.x1;
  }
  void finish(std::vector<TextLine>& out) {
    open_ = false;
    bool blank = std::all_of(line_.glyphs.begin(), line_.glyphs.end(),
                             [&](std::size_t g) { return is_space(glyphs_[g].c); });
    if (!blank && line_.box.width() > 0 && line_.box.height() > 0) out.push_back(std::move(line_));
  }
  bool open() const { return open_; }

 private:
  const std::vector<Glyph>& glyphs_;
  const Params& p_;
  TextLine line_;
  double last_x1_ = 0;
  bool open_ = false;
};

// A heading's or an item's number ("1", "2.3", "A.1", "4.") is set an em or
// more before its title, which is more than twice a narrow first letter
// ("1 Introduction"); a piece that is such a number alone, first on its
// baseline, goes on with the piece drawn after it when that opens on a letter
// of the same size on the same baseline (glyph boxes within
// kNumberSizeSlack of the height) within kNumberGap heights of it. A running
// head's page number stands further off; a number after another piece of its
// baseline is a table's cell, not a heading's.
constexpr double kNumberGap = 1.5;
constexpr double kNumberSizeSlack = 0.05;

// Whether the ink of `line` is a heading's number: one or more groups of at
// most three digits parted by dots, the first of them may be a capital
// letter (an appendix's), and a dot may end it.
bool heading_number(const TextLine& line, const std::vector<Glyph>& glyphs) {
  std::u32string s;
  for (std::size_t g : line.glyphs)
    if (!is_space(glyphs[g].c)) s.push_back(glyphs[g].c);
  if (!s.empty() && s.back() == U'.') s.pop_back();
  std::size_t at = 0;
  if (s.size() >= 2 && s[0] >= U'A' && s[0] <= U'Z' && s[1] == U'.') at = 2;
  while (true) {
    std::size_t digits = 0;
    for (; at < s.size() && s[at] >= U'0' && s[at] <= U'9'; ++at) ++digits;
    if (digits == 0 || digits > 3) return false;
    if (at == s.size()) return true;
    if (s[at++] != U'.') return false;
  }
}

// Whether `line` goes on `number`'s line as its title (see above); `before`
// is the piece drawn before the number, if any.
bool numbers_title(const TextLine* before, const TextLine& number, const TextLine& line,
                   const std::vector<Glyph>& glyphs, const Params& p) {
  if (!heading_number(number, glyphs)) return false;
  const Glyph* last = nullptr;
  for (auto it = number.glyphs.rbegin(); it != number.glyphs.rend() && !last; ++it)
    if (!is_space(glyphs[*it].c)) last = &glyphs[*it];
  const Glyph* first = nullptr;
  for (auto it = line.glyphs.begin(); it != line.glyphs.end() && !first; ++it)
    if (!is_space(glyphs[*it].c)) first = &glyphs[*it];
  if (!first || !text::isalpha(first->c)) return false;
  const double height = std::max(last->y1 - last->y0, first->y1 - first->y0);
  const double slack = kNumberSizeSlack * height;
  const double gap = first->x0 - last->x1;
  if (std::abs(last->y0 - first->y0) > slack || std::abs(last->y1 - first->y1) > slack || gap < 0 ||
      gap > kNumberGap * height)
    return false;
  if (!before) return true;
  const bool beside = voverlap(before->box, number.box) >
                          p.line_overlap * std::min(before->box.height(), number.box.height()) &&
                      before->box.x1 <= number.box.x0;
  return !beside;
}

// A line continues the one drawn just before it when the two line boxes
// overlap vertically as two characters of a line must, and its first
// character starts right of the other's last one, within char_margin x the
// larger width (at least half the smaller height). Characters alone miss it
// where a raised or smaller one stands between two of the line: a
// second-level superscript before a word, the top dot of a column of dots.
// Where either line holds right-to-left letters, it may also stand left of
// the other within that gap: such text is drawn run by run from the right,
// each run of digits or Latin letters left to right, so the pen jumps back
// and forth along one line (its glyphs are then put in order by place). For
// the same reason the gap to the right is taken between the two boxes, not
// from the last character drawn: a right-to-left phrase inside a line of
// Latin words is drawn from its right end, a phrase's width past where the
// Latin words stop, and the Latin words after it start where its first
// letter drawn ends. A heading's number alone goes on with its title
// further off (numbers_title).
std::vector<TextLine> join_continued(std::vector<TextLine> lines, const std::vector<Glyph>& glyphs,
                                     const Params& p) {
  std::vector<TextLine> out;
  auto right_to_left = [&](const TextLine& line) {
    return std::any_of(line.glyphs.begin(), line.glyphs.end(),
                       [&](std::size_t g) { return pdf::is_right_to_left(glyphs[g].c); });
  };
  bool prev_rtl = false;
  for (TextLine& line : lines) {
    const bool rtl = right_to_left(line);
    if (!out.empty()) {
      TextLine& prev = out.back();
      const Glyph& last = glyphs[prev.glyphs.back()];
      const Glyph& first = glyphs[line.glyphs.front()];
      const double over = voverlap(prev.box, line.box);
      double gap = first.x0 - last.x1;
      const double width = std::max({last.x1 - last.x0, first.x1 - first.x0,
                                     0.5 * std::min(last.y1 - last.y0, first.y1 - first.y0)});
      bool onward = first.x0 >= last.x0;
      if (!onward && (rtl || prev_rtl) && line.box.x1 <= prev.box.x0 + width) {
        gap = prev.box.x0 - line.box.x1;
        onward = true;
      }
      if (onward && (rtl || prev_rtl) && line.box.x0 >= prev.box.x1 - width)
        gap = std::min(gap, line.box.x0 - prev.box.x1);
      const bool continues = over > std::min(prev.box.height(), line.box.height()) * p.line_overlap && onward &&
                             gap < width * p.char_margin;
      if (continues || (!rtl && !prev_rtl &&
                        numbers_title(out.size() >= 2 ? &out[out.size() - 2] : nullptr, prev, line, glyphs, p))) {
        line.space_before.front() = gap > word_gap(first, p) && !is_space(last.c) && !is_space(first.c);
        prev.glyphs.insert(prev.glyphs.end(), line.glyphs.begin(), line.glyphs.end());
        prev.space_before.insert(prev.space_before.end(), line.space_before.begin(),
                                 line.space_before.end());
        prev.box = unite(prev.box, line.box);
        prev_rtl = prev_rtl || rtl;
        continue;
      }
    }
    out.push_back(std::move(line));
    prev_rtl = rtl;
  }
  return out;
}

// The glyphs of `pieces` (lines of one baseline, left to right) as
// pdf::letter_spaced_joins weighs them, with the line and place each comes
// from; none where a line holds right-to-left letters (those are left to
// visual_order).
struct Weighed {
  std::vector<pdf::SpacedGlyph> glyphs;
  std::vector<std::pair<TextLine*, std::size_t>> at;
};
Weighed weigh(const std::vector<TextLine*>& pieces, const std::vector<Glyph>& glyphs) {
  Weighed out;
  for (TextLine* line : pieces) {
    bool spaced = false;
    for (std::size_t k = 0; k < line->glyphs.size(); ++k) {
      const Glyph& g = glyphs[line->glyphs[k]];
      if (pdf::is_right_to_left(g.c)) return {};
      if (is_space(g.c)) {
        spaced = true;
        continue;
      }
      out.glyphs.push_back(pdf::SpacedGlyph{g.x0, g.x1, g.y1 - g.y0, g.c, spaced});
      out.at.emplace_back(line, k);
      spaced = false;
    }
  }
  return out;
}

// Letter-spaced words, and words of a listing set on a column grid, lose the
// word spaces the gaps put inside them (pdf::letter_spaced_joins; `pitches`
// the grids of the page's lines): `pieces` are lines of one baseline, left
// to right, weighed together.
void join_letter_spaced(const std::vector<TextLine*>& pieces, const std::vector<Glyph>& glyphs,
                        const std::vector<double>& pitches) {
  const Weighed w = weigh(pieces, glyphs);
  const std::vector<bool> joins = pdf::letter_spaced_joins(w.glyphs, pitches);
  for (std::size_t k = 1; k < joins.size(); ++k)
    if (joins[k] && w.at[k].first == w.at[k - 1].first) w.at[k].first->space_before[w.at[k].second] = false;
}

// Justified text stretches its word spaces, past an em where a line holds a
// long unbreakable word after it; the character rule then cuts the line into
// words. Pieces drawn one after another on one baseline (heights within a
// quarter, a gap of at most kMaxStretch sizes) are one line when every gap
// between them is as wide as the line's narrowest word space (between or
// inside the pieces, within 5% and a fiftieth of the size), or up to three
// times that after a sentence's end: a justified line spaces its words
// alike, to the point, where a table's columns differ with their contents
// (a comma's space may stretch further too). A line needs two
// such spaces to show its spacing, so two cells of a table row, a text and
// its page number, or columns read one after the other stay apart; and at
// least half its pieces must be words of two characters or more, so a row
// of single digits or marks set apart stays apart.
constexpr double kMaxStretch = 3.0;

// Punctuation after which typesetters stretch a space further (a sentence's
// end, a clause's), and the closing marks that pass that on.
bool stretches_after(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U':' || c == U';' || c == U',';
}
bool closing_mark(char32_t c) {
  return c == U')' || c == U']' || c == U'\'' || c == U'"' || c == U'\u2019' || c == U'\u201D';
}

std::vector<TextLine> join_justified(std::vector<TextLine> lines, const std::vector<Glyph>& glyphs,
                                     const std::vector<double>& pitches, const Params& p) {
  auto follows = [&](const TextLine& a, const TextLine& b) {
    const double ha = a.box.height(), hb = b.box.height();
    const double gap = b.box.x0 - a.box.x1;
    return std::abs(ha - hb) <= 0.25 * std::max(ha, hb) &&
           voverlap(a.box, b.box) > p.line_overlap * std::min(ha, hb) && gap > 0 &&
           gap <= kMaxStretch * std::max(ha, hb);
  };
  std::vector<TextLine> out;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i + 1;
    while (j < lines.size() && follows(lines[j - 1], lines[j])) ++j;
    if (j - i < 2) {
      out.push_back(std::move(lines[i++]));
      continue;
    }
    // Letter-spaced words, told by the spacing of the whole run, are words
    // before word spaces are weighed; pieces that stay apart keep their own.
    std::vector<TextLine*> run;
    std::vector<std::vector<bool>> own;
    for (std::size_t k = i; k < j; ++k) {
      run.push_back(&lines[k]);
      own.push_back(lines[k].space_before);
    }
    join_letter_spaced(run, glyphs, pitches);
    // Word spaces measured between ink: a space the file draws is no ink.
    auto left_ink = [&](const TextLine& l) {
      for (std::size_t g : l.glyphs)
        if (!is_space(glyphs[g].c)) return glyphs[g].x0;
      return l.box.x0;
    };
    auto right_ink = [&](const TextLine& l) {
      for (auto it = l.glyphs.rbegin(); it != l.glyphs.rend(); ++it)
        if (!is_space(glyphs[*it].c)) return glyphs[*it].x1;
      return l.box.x1;
    };
    // The narrowest word space of the run, inside its pieces or between them.
    double narrowest = std::numeric_limits<double>::infinity();
    std::size_t spaces = 0;
    for (std::size_t k = i; k < j; ++k) {
      const TextLine& l = lines[k];
      std::optional<double> ink_end;
      bool spaced = false;
      for (std::size_t g = 0; g < l.glyphs.size(); ++g) {
        const Glyph& glyph = glyphs[l.glyphs[g]];
        if (is_space(glyph.c)) {
          spaced = true;
          continue;
        }
        if (ink_end && (spaced || l.space_before[g])) {
          narrowest = std::min(narrowest, glyph.x0 - *ink_end);
          ++spaces;
        }
        ink_end = glyph.x1;
        spaced = false;
      }
      if (k > i) {
        narrowest = std::min(narrowest, left_ink(l) - right_ink(lines[k - 1]));
        ++spaces;
      }
    }
    // Words, not letters set apart one by one (a row of digits or marks).
    std::size_t words = 0;
    for (std::size_t k = i; k < j; ++k)
      if (std::count_if(lines[k].glyphs.begin(), lines[k].glyphs.end(),
                        [&](std::size_t g) { return !is_space(glyphs[g].c); }) >= 2)
        ++words;
    bool alike = spaces >= 2 && narrowest > 0 && 2 * words >= j - i;
    for (std::size_t k = i + 1; k < j && alike; ++k) {
      const TextLine& before = lines[k - 1];
      const double gap = left_ink(lines[k]) - right_ink(before);
      char32_t last = 0;
      for (auto it = before.glyphs.rbegin(); it != before.glyphs.rend() && !last; ++it)
        if (!is_space(glyphs[*it].c) && !closing_mark(glyphs[*it].c)) last = glyphs[*it].c;
      const double slack = stretches_after(last) ? 3.0 : 1.05;
      alike = gap <= slack * narrowest + 0.02 * lines[k].box.height();
    }
    if (!alike) {
      for (std::size_t k = i; k < j; ++k) lines[k].space_before = std::move(own[k - i]);
      for (; i < j; ++i) out.push_back(std::move(lines[i]));
      continue;
    }
    TextLine joined = std::move(lines[i]);
    for (std::size_t k = i + 1; k < j; ++k) {
      TextLine& l = lines[k];
      l.space_before.front() = !is_space(glyphs[joined.glyphs.back()].c) && !is_space(glyphs[l.glyphs.front()].c);
      joined.glyphs.insert(joined.glyphs.end(), l.glyphs.begin(), l.glyphs.end());
      joined.space_before.insert(joined.space_before.end(), l.space_before.begin(), l.space_before.end());
      joined.box = unite(joined.box, l.box);
    }
    out.push_back(std::move(joined));
    i = j;
  }
  return out;
}

// Whether `digit` is a footnote's mark beside `letter`; a box's height is its
// glyph's size.
bool footnote_mark(const Glyph& digit, const Glyph& letter) {
  return pdf::is_footnote_mark(digit.c, digit.y1 - digit.y0, letter.c, letter.y1 - letter.y0, digit.y0 - letter.y0);
}

// A line holding right-to-left letters takes its glyphs left to right, as
// they stand: some producers draw such text from the right, others from the
// left, and the line is put in reading order from where the glyphs stand.
// Word spaces are found again along the new order from the gaps alone: a
// space glyph drawn there stands for a gap (or for a joiner of no width, over
// the next letter), and a mark over a letter neither opens nor closes one.
// A footnote's mark (a raised smaller digit) is set close to the word it
// follows and to the first word of the note, with no gap: it is parted from
// the letter beside it all the same, or the word reads as another. On a
// line without right-to-left letters only the marks pdf::footnote_mark_breaks
// finds are so parted, the glyphs as they stand.
void visual_order(std::vector<TextLine>& lines, const std::vector<Glyph>& glyphs, const Params& p) {
  for (TextLine& line : lines) {
    if (std::none_of(line.glyphs.begin(), line.glyphs.end(),
                     [&](std::size_t g) { return pdf::is_right_to_left(glyphs[g].c); })) {
      std::vector<pdf::MarkGlyph> weighed;
      weighed.reserve(line.glyphs.size());
      for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
        const Glyph& g = glyphs[line.glyphs[k]];
        weighed.push_back({g.c, g.y1 - g.y0, g.y0, k > 0 && line.space_before[k]});
      }
      const std::vector<bool> breaks = pdf::footnote_mark_breaks(weighed);
      for (std::size_t k = 0; k < breaks.size(); ++k)
        if (breaks[k]) line.space_before[k] = true;
      continue;
    }
    // The later letters of a ligature glyph ("لا") take the glyph's box.
    struct Placed {
      std::size_t g;
      double x0, x1;
    };
    std::vector<std::size_t> drawn;
    std::vector<pdf::LineGlyph> weighed;
    for (std::size_t g : line.glyphs) {
      const Glyph& x = glyphs[g];
      if (is_space(x.c)) continue;
      drawn.push_back(g);
      weighed.push_back({x.c, x.x0, x.x1, 0});  // one line: one baseline
    }
    const pdf::LigatureOrder order = pdf::ligature_order(weighed);
    std::vector<Placed> placed;
    placed.reserve(drawn.size());
    for (std::size_t k : order.order) placed.push_back({drawn[k], order.extent[k].first, order.extent[k].second});
    line.glyphs.clear();
    for (const Placed& at : placed) line.glyphs.push_back(at.g);
    line.space_before.assign(placed.size(), false);
    std::optional<double> end;  // of the letters so far; marks open no gap and close none
    std::size_t last = 0;       // the letter before, once `end` is set
    for (std::size_t k = 0; k < placed.size(); ++k) {
      const Placed& at = placed[k];
      const Glyph& g = glyphs[at.g];
      if (pdf::is_mark(g.c)) continue;
      const bool mark = end && (footnote_mark(g, glyphs[placed[last].g]) || footnote_mark(glyphs[placed[last].g], g));
      if (end && (at.x0 - *end > word_gap(g, p) || mark)) {
        // Marks before the gap that stand over this letter go after it.
        std::size_t first = k;
        const Placed& before = placed[last];
        while (first > last + 1 && pdf::mark_goes_right(placed[first - 1].x0, placed[first - 1].x1, before.x0,
                                                        before.x1, at.x0, at.x1))
          --first;
        line.space_before[first] = true;
      }
      end = end ? std::max(*end, at.x1) : at.x1;
      last = k;
    }
  }
}

// Where a line runs across a column gutter narrower than the gap that parts
// two lines (about an em, more beside wide letters: lines drawn row by row
// across both columns join there), it is cut. A gap is such a gutter when it
// is at least kMinGutter sizes wide, the parts on both sides are
// kMinColumnPart sizes wide or more (columns of prose, not cells; the part
// after it may be narrower, a paragraph's last words, beside such a gutter
// of another line within kColumnRun sizes), and both its edges are
// column edges: at least kMinColumnEdges of the lines within kColumnRun
// sizes above or below end where it starts (the near column's right edge, as
// justified lines do) and as many start where it ends (the far column's left
// edge), or have a gap as wide there; producers set a column's edges to the
// same position on every line, within kColumnEdge points. Word gaps of prose
// do not line up so, nor do the cells of a table row, whose texts end where
// they end; gaps of monospaced text and leader dots do, so no gap is cut
// with kTypedRun letters of one width on either side (code, or a command in
// a table's cell), nor next to two dots. Nor is a gap cut after a piece
// narrower than a column that starts where other lines' pieces start too: a
// cell of a table's column (an arrow or a symbol set in a column of its own,
// a word repeated row after row) ends where its neighbours end because it
// is as wide as they are, not because a column of prose is justified there.
// And the lines whose ends line up at the near edge must themselves run a
// column's width up to it: the right-aligned left sides of a table of
// equations end at one place, but most of them are short.
constexpr double kMinGutter = 0.5;
constexpr double kMinColumnPart = 12;
constexpr std::size_t kMinColumnEdges = 3;
constexpr double kColumnRun = 5;
constexpr double kColumnEdge = 0.05;
constexpr std::size_t kTypedRun = 4;

std::vector<TextLine> split_at_gutters(std::vector<TextLine> lines, const std::vector<Glyph>& glyphs) {
  // Where ink starts (a line's first letter, the letter after a wide gap) or
  // ends (a line's last letter, the letter before a wide gap).
  struct Edge {
    double x, y;
    std::size_t line;
    bool column = true;  // for an end: the line's ink runs a column's width up to it
  };
  struct Cut {
    double from, to, y;
    double piece;  // where the ink before the gap starts (after the last wide gap)
    std::size_t line;
    bool wide;  // the part after the gap is as wide as a column's too
  };
  std::vector<Edge> starts, ends;
  std::vector<Cut> cuts;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const TextLine& line = lines[li];
    std::vector<std::size_t> ink;
    for (std::size_t g : line.glyphs)
      if (!is_space(glyphs[g].c)) ink.push_back(g);
    if (ink.empty()) continue;
    std::stable_sort(ink.begin(), ink.end(), [&](std::size_t a, std::size_t b) { return glyphs[a].x0 < glyphs[b].x0; });
    const double y = (line.box.y0 + line.box.y1) / 2, size = line.box.height();
    const double left = glyphs[ink.front()].x0;
    starts.push_back(Edge{left, y, li});
    double reach = glyphs[ink.front()].x1, right = reach;
    for (std::size_t g : ink) right = std::max(right, glyphs[g].x1);
    auto width = [&](std::size_t g) { return glyphs[g].x1 - glyphs[g].x0; };
    // Letters ink[from, to) all of one width: monospaced type.
    auto even = [&](std::size_t from, std::size_t to) {
      return to - from >= 2 && std::all_of(ink.begin() + static_cast<long>(from), ink.begin() + static_cast<long>(to),
                                           [&](std::size_t g) {
                                             return std::abs(width(g) - width(ink[from])) <= 0.01 * width(ink[from]);
                                           });
    };
    const bool cuttable = std::none_of(ink.begin(), ink.end(), [&](std::size_t g) {
      return pdf::is_right_to_left(glyphs[g].c);
    });
    double piece = left;
    for (std::size_t k = 1; k < ink.size(); ++k) {
      const Glyph& g = glyphs[ink[k]];
      if (g.x0 - reach >= kMinGutter * size) {
        starts.push_back(Edge{g.x0, y, li});
        ends.push_back(Edge{reach, y, li, reach - left >= kMinColumnPart * size});
        // Leader dots line up from line to line as a column's edges do.
        auto dots = [&](std::size_t a) { return a + 1 < ink.size() && glyphs[ink[a]].c == '.' && glyphs[ink[a + 1]].c == '.'; };
        const bool leader = (k >= 2 && dots(k - 2)) || dots(k);
        const bool typed = even(k >= kTypedRun ? k - kTypedRun : 0, k) || even(k, std::min(ink.size(), k + kTypedRun));
        if (cuttable && !leader && !typed && reach - left >= kMinColumnPart * size)
          cuts.push_back(Cut{reach, g.x0, y, piece, li, right - g.x0 >= kMinColumnPart * size});
        piece = g.x0;
      }
      reach = std::max(reach, g.x1);
    }
    ends.push_back(Edge{reach, y, li, reach - left >= kMinColumnPart * size});
  }
  if (cuts.empty()) return lines;
  auto by_x = [](const Edge& a, const Edge& b) { return a.x < b.x; };
  std::sort(starts.begin(), starts.end(), by_x);
  std::sort(ends.begin(), ends.end(), by_x);
  // Other lines near `cut` with an edge at x.
  auto lined_up = [&](const std::vector<Edge>& edges, double x, const Cut& cut) {
    const double run = kColumnRun * lines[cut.line].box.height();
    auto it = std::lower_bound(edges.begin(), edges.end(), Edge{x - kColumnEdge, 0, 0}, by_x);
    std::size_t n = 0;
    for (; it != edges.end() && it->x <= x + kColumnEdge; ++it)
      n += it->line != cut.line && it->column && std::abs(it->y - cut.y) <= run;
    return n;
  };
  std::vector<std::vector<double>> splits(lines.size());
  bool any = false;
  // Gutters between two wide parts first; a part after the gap that is
  // narrower (a paragraph's last words) is cut only beside one of them.
  std::vector<Edge> gutters;
  std::vector<const Cut*> narrow;
  for (const Cut& cut : cuts) {
    if (lined_up(ends, cut.from, cut) < kMinColumnEdges || lined_up(starts, cut.to, cut) < kMinColumnEdges) continue;
    const bool cell = cut.from - cut.piece < kMinColumnPart * lines[cut.line].box.height() &&
                      lined_up(starts, cut.piece, cut) >= kMinColumnEdges;
    if (cell) continue;
    if (!cut.wide) {
      narrow.push_back(&cut);
      continue;
    }
    splits[cut.line].push_back((cut.from + cut.to) / 2);
    gutters.push_back(Edge{cut.to, cut.y, cut.line});
    any = true;
  }
  std::sort(gutters.begin(), gutters.end(), by_x);
  for (const Cut* cut : narrow)
    if (lined_up(gutters, cut->to, *cut) > 0) {
      splits[cut->line].push_back((cut->from + cut->to) / 2);
      any = true;
    }
  if (!any) return lines;
  return split_lines(std::move(lines), std::move(splits), glyphs);
}

// A character joins the line of the one drawn before it; a character that
// joins nothing makes a line of its own.
std::vector<TextLine> group_lines(const std::vector<Glyph>& glyphs, const Params& p) {
  std::vector<TextLine> lines;
  LineBuilder b(glyphs, p);
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    bool aligned = same_line(rect_of(glyphs[i - 1]), rect_of(glyphs[i]), p);
    if (b.open()) {
      if (aligned) {
        b.add(i);
      } else {
        b.finish(lines);
      }
    } else {
      b.start(i - 1);
      if (aligned) b.add(i); else b.finish(lines);
    }
  }
  if (!glyphs.empty()) {
    if (!b.open()) b.start(glyphs.size() - 1);
    b.finish(lines);
  }
  lines = join_continued(std::move(lines), glyphs, p);
  // The column grids the page's listing lines show, for those of its lines
  // that show none on their own.
  std::vector<double> pitches;
  for (TextLine& line : lines)
    if (const double pitch = pdf::line_pitch(weigh({&line}, glyphs).glyphs); pitch > 0) pitches.push_back(pitch);
  for (TextLine& line : lines) join_letter_spaced({&line}, glyphs, pitches);
  lines = join_justified(std::move(lines), glyphs, pitches, p);
  visual_order(lines, glyphs, p);
  return split_off_margin_notes(split_at_gutters(std::move(lines), glyphs), glyphs);
}

bool neighbours(const Rect& a, const Rect& b, double margin) {
  double d = margin * a.height();
  // The line's band widened by d above and below, open edges.
  if (b.x1 <= a.x0 || a.x1 <= b.x0 || b.y1 <= a.y0 - d || a.y1 + d <= b.y0) return false;
  if (std::abs(b.height() - a.height()) > d) return false;
  return std::abs(b.x0 - a.x0) <= d || std::abs(b.x1 - a.x1) <= d ||
         std::abs((b.x0 + b.x1) / 2 - (a.x0 + a.x1) / 2) <= d;
}

std::vector<TextBox> group_boxes(std::vector<TextLine> lines, const Params& p) {
  std::size_t n = lines.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  // Lines by bottom edge, so each line looks only at lines near its height.
  std::vector<std::size_t> by_y0(n);
  std::iota(by_y0.begin(), by_y0.end(), 0);
  std::sort(by_y0.begin(), by_y0.end(), [&](std::size_t a, std::size_t b) { return lines[a].box.y0 < lines[b].box.y0; });
  double tallest = 0;
  for (const TextLine& l : lines) tallest = std::max(tallest, l.box.height());
  // The table each line's centre lies in (p.tables.size() for none).
  std::vector<std::size_t> table_of(n, p.tables.size());
  for (std::size_t i = 0; i < n && !p.tables.empty(); ++i) {
    const double cx = (lines[i].box.x0 + lines[i].box.x1) / 2, cy = (lines[i].box.y0 + lines[i].box.y1) / 2;
    for (std::size_t t = 0; t < p.tables.size(); ++t) {
      const Rect& r = p.tables[t];
      if (cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1) {
        table_of[i] = t;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < n && n <= kMaxGroupedLines; ++i) {
    const Rect& a = lines[i].box;
    double d = p.line_margin * a.height();
    double low = a.y0 - d - tallest, high = a.y1 + d;
    auto it = std::lower_bound(by_y0.begin(), by_y0.end(), low,
                               [&](std::size_t k, double v) { return lines[k].box.y0 < v; });
    for (; it != by_y0.end() && lines[*it].box.y0 < high; ++it) {
      if (*it != i && table_of[i] == table_of[*it] && neighbours(a, lines[*it].box, p.line_margin)) {
        std::size_t ra = find_root(parent, i), rb = find_root(parent, *it);
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
    }
  }
  std::vector<TextBox> boxes;
  std::vector<long> slot(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = find_root(parent, i);
    if (slot[r] < 0) {
      slot[r] = static_cast<long>(boxes.size());
      boxes.push_back(TextBox{lines[i].box, {}});
    }
    TextBox& box = boxes[static_cast<std::size_t>(slot[r])];
    box.box = unite(box.box, lines[i].box);
    box.lines.push_back(std::move(lines[i]));
  }
  for (TextBox& box : boxes)
    std::stable_sort(box.lines.begin(), box.lines.end(),
                     [](const TextLine& a, const TextLine& b) { return a.box.y1 > b.box.y1; });
  return boxes;
}

// Objects indexed by grid cells (50 pt, wider on a huge extent), for "is
// anything else inside this rectangle".
class Plane {
 public:
  // The grid covers `extent`, which holds every rectangle the plane will be
  // given, with at most kMaxCells cells a side: a glyph box that a damaged
  // file blows up far beyond its page still costs a bounded number of cells.
  explicit Plane(const Rect& extent) : x0_(extent.x0), y0_(extent.y0) {
    const double span = std::max(extent.width(), extent.height());
    cell_ = std::max(kCell, span / kMaxCells);
  }
  void add(int id, const Rect& r) {
    for_cells(r, [&](std::int64_t key) { cells_[key].push_back(id); });
  }
  template <class Alive>
  bool any_other(const Rect& r, int a, int b, const std::vector<Rect>& rects, Alive alive) const {
    bool found = false;
    for_cells(r, [&](std::int64_t key) {
      if (found) return;
      auto it = cells_.find(key);
      if (it == cells_.end()) return;
      for (int id : it->second) {
        if (id == a || id == b || !alive(id)) continue;
        const Rect& o = rects[static_cast<std::size_t>(id)];
        if (o.x1 <= r.x0 || r.x1 <= o.x0 || o.y1 <= r.y0 || r.y1 <= o.y0) continue;
        found = true;
        return;
      }
    });
    return found;
  }

 private:
  static constexpr double kCell = 50;
  static constexpr std::int64_t kMaxCells = 64;
  double x0_, y0_, cell_;
  std::unordered_map<std::int64_t, std::vector<int>> cells_;
  // Not-a-number and anything outside the extent fall into its edge cells.
  std::int64_t cell(double v, double origin) const {
    const double c = (v - origin) / cell_;
    if (!(c > 0)) return 0;
    return c >= static_cast<double>(kMaxCells) ? kMaxCells : static_cast<std::int64_t>(c);
  }
  template <class Fn>
  void for_cells(const Rect& r, Fn fn) const {
    for (std::int64_t cy = cell(r.y0, y0_), y1 = cell(r.y1, y0_); cy <= y1; ++cy)
      for (std::int64_t cx = cell(r.x0, x0_), x1 = cell(r.x1, x0_); cx <= x1; ++cx) fn((cy << 32) ^ cx);
  }
};

// Reading order by grouping boxes pairwise, least wasted area first.
std::vector<std::size_t> order_boxes(const std::vector<Rect>& boxes, const Params& p) {
  std::size_t n = boxes.size();
  std::vector<std::size_t> order;
  if (n <= 1) {
    if (n == 1) order.push_back(0);
    return order;
  }
  struct Node {
    int first = -1, second = -1;  // children of a group; -1 for a box
  };
  std::vector<Rect> rects;
  std::vector<Node> nodes;
  std::vector<bool> alive;
  for (const Rect& b : boxes) {
    rects.push_back(b);
    nodes.push_back(Node{});
    alive.push_back(true);
  }
  auto dist = [&](int a, int b) {
    const Rect& r1 = rects[static_cast<std::size_t>(a)];
    const Rect& r2 = rects[static_cast<std::size_t>(b)];
    Rect u = unite(r1, r2);
    return u.width() * u.height() - r1.width() * r1.height() - r2.width() * r2.height();
  };
  // Pairs are taken least wasted area first, ties by (first, second); pairs
  // with something between them come back deferred and wait until no other
  // pair is left. Each box or group owns a run of its pairs, sorted, and only
  // the runs' heads sit in a heap: the pairs of a grouped owner go in one
  // step, and the heap stays as small as the page's box count.
  struct Pair {
    double d;
    int other;
  };
  struct Run {
    int owner;
    std::vector<Pair> pairs;
    std::size_t next = 0;
  };
  auto is_alive = [&](int id) { return alive[static_cast<std::size_t>(id)]; };
  // A total order even for a damaged file's NaN extents.
  auto area = [&](int a, int b) {
    const double d = dist(a, b);
    return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
  };
  std::vector<Run> runs;
  std::vector<std::size_t> live;  // runs with pairs left, a min-heap on their heads
  auto head_after = [&](std::size_t r, std::size_t s) {
    const Run& x = runs[r];
    const Run& y = runs[s];
    const Pair& px = x.pairs[x.next];
    const Pair& py = y.pairs[y.next];
    return std::tie(px.d, x.owner, px.other) > std::tie(py.d, y.owner, py.other);
  };
  // Skips pairs whose partner is grouped; false (and the pairs freed) once
  // none is left or the owner itself is grouped.
  auto settle = [&](Run& run) {
    if (is_alive(run.owner)) {
      while (run.next < run.pairs.size() && !is_alive(run.pairs[run.next].other)) ++run.next;
      if (run.next < run.pairs.size()) return true;
    }
    std::vector<Pair>().swap(run.pairs);
    return false;
  };
  auto add_run = [&](int owner, std::vector<Pair> pairs) {
    if (pairs.empty()) return;
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      return x.d < y.d || (x.d == y.d && x.other < y.other);
    });
    runs.push_back(Run{owner, std::move(pairs)});
    live.push_back(runs.size() - 1);
    std::push_heap(live.begin(), live.end(), head_after);
  };
  for (int i = 0; i < static_cast<int>(n); ++i) {
    std::vector<Pair> pairs;
    pairs.reserve(n - 1 - static_cast<std::size_t>(i));
    for (int j = i + 1; j < static_cast<int>(n); ++j) pairs.push_back(Pair{area(i, j), j});
    add_run(i, std::move(pairs));
  }
  using Deferred = std::tuple<double, int, int>;
  std::priority_queue<Deferred, std::vector<Deferred>, std::greater<Deferred>> deferred_pairs;
  Rect extent = rects.front();
  for (const Rect& r : rects) extent = unite(extent, r);
  Plane plane(extent);
  for (int i = 0; i < static_cast<int>(n); ++i) plane.add(i, rects[static_cast<std::size_t>(i)]);
  for (;;) {
    bool deferred = false;
    double d;
    int a, b;
    if (!live.empty()) {
      std::pop_heap(live.begin(), live.end(), head_after);
      Run& run = runs[live.back()];
      const Pair pair = run.pairs[run.next++];
      a = run.owner;
      b = pair.other;
      d = pair.d;
      if (settle(run)) {
        std::push_heap(live.begin(), live.end(), head_after);
      } else {
        live.pop_back();
      }
    } else if (!deferred_pairs.empty()) {
      std::tie(d, a, b) = deferred_pairs.top();
      deferred_pairs.pop();
      deferred = true;
    } else {
      break;
    }
    if (!is_alive(a) || !is_alive(b)) continue;
    Rect u = unite(rects[static_cast<std::size_t>(a)], rects[static_cast<std::size_t>(b)]);
    if (!deferred && plane.any_other(u, a, b, rects, is_alive)) {
      deferred_pairs.emplace(d, a, b);
      continue;
    }
    int g = static_cast<int>(nodes.size());
    nodes.push_back(Node{a, b});
    rects.push_back(u);
    alive.push_back(false);
    alive[static_cast<std::size_t>(a)] = alive[static_cast<std::size_t>(b)] = false;
    std::vector<Pair> pairs;
    for (int o = 0; o < g; ++o)
      if (is_alive(o)) pairs.push_back(Pair{area(g, o), o});
    add_run(g, std::move(pairs));
    alive[static_cast<std::size_t>(g)] = true;
    plane.add(g, u);
  }
  int root = -1;
  for (int i = static_cast<int>(nodes.size()) - 1; i >= 0 && root < 0; --i)
    if (is_alive(i)) root = i;
  auto key = [&](int id) {
    const Rect& r = rects[static_cast<std::size_t>(id)];
    return (1 - p.boxes_flow) * r.x0 - (1 + p.boxes_flow) * (r.y0 + r.y1);
  };
  std::vector<int> stack{root};
  while (!stack.empty()) {
    int id = stack.back();
    stack.pop_back();
    const Node& node = nodes[static_cast<std::size_t>(id)];
    if (node.first < 0) {
      order.push_back(static_cast<std::size_t>(id));
      continue;
    }
    int first = node.first, second = node.second;
    if (key(second) < key(first)) std::swap(first, second);
    stack.push_back(second);
    stack.push_back(first);
  }
  return order;
}

// Boxes too many to group pairwise: top edge, then left edge.
std::vector<std::size_t> order_by_position(const std::vector<Rect>& boxes) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (boxes[a].y1 != boxes[b].y1) return boxes[a].y1 > boxes[b].y1;
    return boxes[a].x0 < boxes[b].x0;
  });
  return order;
}

// The gutter if the page has two columns: inside the middle 40% of the boxes'
// extent, the middle of the widest x range where a strip `min_width` wide
// meets the fewest boxes. Nothing when the extent is too narrow.
std::optional<double> find_gutter(const std::vector<Rect>& boxes, double min_width) {
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0;
  for (const Rect& r : boxes) {
    x0 = std::min(x0, r.x0);
    x1 = std::max(x1, r.x1);
  }
  if (!(x1 - x0 > 3 * min_width)) return std::nullopt;
  const double lo = x0 + 0.3 * (x1 - x0), hi = x0 + 0.7 * (x1 - x0), half = min_width / 2;
  // Boxes widened by half the strip: +1 where one starts, -1 where it ends.
  std::vector<std::pair<double, int>> edges;
  int count = 0;
  for (const Rect& r : boxes) {
    const double a = r.x0 - half, b = r.x1 + half;
    if (b <= lo || a >= hi) continue;
    if (a <= lo) ++count; else edges.emplace_back(a, 1);
    if (b < hi) edges.emplace_back(b, -1);
  }
  std::sort(edges.begin(), edges.end());
  int best = std::numeric_limits<int>::max();
  double best_mid = 0, best_width = 0, from = lo;
  auto consider = [&](double to) {
    const double width = to - from;
    if (count < best || (count == best && width > best_width)) {
      best = count;
      best_mid = (from + to) / 2;
      best_width = width;
    }
  };
  for (const auto& [x, step] : edges) {
    if (x > from) consider(x);
    from = std::max(from, x);
    count += step;
  }
  if (hi > from) consider(hi);
  if (best == std::numeric_limits<int>::max()) return std::nullopt;
  return best_mid;
}

// Two columns side by side: together they reach across the page's text (to
// within 5% of its width at either edge), neither side is more than 1.5 times
// as wide as the other, and lines that fill at least 80% of their side number
// two or more on each side, or five or more on one side with five boxes or
// more on the other (a contents list beside running text). Short table cells,
// a narrow margin note beside the text or comments to the right of indented
// code lines are no columns.
bool two_columns(const std::vector<Rect>& boxes, const std::vector<std::size_t>& left,
                 const std::vector<std::size_t>& right, double gutter, const Rect& extent) {
  double lx0 = gutter, rx1 = gutter;
  for (std::size_t i : left) lx0 = std::min(lx0, boxes[i].x0);
  for (std::size_t i : right) rx1 = std::max(rx1, boxes[i].x1);
  const double lw = gutter - lx0, rw = rx1 - gutter, slack = 0.05 * extent.width();
  if (lx0 > extent.x0 + slack || rx1 < extent.x1 - slack) return false;
  if (lw > 1.5 * rw || rw > 1.5 * lw) return false;
  auto full = [&](const std::vector<std::size_t>& side, double width) {
    return static_cast<std::size_t>(
        std::count_if(side.begin(), side.end(), [&](std::size_t i) { return boxes[i].width() >= 0.8 * width; }));
  };
  const std::size_t fl = full(left, lw), fr = full(right, rw);
  return (fl >= 2 && fr >= 2) || (fl >= 5 && right.size() >= 5) || (fr >= 5 && left.size() >= 5);
}

// The page cut into pieces read one after another. Boxes crossing the gutter
// (titles, full-width figures and tables, centred page numbers) cut the page
// into horizontal slabs, together with every box beside them; between two
// such slabs lies a band of boxes wholly left or wholly right of the gutter. A
// band that holds two columns is read as its left column, then its right
// column: least wasted area alone pairs the lines of two columns that share
// baselines and reads the band across. A page without such a band stays one
// piece, ordered as before.
// `strip` is the gutter's least width, in line heights.
std::vector<std::vector<std::size_t>> reading_pieces(const std::vector<Rect>& boxes, double strip) {
  std::vector<std::vector<std::size_t>> whole(1);
  whole[0].resize(boxes.size());
  std::iota(whole[0].begin(), whole[0].end(), 0);
  if (boxes.size() < 3) return whole;
  // Sorting by coordinates needs numbers: a damaged file's page stays whole.
  for (const Rect& r : boxes)
    if (!std::isfinite(r.x0) || !std::isfinite(r.x1) || !std::isfinite(r.y0) || !std::isfinite(r.y1)) return whole;
  std::vector<double> heights;
  for (const Rect& r : boxes) heights.push_back(r.height());
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
  const double line = heights[heights.size() / 2];
  std::optional<double> gutter = find_gutter(boxes, strip * line);
  if (!gutter) return whole;
  Rect extent = boxes.front();
  for (const Rect& r : boxes) extent = unite(extent, r);
  const double g = *gutter;
  // A box across the gutter belongs to the column it starts in when it is a
  // line of that column run long (as wide as half the column or more, and
  // reaching less than a quarter into the other side): an overfull line or a
  // wide code line does not end the columns beside it.
  auto crosses = [&](std::size_t i) {
    const Rect& r = boxes[i];
    if (!(r.x0 < g && r.x1 > g)) return false;
    const bool leftish = r.x0 + r.x1 < 2 * g;
    const double reach = leftish ? r.x1 - g : g - r.x0;
    const double own = leftish ? g - extent.x0 : extent.x1 - g, other = leftish ? extent.x1 - g : g - extent.x0;
    return !(reach < 0.25 * other && r.width() >= 0.5 * own);
  };
  auto on_left = [&](std::size_t i) { return boxes[i].x0 + boxes[i].x1 < 2 * g; };
  // Slabs: runs of boxes, top down, joined while they overlap vertically.
  struct Slab {
    std::vector<std::size_t> members;
    bool crossed = false;
    double gap_above = 0;
  };
  std::vector<Slab> slabs;
  double bottom = std::numeric_limits<double>::infinity();
  for (std::size_t i : order_by_position(boxes)) {
    if (slabs.empty() || boxes[i].y1 <= bottom) {
      slabs.emplace_back();
      slabs.back().gap_above = bottom - boxes[i].y1;
      bottom = boxes[i].y0;
    }
    slabs.back().members.push_back(i);
    slabs.back().crossed = slabs.back().crossed || crosses(i);
    bottom = std::min(bottom, boxes[i].y0);
  }
  std::vector<std::vector<std::size_t>> pieces;
  bool split = false;
  auto sides = [&](std::size_t from, std::size_t to) {  // slabs [from, to)
    std::pair<std::vector<std::size_t>, std::vector<std::size_t>> lr;
    for (std::size_t s = from; s < to; ++s)
      for (std::size_t i : slabs[s].members) (on_left(i) ? lr.first : lr.second).push_back(i);
    return lr;
  };
  auto one_piece = [&](std::size_t from, std::size_t to) {
    std::vector<std::size_t> piece;
    for (std::size_t s = from; s < to; ++s) piece.insert(piece.end(), slabs[s].members.begin(), slabs[s].members.end());
    pieces.push_back(std::move(piece));
  };
  for (std::size_t s = 0; s < slabs.size();) {
    if (slabs[s].crossed) {
      pieces.push_back(std::move(slabs[s].members));
      ++s;
      continue;
    }
    // Consecutive uncrossed slabs form one band: two columns' lines on
    // common baselines leave a gap right across the band between every row.
    std::size_t first = s;
    while (s < slabs.size() && !slabs[s].crossed) ++s;
    std::size_t last = s;
    // Slabs set apart by more than a line at the band's top or bottom that
    // hold no columns of their own (a running head and page number, the rows
    // of a full-width table under its crossing head) are read on their own.
    std::vector<std::size_t> cuts;  // slabs with a wide gap above them
    for (std::size_t k = first + 1; k < last; ++k)
      if (slabs[k].gap_above > line) cuts.push_back(k);
    std::size_t next = 0;  // cuts before it are peeled off the top
    for (; next < cuts.size(); ++next) {
      auto [l, r] = sides(first, cuts[next]);
      if (two_columns(boxes, l, r, g, extent)) break;
      one_piece(first, cuts[next]);
      first = cuts[next];
    }
    std::vector<std::pair<std::size_t, std::size_t>> below;
    while (cuts.size() > next) {
      auto [l, r] = sides(cuts.back(), last);
      if (two_columns(boxes, l, r, g, extent)) break;
      below.emplace_back(cuts.back(), last);
      last = cuts.back();
      cuts.pop_back();
    }
    auto [left, right] = sides(first, last);
    if (two_columns(boxes, left, right, g, extent)) {
      split = true;
      pieces.push_back(std::move(left));
      pieces.push_back(std::move(right));
    } else {
      one_piece(first, last);
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) one_piece(it->first, it->second);
  }
  return split ? pieces : whole;
}

}  // namespace

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

std::vector<TextLine> split_lines(std::vector<TextLine> lines, std::vector<std::vector<double>> splits,
                                  const std::vector<Glyph>& glyphs) {
  std::vector<TextLine> out;
  out.reserve(lines.size());
  for (std::size_t li = 0; li < lines.size(); ++li) {
    if (li >= splits.size() || splits[li].empty()) {
      out.push_back(std::move(lines[li]));
      continue;
    }
    std::vector<double>& at = splits[li];
    std::sort(at.begin(), at.end());
    std::vector<TextLine> parts(at.size() + 1);
    const TextLine& line = lines[li];
    for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
      const Glyph& g = glyphs[line.glyphs[k]];
      const auto side = std::upper_bound(at.begin(), at.end(), (g.x0 + g.x1) / 2) - at.begin();
      TextLine& part = parts[static_cast<std::size_t>(side)];
      part.box = part.glyphs.empty() ? Rect{g.x0, g.y0, g.x1, g.y1} : unite(part.box, Rect{g.x0, g.y0, g.x1, g.y1});
      part.space_before.push_back(!part.glyphs.empty() && line.space_before[k]);
      part.glyphs.push_back(line.glyphs[k]);
    }
    for (TextLine& part : parts)
      if (std::any_of(part.glyphs.begin(), part.glyphs.end(), [&](std::size_t g) { return !is_space(glyphs[g].c); }))
        out.push_back(std::move(part));
  }
  return out;
}

std::vector<TextBox> analyse(const std::vector<Glyph>& glyphs, const Params& params) {
  std::vector<TextBox> boxes = join_display_formulas(group_boxes(group_lines(glyphs, params), params), glyphs);
  std::vector<Rect> rects;
  rects.reserve(boxes.size());
  for (const TextBox& b : boxes) rects.push_back(b.box);
  std::vector<std::size_t> order;
  order.reserve(boxes.size());
  // A gutter is looked for a line wide, then (when that finds no columns)
  // half a line wide: handbooks set 10 pt type in columns 7 to 9 pt apart.
  // The wider strip comes first, as it passes over a page number or a small
  // mark standing in a wider gutter.
  std::vector<std::vector<std::size_t>> pieces = reading_pieces(rects, 1);
  if (pieces.size() == 1) pieces = reading_pieces(rects, 0.5);
  for (const std::vector<std::size_t>& piece : pieces) {
    std::vector<Rect> sub;
    sub.reserve(piece.size());
    for (std::size_t i : piece) sub.push_back(rects[i]);
    std::vector<std::size_t> within =
        sub.size() <= kMaxOrderedBoxes ? order_boxes(sub, params) : order_by_position(sub);
    for (std::size_t k : within) order.push_back(piece[k]);
  }
  keep_margin_notes_out_of_paragraphs(order, boxes, glyphs);
  keep_frames_out_of_paragraphs(order, boxes, glyphs);
  std::vector<TextBox> out;
  out.reserve(boxes.size());
  for (std::size_t i : order) out.push_back(std::move(boxes[i]));
  return out;
}

}  // namespace platform::layout::analysis
