// Text frames: a frame set at the right of a paragraph, the paragraph's lines
// flowing beside it, is read whole before the paragraph (rules in
// layout_analysis.hpp).
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "platform/layout/layout_analysis.hpp"
#include "platform/text/text.hpp"

namespace platform::layout::analysis {
namespace {

// A frame's lines start at one place, to this many points.
constexpr double kFrameEdge = 0.5;
// Lines of one paragraph or frame stand at most this many sizes apart (the
// white between one line's box and the next one's), and overlap by at most
// kLineOverlap sizes.
constexpr double kLeading = 0.8;
constexpr double kLineOverlap = 0.3;
// The least white between a frame and the text beside it, in sizes: more
// than a word space, as the frame's padding and the wrap's spacing make it.
constexpr double kFrameGap = 0.8;
// A frame is at most this share of the width of the text flowing round it:
// a second column is about as wide as the first.
constexpr double kFrameWidth = 0.6;
// A frame holds at least this many lines: one line beside a paragraph's may
// be a table's cell.
constexpr std::size_t kMinFrameLines = 2;
// A frame's widest line is this many sizes wide at least: prose, not a
// column of a table's figures.
constexpr double kMinFrameWidth = 8;
// Wrapped prose fills its measure: a line ends less than a long word, this
// many sizes, short of it (of the frame's edge for the lines beside it, of
// its widest line for a frame's lines but its last). Code with comments set
// beside it ends where its statements end.
constexpr double kWrapSlack = 6;
// The text round a frame goes across its place within this many sizes
// over or under its text.
constexpr double kFrameSlack = 3;
// A paragraph's lines start at one place, to this many points.
constexpr double kParagraphEdge = 1.0;

struct Line {
  Rect box;
  std::size_t owner;               // the text box holding it
  const TextLine* text = nullptr;  // none for a box without lines
};

// Whether a line is set in one width (code, a listing, its comments): nine
// in ten of its glyphs, four or more, share one width (to a hundredth of a
// point). Prose sets its letters in many widths.
bool monospaced(const Line& line, const std::vector<Glyph>& glyphs) {
  if (!line.text) return false;
  std::map<long, std::size_t> widths;
  std::size_t ink = 0, most = 0;
  for (std::size_t g : line.text->glyphs) {
    if (text::isspace(glyphs[g].c)) continue;
    ++ink;
    most = std::max(most, ++widths[std::lround((glyphs[g].x1 - glyphs[g].x0) * 100)]);
  }
  return ink >= 4 && most * 10 >= ink * 9;
}

// Lines of one paragraph or frame are set in one size: a heading over them,
// a size or two larger, is not one of them.
bool one_size(double a, double b) { return std::abs(a - b) <= 0.1 * std::max(a, b); }

// Whether `below` is set under `above` as the next line of one paragraph
// or frame: one size, within kLeading sizes of white.
bool next_under(const Rect& above, const Rect& below) {
  const double size = std::max(above.height(), below.height());
  const double white = above.y0 - below.y1;
  return one_size(above.height(), below.height()) && white <= kLeading * size && white >= -kLineOverlap * size;
}

// Whether two lines share a row: they overlap by more than half the smaller
// height.
bool same_row(const Rect& a, const Rect& b) {
  return std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > std::min(a.height(), b.height()) / 2;
}

// The line set right above `line` (or below it when `down`) as the next line
// of its paragraph, starting where it starts; none: lines.size().
std::size_t adjacent(const std::vector<Line>& lines, std::size_t line, bool down) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k == line || std::abs(lines[k].box.x0 - lines[line].box.x0) > kParagraphEdge) continue;
    if (down ? next_under(lines[line].box, lines[k].box) : next_under(lines[k].box, lines[line].box)) return k;
  }
  return lines.size();
}

}  // namespace

void keep_frames_out_of_paragraphs(std::vector<std::size_t>& order, const std::vector<TextBox>& boxes,
                                   const std::vector<Glyph>& glyphs) {
  if (boxes.size() > kMaxOrderedBoxes) return;
  std::vector<Line> lines;
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    if (boxes[b].lines.empty()) lines.push_back({boxes[b].box, b});
    for (const TextLine& l : boxes[b].lines) lines.push_back({l.box, b, &l});
  }
  // Stacks: boxes whose lines start at one place, each under the one before.
  const std::size_t n = boxes.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b || std::abs(boxes[a].box.x0 - boxes[b].box.x0) > kFrameEdge) continue;
      const Rect& above = boxes[a].lines.empty() ? boxes[a].box : boxes[a].lines.back().box;
      const Rect& below = boxes[b].lines.empty() ? boxes[b].box : boxes[b].lines.front().box;
      if (!next_under(above, below)) continue;
      const std::size_t ra = find_root(parent, a), rb = find_root(parent, b);
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  std::vector<std::vector<std::size_t>> stacks(n);
  for (std::size_t b = 0; b < n; ++b) stacks[find_root(parent, b)].push_back(b);
  // The stack each line's box belongs to, and each stack's lines.
  std::vector<std::size_t> stack_of(lines.size());
  std::vector<std::vector<std::size_t>> lines_of(n);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    stack_of[li] = find_root(parent, lines[li].owner);
    lines_of[stack_of[li]].push_back(li);
  }

  // For each box: the box of the paragraph's first line that the frame it
  // belongs to goes before; none: n.
  std::vector<std::size_t> before(n, n);
  for (std::size_t root = 0; root < n; ++root) {
    const std::vector<std::size_t>& stack = stacks[root];
    const std::vector<std::size_t>& own = lines_of[root];
    if (own.size() < kMinFrameLines) continue;
    Rect frame = lines[own.front()].box;
    for (std::size_t li : own) frame = unite(frame, lines[li].box);
    const double size = lines[own.front()].box.height(), gap = kFrameGap * size;
    double widest = 0;
    for (std::size_t li : own) widest = std::max(widest, lines[li].box.width());
    if (widest < kMinFrameWidth * size) continue;
    // Every other line on the frame's rows stands left of it, the white
    // between kept; each of the frame's lines has one beside it.
    std::vector<std::size_t> beside;
    bool clear = true;
    std::vector<char> flanked(own.size(), 0);
    for (std::size_t li = 0; li < lines.size() && clear; ++li) {
      if (stack_of[li] == root) continue;
      for (std::size_t k = 0; k < own.size(); ++k) {
        if (!same_row(lines[li].box, lines[own[k]].box)) continue;
        if (lines[li].box.x1 > frame.x0 - gap) {
          clear = false;
          break;
        }
        flanked[k] = 1;
        if (std::find(beside.begin(), beside.end(), li) == beside.end()) beside.push_back(li);
      }
    }
    if (!clear || beside.empty() || std::find(flanked.begin(), flanked.end(), 0) != flanked.end()) continue;
    // The lines beside are one paragraph's, starting at one place, and the
    // paragraph runs on across the frame's place over or under it: a column
    // beside another has no line crossing the white.
    std::sort(beside.begin(), beside.end(), [&](std::size_t a, std::size_t b) { return lines[a].box.y1 > lines[b].box.y1; });
    const double left = lines[beside.front()].box.x0;
    bool paragraph = true;
    for (std::size_t k = 0; k < beside.size() && paragraph; ++k) {
      paragraph = std::abs(lines[beside[k]].box.x0 - left) <= kParagraphEdge &&
                  (k == 0 || next_under(lines[beside[k - 1]].box, lines[beside[k]].box));
    }
    if (!paragraph || frame.width() > kFrameWidth * (frame.x1 - left)) continue;
    auto typed = [&](std::size_t li) { return monospaced(lines[li], glyphs); };
    if (std::any_of(own.begin(), own.end(), typed) || std::any_of(beside.begin(), beside.end(), typed)) continue;
    const double slack = kWrapSlack * size;
    if (std::any_of(beside.begin(), beside.end(), [&](std::size_t li) { return lines[li].box.x1 < frame.x0 - slack; }))
      continue;
    std::vector<std::size_t> top_down = own;
    std::sort(top_down.begin(), top_down.end(), [&](std::size_t a, std::size_t b) { return lines[a].box.y1 > lines[b].box.y1; });
    if (std::any_of(top_down.begin(), top_down.end() - 1, [&](std::size_t li) { return lines[li].box.x1 < frame.x1 - slack; }))
      continue;
    // The frame's own box (its padding, its border) reaches past its text:
    // the paragraph may run on beside it for a few lines more.
    const double reach = kFrameSlack * size;
    auto crosses = [&](std::size_t from, bool down) {
      for (std::size_t k = adjacent(lines, from, down), steps = 0; k < lines.size() && steps < lines.size();
           k = adjacent(lines, k, down), ++steps) {
        if (down ? lines[k].box.y1 < frame.y0 - reach : lines[k].box.y0 > frame.y1 + reach) return false;
        if (lines[k].box.x1 > frame.x0) return true;
      }
      return false;
    };
    if (!crosses(beside.front(), false) && !crosses(beside.back(), true)) continue;
    // The paragraph's first line: up from the first line beside the frame.
    std::size_t first = beside.front();
    for (std::size_t up = adjacent(lines, first, false), steps = 0; up < lines.size() && steps < lines.size();
         ++steps) {
      first = up;
      up = adjacent(lines, up, false);
    }
    if (stack_of[first] == root) continue;
    for (std::size_t b : stack) before[b] = lines[first].owner;
  }

  // The frames' boxes, top down, go right before the box of their
  // paragraph's first line.
  std::vector<std::size_t> moved;
  for (std::size_t b : order)
    if (before[b] != n) moved.push_back(b);
  if (moved.empty()) return;
  std::stable_sort(moved.begin(), moved.end(), [&](std::size_t a, std::size_t b) { return boxes[a].box.y1 > boxes[b].box.y1; });
  std::vector<std::size_t> out;
  out.reserve(order.size());
  for (std::size_t b : order) {
    if (before[b] != n) continue;
    for (std::size_t m : moved)
      if (before[m] == b) out.push_back(m);
    out.push_back(b);
  }
  // A frame whose paragraph's first box is itself moved stays where it was read.
  if (out.size() != order.size()) return;
  order = std::move(out);
}

}  // namespace platform::layout::analysis
