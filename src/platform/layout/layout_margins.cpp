// Margin notes: notes set in the page margin beside a paragraph cut off the
// lines they were drawn on and read before the paragraph (rules in
// layout_analysis.hpp).
#include <algorithm>
#include <cmath>

#include "platform/layout/layout_analysis.hpp"
#include "platform/text/text.hpp"

namespace platform::layout::analysis {
namespace {

// The least gap between a note and the text, in sizes of the text's line: a
// margin is set a size or so apart (a marginal note's separation, 7 to 11
// points beside 9 to 10 point type), while a list's label stands half an em
// before its item and a word space is narrower still.
constexpr double kNoteGap = 0.8;
// A note is at most this share of its paragraph's width: two columns side
// by side are about as wide as each other.
constexpr double kNoteWidth = 0.6;
// Lines of one paragraph stand at most this many sizes apart (the white
// between one line's box and the next one's).
constexpr double kParagraphLeading = 0.8;
// The text a note is drawn on is a column's: its edge is where at least
// kColumnEdges lines within kEdgeRun sizes end (or start), to kEdgeSlack
// points (the ink of the letters ending a justified line differs by tenths
// of a point); the text a note ends is kMinTextPart sizes wide at least.
constexpr std::size_t kColumnEdges = 3;
constexpr double kEdgeRun = 10;
constexpr double kEdgeSlack = 0.5;
constexpr double kMinTextPart = 12;
constexpr std::size_t kMostPending = 16;

// The characters that are not white space.
std::u32string ink_text(const std::vector<std::size_t>& positions, const std::vector<Glyph>& glyphs) {
  std::u32string out;
  for (std::size_t g : positions)
    if (!text::isspace(glyphs[g].c)) out.push_back(glyphs[g].c);
  return out;
}

// A note's text: two characters or more, not a number alone (a line's or a
// formula's number in the margin) nor an item's label or marker ("1.",
// "(a)", "iv)", "[Koh02]"), which stand before their item's first line and
// go with it.
bool note_text(const std::u32string& s) {
  if (s.size() < 2) return false;
  const bool letter = std::any_of(s.begin(), s.end(), [](char32_t c) { return text::isalpha(c); });
  const bool digit = std::any_of(s.begin(), s.end(), [](char32_t c) { return text::isdigit(c); });
  if (digit && !letter) return false;
  const bool label_end = s.back() == U'.' || s.back() == U')';
  const bool label_start = text::isalnum(s.front()) || s.front() == U'(';
  // A bibliography's entries open on a label in brackets ("[Koh02]").
  const bool cited = s.front() == U'[' && s.back() == U']';
  return !(s.size() <= 4 && label_end && label_start) && !cited;
}

std::u32string box_text(const TextBox& box, const std::vector<Glyph>& glyphs) {
  std::u32string out;
  for (const TextLine& line : box.lines) out += ink_text(line.glyphs, glyphs);
  return out;
}

// Whether no glyph of a line other than `skip` lies in the open x range
// (a, b): nothing else on the page stands in a margin's gap.
bool gap_clear(const std::vector<TextLine>& lines, std::size_t skip, double a, double b,
               const std::vector<Glyph>& glyphs) {
  for (std::size_t li = 0; li < lines.size(); ++li) {
    if (li == skip) continue;
    for (std::size_t g : lines[li].glyphs)
      if (!text::isspace(glyphs[g].c) && glyphs[g].x0 < b && glyphs[g].x1 > a) return false;
  }
  return true;
}

}  // namespace

std::vector<TextLine> split_off_margin_notes(std::vector<TextLine> lines, const std::vector<Glyph>& glyphs) {
  // Where each line's ink starts and ends.
  struct Extent {
    double x0, x1, y;
    bool ink = false;
  };
  std::vector<Extent> extents(lines.size());
  for (std::size_t li = 0; li < lines.size(); ++li) {
    Extent& e = extents[li];
    e.y = (lines[li].box.y0 + lines[li].box.y1) / 2;
    for (std::size_t g : lines[li].glyphs) {
      if (text::isspace(glyphs[g].c)) continue;
      e.x0 = e.ink ? std::min(e.x0, glyphs[g].x0) : glyphs[g].x0;
      e.x1 = e.ink ? std::max(e.x1, glyphs[g].x1) : glyphs[g].x1;
      e.ink = true;
    }
  }
  // Other lines near line li whose ink ends (or starts) at x.
  auto edges_at = [&](std::size_t li, double x, bool end) {
    const double run = kEdgeRun * lines[li].box.height();
    std::size_t n = 0;
    for (std::size_t k = 0; k < lines.size(); ++k)
      n += k != li && extents[k].ink && std::abs(extents[k].y - extents[li].y) <= run &&
           std::abs((end ? extents[k].x1 : extents[k].x0) - x) <= kEdgeSlack;
    return n;
  };
  // A line just above line li (white of at most kParagraphLeading sizes)
  // starting near x0 and ending within a size of x1.
  auto full_line_above = [&](std::size_t li, double x0, double x1) {
    const Rect& at = lines[li].box;
    const double size = at.height();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Rect& r = lines[k].box;
      const double white = r.y0 - at.y1;
      if (k != li && extents[k].ink && white >= -0.3 * size && white <= kParagraphLeading * size &&
          std::abs(extents[k].x0 - x0) <= size && extents[k].x1 >= x1 - size)
        return true;
    }
    return false;
  };
  // Every other line with ink between x0 and x1 reads as a note.
  auto margin_holds_notes = [&](std::size_t li, double x0, double x1) {
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (k != li && extents[k].ink && extents[k].x0 < x1 && extents[k].x1 > x0 &&
          !note_text(ink_text(lines[k].glyphs, glyphs)))
        return false;
    return true;
  };
  std::vector<std::vector<double>> splits(lines.size());
  bool any = false;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::vector<std::size_t> ink;
    for (std::size_t g : lines[li].glyphs)
      if (!text::isspace(glyphs[g].c)) ink.push_back(g);
    if (ink.size() < 3) continue;
    std::stable_sort(ink.begin(), ink.end(), [&](std::size_t a, std::size_t b) { return glyphs[a].x0 < glyphs[b].x0; });
    const double size = lines[li].box.height(), left = extents[li].x0, right = extents[li].x1;
    // The widest gap: a note stands apart from its text by more than any
    // word space of the line.
    std::size_t at = 0;
    double reach = glyphs[ink.front()].x1, from = 0, to = 0;
    for (std::size_t k = 1; k < ink.size(); ++k) {
      const Glyph& g = glyphs[ink[k]];
      if (g.x0 - reach > to - from) {
        at = k;
        from = reach;
        to = g.x0;
      }
      reach = std::max(reach, g.x1);
    }
    if (at == 0 || to - from < kNoteGap * size) continue;
    const std::vector<std::size_t> before(ink.begin(), ink.begin() + static_cast<long>(at)),
        after(ink.begin() + static_cast<long>(at), ink.end());
    // A note at the line's end beside text ending at the column's right
    // edge, or at its start before text starting at the left edge.
    const bool note_after = from - left >= kMinTextPart * size && right - to <= kNoteWidth * (from - left) &&
                            note_text(ink_text(after, glyphs)) && edges_at(li, from, true) >= kColumnEdges;
    // (A paragraph's short last line may open after a note.)
    const bool note_before = from - left <= kNoteWidth * (right - to) &&
                             note_text(ink_text(before, glyphs)) && edges_at(li, to, false) >= kColumnEdges;
    if (!note_after && !note_before) continue;
    // The margin beside the column holds notes only: a figure or a number
    // standing there on another line is a table's column.
    const double n0 = note_after ? to : left, n1 = note_after ? right : from;
    if (!margin_holds_notes(li, n0, n1)) continue;
    // A note before a line's text faces a line a paragraph runs on into:
    // the line above it is full. A label hanging before the first line of
    // an entry (of a bibliography, a glossary) follows its entry's short
    // last line.
    if (note_before && !note_after && !full_line_above(li, to, right)) continue;
    const double quarter = (to - from) / 4;
    if (!gap_clear(lines, li, from + quarter, to - quarter, glyphs)) continue;
    splits[li].push_back((from + to) / 2);
    any = true;
  }
  if (!any) return lines;
  return split_lines(std::move(lines), std::move(splits), glyphs);
}

namespace {

// A box's first and last lines, the size of its lines.
struct Lines {
  Rect first, last;
  double size;
};

Lines lines_of(const TextBox& box) {
  if (box.lines.empty()) return {box.box, box.box, box.box.height()};
  return {box.lines.front().box, box.lines.back().box, box.lines.front().box.height()};
}

// A paragraph read so far: its extent and its last line.
struct Paragraph {
  double x0, x1, top, bottom;
  Rect last;
  double size;
  std::size_t lines = 1;
  double body_x0 = 0;  // where its lines after the first start
};

// Whether `next` goes on with the paragraph: set under its last line, at
// one size, where the paragraph's lines start (a second line may start left
// of an indented first one), the line before it reaching the paragraph's
// right edge.
bool goes_on(const Paragraph& p, const Lines& next) {
  const Rect& above = p.last;
  const Rect& below = next.first;
  const double size = std::max(p.size, next.size);
  if (std::abs(p.size - next.size) > 0.25 * size) return false;
  const double white = above.y0 - below.y1;
  if (white > kParagraphLeading * size || white < -0.3 * size) return false;
  const bool aligned = p.lines == 1 ? std::abs(below.x0 - above.x0) <= 1.0 ||
                                          (above.x0 > below.x0 && above.x0 - below.x0 <= 3 * size)
                                    : std::abs(below.x0 - p.body_x0) <= 1.0;
  return aligned && above.x1 >= std::max(p.x1, below.x1) - size;
}

// Box b is one line standing above, or below, every other box of the page
// but those on its own line (a page number beside a running head).
bool running_line(const std::vector<TextBox>& boxes, std::size_t b) {
  if (boxes[b].lines.size() > 1) return false;
  const Rect& r = boxes[b].box;
  bool top = true, bottom = true;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const Rect& o = boxes[k].box;
    if (k == b || (o.y0 < r.y1 && o.y1 > r.y0)) continue;
    top = top && o.y1 <= r.y0;
    bottom = bottom && o.y0 >= r.y1;
  }
  return top || bottom;
}

}  // namespace

void keep_margin_notes_out_of_paragraphs(std::vector<std::size_t>& order, const std::vector<TextBox>& boxes,
                                         const std::vector<Glyph>& glyphs) {
  const std::size_t n = order.size();
  std::vector<char> may_note(boxes.size());
  std::vector<char> running(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    may_note[i] = note_text(box_text(boxes[i], glyphs));
    running[i] = running_line(boxes, i);
  }
  for (std::size_t j = 0; j < n;) {
    const Lines head = lines_of(boxes[order[j]]);
    Paragraph p{boxes[order[j]].box.x0, boxes[order[j]].box.x1, boxes[order[j]].box.y1, boxes[order[j]].box.y0,
                head.last, head.size};
    // A box of several lines opens the paragraph: its lines after the first
    // start where the paragraph's lines start.
    if (const auto& ls = boxes[order[j]].lines; ls.size() > 1) {
      p.lines = ls.size();
      p.body_x0 = ls[1].box.x0;
    }
    std::vector<std::size_t> members{order[j]}, notes, pending;
    // A note beside the paragraph and the line under `p.last`, `below`.
    auto beside = [&](std::size_t b, const Rect& below) {
      if (!may_note[b]) return false;
      const Rect& r = boxes[b].box;
      const double gap = kNoteGap * p.size, x0 = std::min(p.x0, below.x0), x1 = std::max(p.x1, below.x1);
      if (!(r.x1 <= x0 - gap || r.x0 >= x1 + gap)) return false;
      if (r.width() > kNoteWidth * (x1 - x0)) return false;
      return r.y0 <= p.top + p.size && r.y1 >= below.y0 - p.size;
    };
    std::size_t k = j + 1, end = j + 1;
    for (; k < n; ++k) {
      const std::size_t b = order[k];
      const Lines next = lines_of(boxes[b]);
      if (goes_on(p, next)) {
        // The notes read since the last line, if they stand beside it and
        // this one, go before the paragraph.
        if (!std::all_of(pending.begin(), pending.end(), [&](std::size_t m) { return beside(m, next.first); })) break;
        notes.insert(notes.end(), pending.begin(), pending.end());
        pending.clear();
        if (p.lines == 1) p.body_x0 = next.first.x0;
        p.x0 = std::min(p.x0, boxes[b].box.x0);
        p.x1 = std::max(p.x1, boxes[b].box.x1);
        p.bottom = std::min(p.bottom, boxes[b].box.y0);
        p.last = next.last;
        p.lines += boxes[b].lines.empty() ? 1 : boxes[b].lines.size();
        members.push_back(b);
        end = k + 1;
        continue;
      }
      // A margin holds a few notes beside the white between two lines.
      if (!may_note[b] || pending.size() == kMostPending) break;
      pending.push_back(b);
    }
    if (notes.empty() || members.size() < 2) {
      j = std::max(j + 1, end);
      continue;
    }
    // No other box of the page reaches into the gap between the paragraph
    // and its notes: a table's first column or list items' labels have text
    // of the page standing there above or below them, a margin has none.
    // A running head or foot (one line above or below all other text of the
    // page) may span the margins too.
    const double gap = kNoteGap * p.size;
    bool margin = true;
    for (std::size_t b = 0; b < boxes.size() && margin; ++b) {
      if (std::find(members.begin(), members.end(), b) != members.end() ||
          std::find(notes.begin(), notes.end(), b) != notes.end() || running[b])
        continue;
      const Rect& r = boxes[b].box;
      for (std::size_t m : notes) {
        const bool left = boxes[m].box.x1 < p.x0;
        const double a = left ? p.x0 - gap + 0.5 : p.x1 + 1.0, z = left ? p.x0 - 1.0 : p.x1 + gap - 0.5;
        // A line of the text column set out a little (a command's syntax
        // line) reaches only the gap's inner half.
        const bool set_out = left ? r.x0 > (a + z) / 2 && r.x1 > p.x0 : r.x1 < (a + z) / 2 && r.x0 < p.x1;
        if (r.x0 < z && r.x1 > a && !set_out) margin = false;
      }
    }
    if (margin) {
      std::vector<std::size_t> reordered = notes;
      for (std::size_t k2 = j; k2 < end; ++k2)
        if (std::find(notes.begin(), notes.end(), order[k2]) == notes.end()) reordered.push_back(order[k2]);
      std::copy(reordered.begin(), reordered.end(), order.begin() + static_cast<long>(j));
    }
    j = end;
  }
}

}  // namespace platform::layout::analysis
