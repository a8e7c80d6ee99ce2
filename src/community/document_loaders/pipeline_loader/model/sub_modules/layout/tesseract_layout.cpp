#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"

#include <algorithm>
#include <set>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/text_layer_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/scanned_rule_table.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout {

using loader_configs::enums::CategoryId;
using platform::ocr::BlockKind;
using platform::ocr::Box;

namespace {

constexpr int kDpi = 200;
// Shortest stroke that may be a table ruling at kDpi (5 mm).
constexpr int kMinRuling = 40;
// More strokes than this is line art, not a table; pairing them all would be quadratic.
constexpr std::size_t kMaxStrokes = 2000;

int area(const Box& b) { return std::max(0, b.x1 - b.x0) * std::max(0, b.y1 - b.y0); }

int overlap_area(const Box& a, const Box& b) {
  Box i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return area(i);
}

bool overlaps_horizontally(const Box& a, const Box& b) { return std::min(a.x1, b.x1) > std::max(a.x0, b.x0); }

Json poly_of(const Box& b) {
  return Json::array({b.x0, b.y0, b.x1, b.y0, b.x1, b.y1, b.x0, b.y1});
}

double median_line_height(const std::vector<platform::ocr::LayoutBlock>& blocks) {
  std::vector<int> heights;
  for (const auto& b : blocks)
    for (const auto& l : b.lines) heights.push_back(l.y1 - l.y0);
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

double tallest_line(const platform::ocr::LayoutBlock& b) {
  int tallest = 0;
  for (const auto& l : b.lines) tallest = std::max(tallest, l.y1 - l.y0);
  return tallest;
}

// A ruled table is mostly paper; a picture whose edges happen to cross like
// rulings is not.
constexpr double kMinPaper = 0.6;

struct UnionFind {
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// A mark of ink no larger than this many median line heights is a glyph, a
// dot or a digit run, not part of a picture.
constexpr double kGlyphHeight = 2.0, kGlyphWidth = 6.0;
// Halftone dots are small too, but cover far more of their area than text does.
constexpr double kMaxTextInk = 0.15;

// Grey levels (0 black, 255 white): text is darker than kInkLevel; paper is
// kPaperLevel or lighter, and line art drawn in grey lies between.
constexpr int kInkLevel = 128;
using model_init::kPaperLevel;

// A pixel's grey level, in thousandths of a level (luma of a colour pixel).
int grey_milli(const ImageArray& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(image.channels);
  if (image.channels < 3) return p[0] * 1000;
  return 299 * p[0] + 587 * p[1] + 114 * p[2];
}

bool is_dark(const ImageArray& image, int x, int y, int level = kInkLevel) {
  return grey_milli(image, x, y) < level * 1000;
}

// The marks of ink (pixels darker than `level`) inside `b` (8-connected
// components), as boxes relative to the clipped box with the pixels of each,
// and the number of ink pixels; the search stops (and returns what it has)
// at the first mark taller than `stop_h` or wider than `stop_w`, or when the
// ink exceeds `max_ink` of the box.
struct Marks {
  std::vector<Box> boxes;
  std::vector<std::size_t> pixels;  // of each mark
  std::size_t ink = 0;
  bool stopped = false;
};

Marks find_marks(const ImageArray& image, const Box& b, int stop_h, int stop_w, double max_ink,
                 int level = kInkLevel) {
  Marks out;
  const int x0 = std::max(0, b.x0), y0 = std::max(0, b.y0);
  const int x1 = std::min(image.width, b.x1), y1 = std::min(image.height, b.y1);
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return out;
  std::vector<std::uint8_t> state(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);  // 1 ink, 2 seen
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (is_dark(image, x0 + x, y0 + y, level)) state[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = 1, ++out.ink;
  if (static_cast<double>(out.ink) > max_ink * static_cast<double>(w) * static_cast<double>(h)) {
    out.stopped = true;
    return out;
  }
  std::vector<int> stack;
  for (std::size_t start = 0; start < state.size(); ++start) {
    if (state[start] != 1) continue;
    int cx0 = w, cy0 = h, cx1 = -1, cy1 = -1;
    std::size_t pixels = 0;
    state[start] = 2;
    stack.assign(1, static_cast<int>(start));
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w, y = at / w;
      ++pixels;
      cx0 = std::min(cx0, x), cy0 = std::min(cy0, y), cx1 = std::max(cx1, x), cy1 = std::max(cy1, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          auto& s = state[static_cast<std::size_t>(ny) * static_cast<std::size_t>(w) + static_cast<std::size_t>(nx)];
          if (s == 1) s = 2, stack.push_back(ny * w + nx);
        }
    }
    out.boxes.push_back({cx0, cy0, cx1 + 1, cy1 + 1});
    out.pixels.push_back(pixels);
    if (cy1 - cy0 + 1 > stop_h || cx1 - cx0 + 1 > stop_w) {
      out.stopped = true;
      return out;
    }
  }
  return out;
}

// True when the ink inside `box` is made only of glyph-sized marks (8-connected
// components) covering little of it: dot leaders and page numbers that the
// engine's picture search took for a halftone.
bool made_of_glyphs(const ImageArray& image, const Box& b, double median) {
  if (median <= 0) return false;
  const Marks marks = find_marks(image, b, static_cast<int>(kGlyphHeight * median),
                                 static_cast<int>(kGlyphWidth * median), kMaxTextInk);
  return marks.ink > 0 && !marks.stopped;
}

// A shaded listing (code on a grey ground in a thin frame) is a picture to
// the engine's search and to made_of_glyphs, whose frame is one mark as
// long as the box. Its frame is rows or columns of ink across at least
// kRuleSpan of the box within one median line height of an edge (the
// listing's line numbers may stand outside the frame's left rule).
constexpr double kRuleSpan = 0.8;
// Inside the frame a listing holds nothing but glyphs on an even ground:
// no mark kGroundStep grey levels darker than the ground's middle grey
// but glyph-sized ones (a chart's bars, a photo's shapes are not), and its
// lines run from top to bottom: the text spans at least kTextSpan of the
// inside's height (a box with a lone label is a picture).
constexpr int kGroundStep = 40;
constexpr double kTextSpan = 0.5;

bool ruled_row(const ImageArray& image, int y, int x0, int x1) {
  int dark = 0;
  for (int x = x0; x < x1; ++x) dark += is_dark(image, x, y) ? 1 : 0;
  return dark >= kRuleSpan * (x1 - x0);
}

bool ruled_column(const ImageArray& image, int x, int y0, int y1) {
  int dark = 0;
  for (int y = y0; y < y1; ++y) dark += is_dark(image, x, y) ? 1 : 0;
  return dark >= kRuleSpan * (y1 - y0);
}

// A frame drawn along the edges of `b` (each rule within reach of its
// edge, inside or out: the engine's picture box may stop short of it):
// the frame's outer box and its inside; nullopt without a rule on all four
// sides.
struct Frame {
  Box outer, inside;
};

std::optional<Frame> frame_along(const ImageArray& image, const Box& b, double median) {
  const int reach = static_cast<int>(median);
  const Box c{std::max(0, b.x0 - reach), std::max(0, b.y0 - reach), std::min(image.width, b.x1 + reach),
              std::min(image.height, b.y1 + reach)};
  if (b.x1 - b.x0 <= 2 * reach || b.y1 - b.y0 <= 2 * reach) return std::nullopt;
  // From the outer end of a side's reach inward: the first rule's first
  // line and the line past it.
  struct Rule {
    int outer, past;
  };
  auto rule_from = [&](int from, int to, auto&& is_rule) -> std::optional<Rule> {
    const int step = to > from ? 1 : -1;
    int at = from;
    while (at != to && !is_rule(at)) at += step;
    if (at == to) return std::nullopt;
    const int outer = at;
    while (at != to && is_rule(at)) at += step;
    return Rule{outer, at};
  };
  const int x0 = std::max(0, b.x0), x1 = std::min(image.width, b.x1);
  const auto top = rule_from(c.y0, std::min(c.y1, b.y0 + reach), [&](int y) { return ruled_row(image, y, x0, x1); });
  const auto bottom =
      rule_from(c.y1 - 1, std::max(c.y0, b.y1 - reach) - 1, [&](int y) { return ruled_row(image, y, x0, x1); });
  if (!top || !bottom || bottom->past <= top->past) return std::nullopt;
  auto column = [&](int x) { return ruled_column(image, x, top->past, bottom->past + 1); };
  const auto left = rule_from(c.x0, std::min(c.x1, b.x0 + reach), column);
  const auto right = rule_from(c.x1 - 1, std::max(c.x0, b.x1 - reach) - 1, column);
  if (!left || !right || right->past <= left->past) return std::nullopt;
  return Frame{{left->outer, top->outer, right->outer + 1, bottom->outer + 1},
               {left->past, top->past, right->past + 1, bottom->past + 1}};
}

// The middle grey level of `b`'s pixels (every other pixel of every other row).
int ground_level(const ImageArray& image, const Box& b) {
  std::vector<int> levels;
  for (int y = b.y0; y < b.y1; y += 2)
    for (int x = b.x0; x < b.x1; x += 2) levels.push_back(grey_milli(image, x, y) / 1000);
  if (levels.empty()) return 255;
  std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}

// Whether `inside` holds lines of text on an even ground (see above).
bool text_on_even_ground(const ImageArray& image, const Box& inside, double median) {
  if (median <= 0) return false;
  const int stop_h = static_cast<int>(kGlyphHeight * median), stop_w = static_cast<int>(kGlyphWidth * median);
  const Marks ink = find_marks(image, inside, stop_h, stop_w, kMaxTextInk);
  if (ink.ink == 0 || ink.stopped) return false;
  const int grey = std::max(kInkLevel, ground_level(image, inside) - kGroundStep);
  if (find_marks(image, inside, stop_h, stop_w, kMaxTextInk, grey).stopped) return false;
  int top = 1 << 30, bottom = -1;
  for (const Box& m : ink.boxes) top = std::min(top, m.y0), bottom = std::max(bottom, m.y1);
  return bottom - top >= kTextSpan * (inside.y1 - inside.y0);
}

// The box of the frame along `b` when it holds lines of text on an even
// ground.
std::optional<Box> framed_text(const ImageArray& image, const Box& b, double median) {
  if (median <= 0) return std::nullopt;
  const auto frame = frame_along(image, b, median);
  if (!frame || !text_on_even_ground(image, frame->inside, median)) return std::nullopt;
  return frame->outer;
}

// The size of a line's glyphs, whatever its box spans: the heights below
// which half and three quarters of its marks stand. A heading's glyphs are
// large throughout; a display equation's big operators and fences are a few
// tall marks among body-size letters and smaller indices.
struct GlyphSize {
  double half = 0, three_quarters = 0;
};
constexpr double kStackGap = 0.25, kEvenGlyphs = 1.3;

// The glyphs of a line: its marks joined where one stands close over
// another (at least half the narrower's width shared, a gap under
// kStackGap of the taller's height). A Han character is several marks (a
// radical, strokes that do not touch) stacked in its square, and so are an i
// and its dot; measured one by one they make a heading set in Han look no
// bigger than body text. A mark wider than the line is tall (a fraction's
// bar, a rule: no character's stroke is) joins nothing, so a fraction's or a
// matrix's rows stand apart and stay glyphs of their own.
std::vector<Box> glyph_boxes(std::vector<Box> marks, int line_height) {
  std::sort(marks.begin(), marks.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  auto flat = [&](const Box& b) { return b.x1 - b.x0 > line_height; };
  std::vector<Box> glyphs;
  for (const Box& m : marks) {
    if (flat(m)) {
      glyphs.push_back(m);
      continue;
    }
    auto over = std::find_if(glyphs.rbegin(), glyphs.rend(), [&](const Box& g) {
      if (flat(g)) return false;
      const int shared = std::min(g.x1, m.x1) - std::max(g.x0, m.x0);
      const int gap = std::max(g.y0, m.y0) - std::min(g.y1, m.y1);
      return shared > 0 && 2 * shared >= std::min(g.x1 - g.x0, m.x1 - m.x0) &&
             gap <= kStackGap * std::max(g.y1 - g.y0, m.y1 - m.y0);
    });
    if (over == glyphs.rend()) {
      glyphs.push_back(m);
      continue;
    }
    over->x0 = std::min(over->x0, m.x0), over->y0 = std::min(over->y0, m.y0);
    over->x1 = std::max(over->x1, m.x1), over->y1 = std::max(over->y1, m.y1);
  }
  return glyphs;
}

// `stacked`: marks standing close over one another measured as one glyph
// (glyph_boxes), else each mark on its own.
GlyphSize glyph_size(const ImageArray& image, const Box& line, bool stacked = false) {
  const Marks marks = find_marks(image, line, 1 << 30, 1 << 30, 1.0);
  std::vector<int> heights;
  for (const Box& m : stacked ? glyph_boxes(marks.boxes, line.y1 - line.y0) : marks.boxes)
    if (m.y1 - m.y0 >= 3) heights.push_back(m.y1 - m.y0);  // specks and dots say nothing of size
  if (heights.empty()) return {};
  std::sort(heights.begin(), heights.end());
  return {static_cast<double>(heights[heights.size() / 2]), static_cast<double>(heights[heights.size() * 3 / 4])};
}

bool column_has_ink(const ImageArray& image, int x, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    if (is_dark(image, x, y)) return true;
  return false;
}

// The runs of blank columns between a line's first and last ink, as
// [first, end) column ranges.
std::vector<std::pair<int, int>> blank_runs(const ImageArray& image, const Box& line) {
  const int x0 = std::max(0, line.x0), y0 = std::max(0, line.y0);
  const int x1 = std::min(image.width, line.x1), y1 = std::min(image.height, line.y1);
  std::vector<std::pair<int, int>> runs;
  int blank = 0;
  bool inked = false;
  for (int x = x0; x < x1; ++x) {
    if (column_has_ink(image, x, y0, y1)) {
      if (inked && blank > 0) runs.emplace_back(x - blank, x);
      inked = true, blank = 0;
    } else {
      ++blank;
    }
  }
  return runs;
}

// The widest run of blank columns between a line's first and last ink: a
// word space is under a line height, a table's column gap is wider.
int widest_gap(const ImageArray& image, const Box& line) {
  int widest = 0;
  for (const auto& [from, to] : blank_runs(image, line)) widest = std::max(widest, to - from);
  return widest;
}

bool blank_between(const ImageArray& image, const Box& line, int from, int to) {
  const int y0 = std::max(0, line.y0), y1 = std::min(image.height, line.y1);
  for (int x = std::max(0, from); x < std::min(image.width, to); ++x)
    if (column_has_ink(image, x, y0, y1)) return false;
  return true;
}

// The weight of a line's strokes: the mean length of its horizontal runs of
// ink no longer than a third of the line's height (a stem's width; longer
// runs are bars, rules and serifs joined at low resolution). A bold line's
// stems are half as wide again as the body's.
double stroke_width(const ImageArray& image, const Box& line) {
  const int x0 = std::max(0, line.x0), y0 = std::max(0, line.y0);
  const int x1 = std::min(image.width, line.x1), y1 = std::min(image.height, line.y1);
  const int cap = std::max(3, (y1 - y0) / 3);
  long total = 0, runs = 0;
  for (int y = y0; y < y1; ++y) {
    int run = 0;
    for (int x = x0; x <= x1; ++x) {
      if (x < x1 && is_dark(image, x, y)) {
        ++run;
        continue;
      }
      if (run > 0 && run <= cap) total += run, ++runs;
      run = 0;
    }
  }
  return runs == 0 ? 0 : static_cast<double>(total) / static_cast<double>(runs);
}

// Kinds mapped to text regions (the engine's table guess among them).
bool is_text_kind(BlockKind k) {
  return k == BlockKind::flowing_text || k == BlockKind::heading_text || k == BlockKind::pullout_text ||
         k == BlockKind::caption_text || k == BlockKind::vertical_text || k == BlockKind::table;
}

// Joins block `gone` into block `keep` (a text block whose box covers both).
void join_blocks(std::vector<platform::ocr::LayoutBlock>& blocks, std::size_t keep, std::size_t gone) {
  auto& k = blocks[keep];
  k.kind = BlockKind::flowing_text;
  k.box = united(k.box, blocks[gone].box);
  k.lines.insert(k.lines.end(), blocks[gone].lines.begin(), blocks[gone].lines.end());
  std::sort(k.lines.begin(), k.lines.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
  blocks.erase(blocks.begin() + static_cast<long>(gone));
}


// Gaps between marks of one line: a dot leader's pitch and the space before
// it stay under this many line heights; a column gutter does not.
constexpr double kLineGap = 1.2;
// Text blocks on the same rows closer than this many line heights are one
// line's pieces; a block no wider than kNarrowBlock line heights (a section
// or page number) belongs to the text up to kNumberGap line heights away.
constexpr double kTouching = 0.5, kNarrowBlock = 4.0, kNumberGap = 2.0;
// A line this many median line heights tall is set apart from its block: a
// heading when its glyphs are kHeadingGlyph times the body's, else a display
// equation (body-size glyphs stacked: a fraction, limits, a matrix). Headings
// run to kMaxHeadingLines lines; the body's glyph size is taken over at most
// kBodySample lines.
constexpr double kTallLine = 1.4, kHeadingGlyph = 1.25;
// A line of body height whose stems are this many times the body's is set
// in bold: a heading of body size, when it runs to at most kMaxHeadingLines
// lines.
constexpr double kBoldStroke = 1.4;
// Blank columns wider than this many line heights part a table's cells: a
// bold row of them is a table's head, not a heading.
constexpr double kCellGap = 2.0;
constexpr std::size_t kMaxHeadingLines = 2, kBodySample = 60;
// A block's first line heads the rest (heads_its_block) when its glyphs are
// kHeadingStep times theirs and the gap under it kHeadingGap of its height.
constexpr double kHeadingStep = 1.1, kHeadingGap = 0.75;
// A table's rows line up: a gap of at least kColumnGap line heights in a
// line whose middle half is blank in kAlignedRows other lines running
// across it, their middles within kRowReach median line heights of its
// own, parts cells, not words (a word space is a third of a line height,
// and prose never leaves the same stripe blank twice).
constexpr double kColumnGap = 0.8, kRowReach = 3.5;
constexpr int kAlignedRows = 2;

// Whether a horizontal rule runs through the middle half of `line`'s rows
// and reaches it from either side, within a line height of its box: the
// line is set into a gap of the rule (or the rule runs through it).
bool set_on_a_rule(const Box& line, const std::vector<platform::image::Stroke>& rules) {
  const int h = line.y1 - line.y0, mid0 = line.y0 + h / 4, mid1 = line.y1 - h / 4;
  return std::any_of(rules.begin(), rules.end(), [&](const platform::image::Stroke& r) {
    return r.y1 >= mid0 && r.y0 < mid1 && r.x1 + 1 >= line.x0 - h && r.x0 <= line.x1 + h;
  });
}

// Whether a block's first line is a heading over the rest of the block, by
// the block's own lines (the page's body may be set smaller, as an
// algorithm's steps are, so that a paragraph's line looks big beside it):
// glyphs kHeadingStep times the other lines', at most half the block's
// width, and a gap under it of kHeadingGap of its height and wider than any
// between the other lines.
bool heads_its_block(const ImageArray& image, const platform::ocr::LayoutBlock& block) {
  if (block.lines.size() < 2) return false;
  const Box& first = block.lines.front();
  if (2 * (first.x1 - first.x0) > block.box.x1 - block.box.x0) return false;
  const int gap = block.lines[1].y0 - first.y1;
  if (gap < kHeadingGap * (first.y1 - first.y0)) return false;
  std::vector<double> halves, quarters;
  for (std::size_t i = 1; i < block.lines.size(); ++i) {
    if (i + 1 < block.lines.size() && block.lines[i + 1].y0 - block.lines[i].y1 >= gap) return false;
    const GlyphSize g = glyph_size(image, block.lines[i], true);
    if (g.half > 0) halves.push_back(g.half), quarters.push_back(g.three_quarters);
  }
  if (halves.empty()) return false;
  std::sort(halves.begin(), halves.end());
  std::sort(quarters.begin(), quarters.end());
  const GlyphSize own = glyph_size(image, first, true);
  return own.half >= kHeadingStep * halves[halves.size() / 2] &&
         own.three_quarters >= kHeadingStep * quarters[quarters.size() / 2];
}

// Whether `line` is a row of a table, by its gaps and the lines near it.
bool is_table_row(const ImageArray& image, const Box& line, const std::vector<Box>& page_lines, double median) {
  const int height = line.y1 - line.y0;
  const double middle = (line.y0 + line.y1) / 2.0;
  for (const auto& [from, to] : blank_runs(image, line)) {
    if (to - from < kColumnGap * height) continue;
    const int quarter = (to - from) / 4;
    int aligned = 0;
    for (const Box& other : page_lines) {
      const double distance = std::abs((other.y0 + other.y1) / 2.0 - middle);
      if (distance < 0.5 * median || distance > kRowReach * median) continue;  // the line itself, or far off
      if (other.x0 >= from || other.x1 <= to) continue;
      aligned += blank_between(image, other, from + quarter, to - quarter) ? 1 : 0;
    }
    if (aligned >= kAlignedRows) return true;
  }
  return false;
}

// The rows of ink inside `b`, each boxed to its ink: the lines of a block
// the engine gives none of (its table guess). Runs of inked pixel rows
// under kMinRow pixels tall are specks, not rows.
constexpr int kMinRow = 3;

std::vector<Box> ink_rows(const ImageArray& image, const Box& b) {
  const int x0 = std::max(0, b.x0), y0 = std::max(0, b.y0);
  const int x1 = std::min(image.width, b.x1), y1 = std::min(image.height, b.y1);
  std::vector<Box> rows;
  std::optional<Box> row;
  for (int y = y0; y <= y1; ++y) {
    int first = -1, last = -1;
    for (int x = x0; y < y1 && x < x1; ++x)
      if (is_dark(image, x, y)) last = x, first = first < 0 ? x : first;
    if (first >= 0) {
      row = row ? united(*row, {first, y, last + 1, y + 1}) : Box{first, y, last + 1, y + 1};
      continue;
    }
    if (row && row->y1 - row->y0 >= kMinRow) rows.push_back(*row);
    row.reset();
  }
  return rows;
}

}  // namespace

void follow_lines_to_their_ends(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!is_text_kind(blocks[i].kind)) continue;
    for (std::size_t l = 0; l < blocks[i].lines.size(); ++l) {
      Box& line = blocks[i].lines[l];
      const int y0 = std::max(0, line.y0), y1 = std::min(image.height, line.y1);
      const int gap = std::max(8, static_cast<int>(kLineGap * (y1 - y0)));
      if (y1 <= y0) continue;
      int end = line.x1, x = std::max(0, line.x1);
      std::optional<std::size_t> reached;
      for (; x < image.width && x - end <= gap; ++x) {
        // Another block met on the way: a text block on this row, reached
        // over marks outside every block, is the rest of the line; a bare
        // gutter or any other block ends it.
        std::optional<std::size_t> met;
        for (std::size_t j = 0; j < blocks.size() && !met; ++j)
          if (j != i && x >= blocks[j].box.x0 && x < blocks[j].box.x1 && y0 < blocks[j].box.y1 &&
              y1 > blocks[j].box.y0)
            met = j;
        if (met) {
          if (is_text_kind(blocks[*met].kind) && end > line.x1) reached = met;
          break;
        }
        if (column_has_ink(image, x, y0, y1)) end = x + 1;
      }
      if (end > line.x1) {
        line.x1 = end;
        blocks[i].box.x1 = std::max(blocks[i].box.x1, end);
      }
      if (reached) {
        const std::size_t keep = std::min(i, *reached), gone = std::max(i, *reached);
        join_blocks(blocks, keep, gone);
        i = keep;
        l = static_cast<std::size_t>(-1);  // the joined block's lines afresh
      }
    }
  }
}

namespace {

// A row of marks outside every block is a text line when it is of body
// height (kStrayMinHeight to kTallLine median line heights), at least
// kStrayMinWidth line heights wide (two Han characters, a short word) and
// holds at least kStrayGlyphs marks of kStrayGlyph line heights or more:
// specks, a lone superscript, digit or rule's end are not. It continues the text block
// whose lines it lies under (or over) within kStrayReach line heights,
// within the block's width give or take half a line height.
constexpr double kStrayMinHeight = 0.5, kStrayMinWidth = 2.0, kStrayGlyph = 0.4, kStrayReach = 1.0;
constexpr std::size_t kStrayGlyphs = 2;
// Text is set on paper: a row whose box, grown by half a line height on
// every side, is less than kStrayPaper paper lies on a drawing's ground (a
// map's tiles, a photograph), and its marks are the drawing's.
constexpr double kStrayPaper = 0.7;
// Marks within kStrayLabelGap line heights of a drawing (the engine's
// picture, a ruled picture or table) are its labels and values: they go
// with it or are left out, as the drawing's own.
constexpr double kStrayLabelGap = 2.0;

// Whether a block's box keeps its ink from being stray: noise and unknown
// blocks hold nothing the later stages read.
bool covers(const platform::ocr::LayoutBlock& b) {
  return b.kind != BlockKind::noise && b.kind != BlockKind::unknown;
}

}  // namespace

void take_in_stray_lines(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks,
                         const RuledRegions& ruled) {
  const double median = median_line_height(blocks);
  if (median <= 0 || image.empty()) return;
  std::vector<Box> drawings(ruled.tables);
  drawings.insert(drawings.end(), ruled.pictures.begin(), ruled.pictures.end());
  for (const auto& b : blocks)
    if (b.kind == BlockKind::image) drawings.push_back(b.box);
  const int label_gap = static_cast<int>(kStrayLabelGap * median);
  auto labels_a_drawing = [&](const Box& line) {
    return std::any_of(drawings.begin(), drawings.end(), [&](const Box& d) {
      return line.x1 > d.x0 - label_gap && line.x0 < d.x1 + label_gap && line.y1 > d.y0 - label_gap &&
             line.y0 < d.y1 + label_gap;
    });
  };
  const Marks marks = find_marks(image, {0, 0, image.width, image.height}, 1 << 30, 1 << 30, 1.0);
  std::vector<Box> stray;
  for (const Box& m : marks.boxes) {
    if (m.y1 - m.y0 > kGlyphHeight * median || m.x1 - m.x0 > kGlyphWidth * median) continue;
    const bool covered = std::any_of(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
      return covers(b) && overlap_area(m, b.box) > 0;
    });
    if (!covered) stray.push_back(m);
  }
  // Rows, left to right: a mark joins a row sharing half its height (or
  // half the row's) when the gap to the row's end is a word space or a dot
  // leader's pitch.
  std::sort(stray.begin(), stray.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  struct Row {
    Box box;
    std::size_t glyphs = 0;
  };
  std::vector<Row> rows;
  const int gap = static_cast<int>(kLineGap * median);
  for (const Box& m : stray) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
      const int shared = std::min(m.y1, r.box.y1) - std::max(m.y0, r.box.y0);
      return shared > 0 && 2 * shared >= std::min(m.y1 - m.y0, r.box.y1 - r.box.y0) && m.x0 - r.box.x1 <= gap;
    });
    const bool glyph = m.y1 - m.y0 >= kStrayGlyph * median;
    if (row == rows.end()) {
      rows.push_back({m, glyph ? 1u : 0u});
      continue;
    }
    row->box = united(row->box, m);
    row->glyphs += glyph ? 1 : 0;
  }
  const int reach = static_cast<int>(kStrayReach * median), slack = static_cast<int>(median / 2);
  for (const Row& r : rows) {
    const Box& line = r.box;
    const int height = line.y1 - line.y0;
    if (r.glyphs < kStrayGlyphs || height < kStrayMinHeight * median || height >= kTallLine * median ||
        line.x1 - line.x0 < kStrayMinWidth * median)
      continue;
    if (model_init::paper_share(image, line.x0 - slack, line.y0 - slack, line.x1 + slack, line.y1 + slack) < kStrayPaper ||
        labels_a_drawing(line))
      continue;
    auto continues = [&](const platform::ocr::LayoutBlock& b) {
      if (b.kind != BlockKind::flowing_text || b.lines.empty()) return false;
      if (line.x0 < b.box.x0 - slack || line.x1 > b.box.x1 + slack) return false;
      const int under = line.y0 - b.lines.back().y1, over = b.lines.front().y0 - line.y1;
      return (under >= 0 && under <= reach) || (over >= 0 && over <= reach);
    };
    auto block = std::find_if(blocks.begin(), blocks.end(), continues);
    if (block != blocks.end()) {
      block->box = united(block->box, line);
      block->lines.push_back(line);
      std::sort(block->lines.begin(), block->lines.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
      continue;
    }
    // A line of its own stands before the first block under it.
    auto below = std::find_if(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
      return b.box.y0 >= line.y1 && overlaps_horizontally(b.box, line);
    });
    blocks.insert(below, platform::ocr::LayoutBlock{BlockKind::flowing_text, line, {line}});
  }
}

void join_framed_text(std::vector<platform::ocr::LayoutBlock>& blocks, const std::vector<Box>& frames) {
  const int reach = static_cast<int>(median_line_height(blocks));
  for (const Box& frame : frames) {
    // A listing's line numbers may stand outside its frame's left rule.
    const Box grown{frame.x0 - reach, frame.y0 - reach, frame.x1 + reach, frame.y1 + reach};
    auto within = [&](const Box& b) {
      return b.x0 >= grown.x0 && b.y0 >= grown.y0 && b.x1 <= grown.x1 && b.y1 <= grown.y1;
    };
    // Lines the engine ran across the frame's side (into a box set beside
    // it) are not the frame's alone: such a frame is left as it is.
    if (std::any_of(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
          return is_text_kind(b.kind) && overlap_area(b.box, frame) > 0 && !within(b.box);
        }))
      continue;
    // The frame's own blocks stand on its rows, inside it or just beside.
    auto member = [&](const platform::ocr::LayoutBlock& b) {
      const int rows = std::min(b.box.y1, frame.y1) - std::max(b.box.y0, frame.y0);
      return is_text_kind(b.kind) && area(b.box) > 0 && within(b.box) && 2 * rows > b.box.y1 - b.box.y0;
    };
    std::optional<std::size_t> keep;
    for (std::size_t j = 0; j < blocks.size();) {
      if (!member(blocks[j])) {
        ++j;
        continue;
      }
      // A column of line numbers the engine took for vertical text is no
      // line of the listing: it would stand as one line as tall as all.
      if (blocks[j].kind == BlockKind::vertical_text) blocks[j].lines.clear();
      if (!keep) {
        keep = j++;
        continue;
      }
      join_blocks(blocks, *keep, j);
    }
    if (!keep) continue;
    // The whole frame is read, so a line the engine's box left out of it
    // (a listing's first line of short glyphs) is read in its place.
    blocks[*keep].kind = BlockKind::flowing_text;
    blocks[*keep].box = united(blocks[*keep].box, frame);
  }
}

void join_pieces_of_lines(std::vector<platform::ocr::LayoutBlock>& blocks) {
  const double median = median_line_height(blocks);
  if (median <= 0) return;
  auto same_rows = [](const Box& a, const Box& b) {
    const int shared = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return shared > 0 && shared * 2 >= std::min(a.y1 - a.y0, b.y1 - b.y0);
  };
  auto belong = [&](const Box& a, const Box& b) {
    const int small = std::min(area(a), area(b));
    if (small > 0 && overlap_area(a, b) * 2 >= small) return true;  // one lies in the other
    if (!same_rows(a, b)) return false;
    const int gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
    const bool narrow = std::min(a.x1 - a.x0, b.x1 - b.x0) <= kNarrowBlock * median;
    return gap <= kTouching * median || (narrow && gap <= kNumberGap * median);
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < blocks.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < blocks.size() && !joined; ++j)
        if (is_text_kind(blocks[i].kind) && is_text_kind(blocks[j].kind) && belong(blocks[i].box, blocks[j].box)) {
          join_blocks(blocks, i, j);
          joined = true;
        }
  }
}

void set_apart_tall_lines(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks) {
  enum class Role { body, heading, equation, label };
  const double median = median_line_height(blocks);
  if (median <= 0) return;
  // A line set into a gap of a rule (an example's label on its frame's top
  // edge) names what the frame holds; it heads no section. The rulings are
  // found once, when a line first looks like a heading.
  std::optional<std::vector<platform::image::Stroke>> rules;
  auto on_a_rule = [&](const Box& l) {
    if (!rules) rules = platform::image::find_rulings(image, kMinRuling).horizontal;
    return set_on_a_rule(l, *rules);
  };
  auto tall = [&](const Box& l) { return l.y1 - l.y0 >= kTallLine * median; };
  // Glyph size and stroke of the body: over (at most kBodySample of) the lines of body height.
  std::vector<double> body_halves, body_quarters, body_strokes, stacked_halves, stacked_quarters;
  for (const auto& b : blocks) {
    if (!is_text_kind(b.kind) || b.kind == BlockKind::table) continue;
    for (const Box& l : b.lines)
      if (!tall(l) && body_halves.size() < kBodySample)
        if (const GlyphSize g = glyph_size(image, l); g.half > 0) {
          body_halves.push_back(g.half);
          body_quarters.push_back(g.three_quarters);
          body_strokes.push_back(stroke_width(image, l));
          const GlyphSize s = glyph_size(image, l, true);
          stacked_halves.push_back(s.half);
          stacked_quarters.push_back(s.three_quarters);
        }
  }
  if (body_halves.empty()) return;
  auto median_of = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const GlyphSize body_glyph{median_of(body_halves), median_of(body_quarters)};
  const GlyphSize body_stacked{median_of(stacked_halves), median_of(stacked_quarters)};
  const double body_stroke = median_of(body_strokes);
  // The engine gives its table blocks no lines: their rows are found from
  // the ink, so a bold head row left outside its table lines up with them.
  std::vector<Box> page_lines;
  for (const auto& b : blocks) {
    if (!is_text_kind(b.kind)) continue;
    const std::vector<Box> rows = b.kind == BlockKind::table && b.lines.empty() ? ink_rows(image, b.box) : b.lines;
    page_lines.insert(page_lines.end(), rows.begin(), rows.end());
  }
  auto role_of = [&](const Box& l) {
    if (!tall(l)) {
      // Bold glyphs smaller than the body's are a caption's or a note's; a
      // bold row of a table is its head.
      if (body_stroke <= 0 || stroke_width(image, l) < kBoldStroke * body_stroke) return Role::body;
      if (widest_gap(image, l) > kCellGap * (l.y1 - l.y0) || is_table_row(image, l, page_lines, median))
        return Role::body;
      // Smaller mark by mark, and glyph by glyph too: a bold Han character's
      // strokes still part into marks smaller than the body's, but glyph by
      // glyph it fills the body's square. A line of such marks set into a
      // rule (an example's label on its frame) stays in its block.
      if (glyph_size(image, l).half < body_glyph.half &&
          (glyph_size(image, l, true).three_quarters < body_stacked.three_quarters || on_a_rule(l)))
        return Role::body;
      return on_a_rule(l) ? Role::label : Role::heading;
    }
    // Measured mark by mark and, for scripts whose characters are several
    // marks each (Han), glyph by glyph: big by either measure is a heading.
    // Han characters each fill one square, so measured glyph by glyph they
    // are of one size (three quarters within kEvenGlyphs times the half); an
    // equation's indices, fences and stacked parts are of many sizes.
    auto big = [](const GlyphSize& g, const GlyphSize& body) {
      return g.half >= kHeadingGlyph * body.half && g.three_quarters >= kHeadingGlyph * body.three_quarters;
    };
    const GlyphSize glyphs = glyph_size(image, l, true);
    const bool even = glyphs.three_quarters <= kEvenGlyphs * glyphs.half;
    if (!big(glyph_size(image, l), body_glyph) && !(even && big(glyphs, body_stacked))) return Role::equation;
    return on_a_rule(l) ? Role::label : Role::heading;
  };
  // The engine's table guess gives no lines and at times takes in the
  // heading over it or the one under it (a heading set bold over two framed
  // examples side by side): its first or last row of ink that is a heading
  // line, at most half the block's width and kHeadingGap of its height
  // from the next row, is a heading block of its own.
  auto heading_block = [](const Box& row) {
    platform::ocr::LayoutBlock b;
    b.kind = BlockKind::heading_text;
    b.box = row;
    b.lines = {row};
    return b;
  };
  auto part_edge_headings = [&](platform::ocr::LayoutBlock& guess, std::vector<platform::ocr::LayoutBlock>& into) {
    std::vector<Box> rows;
    for (const Box& r : ink_rows(image, guess.box))
      if (r.y1 - r.y0 >= kStrayMinHeight * median) rows.push_back(r);
    auto heads = [&](const Box& row, int gap) {
      return 2 * (row.x1 - row.x0) <= guess.box.x1 - guess.box.x0 && gap >= kHeadingGap * (row.y1 - row.y0) &&
             role_of(row) == Role::heading;
    };
    std::size_t first = 0, end = rows.size();
    if (end >= 2 && heads(rows[0], rows[1].y0 - rows[0].y1)) into.push_back(heading_block(rows[first++]));
    const bool last = end - first >= 2 && heads(rows[end - 1], rows[end - 1].y0 - rows[end - 2].y1);
    if (last) --end;
    if (first > 0) guess.box.y0 = rows[first].y0;
    if (last) guess.box.y1 = rows[end - 1].y1;
    into.push_back(std::move(guess));
    if (last) into.push_back(heading_block(rows[end]));
  };
  std::vector<platform::ocr::LayoutBlock> out;
  for (auto& block : blocks) {
    if (block.kind == BlockKind::table && block.lines.empty()) {
      part_edge_headings(block, out);
      continue;
    }
    if (!is_text_kind(block.kind) || block.kind == BlockKind::table || block.lines.empty()) {
      out.push_back(std::move(block));
      continue;
    }
    std::vector<Role> roles;
    for (const Box& l : block.lines) roles.push_back(role_of(l));
    // A run of big lines longer than a heading is a paragraph set large.
    for (std::size_t i = 0; i < roles.size();) {
      std::size_t j = i;
      while (j < roles.size() && roles[j] == roles[i]) ++j;
      if (roles[i] == Role::heading && j - i > kMaxHeadingLines)
        std::fill(roles.begin() + static_cast<long>(i), roles.begin() + static_cast<long>(j), Role::body);
      i = j;
    }
    // Beside a page of small print a paragraph's line is tall too: under a
    // first line that heads the block, the lines that looked like more of
    // the heading (or a display equation) are its paragraph. A short first
    // line set into a rule is the label over a frame's lines: it stands
    // apart, as text.
    const Box& first = block.lines[0];
    if (roles[0] == Role::body && roles.size() > 1 && 2 * (first.x1 - first.x0) <= block.box.x1 - block.box.x0 &&
        on_a_rule(first))
      roles[0] = Role::label;
    if (roles[0] != Role::equation && roles[0] != Role::label && heads_its_block(image, block)) {
      roles[0] = Role::heading;
      const Role next = roles[1];
      for (std::size_t i = 1; i < roles.size() && next != Role::body && roles[i] == next; ++i) roles[i] = Role::body;
    }
    for (std::size_t i = 0; i < roles.size();) {
      std::size_t j = i;
      while (j < roles.size() && roles[j] == roles[i]) ++j;
      platform::ocr::LayoutBlock piece;
      // The engine calls any short block set apart a heading; lines of body
      // size and weight are text whatever it called them, and so is a label
      // (a block of its own: it is no line of what its frame holds).
      piece.kind = roles[i] == Role::heading    ? BlockKind::heading_text
                   : roles[i] == Role::equation ? BlockKind::equation
                   : block.kind == BlockKind::heading_text || roles[i] == Role::label ? BlockKind::flowing_text
                                                                                       : block.kind;
      piece.lines.assign(block.lines.begin() + static_cast<long>(i), block.lines.begin() + static_cast<long>(j));
      if (i == 0 && j == roles.size()) {
        piece.box = block.box;
      } else {
        piece.box = piece.lines.front();
        for (const Box& l : piece.lines) piece.box = united(piece.box, l);
        if (roles[i] == Role::body) piece.box.x0 = block.box.x0, piece.box.x1 = block.box.x1;
      }
      if (piece.kind == BlockKind::equation) piece.lines.clear();  // an equation region is no text block
      out.push_back(std::move(piece));
      i = j;
    }
  }
  blocks = std::move(out);
}

void glyph_pictures_to_text(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks) {
  const double median = median_line_height(blocks);
  std::vector<bool> converted(blocks.size(), false);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind != BlockKind::image) continue;
    if (const auto frame = framed_text(image, blocks[i].box, median)) {
      // The whole frame is read, whatever part of it the engine's box took.
      blocks[i].box = united(blocks[i].box, *frame);
      converted[i] = true;
    } else {
      converted[i] = made_of_glyphs(image, blocks[i].box, median);
    }
    if (converted[i]) blocks[i].kind = BlockKind::flowing_text;
  }
  // A converted block holds the ends of lines whose beginnings stand in the
  // text blocks beside it: they become one block, so each line is read whole.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!converted[i]) continue;
    bool grew = true;
    while (grew) {
      grew = false;
      for (std::size_t j = 0; j < blocks.size(); ++j) {
        if (j == i || !is_text_kind(blocks[j].kind) || overlap_area(blocks[i].box, blocks[j].box) == 0) continue;
        const std::size_t keep = std::min(i, j), gone = std::max(i, j);
        join_blocks(blocks, keep, gone);
        converted.erase(converted.begin() + static_cast<long>(gone));
        converted[keep] = true;
        i = keep;
        grew = true;
        break;
      }
    }
  }
}

// A ruled table holds text in its cells: at least two cells, and most of
// them with some ink inside their rulings but far from filled (text covers
// a fraction of its cell). Crossing strokes around empty or solid cells are
// a chart's bars and grid, a plot's frame or a map's streets.
constexpr double kMinTextCells = 0.5, kMaxCellInk = 0.4;
constexpr int kCellInset = 4, kMinCellInk = 8;

// A ruled table's rulings run across it: in one direction or the other
// most of its strokes span the whole grid (a spanning cell breaks only a
// few).
constexpr double kAcross = 0.9;

// `panel`: no rules at all, only the edges of a shaded ground holding text.
enum class Ruled { table, picture, frame, panel };

// Whether a cell's inside holds text: some ink, far from filling it, made of
// marks no taller than kGlyphHeight median line heights (when known), none
// running out of the cell across it or round its corner (a map's coast, a
// plot's curve going on into the next cell; a tall bracket may reach both
// the top and the bottom of a row). Line art drawn in grey, lighter than
// text (a map's coast and rivers over a light grid whose cells hold only
// its towns' names in black), counts as such a mark when it is a line, not
// a ground: it covers under half its box, where a shaded cell's ground
// covers all of it. It is looked for a further kCellInset inside, clear of
// the rulings' soft edges.
bool cell_holds_text(const ImageArray& crop, const Box& inside, double median) {
  const int stop_h = median > 0 ? static_cast<int>(kGlyphHeight * median) : 1 << 30;
  const Marks marks = find_marks(crop, inside, stop_h, 1 << 30, kMaxCellInk);
  if (marks.stopped || marks.ink < static_cast<std::size_t>(kMinCellInk)) return false;
  auto runs_on = [](const Box& m, int w, int h) {
    const bool left = m.x0 == 0, right = m.x1 == w, top = m.y0 == 0, bottom = m.y1 == h;
    return (left && right) || ((left || right) && (top || bottom));
  };
  const int w = inside.x1 - inside.x0, h = inside.y1 - inside.y0;
  if (std::any_of(marks.boxes.begin(), marks.boxes.end(), [&](const Box& m) { return runs_on(m, w, h); }))
    return false;
  const Box clear{inside.x0 + kCellInset, inside.y0 + kCellInset, inside.x1 - kCellInset, inside.y1 - kCellInset};
  if (clear.x1 <= clear.x0 || clear.y1 <= clear.y0) return true;
  const Marks grey = find_marks(crop, clear, 1 << 30, 1 << 30, 1.0, kPaperLevel);
  for (std::size_t i = 0; i < grey.boxes.size(); ++i)
    if (runs_on(grey.boxes[i], clear.x1 - clear.x0, clear.y1 - clear.y0) &&
        2 * grey.pixels[i] < static_cast<std::size_t>(area(grey.boxes[i])))
      return false;
  return true;
}

Ruled ruled_kind(const ImageArray& image, const Box& region, double median) {
  const int x0 = std::max(0, region.x0), y0 = std::max(0, region.y0);
  const int x1 = std::min(image.width, region.x1), y1 = std::min(image.height, region.y1);
  if (x1 <= x0 || y1 <= y0) return Ruled::picture;
  ImageArray crop(y1 - y0, x1 - x0, image.channels, 255);
  const std::size_t ch = static_cast<std::size_t>(image.channels);
  for (int y = y0; y < y1; ++y)
    std::copy_n(image.row(y) + static_cast<std::size_t>(x0) * ch, crop.row_bytes(), crop.row(y - y0));
  const auto cells = table::ruled_table::find_cells(crop);
  std::size_t with_text = 0;
  for (const auto& cell : cells) {
    const int cx0 = std::max(0, cell.x0 + kCellInset), cy0 = std::max(0, cell.y0 + kCellInset);
    const int cx1 = std::min(crop.width, cell.x1 - kCellInset), cy1 = std::min(crop.height, cell.y1 - kCellInset);
    if (cx1 <= cx0 || cy1 <= cy0) continue;
    with_text += cell_holds_text(crop, {cx0, cy0, cx1, cy1}, median) ? 1 : 0;
  }
  // A shaded panel without a frame has no rules, only the edges of its
  // ground (found as cells or not): holding lines of text on that even
  // ground (a code example on grey) it is text, not a picture, and no region
  // at all: the engine's blocks inside are read as they stand (read as one
  // block with the ground's edges, a panel's first line lost characters and
  // a light panel all its lines).
  if (!frame_along(image, region, median) && text_on_even_ground(image, region, median)) return Ruled::panel;
  if (cells.empty()) return Ruled::picture;
  if (cells.size() < 2) return with_text == 1 ? Ruled::frame : Ruled::picture;
  return static_cast<double>(with_text) >= kMinTextCells * static_cast<double>(cells.size()) ? Ruled::table
                                                                                            : Ruled::picture;
}

RuledRegions ruled_regions(const ImageArray& image, double line_height) {
  auto rulings = platform::image::find_rulings(image, kMinRuling);
  const auto& hs = rulings.horizontal;
  const auto& vs = rulings.vertical;
  RuledRegions regions;
  if (hs.size() < 2 || vs.size() < 2 || hs.size() + vs.size() > kMaxStrokes) return regions;
  const std::size_t n = hs.size() + vs.size();
  UnionFind groups(n);
  constexpr int tol = 3;
  for (std::size_t i = 0; i < hs.size(); ++i)
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const auto& h = hs[i];
      const auto& v = vs[j];
      if (v.x0 <= h.x1 + tol && v.x1 >= h.x0 - tol && h.y0 <= v.y1 + tol && h.y1 >= v.y0 - tol)
        groups.join(i, hs.size() + j);
    }
  struct Acc {
    Box box{1 << 30, 1 << 30, -1, -1};
    int h = 0, v = 0;
    int h_across = 0, v_across = 0;  // strokes running across the whole box
  };
  std::vector<Acc> acc(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = i < hs.size() ? hs[i] : vs[i - hs.size()];
    Acc& a = acc[groups.find(i)];
    a.box = {std::min(a.box.x0, s.x0), std::min(a.box.y0, s.y0), std::max(a.box.x1, s.x1 + 1),
             std::max(a.box.y1, s.y1 + 1)};
    (i < hs.size() ? a.h : a.v)++;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = i < hs.size() ? hs[i] : vs[i - hs.size()];
    Acc& a = acc[groups.find(i)];
    if (i < hs.size()) a.h_across += s.x1 + 1 - s.x0 >= kAcross * (a.box.x1 - a.box.x0) ? 1 : 0;
    else a.v_across += s.y1 + 1 - s.y0 >= kAcross * (a.box.y1 - a.box.y0) ? 1 : 0;
  }
  std::vector<std::pair<Box, Ruled>> found;
  for (const Acc& a : acc) {
    if (a.h < 2 || a.v < 2 || model_init::paper_share(image, a.box.x0, a.box.y0, a.box.x1, a.box.y1) < kMinPaper)
      continue;
    Ruled kind = ruled_kind(image, a.box, line_height);
    // A bar chart whose bars hold their labels looks like a table of cells
    // with text, but its strokes are the edges of bars of many lengths
    // drawn from one axis.
    if (kind == Ruled::table && 2 * a.h_across <= a.h && 2 * a.v_across <= a.v) kind = Ruled::picture;
    found.emplace_back(a.box, kind);
  }
  // A box drawn round another ruled region (a boxed example holding its code
  // and a map) is a frame: its cells are the inner region's.
  for (auto& [box, kind] : found) {
    const bool holds_another = std::any_of(found.begin(), found.end(), [&](const auto& other) {
      const Box& o = other.first;
      return &o != &box && o.x0 >= box.x0 && o.y0 >= box.y0 && o.x1 <= box.x1 && o.y1 <= box.y1;
    });
    if (holds_another) kind = Ruled::frame;
  }
  for (const auto& [box, kind] : found)
    if (kind != Ruled::panel)
      (kind == Ruled::table ? regions.tables : kind == Ruled::frame ? regions.frames : regions.pictures).push_back(box);
  if (!regions.frames.empty()) regions.horizontal = std::move(rulings.horizontal);
  auto by_top = [](const Box& a, const Box& b) { return a.y0 < b.y0; };
  std::sort(regions.tables.begin(), regions.tables.end(), by_top);
  std::sort(regions.pictures.begin(), regions.pictures.end(), by_top);
  std::sort(regions.frames.begin(), regions.frames.end(), by_top);
  return regions;
}

void rows_round_tables(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks,
                       const std::vector<Box>& tables, double median) {
  const int min_row = static_cast<int>(kStrayMinHeight * median);
  for (auto& b : blocks) {
    if (!is_text_kind(b.kind) || !b.lines.empty() || area(b.box) == 0) continue;
    const auto t = std::find_if(tables.begin(), tables.end(),
                                [&](const Box& r) { return overlap_area(b.box, r) * 2 > area(b.box); });
    if (t == tables.end()) continue;
    // Only the ink past the region's top or bottom is read as rows, so no
    // row runs on from a table's own rows over its rule.
    std::vector<Box> parts;
    if (b.box.y0 < t->y0) parts.push_back({b.box.x0, b.box.y0, b.box.x1, t->y0});
    if (b.box.y1 > t->y1) parts.push_back({b.box.x0, t->y1, b.box.x1, b.box.y1});
    for (const Box& part : parts)
      for (const Box& row : ink_rows(image, part))
        if (row.y1 - row.y0 >= min_row) b.lines.push_back(row);
  }
}

void take_rule_tables(const ImageArray& image, RuledRegions& ruled) {
  constexpr int kRulePad = 4;  // pixels: a rule's thickness and soft edge
  std::vector<Box> taken;
  for (const auto& t : table::scanned_rule_table::find_rule_tables(image)) {
    const Box b{std::max(0, t.box.x0 - kRulePad), std::max(0, t.box.y0 - kRulePad),
                std::min(image.width, t.box.x1 + kRulePad), std::min(image.height, t.box.y1 + kRulePad)};
    auto meets = [&](const std::vector<Box>& regions) {
      return std::any_of(regions.begin(), regions.end(), [&](const Box& r) { return overlap_area(r, b) > 0; });
    };
    if (area(b) == 0 || meets(ruled.tables) || meets(ruled.pictures) || meets(ruled.frames)) continue;
    taken.push_back(b);
  }
  ruled.tables.insert(ruled.tables.end(), taken.begin(), taken.end());
  std::sort(ruled.tables.begin(), ruled.tables.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
}

Json items_to_json(std::vector<Item> items, double median) {
  // Captions by position.
  const int reach = static_cast<int>(2 * (median > 0 ? median : 20));
  // A caption is set within its body's width or centred on it; a paragraph
  // running on past a chart set off to one side is text, and so is a block
  // of lines running on past both sides of a narrower body set centred in
  // the text (a paragraph, though its last line may be the body's caption).
  const int slack = reach / 2;
  auto set_as_caption = [slack, reach](const Item& caption, const Box& body) {
    const Box& c = caption.box;
    const bool within = c.x0 >= body.x0 - slack && c.x1 <= body.x1 + slack;
    const bool paragraph = caption.lines > 1 && c.x0 < body.x0 - reach && c.x1 > body.x1 + reach;
    return within || (!paragraph && std::abs((c.x0 + c.x1) - (body.x0 + body.x1)) <= 2 * slack);
  };
  auto is_body = [](const Item& it) {
    return it.category == CategoryId::ImageBody || it.category == CategoryId::TableBody;
  };
  // A table with a caption above it takes none from under it: a block there
  // is a note or the text going on, and a table keeps one caption.
  std::vector<std::pair<Item*, const Item*>> under_tables;
  std::set<const Item*> captioned_above;
  for (auto& it : items) {
    const bool candidate = (it.category == CategoryId::Text && it.lines <= 3) ||
                           it.category == CategoryId::ImageCaption;
    if (!candidate) continue;
    const Item* below_picture = nullptr;
    const Item* above_table = nullptr;
    const Item* below_table = nullptr;
    for (const auto& body : items) {
      if (!is_body(body) || !overlaps_horizontally(body.box, it.box) || !set_as_caption(it, body.box)) continue;
      const int gap_below = it.box.y0 - body.box.y1;  // caption under the body
      const int gap_above = body.box.y0 - it.box.y1;  // caption over the body
      if (body.category == CategoryId::ImageBody && gap_below >= -2 && gap_below <= reach) below_picture = &body;
      if (body.category == CategoryId::TableBody && gap_above >= -2 && gap_above <= reach) above_table = &body;
      if (body.category == CategoryId::TableBody && gap_below >= -2 && gap_below <= reach) below_table = &body;
    }
    if (below_picture) it.category = CategoryId::ImageCaption;
    else if (above_table || below_table) it.category = CategoryId::TableCaption;
    else if (it.category == CategoryId::ImageCaption) it.category = CategoryId::Text;  // nothing to caption
    if (!below_picture && above_table) captioned_above.insert(above_table);
    else if (!below_picture && below_table) under_tables.push_back({&it, below_table});
  }
  for (auto& [caption, table] : under_tables)
    if (captioned_above.count(table) > 0) caption->category = CategoryId::Text;

  Json out = Json::array();
  for (const auto& it : items)
    out.push_back(Json{{"category_id", it.category}, {"poly", poly_of(it.box)}, {"score", 1.0}});
  return out;
}

namespace {

// Labels hug a chart: the values under its axis, a bar's value past its end,
// an axis's values beside it. A caption or a paragraph stands a line's
// height or more away.
constexpr double kLabelGap = 0.75;

// Grows a ruled picture over the text blocks that are its labels: within
// kLabelGap median line heights of it, no longer than it along that side
// (give or take a line height), and at most two lines when above or below
// it. Repeats, since an axis's title hangs under its values.
void take_in_labels(Box& picture, const std::vector<platform::ocr::LayoutBlock>& blocks, double median) {
  if (median <= 0) return;
  const int gap = static_cast<int>(kLabelGap * median), slack = static_cast<int>(median);
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& b : blocks) {
      if (!is_text_kind(b.kind) || b.lines.empty() || area(b.box) == 0) continue;
      const Box& p = picture;
      if (b.box.x0 >= p.x0 && b.box.x1 <= p.x1 && b.box.y0 >= p.y0 && b.box.y1 <= p.y1) continue;
      const int dx = std::max({0, p.x0 - b.box.x1, b.box.x0 - p.x1});
      const int dy = std::max({0, p.y0 - b.box.y1, b.box.y0 - p.y1});
      if (dx > gap || dy > gap) continue;
      const bool beside = dx > 0 || (dy == 0 && (b.box.x0 < p.x0 || b.box.x1 > p.x1));
      const bool fits = beside ? b.box.y0 >= p.y0 - slack && b.box.y1 <= p.y1 + slack
                               : b.box.x0 >= p.x0 - slack && b.box.x1 <= p.x1 + slack && b.lines.size() <= 2;
      if (!fits) continue;
      picture = united(picture, b.box);
      grew = true;
    }
  }
}

}  // namespace

Json layout_items(const std::vector<platform::ocr::LayoutBlock>& blocks, const RuledRegions& ruled,
                  double line_height) {
  const double median = line_height > 0 ? line_height : median_line_height(blocks);
  std::vector<Item> items;
  std::vector<Item> regions;
  for (const Box& t : ruled.tables) regions.push_back({CategoryId::TableBody, t});
  for (const Box& p : ruled.pictures) regions.push_back({CategoryId::ImageBody, p});
  // A frame around text lines (a boxed code example or note) is no region
  // of its own; one around anything else (a plot's frame) is a picture. A
  // frame lying mostly inside a text block (a shaded listing the engine read
  // as part of the paragraph round it, or as its table guess) holds that
  // block's lines too.
  for (const Box& f : ruled.frames) {
    const bool text_inside = std::any_of(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
      if (!is_text_kind(b.kind) || area(b.box) == 0) return false;
      const bool lines_inside = b.kind != BlockKind::table && !b.lines.empty() && overlap_area(b.box, f) * 2 > area(b.box);
      return lines_inside || (area(f) > 0 && overlap_area(b.box, f) * 2 > area(f));
    });
    if (!text_inside) regions.push_back({CategoryId::ImageBody, f});
  }
  for (Item& r : regions)
    if (r.category == CategoryId::ImageBody) take_in_labels(r.box, blocks, median);
  std::vector<bool> placed(regions.size(), false);
  auto inside_region = [&](const Box& b) -> int {
    for (std::size_t t = 0; t < regions.size(); ++t)
      if (area(b) > 0 && overlap_area(b, regions[t].box) * 2 > area(b)) return static_cast<int>(t);
    return -1;
  };
  for (const auto& block : blocks) {
    int t = inside_region(block.box);
    if (t >= 0) {
      // The block is part of a ruled table or ruled picture: the region
      // stands in its place. Lines of the block outside the region (a
      // paragraph the engine ran on into a chart's labels) stay text.
      // Lines over the region's top stand before it, the rest after it: a
      // heading set under a table's bottom rule keeps its own place.
      const Box& region = regions[static_cast<std::size_t>(t)].box;
      Item before{CategoryId::Text, {}, 0}, after{CategoryId::Text, {}, 0};
      for (const Box& l : block.lines) {
        const int cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
        if (cx >= region.x0 && cx < region.x1 && cy >= region.y0 && cy < region.y1) continue;
        Item& piece = l.y1 <= region.y0 ? before : after;
        piece.box = piece.lines > 0 ? united(piece.box, l) : l;
        ++piece.lines;
      }
      if (before.lines > 0) items.push_back(before);
      if (!placed[static_cast<std::size_t>(t)]) {
        items.push_back(regions[static_cast<std::size_t>(t)]);
        placed[static_cast<std::size_t>(t)] = true;
      }
      if (after.lines > 0) items.push_back(after);
      continue;
    }
    int category = CategoryId::Abandon;
    switch (block.kind) {
      case BlockKind::flowing_text:
      case BlockKind::pullout_text:
      case BlockKind::vertical_text:
        category = block.lines.size() <= 2 && median > 0 && tallest_line(block) >= 1.4 * median
                       ? CategoryId::Title
                       : CategoryId::Text;
        break;
      case BlockKind::heading_text: category = CategoryId::Title; break;
      case BlockKind::caption_text: category = CategoryId::ImageCaption; break;  // settled below
      // The engine's table guess has no ruling grid behind it: its words are
      // read as text rather than forced into cells.
      case BlockKind::table: category = CategoryId::Text; break;
      case BlockKind::image: category = CategoryId::ImageBody; break;
      case BlockKind::equation: category = CategoryId::InterlineEquation_Layout; break;
      default: category = CategoryId::Abandon; break;
    }
    items.push_back({category, block.box, static_cast<int>(block.lines.size())});
  }
  for (std::size_t t = 0; t < regions.size(); ++t)
    if (!placed[t]) items.push_back(regions[t]);

  return items_to_json(std::move(items), median);
}

namespace {

// A frame's top rule broken by a gap that holds a label (an example's name
// set into its frame's top edge): the label is a text block of its own,
// standing before the frame's block, which starts under the rule. The
// frame's block is read whole, so without this the label would be read as
// its first line and open the listing's text. The gap lies inside the rule
// (rule on both sides), is at least a median line height wide and at most
// half the frame's width; the label is the ink within 0.75 median line
// heights of the rule, in the gap.
constexpr double kLabelReach = 0.75;

void set_apart_frame_labels(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks,
                            const RuledRegions& ruled) {
  if (ruled.frames.empty()) return;
  const double median = median_line_height(blocks);
  if (median <= 0) return;
  const std::vector<platform::image::Stroke>& rules = ruled.horizontal;
  for (const Box& frame : ruled.frames) {
    std::vector<platform::image::Stroke> top;
    for (const auto& r : rules)
      if (r.y0 <= frame.y0 + 2 && r.y1 >= frame.y0 - 2 && r.x1 > frame.x0 && r.x0 < frame.x1) top.push_back(r);
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
    std::optional<Box> gap;
    for (std::size_t k = 1; k < top.size(); ++k) {
      const int x0 = top[k - 1].x1 + 1, x1 = top[k].x0;
      if (x1 - x0 < median || 2 * (x1 - x0) > frame.x1 - frame.x0) continue;
      if (!gap || x1 - x0 > gap->x1 - gap->x0) {
        const int reach = static_cast<int>(kLabelReach * median);
        gap = Box{x0, std::max(0, top[k].y0 - reach), x1, std::min(image.height, top[k].y1 + reach)};
      }
    }
    if (!gap) continue;
    std::optional<Box> ink;
    for (const Box& row : ink_rows(image, *gap)) ink = ink ? united(*ink, row) : row;
    if (!ink) continue;
    // The frame's block: a text block starting at the label, no higher
    // (a block holding the text before the frame too is left as it is),
    // and going on under the rule.
    const int under = std::max(ink->y1, frame.y0 + 1);
    const auto framed = std::find_if(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
      return is_text_kind(b.kind) && b.kind != BlockKind::table && b.box.y0 <= ink->y1 &&
             b.box.y0 >= ink->y0 - median && b.box.y1 > under + median / 2 && b.box.x0 <= ink->x0 &&
             b.box.x1 >= ink->x1 && overlap_area(b.box, frame) > 0;
    });
    if (framed == blocks.end()) continue;
    platform::ocr::LayoutBlock label;
    label.kind = BlockKind::flowing_text;
    label.box = *ink;
    label.lines = {*ink};
    // The engine's lines over the rule's bottom are the label's.
    std::vector<Box> kept;
    for (const Box& l : framed->lines)
      if ((l.y0 + l.y1) / 2 >= under) kept.push_back(l);
    framed->lines = std::move(kept);
    framed->box.y0 = std::max(framed->box.y0, under);
    blocks.insert(framed, std::move(label));
  }
}

}  // namespace

Json TesseractLayoutModel::predict(const ImageArray& image) const {
  if (image.empty()) return Json::array();
  // Layout analysis needs no language model beyond the script's shapes;
  // English data starts fastest.
  const platform::ocr::Raster raster{image.data.data(), image.width, image.height, image.channels, kDpi};
  auto blocks = platform::ocr::lease_engine(platform::ocr::Options{"eng", 1, 3}, platform::ocr::reading_size(raster))
                    ->analyse_layout(raster);
  glyph_pictures_to_text(image, blocks);
  follow_lines_to_their_ends(image, blocks);
  // Measured before display equations give up their lines: on a page of
  // few lines they hold up the median that captions are paired by.
  const double median = median_line_height(blocks);
  RuledRegions ruled = ruled_regions(image, median);
  take_in_stray_lines(image, blocks, ruled);
  join_framed_text(blocks, ruled.frames);
  set_apart_frame_labels(image, blocks, ruled);
  // After the stray lines: a paragraph's last line just above a table's
  // caption is still the paragraph's.
  take_rule_tables(image, ruled);
  join_pieces_of_lines(blocks);
  set_apart_tall_lines(image, blocks);
  rows_round_tables(image, blocks, ruled.tables, median);
  return layout_items(blocks, ruled, median);
}

std::vector<Json> TesseractLayoutModel::batch_predict(const std::vector<ImageArray>& images, int) {
  return platform::pool::Workers::shared().map([this](const ImageArray& image) { return predict(image); },
                                               images);
}

std::vector<Json> TesseractLayoutModel::batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                                           const platform::pdf::Document& doc, int first_page) {
  auto from_text = text_layer_layout::text_layer_layout(doc, first_page, images);
  std::vector<ImageArray> without_text;
  for (std::size_t i = 0; i < images.size(); ++i)
    if (!from_text[i]) without_text.push_back(images[i]);
  std::vector<Json> analysed = without_text.empty() ? std::vector<Json>{} : batch_predict(without_text, batch_size);
  std::vector<Json> out;
  std::size_t next = 0;
  for (auto& page : from_text) out.push_back(page ? std::move(*page) : std::move(analysed.at(next++)));
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout
