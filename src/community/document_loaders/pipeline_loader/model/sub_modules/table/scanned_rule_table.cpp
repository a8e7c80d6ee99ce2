#include "community/document_loaders/pipeline_loader/model/sub_modules/table/scanned_rule_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/image/image.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::scanned_rule_table {

namespace {

using platform::ocr::Box;

constexpr int kMinRule = 40;     // pixels: shorter strokes are no rules (5 mm)
constexpr int kJoin = 8;         // pixels: gap between pieces of one rule
constexpr int kSameRow = 4;      // pixels: pieces of one rule lie this close
constexpr int kSameEnd = 11;     // pixels: rules of one table end this close
constexpr int kDoubleRule = 6;   // pixels: rules of one set this close are one
constexpr int kMargin = 60;      // pixels looked at past the rules' ends, for prose running on
constexpr int kInkLevel = 128;   // grey levels: text is darker
constexpr std::size_t kMaxRules = 400;  // beyond, line art: no tables
constexpr double kWordGap = 0.5;    // line heights: a wider gap parts words
constexpr double kColumnGap = 0.8;  // line heights: narrowest stripe between columns
constexpr double kAlign = 1.0;      // line heights: a cell stands this close to its column's edge or centre
constexpr double kSpeck = 0.4;      // line heights: a thinner line (dots, accents) belongs to its neighbour
constexpr double kWrapGap = 1.2;    // of the band's usual line gap: a wrapped cell's line stands no further
constexpr int kOuterPad = 8;       // pixels of paper the outer cells keep past the ink or rules

struct Rule {
  int y, x0, x1;
};

struct Line {
  Box box;
  std::vector<Box> words;
};

struct Band {
  int top, bottom;  // rules' rows
  std::vector<Line> lines;
  int size = 0;               // median line height
  std::vector<Rule> partial;  // rules of no set lying inside (under a group heading)
};

// A line's words gathered by column: each cell's extent.
struct Phrase {
  int column, x0, x1;
};

int median(std::vector<int> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

std::vector<Rule> rules_of(const std::vector<platform::image::Stroke>& strokes) {
  std::vector<Rule> pieces;
  for (const auto& s : strokes) pieces.push_back({(s.y0 + s.y1) / 2, s.x0, s.x1 + 1});
  std::sort(pieces.begin(), pieces.end(), [](const Rule& l, const Rule& r) { return l.y != r.y ? l.y < r.y : l.x0 < r.x0; });
  std::vector<Rule> rules;
  for (const Rule& p : pieces) {
    auto same = std::find_if(rules.rbegin(), rules.rend(), [&](const Rule& r) {
      return p.y - r.y <= kSameRow && p.x0 <= r.x1 + kJoin && p.x1 >= r.x0 - kJoin;
    });
    if (same != rules.rend()) {
      same->x0 = std::min(same->x0, p.x0);
      same->x1 = std::max(same->x1, p.x1);
    } else {
      rules.push_back(p);
    }
  }
  std::erase_if(rules, [](const Rule& r) { return r.x1 - r.x0 < kMinRule; });
  std::sort(rules.begin(), rules.end(), [](const Rule& l, const Rule& r) { return l.y < r.y; });
  return rules;
}

// Rules of one extent, top to bottom, a double rule taken once.
std::vector<std::vector<Rule>> rule_sets(const std::vector<Rule>& rules) {
  std::vector<std::vector<Rule>> sets;
  std::vector<bool> taken(rules.size(), false);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (taken[i]) continue;
    std::vector<Rule> set;
    for (std::size_t j = i; j < rules.size(); ++j) {
      if (taken[j] || std::abs(rules[j].x0 - rules[i].x0) > kSameEnd || std::abs(rules[j].x1 - rules[i].x1) > kSameEnd)
        continue;
      taken[j] = true;
      if (set.empty() || rules[j].y - set.back().y > kDoubleRule) set.push_back(rules[j]);
    }
    if (set.size() >= 3) sets.push_back(std::move(set));
  }
  return sets;
}

// Ink of the window, strokes left out: one byte a pixel, 1 for ink.
struct InkMap {
  Box window;
  std::vector<std::uint8_t> ink;
  int width() const { return window.x1 - window.x0; }
  std::uint8_t& at(int x, int y) {
    return ink[static_cast<std::size_t>(y - window.y0) * static_cast<std::size_t>(width()) +
               static_cast<std::size_t>(x - window.x0)];
  }
};

InkMap ink_map(const ImageArray& image, const Box& window, const platform::image::Rulings& strokes) {
  InkMap map{window, std::vector<std::uint8_t>(static_cast<std::size_t>(window.x1 - window.x0) *
                                                   static_cast<std::size_t>(window.y1 - window.y0),
                                               0)};
  const auto ch = static_cast<std::size_t>(image.channels);
  for (int y = window.y0; y < window.y1; ++y) {
    const std::uint8_t* row = image.row(y);
    for (int x = window.x0; x < window.x1; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * ch;
      const int grey = ch < 3 ? p[0] * 1000 : 299 * p[0] + 587 * p[1] + 114 * p[2];
      map.at(x, y) = grey < kInkLevel * 1000 ? 1 : 0;
    }
  }
  // A rule's soft edges are no marks either.
  auto clear = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(y0, window.y0); y < std::min(y1, window.y1); ++y)
      for (int x = std::max(x0, window.x0); x < std::min(x1, window.x1); ++x) map.at(x, y) = 0;
  };
  for (const auto& s : strokes.horizontal) clear(s.x0 - 1, s.y0 - 1, s.x1 + 2, s.y1 + 2);
  for (const auto& s : strokes.vertical) clear(s.x0 - 1, s.y0 - 1, s.x1 + 2, s.y1 + 2);
  return map;
}

// The marks (8-connected) of the map, as boxes.
std::vector<Box> marks_of(InkMap& map) {
  std::vector<Box> marks;
  std::vector<std::pair<int, int>> stack;
  const Box& w = map.window;
  for (int y = w.y0; y < w.y1; ++y)
    for (int x = w.x0; x < w.x1; ++x) {
      if (map.at(x, y) != 1) continue;
      Box box{x, y, x + 1, y + 1};
      map.at(x, y) = 2;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        box = united(box, {cx, cy, cx + 1, cy + 1});
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (nx < w.x0 || ny < w.y0 || nx >= w.x1 || ny >= w.y1 || map.at(nx, ny) != 1) continue;
            map.at(nx, ny) = 2;
            stack.push_back({nx, ny});
          }
      }
      marks.push_back(box);
    }
  return marks;
}

// Lines of the marks lying between two rules: marks whose heights overlap,
// thin lines (dots, accents) joined to their nearer neighbour; words across
// gaps under kWordGap line heights.
std::vector<Line> lines_of(std::vector<Box> marks) {
  std::sort(marks.begin(), marks.end(), [](const Box& l, const Box& r) { return l.y0 < r.y0; });
  std::vector<std::vector<Box>> groups;
  std::vector<Box> boxes;
  for (const Box& m : marks) {
    if (boxes.empty() || m.y0 >= boxes.back().y1) {
      groups.emplace_back();
      boxes.push_back(m);
    }
    groups.back().push_back(m);
    boxes.back() = united(boxes.back(), m);
  }
  std::vector<int> heights;
  for (const Box& b : boxes) heights.push_back(b.y1 - b.y0);
  const int size = median(heights);
  for (std::size_t i = 0; i < groups.size() && groups.size() > 1;) {
    if (boxes[i].y1 - boxes[i].y0 >= kSpeck * size) {
      ++i;
      continue;
    }
    const int above = i > 0 ? boxes[i].y0 - boxes[i - 1].y1 : 1 << 30;
    const int below = i + 1 < groups.size() ? boxes[i + 1].y0 - boxes[i].y1 : 1 << 30;
    const std::size_t into = above <= below ? i - 1 : i + 1;
    groups[into].insert(groups[into].end(), groups[i].begin(), groups[i].end());
    boxes[into] = united(boxes[into], boxes[i]);
    groups.erase(groups.begin() + static_cast<long>(i));
    boxes.erase(boxes.begin() + static_cast<long>(i));
    if (into < i) --i;
  }
  std::vector<Line> lines;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto& g = groups[i];
    std::sort(g.begin(), g.end(), [](const Box& l, const Box& r) { return l.x0 < r.x0; });
    Line line{boxes[i], {}};
    const int gap = static_cast<int>(kWordGap * (boxes[i].y1 - boxes[i].y0));
    for (const Box& m : g) {
      if (line.words.empty() || m.x0 - line.words.back().x1 > gap) line.words.push_back(m);
      else line.words.back() = united(line.words.back(), m);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The columns of a table: where they part (middles of the stripes), and
// each column's extent on the body's lines.
struct Columns {
  std::vector<int> separators;
  std::vector<std::pair<int, int>> extent;
  int size = 0;
  int column_of(const Box& word) const {
    return static_cast<int>(std::upper_bound(separators.begin(), separators.end(), word.x0) - separators.begin());
  }
  bool crosses(const Box& word) const {
    return std::any_of(separators.begin(), separators.end(), [&](int s) { return word.x0 < s && word.x1 > s; });
  }
  std::vector<Phrase> phrases(const Line& line) const {
    std::vector<Phrase> out;
    for (const Box& w : line.words) {
      const int c = column_of(w);
      if (!out.empty() && out.back().column == c) out.back().x1 = std::max(out.back().x1, w.x1);
      else out.push_back({c, w.x0, w.x1});
    }
    return out;
  }
  bool aligned(const Phrase& p) const {
    const auto [l, r] = extent[static_cast<std::size_t>(p.column)];
    const int a = static_cast<int>(kAlign * size);
    return std::abs(p.x0 - l) <= a || std::abs(p.x1 - r) <= a || std::abs((p.x0 + p.x1) - (l + r)) <= 2 * a;
  }
  // A line of two cells or more, each at its column's edge or centre.
  bool lines_up(const Line& line) const {
    const auto ps = phrases(line);
    return ps.size() >= 2 && std::all_of(ps.begin(), ps.end(), [&](const Phrase& p) { return aligned(p); });
  }
  // A row's cells as set, heads wider than their columns too: its words
  // parted at gaps free on all its lines at least kColumnGap line heights
  // wide, each piece in the column whose words it overlaps most (else the
  // one it starts in), pieces of one column joined. Empty when the pieces'
  // columns do not rise from left to right.
  std::vector<Phrase> pieces(std::vector<Box> words) const {
    std::sort(words.begin(), words.end(), [](const Box& l, const Box& r) { return l.x0 < r.x0; });
    std::vector<Phrase> out;
    for (const Box& w : words) {
      if (out.empty() || w.x0 - out.back().x1 >= kColumnGap * size) out.push_back({-1, w.x0, w.x1});
      else out.back().x1 = std::max(out.back().x1, w.x1);
    }
    std::vector<Phrase> joined;
    for (Phrase p : out) {
      int most = 0;
      p.column = column_of({p.x0, 0, p.x0 + 1, 1});
      for (std::size_t c = 0; c < extent.size(); ++c) {
        const int overlap = std::min(p.x1, extent[c].second) - std::max(p.x0, extent[c].first);
        if (overlap > most) most = overlap, p.column = static_cast<int>(c);
      }
      if (!joined.empty() && joined.back().column == p.column) joined.back().x1 = p.x1;
      else if (!joined.empty() && joined.back().column > p.column) return {};
      else joined.push_back(p);
    }
    return joined;
  }
  // lines_up() for the line's pieces.
  bool sets_heads(const Line& line) const {
    const auto ps = pieces(line.words);
    return ps.size() >= 2 && std::all_of(ps.begin(), ps.end(), [&](const Phrase& p) { return aligned(p); });
  }
};

// Words running past the rules' ends by more than a line height: prose.
bool runs_past(const Band& band, const Rule& rule) {
  for (const Line& l : band.lines)
    for (const Box& w : l.words)
      if (w.x0 < rule.x0 - band.size || w.x1 > rule.x1 + band.size) return true;
  return false;
}

// The columns a body band makes, if it is one.
std::optional<Columns> body_columns(const Band& band, const Rule& rule) {
  if (band.lines.empty() || runs_past(band, rule)) return std::nullopt;
  std::vector<std::pair<int, int>> covered;
  for (const Line& l : band.lines)
    for (const Box& w : l.words) covered.push_back({w.x0, w.x1});
  std::sort(covered.begin(), covered.end());
  Columns cols;
  cols.size = band.size;
  int end = covered.front().second;
  for (const auto& [a, b] : covered) {
    if (a - end >= kColumnGap * band.size) cols.separators.push_back((a + end) / 2);
    end = std::max(end, b);
  }
  if (cols.separators.empty()) return std::nullopt;
  cols.extent.assign(cols.separators.size() + 1, {1 << 30, -(1 << 30)});
  std::size_t two = 0;
  for (const Line& l : band.lines) {
    const auto ps = cols.phrases(l);
    two += ps.size() >= 2 ? 1 : 0;
    for (const Phrase& p : ps) {
      auto& [lo, hi] = cols.extent[static_cast<std::size_t>(p.column)];
      lo = std::min(lo, p.x0);
      hi = std::max(hi, p.x1);
    }
  }
  if (2 * two <= band.lines.size()) return std::nullopt;
  return cols;
}

bool is_head(const Band& band, const Rule& rule, const Columns& cols) {
  if (band.lines.empty() || runs_past(band, rule)) return false;
  return std::any_of(band.lines.begin(), band.lines.end(),
                     [&](const Line& l) { return cols.lines_up(l) || cols.sets_heads(l); });
}

bool goes_on(const Band& band, const Rule& rule, const Columns& cols) {
  if (band.lines.empty() || runs_past(band, rule)) return false;
  std::size_t multi = 0, up = 0;
  for (const Line& l : band.lines) {
    if (std::any_of(l.words.begin(), l.words.end(), [&](const Box& w) { return cols.crosses(w); })) return false;
    if (cols.phrases(l).size() < 2) continue;
    ++multi;
    up += cols.lines_up(l) ? 1 : 0;
  }
  return multi > 0 && 2 * up > multi;
}

// Where a row's cells part: the table's column bounds `xs`; but where a
// word of the row runs across a bound (a head set wider than its column),
// the row parts between its pieces (Columns::pieces), a column no piece
// stands in keeping what paper the bound leaves it. A word standing over a
// partial rule that reaches across the bound (a group heading), or one whose
// pieces do not rise column by column, spans the columns: the bound is then
// -1.
std::vector<int> row_bounds(const Band& band, const std::vector<Box>& words, const Box& row, int below,
                            const Columns& cols, const std::vector<int>& xs) {
  const std::size_t n = xs.size() - 1;  // columns
  auto crossed = [&](std::size_t k) {
    return std::any_of(words.begin(), words.end(), [&](const Box& w) { return w.x0 < xs[k] && w.x1 > xs[k]; });
  };
  std::vector<int> bounds = xs;
  bool any = false;
  for (std::size_t k = 1; k < n; ++k) any = any || crossed(k);
  if (!any) return bounds;
  const std::vector<Phrase> ps = cols.pieces(words);
  if (ps.empty()) {
    for (std::size_t k = 1; k < n; ++k)
      if (crossed(k)) bounds[k] = -1;
    return bounds;
  }
  auto column = [](const Phrase& p) { return static_cast<std::size_t>(p.column); };
  for (std::size_t k = 1; k <= column(ps.front()); ++k) bounds[k] = std::min(xs[k], ps.front().x0 - 1);
  for (std::size_t k = column(ps.back()) + 1; k < n; ++k) bounds[k] = std::max(xs[k], ps.back().x1 + 1);
  for (std::size_t i = 1; i < ps.size(); ++i) {
    const int middle = (ps[i - 1].x1 + ps[i].x0) / 2;
    for (std::size_t k = column(ps[i - 1]) + 1; k <= column(ps[i]); ++k)
      if (xs[k] <= ps[i - 1].x1 || xs[k] >= ps[i].x0) bounds[k] = middle;
  }
  int floor = xs.front();
  for (std::size_t k = 1; k < n; ++k) {
    bounds[k] = std::clamp(bounds[k], floor, xs.back());
    floor = bounds[k];
    const bool grouped = std::any_of(band.partial.begin(), band.partial.end(), [&](const Rule& p) {
      return p.y >= row.y1 - kSameRow && p.y <= below && p.x0 < xs[k] && p.x1 > xs[k];
    });
    if (grouped && crossed(k)) bounds[k] = -1;
  }
  return bounds;
}

// The cells of the bands (a head and its body) under `cols`.
RuleTable build(const std::vector<const Band*>& bands, const std::vector<Rule>& rules, const Columns& cols) {
  int x0 = rules.front().x0, x1 = rules.front().x1;
  for (const Rule& r : rules) x0 = std::min(x0, r.x0), x1 = std::max(x1, r.x1);
  for (const Band* b : bands)
    for (const Line& l : b->lines) x0 = std::min(x0, l.box.x0), x1 = std::max(x1, l.box.x1);
  // The outer cells keep some paper beyond their ink, for the reading.
  std::vector<int> xs{x0 - kOuterPad};
  xs.insert(xs.end(), cols.separators.begin(), cols.separators.end());
  xs.push_back(x1 + kOuterPad);
  RuleTable table;
  table.box = {xs.front(), bands.front()->top, xs.back(), bands.back()->bottom};
  int r = 0;
  for (const Band* b : bands) {
    std::vector<int> gaps;
    for (std::size_t k = 1; k < b->lines.size(); ++k) gaps.push_back(b->lines[k].box.y0 - b->lines[k - 1].box.y1);
    const int usual = median(gaps);
    struct Row {
      Box box;
      std::vector<Box> words;
    };
    std::vector<Row> rows;
    std::set<int> last_columns;
    for (std::size_t k = 0; k < b->lines.size(); ++k) {
      const Line& l = b->lines[k];
      std::set<int> columns;
      for (const Phrase& p : cols.phrases(l)) columns.insert(p.column);
      const bool wrapped = k > 0 && columns.size() == 1 && *columns.begin() != 0 &&
                           last_columns.count(*columns.begin()) > 0 &&
                           l.box.y0 - b->lines[k - 1].box.y1 <= kWrapGap * usual + 1;
      if (wrapped) rows.back().box = united(rows.back().box, l.box);
      else rows.push_back({l.box, {}});
      rows.back().words.insert(rows.back().words.end(), l.words.begin(), l.words.end());
      last_columns = std::move(columns);
    }
    for (std::size_t k = 0; k < rows.size(); ++k, ++r) {
      const int top = k == 0 ? b->top : (rows[k - 1].box.y1 + rows[k].box.y0) / 2;
      const int bottom = k + 1 == rows.size() ? b->bottom : (rows[k].box.y1 + rows[k + 1].box.y0) / 2;
      const int next = k + 1 == rows.size() ? b->bottom : rows[k + 1].box.y0;
      const std::vector<int> bounds = row_bounds(*b, rows[k].words, rows[k].box, next, cols, xs);
      for (std::size_t c = 0; c + 1 < bounds.size();) {
        std::size_t last = c;
        while (last + 2 < bounds.size() && bounds[last + 1] < 0) ++last;
        table.cells.push_back({r, static_cast<int>(c), r, static_cast<int>(last), bounds[c], top,
                               bounds[last + 1], bottom});
        c = last + 1;
      }
    }
  }
  return table;
}

}  // namespace

std::vector<RuleTable> find_rule_tables(const ImageArray& image) {
  if (image.empty()) return {};
  const auto strokes = platform::image::find_rulings(image, kMinRule);
  if (strokes.horizontal.size() < 3 || strokes.horizontal.size() > kMaxRules) return {};
  std::vector<RuleTable> tables;
  const std::vector<Rule> all = rules_of(strokes.horizontal);
  for (const auto& set : rule_sets(all)) {
    const Box window{std::max(0, set.front().x0 - kMargin), std::max(0, set.front().y),
                     std::min(image.width, set.front().x1 + kMargin), std::min(image.height, set.back().y + 1)};
    if (window.x1 <= window.x0 || window.y1 <= window.y0) continue;
    InkMap map = ink_map(image, window, strokes);
    const std::vector<Box> marks = marks_of(map);
    std::vector<Band> bands;
    for (std::size_t i = 0; i + 1 < set.size(); ++i) {
      Band band{set[i].y, set[i + 1].y, {}, 0, {}};
      for (const Rule& p : all)
        if (p.y > band.top + kDoubleRule && p.y < band.bottom - kDoubleRule) band.partial.push_back(p);
      std::vector<Box> inside;
      for (const Box& m : marks) {
        const int cy = (m.y0 + m.y1) / 2;
        if (cy > band.top && cy < band.bottom) inside.push_back(m);
      }
      band.lines = lines_of(std::move(inside));
      std::vector<int> heights;
      for (const Line& l : band.lines) heights.push_back(l.box.y1 - l.box.y0);
      band.size = std::max(1, median(heights));
      bands.push_back(std::move(band));
    }
    for (std::size_t i = 1; i < bands.size();) {
      const auto cols = body_columns(bands[i], set[i]);
      if (!cols || !is_head(bands[i - 1], set[i - 1], *cols)) {
        ++i;
        continue;
      }
      std::vector<const Band*> run{&bands[i - 1], &bands[i]};
      std::vector<Rule> rules{set[i - 1], set[i], set[i + 1]};
      std::size_t j = i + 1;
      for (; j < bands.size() && goes_on(bands[j], set[j], *cols); ++j) {
        run.push_back(&bands[j]);
        rules.push_back(set[j + 1]);
      }
      tables.push_back(build(run, rules, *cols));
      i = j + 1;
    }
  }
  std::sort(tables.begin(), tables.end(), [](const RuleTable& l, const RuleTable& r) { return l.box.y0 < r.box.y0; });
  return tables;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::scanned_rule_table
