// Ruled-table finding over collected line art, and reader-order text of a set
// of characters. Plain geometry: no MuPDF here.
//
// Work is bounded for hostile pages: edges are sorted (n log n), crossings are
// found by a sweep over edges sorted by position and counted against a limit,
// and the cell search charges every step to a budget. Past any limit the page
// yields no tables.
#include <algorithm>
#include <limits>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <unordered_map>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {

Rect PageText::layout_box(const Char& c) const {
  double descender = !std::isnan(c.descent)                             ? c.descent
                      : static_cast<std::size_t>(c.font) < descenders.size() ? descenders[c.font]
                                                                              : -0.2;
  double bottom = c.origin.y - descender * c.size;
  return Rect{c.box.x0, bottom - c.size, c.box.x1, bottom};
}

Rect PageText::layout_box(const Char& c, const Line& line) const {
  const Turn turn = reading_turn(line);
  if (turn.upright()) return layout_box(c);
  Char along = c;
  along.box = turn.apply(c.box);
  along.origin = turn.apply(c.origin);
  return turn.undo(layout_box(along));
}

std::vector<const Char*> PageText::chars() const {
  std::vector<const Char*> out;
  for (const auto& block : blocks)
    for (const auto& line : block.lines)
      for (const auto& c : line.chars) out.push_back(&c);
  return out;
}

namespace {

bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000 ||
         (c >= 0x2000 && c <= 0x200A);
}

constexpr double kLineTolerance = 3;  // points
constexpr double kWordGap = 3;        // points

bool wide_script(char32_t c) { return c >= 0x2E80; }

// The gap beyond which two characters of a line stand in two words: 0.15 of
// the type size between Latin letters and digits (a word space is a quarter
// to a third of it, kerning far less), at most 3 points; 3 points next to
// CJK and other wide characters, which are set without word spaces.
double word_gap(const Char* before, const Char& after) {
  if (!before || wide_script(before->c) || wide_script(after.c)) return kWordGap;
  return std::min(kWordGap, 0.15 * std::max(before->size, after.size));
}

}  // namespace

bool continues_word(const Char& before, const Char& c) {
  return !is_blank(before.c) && !is_blank(c.c) && std::fabs(c.origin.y - before.origin.y) < 0.5 &&
         c.box.x0 >= before.box.x1 - 0.15 * std::max(before.size, c.size) &&
         c.box.x0 <= before.box.x1 + word_gap(&before, c);
}

namespace {

// `chars` come in drawing order: the later letters of a ligature glyph, drawn
// without width, stay after its first.
std::string lay_out_upright(const PageText& text, const std::vector<const Char*>& chars) {
  struct Item {
    const Char* c;
    Rect box;
    double x;  // where it sorts along its line
  };
  std::vector<Item> items;
  items.reserve(chars.size());
  for (const Char* c : chars) {
    Item it{c, text.layout_box(*c), 0};
    it.x = it.box.x0;
    // The later letters of a ligature glyph ("ff", "ffi") come without width
    // at the glyph's end, where the next letter starts too: they sort with
    // the glyph's first letter, so the word keeps its order.
    if (!items.empty() && c->box.x1 - c->box.x0 < 0.01 && !is_blank(c->c)) {
      const Item& before = items.back();
      if (std::fabs(before.c->origin.y - c->origin.y) < 0.5 && std::fabs(before.box.x1 - it.box.x0) < 0.5)
        it.x = before.x;
    }
    items.push_back(it);
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.box.y0 < b.box.y0; });

  std::string out;
  std::size_t i = 0;
  bool first_line = true;
  while (i < items.size()) {
    // One line: tops within the tolerance of the previous top.
    std::size_t j = i + 1;
    while (j < items.size() && items[j].box.y0 - items[j - 1].box.y0 <= kLineTolerance) ++j;
    std::vector<Item> line(items.begin() + i, items.begin() + j);
    std::stable_sort(line.begin(), line.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
    std::string s;
    bool in_word = false, pending_space = false;
    double last_x1 = 0;
    const Char* last_c = nullptr;
    // A line holding right-to-left letters is read as the text layer's lines
    // are (line_text): its spaces found from the gaps alone, since producers
    // draw a joiner inside a word as a space glyph over a letter, and marks
    // kept with their letters.
    const bool turn = std::any_of(line.begin(), line.end(), [](const Item& it) { return is_right_to_left(it.c->c); });
    if (turn) {
      std::vector<const Char*> own;
      own.reserve(line.size());
      for (const Item& it : line) own.push_back(it.c);
      s = line_text(own);
      line.clear();
    }
    for (const Item& it : line) {
      if (is_blank(it.c->c)) {
        if (in_word) pending_space = true;
        in_word = false;
        continue;
      }
      if (in_word && it.box.x0 > last_x1 + word_gap(last_c, *it.c)) pending_space = true;
      if (pending_space && !s.empty()) s += ' ';
      pending_space = false;
      text::append_utf8(s, it.c->c);
      in_word = true;
      last_x1 = it.box.x1;
      last_c = it.c;
    }
    if (!s.empty()) {
      if (!first_line) out += '\n';
      out += s;
      first_line = false;
    }
    i = j;
  }
  return out;
}

}  // namespace

std::string lay_out_text(const PageText& text, const std::vector<const Char*>& chars) {
  bool turned = false;
  for (const TextBlock& block : text.blocks)
    for (const Line& line : block.lines) turned = turned || !reading_turn(line).upright();
  if (!turned) return lay_out_upright(text, chars);
  // Characters of turned lines are read in their line's reading space.
  struct Span {
    const Char* begin;
    const Char* end;
    Turn turn;
  };
  std::vector<Span> spans;
  for (const TextBlock& block : text.blocks)
    for (const Line& line : block.lines)
      if (!line.chars.empty())
        spans.push_back(Span{line.chars.data(), line.chars.data() + line.chars.size(), reading_turn(line)});
  const std::less<const Char*> before;
  std::sort(spans.begin(), spans.end(), [&](const Span& a, const Span& b) { return before(a.begin, b.begin); });
  std::vector<std::pair<Turn, std::vector<Char>>> parts;
  for (const Char* c : chars) {
    auto it = std::upper_bound(spans.begin(), spans.end(), c,
                               [&](const Char* p, const Span& s) { return before(p, s.begin); });
    Turn turn;
    if (it != spans.begin() && before(c, std::prev(it)->end)) turn = std::prev(it)->turn;
    auto part = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == turn; });
    if (part == parts.end()) part = parts.insert(parts.end(), {turn, {}});
    Char t = *c;
    if (!turn.upright()) {
      t.box = turn.apply(c->box);
      t.origin = turn.apply(c->origin);
      t.descent = std::numeric_limits<float>::quiet_NaN();
    }
    part->second.push_back(t);
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  std::string out;
  for (const auto& part : parts) {
    std::vector<const Char*> own;
    own.reserve(part.second.size());
    for (const Char& c : part.second) own.push_back(&c);
    std::string s = lay_out_upright(text, own);
    if (s.empty()) continue;
    if (!out.empty()) out += '\n';
    out += s;
  }
  return out;
}

namespace {

struct Edge {
  double pos;     // y of a horizontal edge, x of a vertical one
  double lo, hi;  // extent along the edge
  bool fill = false;  // only edges of filled areas make it up
  double stroked = -1;  // length strokes make up (points); below zero: all of it unless `fill`
  double stroke_length() const { return stroked >= 0 ? stroked : fill ? 0 : hi - lo; }
};

// Aligns edges whose positions lie within `tol` of their neighbour to the
// cluster's mean, then joins collinear pieces whose gap is at most `join`.
std::vector<Edge> snap_and_join(std::vector<Edge> edges, double tol, double join, double min_len) {
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.pos < b.pos; });
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i + 1;
    double sum = edges[i].pos;
    while (j < edges.size() && edges[j].pos - edges[j - 1].pos <= tol) sum += edges[j++].pos;
    double mean = sum / static_cast<double>(j - i);
    for (std::size_t k = i; k < j; ++k) edges[k].pos = mean;
    i = j;
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.pos != b.pos ? a.pos < b.pos : a.lo < b.lo;
  });
  std::vector<Edge> out;
  for (const Edge& e : edges) {
    if (!out.empty() && out.back().pos == e.pos && e.lo <= out.back().hi + join) {
      out.back().stroked = out.back().stroke_length() + e.stroke_length();
      out.back().hi = std::max(out.back().hi, e.hi);
      out.back().fill = out.back().fill && e.fill;
    } else {
      out.push_back(e);
    }
  }
  std::erase_if(out, [&](const Edge& e) { return e.hi - e.lo < min_len; });
  return out;
}

// A crossing of rules; a point may lie on two collinear pieces of one rule
// that were too far apart to join but both reach it.
struct Crossing {
  double x, y;
  int v[2] = {-1, -1};
  int h[2] = {-1, -1};
};

void add_id(int (&ids)[2], int id) {
  if (ids[0] == id || ids[1] == id) return;
  if (ids[0] < 0) ids[0] = id; else if (ids[1] < 0) ids[1] = id;
}

bool share(const int (&a)[2], const int (&b)[2]) {
  for (int x : a)
    if (x >= 0 && (x == b[0] || x == b[1])) return true;
  return false;
}

struct Key {
  double x, y;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<double>()(k.x) * 31 + std::hash<double>()(k.y);
  }
};

}  // namespace

namespace {

// Sorts the table's cells by top, then x0, and sets its box and its rows
// over the cells' distinct left edges.
void index_cells(FoundTable& t) {
  std::vector<Rect>& cells = t.cells;
  std::sort(cells.begin(), cells.end(), [](const Rect& a, const Rect& b) {
    return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  t.bbox = cells[0];
  std::vector<double> xs;
  for (const Rect& r : cells) {
    t.bbox = Rect{std::min(t.bbox.x0, r.x0), std::min(t.bbox.y0, r.y0), std::max(t.bbox.x1, r.x1),
                  std::max(t.bbox.y1, r.y1)};
    xs.push_back(r.x0);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  t.rows.clear();
  for (std::size_t i = 0; i < cells.size();) {
    std::vector<int> r(xs.size(), -1);
    std::size_t j = i;
    for (; j < cells.size() && cells[j].y0 == cells[i].y0; ++j) {
      auto col = std::lower_bound(xs.begin(), xs.end(), cells[j].x0) - xs.begin();
      r[col] = static_cast<int>(j);
    }
    t.rows.push_back(std::move(r));
    i = j;
  }
}

// Tables of the grid the edges rule (see find_tables); `result` gets the
// tables, or gave_up when a work limit was hit.
void grid_tables(const std::vector<Edge>& hs, const std::vector<Edge>& vs, const TableSettings& s,
                 TableSearch& result) {
  if (hs.empty() || vs.empty()) return;
  if (hs.size() + vs.size() > s.max_edges) {
    result.gave_up = true;
    return;
  }

  // Crossings: vertical edges sorted by x; each horizontal edge looks only at
  // those within its x range.
  std::vector<int> by_x(vs.size());
  for (std::size_t i = 0; i < vs.size(); ++i) by_x[i] = static_cast<int>(i);
  std::sort(by_x.begin(), by_x.end(), [&](int a, int b) { return vs[a].pos < vs[b].pos; });
  const double tol = s.intersection_tolerance;
  std::vector<Crossing> crossings;
  std::unordered_map<Key, int, KeyHash> at;
  std::size_t steps = 0;
  for (std::size_t hi = 0; hi < hs.size(); ++hi) {
    const Edge& h = hs[hi];
    auto it = std::lower_bound(by_x.begin(), by_x.end(), h.lo - tol,
                               [&](int v, double x) { return vs[v].pos < x; });
    for (; it != by_x.end() && vs[*it].pos <= h.hi + tol; ++it) {
      if (++steps > s.max_steps) {
        result.gave_up = true;
        return;
      }
      const Edge& v = vs[*it];
      if (h.pos >= v.lo - tol && h.pos <= v.hi + tol) {
        auto [slot, fresh] = at.emplace(Key{v.pos, h.pos}, static_cast<int>(crossings.size()));
        if (fresh) {
          crossings.push_back(Crossing{v.pos, h.pos});
          if (crossings.size() > s.max_intersections) {
            result.gave_up = true;
            return;
          }
        }
        add_id(crossings[slot->second].v, *it);
        add_id(crossings[slot->second].h, static_cast<int>(hi));
      }
    }
  }

  // Points by column (same x) and by row (same y), each in ascending order.
  std::map<double, std::vector<int>> column, row;
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    column[crossings[i].x].push_back(static_cast<int>(i));
    row[crossings[i].y].push_back(static_cast<int>(i));
  }
  for (auto& [x, list] : column)
    std::sort(list.begin(), list.end(), [&](int a, int b) { return crossings[a].y < crossings[b].y; });
  for (auto& [y, list] : row)
    std::sort(list.begin(), list.end(), [&](int a, int b) { return crossings[a].x < crossings[b].x; });

  // The smallest ruled rectangle with its top-left corner at each crossing.
  struct Cell {
    Rect r;
    int corners[4];
  };
  std::vector<Cell> cells;
  std::vector<int> order(crossings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return crossings[a].y != crossings[b].y ? crossings[a].y < crossings[b].y : crossings[a].x < crossings[b].x;
  });
  for (int p : order) {
    const Crossing& pt = crossings[p];
    const auto& col = column[pt.x];
    const auto& rw = row[pt.y];
    auto below0 = std::upper_bound(col.begin(), col.end(), pt.y, [&](double y, int k) { return y < crossings[k].y; });
    auto right0 = std::upper_bound(rw.begin(), rw.end(), pt.x, [&](double x, int k) { return x < crossings[k].x; });
    bool found = false;
    for (auto b = below0; b != col.end() && !found; ++b) {
      const Crossing& bp = crossings[*b];
      if (!share(bp.v, pt.v)) break;  // the vertical rule ended
      for (auto r = right0; r != rw.end(); ++r) {
        if (++steps > s.max_steps) {
          result.gave_up = true;
          return;
        }
        const Crossing& rp = crossings[*r];
        if (!share(rp.h, pt.h)) break;  // the horizontal rule ended
        auto corner = at.find(Key{rp.x, bp.y});
        if (corner == at.end()) continue;
        const Crossing& cp = crossings[corner->second];
        if (share(cp.v, rp.v) && share(cp.h, bp.h)) {
          cells.push_back(Cell{Rect{pt.x, pt.y, rp.x, bp.y}, {p, *r, *b, corner->second}});
          found = true;
          break;
        }
      }
    }
  }

  // Tables: cells linked through shared corners (union-find over crossings).
  std::vector<int> parent(crossings.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
  auto find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const Cell& c : cells)
    for (int k = 1; k < 4; ++k) parent[find(c.corners[k])] = find(c.corners[0]);
  std::map<int, std::vector<Rect>> groups;
  for (const Cell& c : cells) groups[find(c.corners[0])].push_back(c.r);

  for (auto& [root, rects] : groups) {
    if (rects.size() < 2) continue;
    FoundTable t;
    t.cells = std::move(rects);
    index_cells(t);
    result.tables.push_back(std::move(t));
  }
  std::sort(result.tables.begin(), result.tables.end(), [](const FoundTable& a, const FoundTable& b) {
    const Rect& x = a.cells[0];
    const Rect& y = b.cells[0];
    return x.y0 != y.y0 ? x.y0 < y.y0 : x.x0 < y.x0;
  });
}

// Edges that close a table whose rules of one direction run on past its
// outermost rule of the other: where two or more of its horizontal rules pass
// its leftmost (rightmost) vertical rule, a vertical edge at the innermost of
// their ends, from the highest of them to the lowest, so the outer columns
// become cells; likewise a horizontal edge where vertical rules pass its top
// or bottom rule. `rules` run along the table's x axis when `horizontal`.
std::vector<Edge> closing_edges(const std::vector<Edge>& rules, const std::vector<FoundTable>& tables,
                                double tol, bool horizontal) {
  std::vector<Edge> out;
  for (const FoundTable& t : tables) {
    // Across: the span of the rules' positions; along: the span they run in.
    const double across0 = horizontal ? t.bbox.y0 : t.bbox.x0, across1 = horizontal ? t.bbox.y1 : t.bbox.x1;
    const double along0 = horizontal ? t.bbox.x0 : t.bbox.y0, along1 = horizontal ? t.bbox.x1 : t.bbox.y1;
    double low_end = -std::numeric_limits<double>::infinity(), high_end = std::numeric_limits<double>::infinity();
    double low_first = across1, low_last = across0, high_first = across1, high_last = across0;
    int low = 0, high = 0;
    for (const Edge& r : rules) {
      if (r.pos < across0 - tol || r.pos > across1 + tol) continue;
      if (r.hi < along0 || r.lo > along1) continue;
      if (r.lo < along0 - tol) {
        ++low;
        low_end = std::max(low_end, r.lo);
        low_first = std::min(low_first, r.pos);
        low_last = std::max(low_last, r.pos);
      }
      if (r.hi > along1 + tol) {
        ++high;
        high_end = std::min(high_end, r.hi);
        high_first = std::min(high_first, r.pos);
        high_last = std::max(high_last, r.pos);
      }
    }
    if (low >= 2 && low_last > low_first) out.push_back(Edge{low_end, low_first, low_last});
    if (high >= 2 && high_last > high_first) out.push_back(Edge{high_end, high_first, high_last});
  }
  return out;
}

// More tables than this on one page are left unjoined (the pairing below is
// quadratic in their number).
constexpr std::size_t kMaxStackedTables = 256;

// Vertical edges that join one-row tables stacked with the same columns
// across a gap no taller than their rows: a table shaded on every other row,
// with no vertical rules, gives each shaded row as a table of its own, and
// the unshaded rows between them are rows of the same table. Tables of
// several rows are left apart: two ruled tables with a caption between them
// look the same.
struct OpenEnd {
  Rect row;  // the table's end row left open
  bool above;
};

std::vector<Edge> bridging_edges(const std::vector<FoundTable>& tables, const std::vector<Edge>& rules,
                                 const std::vector<Edge>& verticals, double tol, std::vector<OpenEnd>& open) {
  auto columns = [tol](const FoundTable& t) {
    std::vector<double> xs;
    for (const Rect& r : t.cells) {
      xs.push_back(r.x0);
      xs.push_back(r.x1);
    }
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    for (double x : xs)
      if (out.empty() || x - out.back() > tol) out.push_back(x);
    return out;
  };
  auto same = [&](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i] - b[i]) > tol) return false;
    return true;
  };
  // Height of the row along a table's top (first) or bottom edge.
  auto edge_row = [](const FoundTable& t, bool bottom) {
    double h = 0;
    for (const Rect& r : t.cells)
      if (bottom ? r.y1 == t.bbox.y1 : r.y0 == t.bbox.y0) h = std::max(h, r.y1 - r.y0);
    return h;
  };
  std::vector<const FoundTable*> order;
  for (const FoundTable& t : tables) order.push_back(&t);
  std::sort(order.begin(), order.end(), [](const FoundTable* a, const FoundTable* b) { return a->bbox.y0 < b->bbox.y0; });
  std::vector<Edge> out;
  if (order.size() > kMaxStackedTables) return out;
  std::vector<bool> joined_below(order.size(), false), joined_above(order.size(), false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const FoundTable& above = *order[i];
    // Only the nearest table below, in the same horizontal span, is a
    // candidate: anything further down has it in between.
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const FoundTable& below = *order[j];
      if (below.bbox.y0 < above.bbox.y1 - tol || below.bbox.x1 <= above.bbox.x0 || below.bbox.x0 >= above.bbox.x1)
        continue;
      const double gap = below.bbox.y0 - above.bbox.y1;
      const double row = std::max(edge_row(above, true), edge_row(below, false));
      const std::vector<double> xs = columns(above);
      if (above.rows.size() == 1 && below.rows.size() == 1 && gap > tol && gap <= 1.25 * row + tol &&
          same(xs, columns(below))) {
        for (double x : xs) out.push_back(Edge{x, above.bbox.y1, below.bbox.y0});
        joined_below[i] = joined_above[j] = true;
      }
      break;
    }
  }
  // The plain row at either end of such a stack reaches the rule that closes
  // the table there (a rule across the whole table, within a row's height).
  // The edge of a box beyond it (a shaded note spanning the table) is no
  // closing rule: the row between is a note, not a row of the columns.
  auto opens_box = [&](const Edge& h, bool below) {
    for (const Edge& v : verticals) {
      if (std::fabs(v.pos - h.lo) > tol && std::fabs(v.pos - h.hi) > tol) continue;
      if (below ? std::fabs(v.lo - h.pos) <= tol && v.hi > h.pos + tol
                : std::fabs(v.hi - h.pos) <= tol && v.lo < h.pos - tol)
        return true;
    }
    return false;
  };
  auto nearest_rule = [&](const FoundTable& t, bool below) -> const Edge* {
    const double row = edge_row(t, below);
    const Edge* best = nullptr;
    for (const Edge& h : rules) {
      const double d = below ? h.pos - t.bbox.y1 : t.bbox.y0 - h.pos;
      if (d <= tol || d > 1.25 * row + tol || h.lo > t.bbox.x0 + tol || h.hi < t.bbox.x1 - tol || opens_box(h, below))
        continue;
      const double best_d = best ? (below ? best->pos - t.bbox.y1 : t.bbox.y0 - best->pos) : 0;
      if (!best || d < best_d) best = &h;
    }
    return best;
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    const FoundTable& t = *order[i];
    if (joined_above[i] && !joined_below[i]) {
      if (const Edge* rule = nearest_rule(t, true))
        for (double x : columns(t)) out.push_back(Edge{x, t.bbox.y1, rule->pos});
      else
        open.push_back({t.bbox, false});
    }
    if (joined_below[i] && !joined_above[i]) {
      if (const Edge* rule = nearest_rule(t, false))
        for (double x : columns(t)) out.push_back(Edge{x, rule->pos, t.bbox.y0});
      else
        open.push_back({t.bbox, true});
    }
  }
  return out;
}

// Outer sides for a two-column table ruled inside only: a vertical rule that
// three or more horizontal rules cross, running past it on both sides and
// ending alike (within three tolerances), with no other vertical rule within
// their span. The sides stand at the innermost ends of those rules, from the
// first to the last of them. `hs` and `vs` are sorted by position; `steps` is
// charged per rule looked at.
std::vector<Edge> lone_divider_sides(const std::vector<Edge>& hs, const std::vector<Edge>& vs, double tol,
                                     std::size_t& steps, std::size_t max_steps) {
  std::vector<Edge> out;
  for (const Edge& v : vs) {
    auto it = std::lower_bound(hs.begin(), hs.end(), v.lo - tol, [](const Edge& e, double y) { return e.pos < y; });
    int crossing = 0;
    double left = -std::numeric_limits<double>::infinity(), right = std::numeric_limits<double>::infinity();
    double outer_left = std::numeric_limits<double>::infinity(), outer_right = -outer_left;
    double top = 0, bottom = 0;
    for (; it != hs.end() && it->pos <= v.hi + tol; ++it) {
      if (++steps > max_steps) return {};
      if (it->lo >= v.pos - tol || it->hi <= v.pos + tol) continue;
      if (crossing++ == 0) top = it->pos;
      bottom = it->pos;
      left = std::max(left, it->lo);
      right = std::min(right, it->hi);
      outer_left = std::min(outer_left, it->lo);
      outer_right = std::max(outer_right, it->hi);
    }
    // A table's rules run across it alike; arrows of a drawing crossing a
    // line start and end where they please.
    if (crossing < 3 || left - outer_left > 3 * tol || outer_right - right > 3 * tol) continue;
    bool alone = true;
    auto u = std::lower_bound(vs.begin(), vs.end(), left - tol, [](const Edge& e, double x) { return e.pos < x; });
    for (; u != vs.end() && u->pos <= right + tol && alone; ++u) {
      if (++steps > max_steps) return {};
      if (&*u != &v && u->lo < bottom && u->hi > top) alone = false;
    }
    if (!alone) continue;
    out.push_back(Edge{left, top, bottom});
    out.push_back(Edge{right, top, bottom});
  }
  return out;
}

// Whether a stroke (an edge made of no fill) of the art rules an edge at
// `pos` from `lo` to `hi`: one of `edges` (sorted by position) within `tol`
// of `pos`, covering half of the edge at least with strokes (an edge joined
// of a fill's side and a short stroke on it is no stroked rule). `steps` is
// charged per edge looked at; past `max_steps` the answer is yes.
bool stroked_along(const std::vector<Edge>& edges, double pos, double lo, double hi, double tol, std::size_t& steps,
                   std::size_t max_steps) {
  auto it = std::lower_bound(edges.begin(), edges.end(), pos - tol,
                             [](const Edge& e, double p) { return e.pos < p; });
  for (; it != edges.end() && it->pos <= pos + tol; ++it) {
    if (++steps > max_steps) return true;
    const double overlap = std::min(it->hi, hi) - std::max(it->lo, lo);
    if (std::min(overlap, it->stroke_length()) >= 0.5 * (hi - lo)) return true;
  }
  return false;
}

// Tables of snapped and joined edges (see find_tables), before the rule for
// grids drawn by fills alone.
TableSearch ruled_tables(std::vector<Edge> hs, std::vector<Edge> vs, const TableSettings& s) {
  TableSearch result;
  // Frames stacked in one column (a listing above its output, boxed
  // paragraphs) are no table: a table has two columns at least.
  auto without_single_columns = [](TableSearch found) {
    std::erase_if(found.tables, [](const FoundTable& t) { return t.rows.empty() || t.rows[0].size() < 2; });
    return found;
  };
  if (hs.size() + vs.size() <= s.max_edges) {
    std::size_t steps = 0;
    std::vector<Edge> sides = lone_divider_sides(hs, vs, s.intersection_tolerance, steps, s.max_steps);
    if (!sides.empty()) {
      vs.insert(vs.end(), sides.begin(), sides.end());
      vs = snap_and_join(std::move(vs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
    }
  }
  grid_tables(hs, vs, s, result);
  if (result.gave_up || result.tables.empty()) return result;
  std::vector<Edge> closing_v = closing_edges(hs, result.tables, s.intersection_tolerance, true);
  std::vector<Edge> closing_h = closing_edges(vs, result.tables, s.intersection_tolerance, false);
  if (!closing_v.empty() || !closing_h.empty()) {
    vs.insert(vs.end(), closing_v.begin(), closing_v.end());
    vs = snap_and_join(std::move(vs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
    hs.insert(hs.end(), closing_h.begin(), closing_h.end());
    hs = snap_and_join(std::move(hs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
    TableSearch closed;
    grid_tables(hs, vs, s, closed);
    if (!closed.gave_up) result = std::move(closed);
  }
  result = without_single_columns(std::move(result));
  std::vector<OpenEnd> open;
  std::vector<Edge> bridges = bridging_edges(result.tables, hs, vs, s.intersection_tolerance, open);
  if (bridges.empty()) return result;
  vs.insert(vs.end(), bridges.begin(), bridges.end());
  vs = snap_and_join(std::move(vs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
  TableSearch joined;
  grid_tables(hs, vs, s, joined);
  if (joined.gave_up) return result;
  const double tol = s.intersection_tolerance;
  for (FoundTable& t : joined.tables)
    for (const OpenEnd& end : open)
      if (std::fabs(end.row.x0 - t.bbox.x0) <= tol && std::fabs(end.row.x1 - t.bbox.x1) <= tol) {
        if (end.above && std::fabs(end.row.y0 - t.bbox.y0) <= tol) t.open_above = end.row.height();
        if (!end.above && std::fabs(end.row.y1 - t.bbox.y1) <= tol) t.open_below = end.row.height();
      }
  return without_single_columns(std::move(joined));
}

// Bands narrower than this (points) hold no letter of body type: where
// shaded areas are drawn over each other with a small offset (a box over its
// drop shadow, a body inset in its frame), the strip between their edges is
// no column and no row.
constexpr double kSliverWidth = 6;

// The spans between neighbouring cell edges along one axis (x when
// `across`, else y) that are at least a sliver wide.
std::vector<std::pair<double, double>> wide_bands(const FoundTable& t, bool across) {
  std::vector<double> edges;
  for (const Rect& r : t.cells) {
    edges.push_back(across ? r.x0 : r.y0);
    edges.push_back(across ? r.x1 : r.y1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    if (edges[i + 1] - edges[i] >= kSliverWidth) out.emplace_back(edges[i], edges[i + 1]);
  return out;
}

// Whether a grid drawn by fills alone is one box rather than a table: past
// its sliver bands it has one column or one row.
bool one_shaded_box(const FoundTable& t) {
  return wide_bands(t, true).size() < 2 || wide_bands(t, false).size() < 2;
}

// The bar across the top of a grid of two rows (past slivers) and two
// columns or more that no cell edge splits; nullopt for other grids.
std::optional<Rect> top_bar(const FoundTable& t, double tol) {
  const auto columns = wide_bands(t, true), rows = wide_bands(t, false);
  if (columns.size() < 2 || rows.size() != 2) return std::nullopt;
  const Rect bar{columns.front().first, rows.front().first, columns.back().second, rows.front().second};
  for (const Rect& r : t.cells) {
    const bool in_bar = r.y0 < bar.y1 - tol && r.y1 > bar.y0 + tol;
    if (in_bar && ((r.x0 > bar.x0 + tol && r.x0 < bar.x1 - tol) || (r.x1 > bar.x0 + tol && r.x1 < bar.x1 - tol)))
      return std::nullopt;
  }
  return bar;
}

// Whether a stroke rules one of the cell's sides.
bool stroked_cell(const Rect& r, const std::vector<Edge>& hs, const std::vector<Edge>& vs, double tol,
                  std::size_t& steps, std::size_t max_steps) {
  return stroked_along(hs, r.y0, r.x0, r.x1, tol, steps, max_steps) ||
         stroked_along(hs, r.y1, r.x0, r.x1, tol, steps, max_steps) ||
         stroked_along(vs, r.x0, r.y0, r.y1, tol, steps, max_steps) ||
         stroked_along(vs, r.x1, r.y0, r.y1, tol, steps, max_steps);
}

// Whether a stroke rules one of the table's cell edges; a stroke elsewhere
// inside it or short beside an edge (an end-of-proof square, a rule under a
// matrix head) rules no cell.
bool stroked_grid(const FoundTable& t, const std::vector<Edge>& hs, const std::vector<Edge>& vs, double tol,
                  std::size_t& steps, std::size_t max_steps) {
  return std::any_of(t.cells.begin(), t.cells.end(),
                     [&](const Rect& r) { return stroked_cell(r, hs, vs, tol, steps, max_steps); });
}

// Grids with more positions than this are left with their holes (the cover
// below is counted per position).
constexpr std::size_t kMaxGridPositions = 100000;

// Makes each position of the table's grid (a column between neighbouring
// cell left edges, a row between neighbouring cell tops) that no cell covers
// a cell of its own. A table shaded cell by cell like a chessboard draws no
// edge along the outer side of its plain cells on the rim: without this
// their words lie inside the table and in none of its cells.
void fill_uncovered(FoundTable& t) {
  std::vector<double> xs, ys;
  for (const Rect& r : t.cells) {
    xs.push_back(r.x0);
    ys.push_back(r.y0);
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  xs.push_back(t.bbox.x1);
  ys.push_back(t.bbox.y1);
  const std::size_t columns = xs.size() - 1, rows = ys.size() - 1;
  if (columns * rows > kMaxGridPositions) return;
  // Positions whose centre lies in a cell.
  std::vector<bool> covered(columns * rows, false);
  auto first_after = [](const std::vector<double>& edges, double at) {
    return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), at) - edges.begin());
  };
  for (const Rect& r : t.cells)
    for (std::size_t row = first_after(ys, r.y0); row < rows && ys[row] < r.y1; ++row)
      for (std::size_t col = first_after(xs, r.x0); col < columns && xs[col] < r.x1; ++col)
        covered[row * columns + col] = true;
  const std::size_t before = t.cells.size();
  for (std::size_t row = 0; row < rows; ++row)
    for (std::size_t col = 0; col < columns; ++col)
      if (!covered[row * columns + col]) t.cells.push_back(Rect{xs[col], ys[row], xs[col + 1], ys[row + 1]});
  if (t.cells.size() > before) index_cells(t);
}

// How wide (points) a break in a line must be for the boxes on either side of
// it to stand apart: cells of a table share their rules, or drawn cell by
// cell their sides meet.
constexpr double kBoxGap = 0.3;
// How far (points) from a boundary a line is looked at: a box's rounded
// corner ends its straight side this much short, and boxes a few points
// apart snap into one rule.
constexpr double kBoxReach = 4;
// How far (points) the sides of rows (columns) may differ and still line up.
constexpr double kSameEnd = 1;
// How far (points) the gaps between boxes may differ and still be one
// spacing.
constexpr double kSameGap = 0.5;
// How far (points) apart pieces of one line drawn straight may lie.
constexpr double kSamePosition = 0.05;
// The least spacing (points) between cells framed apart: nodes whose frames
// all but touch (a line's width apart) are a drawing's.
constexpr double kCellSpacing = 1;

// Whether the boxes on either side of a boundary across the table stand
// apart: each line of the art (`raw`, unsnapped, sorted by position) along
// the rows' or columns' sides (within `tol` of one of `sides`, sorted), from
// `lo` to `hi`, that runs on past the boundary at `at` on both sides breaks
// there, by a gap of kBoxGap at least, and one does. A table's rule runs
// through the boundary; two boxes drawn apart end either side of it. A line
// inside the cells (an arrow between two boxes) is no side of theirs. The
// gap between the boxes, the narrowest of the breaks (a bevelled frame's
// inner edge breaks wider), is added to `gaps`. A break one of `rules`
// (lines across the band) crosses, clear of both its ends and reaching the
// line, is none: a table's sides drawn row by row stop short of each rule
// across it, where a rounded box's side ends short of its top.
bool parted_at(const std::vector<Edge>& raw, const std::vector<double>& sides, double lo, double hi, double at,
               double tol, const std::vector<Edge>& rules, std::vector<double>& gaps, std::size_t& steps,
               std::size_t max_steps) {
  struct Piece {
    double pos, lo, hi;
  };
  auto it = std::lower_bound(raw.begin(), raw.end(), lo, [](const Edge& e, double p) { return e.pos < p; });
  double narrowest = std::numeric_limits<double>::max();
  // Whether the line (pieces sorted by position) breaks at the boundary;
  // nullopt where it does not run past it on both sides.
  auto break_of = [&](double pos, std::vector<std::pair<double, double>> pieces) -> std::optional<std::optional<double>> {
    // Runs of pieces (gaps under kBoxGap bridged); the line breaks where two
    // runs of kBoxReach or longer meet across a gap. A dashed rule's short
    // dashes break it nowhere.
    std::sort(pieces.begin(), pieces.end());
    double from = pieces.front().first, end = pieces.front().second, reach = end, gap = 0, widest = 0;
    bool broken = false, long_before = false;
    for (const auto& [a, b] : pieces) {
      const bool crossed = std::any_of(rules.begin(), rules.end(), [&](const Edge& r) {
        return r.pos > end + kSamePosition && r.pos < a - kSamePosition && r.lo <= pos + kBoxGap && r.hi >= pos - kBoxGap;
      });
      if (a - end >= kBoxGap && !crossed) {
        long_before = end - from >= kBoxReach;
        gap = a - end;
        from = a;
      }
      end = std::max(end, b);
      reach = std::max(reach, b);
      if (long_before && end - from >= kBoxReach) {
        broken = true;
        widest = std::max(widest, gap);
      }
    }
    if (pieces.front().first > at - 1 || reach < at + 1) return std::nullopt;  // ends at the boundary
    return broken ? std::optional<double>(widest) : std::optional<double>();
  };
  // The pieces near the boundary, by position.
  std::vector<Piece> near;
  for (; it != raw.end() && it->pos <= hi; ++it) {
    if (++steps > max_steps) return false;
    if (it->hi >= at - kBoxReach && it->lo <= at + kBoxReach) near.push_back({it->pos, it->lo, it->hi});
  }
  // Nodes set on a baseline draw their frames a point or two off their
  // neighbours': the pieces at one position, with the pieces within `tol` of
  // it lying end to end with them, are one line (snapping joins them into
  // one rule). A piece running alongside them (a frame round boxes, the next
  // row's side) is a line of its own.
  for (std::size_t k = 0; k < near.size();) {
    const double pos = near[k].pos;
    std::vector<std::pair<double, double>> pieces;
    for (; k < near.size() && near[k].pos - pos <= kSamePosition; ++k) pieces.emplace_back(near[k].lo, near[k].hi);
    const auto side = std::lower_bound(sides.begin(), sides.end(), pos - tol);
    if (side == sides.end() || *side > pos + tol) continue;
    const std::size_t own = pieces.size();
    for (const Piece& o : near) {
      if (std::fabs(o.pos - pos) <= kSamePosition || std::fabs(o.pos - pos) > tol) continue;
      bool alongside = false;
      for (std::size_t m = 0; m < own && !alongside; ++m) {
        if (++steps > max_steps) return false;
        alongside = std::min(pieces[m].second, o.hi) - std::max(pieces[m].first, o.lo) > kBoxGap;
      }
      if (!alongside) pieces.emplace_back(o.lo, o.hi);
    }
    const auto line = break_of(pos, std::move(pieces));
    if (!line) continue;
    if (!*line) return false;
    narrowest = std::min(narrowest, **line);
  }
  if (narrowest == std::numeric_limits<double>::max()) return false;
  gaps.push_back(narrowest);
  return true;
}

// Whether the table is boxes drawn apart rather than cells sharing rules,
// looking at the lines inside its outer sides (a frame round boxes set in it
// runs past them all): its columns are boxes standing apart, each line of the
// art across it breaking between one and the next (titled boxes side by
// side, a matrix of framed nodes), or its rows are, and their sides do not
// line up (framed labels of differing widths one under another). Shaded
// cells parted by white gaps both ways, with no stroke among their sides,
// are a table's; so are framed cells standing apart both ways whose rows and
// columns line up and whose gaps are all alike, a point or more (a table
// whose cells are framed each apart, one spacing between them all), where a matrix of framed
// nodes sets its rows and its columns apart by differing spaces.
bool boxes_apart(const FoundTable& t, const std::vector<Edge>& raw_hs, const std::vector<Edge>& raw_vs, bool stroked,
                 double tol, std::size_t& steps, std::size_t max_steps) {
  // Each row's and column's extent across, by their tops and left sides.
  std::map<double, std::pair<double, double>> rows, columns;
  for (const Rect& r : t.cells) {
    auto row = rows.try_emplace(r.y0, r.x0, r.x1).first;
    row->second = {std::min(row->second.first, r.x0), std::max(row->second.second, r.x1)};
    auto column = columns.try_emplace(r.x0, r.y0, r.y1).first;
    column->second = {std::min(column->second.first, r.y0), std::max(column->second.second, r.y1)};
  }
  // The rows' tops and the columns' left sides, with the table's far sides.
  std::vector<double> xs{t.bbox.x1}, ys{t.bbox.y1};
  for (const auto& [x, extent] : columns) xs.push_back(x);
  for (const auto& [y, extent] : rows) ys.push_back(y);
  for (auto* v : {&xs, &ys}) std::sort(v->begin(), v->end());
  std::vector<double> gaps;
  // The lines inside the outer sides tell, or, across a single band (one
  // row of boxes), the outer lines themselves: boxes side by side each end
  // their own top and bottom, where a table's rule runs on. A table turned
  // sideways, ruled across, is such a band, its sides drawn row by row
  // stopping short of each rule, which runs from one side to the other (a
  // box's side ends with the box's top, where the gap begins).
  auto apart = [&](const std::map<double, std::pair<double, double>>& bands, const std::vector<Edge>& raw,
                   const std::vector<Edge>& across, const std::vector<double>& sides, double lo, double hi,
                   bool single) {
    if (bands.size() < 2) return false;
    const double inset = single ? -tol : tol;
    for (auto it = std::next(bands.begin()); it != bands.end(); ++it) {
      std::vector<Edge> rules;
      if (single)
        for (auto e = std::lower_bound(across.begin(), across.end(), it->first - tol,
                                       [](const Edge& x, double v) { return x.pos < v; });
             e != across.end() && e->pos <= it->first + tol; ++e) {
          if (++steps > max_steps) return false;
          if (!e->fill && e->lo <= lo + tol && e->hi >= hi - tol) rules.push_back(*e);
        }
      if (!parted_at(raw, sides, lo + inset, hi - inset, it->first, tol, rules, gaps, steps, max_steps)) return false;
    }
    return true;
  };
  auto ragged = [](const std::map<double, std::pair<double, double>>& bands) {
    for (auto it = std::next(bands.begin()); it != bands.end(); ++it) {
      const auto& [a0, a1] = std::prev(it)->second;
      const auto& [b0, b1] = it->second;
      if (std::fabs(a0 - b0) > kSameEnd || std::fabs(a1 - b1) > kSameEnd) return true;
    }
    return false;
  };
  const bool rows_apart = apart(rows, raw_vs, raw_hs, xs, t.bbox.x0, t.bbox.x1, columns.size() < 2);
  if (!apart(columns, raw_hs, raw_vs, ys, t.bbox.y0, t.bbox.y1, rows.size() < 2)) return rows_apart && ragged(rows);
  if (!rows_apart || ragged(rows) || ragged(columns)) return true;
  const auto [narrowest, widest] = std::minmax_element(gaps.begin(), gaps.end());
  return stroked && (*narrowest < kCellSpacing || *widest - *narrowest > kSameGap);
}

// Whether a grid drawn by fills alone is boxes laid on shaded bands: at
// each column boundary inside it a shaded area's top or bottom edge runs on
// through, and at none does one shaded area's edge end where the next one's
// starts (a heading's band with a badge over its end; two such headings
// stacked a line apart). Cells shaded one by one, or coloured areas side by
// side on a ground, meet at their boundaries.
bool boxes_on_bands(const FoundTable& t, const std::vector<Edge>& raw_hs, double tol, std::size_t& steps,
                    std::size_t max_steps) {
  // Along the line at y: whether a shaded edge runs through x; whether one
  // ends at x and another starts there.
  auto look = [&](double y, double x, bool& through, bool& meet) {
    bool ends = false, starts = false;
    auto it = std::lower_bound(raw_hs.begin(), raw_hs.end(), y - tol, [](const Edge& e, double v) { return e.pos < v; });
    for (; it != raw_hs.end() && it->pos <= y + tol; ++it) {
      if (++steps > max_steps) {
        meet = true;
        return;
      }
      if (!it->fill) continue;
      through = through || (it->lo < x - tol && it->hi > x + tol);
      ends = ends || std::fabs(it->hi - x) <= tol;
      starts = starts || std::fabs(it->lo - x) <= tol;
    }
    meet = meet || (ends && starts);
  };
  bool inner = false;
  for (const Rect& r : t.cells) {
    if (r.x0 <= t.bbox.x0 + tol) continue;
    inner = true;
    bool through = false, meet = false;
    look(r.y0, r.x0, through, meet);
    look(r.y1, r.x0, through, meet);
    if (meet || !through) return false;
  }
  return inner;
}

}  // namespace

TableSearch find_tables(const LineArt& art, const TableSettings& s) {
  std::vector<Edge> hs, vs;
  for (const Segment& seg : art.segments) {
    if (seg.horizontal)
      hs.push_back(Edge{seg.a.y, std::min(seg.a.x, seg.b.x), std::max(seg.a.x, seg.b.x), seg.fill});
    else
      vs.push_back(Edge{seg.a.x, std::min(seg.a.y, seg.b.y), std::max(seg.a.y, seg.b.y), seg.fill});
  }
  // The lines as drawn, before snapping joins boxes standing a hair apart.
  std::vector<Edge> raw_hs = hs, raw_vs = vs;
  for (auto* raw : {&raw_hs, &raw_vs})
    std::sort(raw->begin(), raw->end(), [](const Edge& a, const Edge& b) { return a.pos < b.pos; });
  hs = snap_and_join(std::move(hs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
  vs = snap_and_join(std::move(vs), s.snap_tolerance, s.join_tolerance, s.edge_min_length);
  TableSearch result = ruled_tables(hs, vs, s);
  // A grid only fills draw, with no stroke along it, needs two rows and two
  // columns of its own: shaded boxes side by side (a coloured box beside
  // another, a note beside a listing) are one row of areas, and a titled box
  // (a title bar over its body, a drop shadow beside) is one box, not a table.
  std::size_t steps = 0;
  const double tol = s.intersection_tolerance;
  std::erase_if(result.tables, [&](const FoundTable& t) {
    return (t.rows.size() < 2 || one_shaded_box(t) || boxes_on_bands(t, raw_hs, tol, steps, s.max_steps)) &&
           !stroked_grid(t, hs, vs, tol, steps, s.max_steps);
  });
  std::erase_if(result.tables, [&](const FoundTable& t) {
    return boxes_apart(t, raw_hs, raw_vs, stroked_grid(t, hs, vs, tol, steps, s.max_steps), tol, steps,
                       s.max_steps);
  });
  for (FoundTable& t : result.tables)
    if (std::optional<Rect> bar = top_bar(t, tol); bar && !stroked_grid(t, hs, vs, tol, steps, s.max_steps))
      t.title_bar = bar;
  for (FoundTable& t : result.tables) {
    fill_uncovered(t);
    for (const Rect& r : t.cells) t.stroked.push_back(stroked_cell(r, hs, vs, tol, steps, s.max_steps));
  }
  return result;
}

void drop_titled_boxes(std::vector<FoundTable>& tables, const PageText& text) {
  std::erase_if(tables, [&](const FoundTable& t) {
    if (!t.title_bar) return false;
    const Rect& bar = *t.title_bar;
    const auto columns = wide_bands(t, true);
    std::vector<bool> headed(columns.size(), false);
    for (const TextBlock& block : text.blocks)
      for (const Line& line : block.lines) {
        const Char* last = nullptr;
        for (const Char& c : line.chars) {
          const double cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
          if (is_blank(c.c) || cx < bar.x0 || cx > bar.x1 || cy < bar.y0 || cy > bar.y1) continue;
          // A word of the bar starts after a gap wider than the type size.
          const bool starts = !last || std::fabs(c.origin.y - last->origin.y) > 0.5 * c.size ||
                              c.box.x0 - last->box.x1 > std::max(c.size, last->size);
          last = &c;
          if (!starts) continue;
          for (std::size_t k = 0; k < columns.size(); ++k)
            if (cx >= columns[k].first && cx < columns[k].second) headed[k] = true;
        }
      }
    return std::count(headed.begin(), headed.end(), true) < 2;
  });
}

namespace {

// A word that reaches this share of its type size past its cell's side runs
// over the cell's edge.
constexpr double kOverrun = 0.25;

struct Drawn {
  Point start;  // centre of its first glyph
  double x0, x1;
  double size;
  double baseline;  // its first glyph's
  bool broken = false;  // it ends in a hyphen after a letter: its word runs on below
};

// The page's words: runs of characters continuing one another on a line.
std::vector<Drawn> drawn_words(const PageText& text) {
  std::vector<Drawn> out;
  for (const TextBlock& block : text.blocks)
    for (const Line& line : block.lines) {
      const Char* prev = nullptr;
      for (const Char& c : line.chars) {
        if (is_blank(c.c)) {
          prev = nullptr;
          continue;
        }
        if (prev && continues_word(*prev, c)) {
          out.back().x0 = std::min(out.back().x0, c.box.x0);
          out.back().x1 = std::max(out.back().x1, c.box.x1);
          out.back().size = std::max<double>(out.back().size, c.size);
          out.back().broken = (c.c == '-' || c.c == 0x2010 || c.c == 0xAD) && text::isalpha(prev->c);
        } else {
          out.push_back({{(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2}, c.box.x0, c.box.x1, c.size, c.origin.y});
        }
        prev = &c;
      }
    }
  return out;
}

bool holds(const Rect& r, const Point& p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

// The first of the table's cells that holds the point, if any.
std::optional<std::size_t> cell_holding(const FoundTable& t, const Point& p) {
  if (!holds(t.bbox, p)) return std::nullopt;
  for (std::size_t k = 0; k < t.cells.size(); ++k)
    if (holds(t.cells[k], p)) return k;
  return std::nullopt;
}

// Words starting in each cell of a table, how many lines each cell's words
// make, and how many of them run over a side of their cell.
struct CellWords {
  std::vector<std::size_t> lines;  // per cell
  std::size_t inside = 0, over = 0;
};

CellWords cell_words(const FoundTable& t, const std::vector<Drawn>& words) {
  std::vector<std::vector<const Drawn*>> held(t.cells.size());
  CellWords out;
  for (const Drawn& w : words) {
    const std::optional<std::size_t> k = cell_holding(t, w.start);
    if (!k) continue;
    held[*k].push_back(&w);
    ++out.inside;
    const double slack = kOverrun * w.size;
    out.over += w.x0 < t.cells[*k].x0 - slack || w.x1 > t.cells[*k].x1 + slack ? 1 : 0;
  }
  for (std::vector<const Drawn*>& inside : held) {
    std::sort(inside.begin(), inside.end(), [](const Drawn* a, const Drawn* b) { return a->start.y < b->start.y; });
    std::size_t lines = inside.empty() ? 0 : 1;
    for (std::size_t i = 1; i < inside.size(); ++i)
      if (inside[i]->start.y - inside[i - 1]->start.y > 0.5 * std::max(inside[i]->size, inside[i - 1]->size)) ++lines;
    out.lines.push_back(lines);
  }
  return out;
}

// Whether the table is a lattice drawn under text: most of its cells hold no
// word, and no fewer of its words run over their cell's side than stay in it.
// A grid holding no word at all is no lattice under text.
bool text_over_lattice(const FoundTable& t, const std::vector<Drawn>& words) {
  const CellWords held = cell_words(t, words);
  const auto empty = static_cast<std::size_t>(std::count(held.lines.begin(), held.lines.end(), 0));
  return held.inside > 0 && 3 * empty > 2 * t.cells.size() && 2 * held.over >= held.inside;
}

}  // namespace

void add_plain_end_rows(std::vector<FoundTable>& tables, const PageText& text) {
  if (std::none_of(tables.begin(), tables.end(), [](const FoundTable& t) { return t.open_above > 0 || t.open_below > 0; }))
    return;
  const std::vector<Drawn> words = drawn_words(text);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    FoundTable& t = tables[i];
    for (const bool above : {true, false}) {
      const double h = above ? t.open_above : t.open_below;
      if (h <= 0) continue;
      const Rect band = above ? Rect{t.bbox.x0, t.bbox.y0 - h, t.bbox.x1, t.bbox.y0}
                              : Rect{t.bbox.x0, t.bbox.y1, t.bbox.x1, t.bbox.y1 + h};
      const bool taken = std::any_of(tables.begin(), tables.end(), [&](const FoundTable& o) {
        return &o != &t && o.bbox.x0 < band.x1 && o.bbox.x1 > band.x0 && o.bbox.y0 < band.y1 && o.bbox.y1 > band.y0;
      });
      if (taken) continue;
      // The end row's cells, moved onto the band.
      const double end_y0 = above ? t.bbox.y0 : t.bbox.y1 - h;
      std::vector<Rect> row;
      for (const Rect& c : t.cells)
        if (std::fabs(c.y0 - end_y0) < 1e-6 && std::fabs(c.height() - h) < 1e-6)
          row.push_back(Rect{c.x0, band.y0, c.x1, band.y1});
      std::vector<bool> held(row.size(), false);
      bool fits = !row.empty();
      for (const Drawn& w : words) {
        if (!fits) break;
        if (w.start.y < band.y0 || w.start.y >= band.y1 || w.x1 <= band.x0 - w.size || w.x0 >= band.x1 + w.size) continue;
        const double slack = kOverrun * w.size;
        auto cell = std::find_if(row.begin(), row.end(), [&](const Rect& c) { return w.start.x >= c.x0 && w.start.x < c.x1; });
        fits = cell != row.end() && w.x0 >= cell->x0 - slack && w.x1 <= cell->x1 + slack;
        if (fits) held[static_cast<std::size_t>(cell - row.begin())] = true;
      }
      if (!fits || std::count(held.begin(), held.end(), true) < 2) continue;
      // Cells stay in order (by top, then x0), so `stroked` keeps its match.
      t.cells.insert(above ? t.cells.begin() : t.cells.end(), row.begin(), row.end());
      t.stroked.insert(above ? t.stroked.begin() : t.stroked.end(), row.size(), false);
      index_cells(t);
    }
    t.open_above = t.open_below = 0;
  }
}

namespace {

constexpr double kRowBaseline = 0.3;   // type sizes: baselines of one text row across columns
constexpr double kNextLine = 0.5;      // type sizes: a larger step in a cell starts its next line

// A cell's words line by line (top to bottom): each line's baseline, type
// size and the span of its words' centres.
struct CellLine {
  double baseline, size, top, bottom;
  double end;   // right end of its last word
  bool broken;  // its last word ends in a hyphen after a letter
};

std::vector<CellLine> cell_lines(std::vector<const Drawn*> inside) {
  std::sort(inside.begin(), inside.end(), [](const Drawn* a, const Drawn* b) { return a->baseline < b->baseline; });
  std::vector<CellLine> lines;
  for (const Drawn* w : inside) {
    if (lines.empty() || w->baseline - lines.back().baseline > kNextLine * std::max(w->size, lines.back().size)) {
      lines.push_back({w->baseline, w->size, w->start.y, w->start.y, w->x1, w->broken});
      continue;
    }
    CellLine& l = lines.back();
    l.size = std::max(l.size, w->size);
    l.top = std::min(l.top, w->start.y);
    l.bottom = std::max(l.bottom, w->start.y);
    if (w->x1 > l.end) l.end = w->x1, l.broken = w->broken;
  }
  return lines;
}

// Where a grid row holding several text rows is cut: between its lines,
// when two cells or more hold words and every one of them holds its lines
// on the same baselines. A cell wrapping over more lines than its
// neighbours hold (or centred between their lines), or breaking a word with
// a hyphen at a line's end, keeps the row whole.
std::vector<double> row_cuts(const std::vector<std::vector<CellLine>>& cells) {
  const std::vector<CellLine>* first = nullptr;
  std::size_t holding = 0;
  for (const auto& lines : cells) {
    if (lines.empty()) continue;
    ++holding;
    if (!first) {
      first = &lines;
      continue;
    }
    if (lines.size() != first->size()) return {};
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].broken || (*first)[i].broken) return {};
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (std::fabs(lines[i].baseline - (*first)[i].baseline) >
          kRowBaseline * std::max(lines[i].size, (*first)[i].size))
        return {};
  }
  if (holding < 2 || first->size() < 2) return {};
  std::vector<double> cuts;
  for (std::size_t i = 0; i + 1 < first->size(); ++i) {
    double above = -std::numeric_limits<double>::infinity(), below = std::numeric_limits<double>::infinity();
    for (const auto& lines : cells)
      if (!lines.empty()) above = std::max(above, lines[i].bottom), below = std::min(below, lines[i + 1].top);
    if (above >= below) return {};
    cuts.push_back((above + below) / 2);
  }
  return cuts;
}

// Whether the table rules its rows apart: it has four rows or more holding
// words, two thirds of them at least one row each (`cuts` empty: one line,
// or cells wrapping), however the others' cells wrap.
bool rows_ruled_apart(const std::vector<std::vector<std::vector<CellLine>>>& rows,
                      const std::vector<std::vector<double>>& cuts) {
  int filled = 0, single = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool holds = std::any_of(rows[r].begin(), rows[r].end(), [](const auto& lines) { return !lines.empty(); });
    filled += holds ? 1 : 0;
    single += holds && cuts[r].empty() ? 1 : 0;
  }
  return filled >= 4 && 3 * single >= 2 * filled;
}

}  // namespace

void split_unruled_rows(std::vector<FoundTable>& tables, const PageText& text) {
  if (tables.empty()) return;
  const std::vector<Drawn> words = drawn_words(text);
  for (FoundTable& t : tables) {
    // Only drawn grids: rows read from the words already follow their lines.
    if (t.stroked.size() != t.cells.size()) continue;
    std::vector<std::vector<const Drawn*>> held(t.cells.size());
    for (const Drawn& w : words)
      if (const std::optional<std::size_t> k = cell_holding(t, w.start)) held[*k].push_back(&w);
    // Per grid row, its cells' lines; a row some merged cell reaches into
    // or out of is left whole.
    std::vector<std::vector<std::vector<CellLine>>> lines;
    std::vector<bool> plain;
    for (const std::vector<int>& row : t.rows) {
      auto& cells = lines.emplace_back();
      const auto k0 = std::find_if(row.begin(), row.end(), [](int k) { return k >= 0; });
      const Rect& head = t.cells[static_cast<std::size_t>(*k0)];
      const bool whole = std::none_of(t.cells.begin(), t.cells.end(), [&](const Rect& c) {
        return (c.y0 == head.y0 && c.y1 != head.y1) || (c.y0 < head.y0 && c.y1 > head.y0);
      });
      for (int k : row)
        if (k >= 0) cells.push_back(cell_lines(held[static_cast<std::size_t>(k)]));
      plain.push_back(whole);
    }
    std::vector<std::vector<double>> row_cuts_of;
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      row_cuts_of.push_back(plain[r] ? row_cuts(lines[r]) : std::vector<double>{});
    if (rows_ruled_apart(lines, row_cuts_of)) continue;
    std::vector<Rect> cells;
    std::vector<bool> stroked;
    bool split = false;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const std::vector<double>& cuts = row_cuts_of[r];
      split = split || !cuts.empty();
      // Piece by piece, so that the cells stay by top, then x0, and
      // `stroked` keeps its match.
      for (std::size_t piece = 0; piece <= cuts.size(); ++piece)
        for (int k : t.rows[r]) {
          if (k < 0) continue;
          const Rect& c = t.cells[static_cast<std::size_t>(k)];
          cells.push_back({c.x0, piece == 0 ? c.y0 : cuts[piece - 1], c.x1, piece == cuts.size() ? c.y1 : cuts[piece]});
          stroked.push_back(t.stroked[static_cast<std::size_t>(k)]);
        }
    }
    if (!split) continue;
    t.cells = std::move(cells);
    t.stroked = std::move(stroked);
    index_cells(t);
  }
}

void drop_lattices(std::vector<FoundTable>& tables, const PageText& text) {
  if (tables.empty()) return;
  const std::vector<Drawn> words = drawn_words(text);
  std::erase_if(tables, [&](const FoundTable& t) { return text_over_lattice(t, words); });
}

namespace {

// Lines a shaded row wraps to at most (as kMaxShadedLines of the rule
// tables); a cell holding more is a box of prose.
constexpr std::size_t kMaxCellLines = 3;
// How far (points) a table may stop short of a page edge and still hold it.
constexpr double kPageEdge = 1;

bool holds_page(const Rect& box, const Rect& page) {
  return box.x0 <= page.x0 + kPageEdge && box.y0 <= page.y0 + kPageEdge && box.x1 >= page.x1 - kPageEdge &&
         box.y1 >= page.y1 - kPageEdge;
}

// How far (points) the sides of cells in one row or column may differ.
constexpr double kSameSide = 1;
// Rows of cells holding words a table with long cells needs.
constexpr std::size_t kMinRows = 4;
// Share of a table's words that may run over their cell's side.
constexpr double kMaxOverrun = 0.1;

// Whether the long cells (more than kMaxCellLines lines) of the table are
// cells of a table: no more than half of the cells holding words are long,
// hardly a word runs over its cell's side, and each long cell `prose` marks
// shares its row (top and bottom) with another cell holding words and its
// column (left and right side) with a cell of another row holding words.
bool long_cells_in_rows(const FoundTable& t, const CellWords& held, const std::vector<bool>& prose) {
  const auto filled = static_cast<std::size_t>(std::count_if(held.lines.begin(), held.lines.end(), [](std::size_t n) { return n > 0; }));
  const auto long_cells = static_cast<std::size_t>(
      std::count_if(held.lines.begin(), held.lines.end(), [](std::size_t n) { return n > kMaxCellLines; }));
  if (2 * long_cells > filled || static_cast<double>(held.over) > kMaxOverrun * static_cast<double>(held.inside))
    return false;
  auto near = [](double a, double b) { return std::abs(a - b) <= kSameSide; };
  // Cells holding words by top and by left side, so that a cell's row and
  // column are looked up rather than scanned for.
  std::vector<std::size_t> by_top, by_left;
  for (std::size_t k = 0; k < t.cells.size(); ++k)
    if (held.lines[k] > 0) by_top.push_back(k);
  by_left = by_top;
  std::sort(by_top.begin(), by_top.end(), [&](std::size_t a, std::size_t b) { return t.cells[a].y0 < t.cells[b].y0; });
  std::sort(by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) { return t.cells[a].x0 < t.cells[b].x0; });
  std::size_t rows = 0;
  for (std::size_t i = 0; i < by_top.size(); ++i)
    rows += i == 0 || !near(t.cells[by_top[i]].y0, t.cells[by_top[i - 1]].y0) ? 1 : 0;
  if (rows < kMinRows) return false;
  // Whether a cell of `sorted` whose side `side` lies within kSameSide of
  // `at` meets `fits`.
  auto any_near = [&](const std::vector<std::size_t>& sorted, double Rect::*side, double at, auto fits) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), at - kSameSide,
                               [&](std::size_t k, double v) { return t.cells[k].*side < v; });
    for (; it != sorted.end() && t.cells[*it].*side <= at + kSameSide; ++it)
      if (fits(t.cells[*it], *it)) return true;
    return false;
  };
  for (std::size_t k = 0; k < t.cells.size(); ++k) {
    if (!prose[k]) continue;
    const Rect& c = t.cells[k];
    const bool in_row = any_near(by_top, &Rect::y0, c.y0, [&](const Rect& o, std::size_t j) { return j != k && near(o.y1, c.y1); });
    const bool in_column = any_near(by_left, &Rect::x0, c.x0, [&](const Rect& o, std::size_t) {
      return near(o.x1, c.x1) && (o.y1 <= c.y0 + kSameSide || o.y0 >= c.y1 - kSameSide);
    });
    if (!in_row || !in_column) return false;
  }
  return true;
}

// Whether a cell of the table that no stroke rules holds more than
// kMaxCellLines lines of words, and the table's long cells are not set in
// rows and columns of other cells.
bool cell_of_prose(const FoundTable& t, const std::vector<Drawn>& words) {
  const CellWords held = cell_words(t, words);
  std::vector<bool> prose(t.cells.size(), false);
  for (std::size_t k = 0; k < t.cells.size() && k < t.stroked.size(); ++k)
    prose[k] = !t.stroked[k] && held.lines[k] > kMaxCellLines;
  if (std::none_of(prose.begin(), prose.end(), [](bool p) { return p; })) return false;
  return !long_cells_in_rows(t, held, prose);
}

// Whether fewer than two of the table's cells hold words: lines crossing in
// a drawing (a grid drawn as a picture, a measure's label boxed between
// arrows) head no column and no row.
bool few_cells_hold_words(const FoundTable& t, const std::vector<Drawn>& words) {
  const CellWords held = cell_words(t, words);
  return std::count_if(held.lines.begin(), held.lines.end(), [](std::size_t n) { return n > 0; }) < 2;
}

// How far (type sizes) a word outside a table may stand from the side of a
// row whose word is on its baseline for the line to run on through that side.
constexpr double kRunOnGap = 1;
// How far (points) the baselines of one line's words may lie apart.
constexpr double kSameBaseline = 0.5;

// Whether lines of text run on through the sides of most of the table's rows
// holding words: a word in none of the table's cells stands on the baseline
// of a word of the row, within a type size beyond the row's side. Boxes set
// in running text (badges on lines one under another, their widths
// differing) are no table; text beside a table stands apart from it. A word
// running over a side with nothing after it (a long cell running off the
// page) is a table's still.
bool lines_run_through(const FoundTable& t, const std::vector<Drawn>& words) {
  // Each row's sides: the outer sides of its cells.
  std::vector<std::pair<double, double>> sides(t.rows.size(), {t.bbox.x1, t.bbox.x0});
  std::vector<std::size_t> row_of(t.cells.size(), 0);
  for (std::size_t r = 0; r < t.rows.size(); ++r)
    for (int k : t.rows[r]) {
      if (k < 0) continue;
      row_of[static_cast<std::size_t>(k)] = r;
      sides[r].first = std::min(sides[r].first, t.cells[static_cast<std::size_t>(k)].x0);
      sides[r].second = std::max(sides[r].second, t.cells[static_cast<std::size_t>(k)].x1);
    }
  // Words in none of its cells, near enough to its sides to continue a line.
  std::vector<const Drawn*> beside;
  for (const Drawn& w : words) {
    const double reach = kRunOnGap * w.size;
    if (w.start.y >= t.bbox.y0 && w.start.y < t.bbox.y1 && w.x1 >= t.bbox.x0 - reach &&
        w.x0 <= t.bbox.x1 + reach && !cell_holding(t, w.start))
      beside.push_back(&w);
  }
  std::vector<bool> holding(t.rows.size(), false), running(t.rows.size(), false);
  for (const Drawn& w : words) {
    const std::optional<std::size_t> k = cell_holding(t, w.start);
    if (!k) continue;
    const std::size_t r = row_of[*k];
    const auto [x0, x1] = sides[r];
    holding[r] = true;
    const double slack = kOverrun * w.size;
    bool runs = false;
    for (const Drawn* o : beside) {
      if (runs) break;
      if (std::fabs(o->baseline - w.baseline) > kSameBaseline) continue;
      const double reach = kRunOnGap * std::max(o->size, w.size);
      runs = (o->x0 >= x1 - slack && o->x0 - x1 <= reach) || (o->x1 <= x0 + slack && x0 - o->x1 <= reach);
    }
    running[r] = running[r] || runs;
  }
  const auto rows = std::count(holding.begin(), holding.end(), true);
  return 2 * std::count(running.begin(), running.end(), true) > rows;
}

}  // namespace

void drop_drawings(std::vector<FoundTable>& tables, const PageText& text, const Rect& page) {
  if (tables.empty()) return;
  const std::vector<Drawn> words = drawn_words(text);
  std::erase_if(tables, [&](const FoundTable& t) {
    return holds_page(t.bbox, page) || cell_of_prose(t, words) || (!words.empty() && few_cells_hold_words(t, words)) ||
           lines_run_through(t, words);
  });
}

namespace {

// The table less its end row or column on `side` (0 top, 1 bottom, 2 left,
// 3 right) when that band is a border's strip: every cell touching that side
// starts (or ends) at one line, so no merged cell reaches in from the rest;
// the band is thinner than `line`; no word starts in it; and the rest keeps
// two rows and two columns.
std::optional<FoundTable> less_strip(const FoundTable& t, int side, double line, const std::vector<Drawn>& words) {
  const bool across = side < 2;
  const bool low = side % 2 == 0;
  auto outer = [&](const Rect& r) { return across ? (low ? r.y0 : r.y1) : (low ? r.x0 : r.x1); };
  auto inner = [&](const Rect& r) { return across ? (low ? r.y1 : r.y0) : (low ? r.x1 : r.x0); };
  const double edge = outer(t.bbox);
  std::optional<double> cut;
  std::vector<bool> in_strip(t.cells.size(), false);
  for (std::size_t k = 0; k < t.cells.size(); ++k) {
    if (outer(t.cells[k]) != edge) continue;
    if (cut && inner(t.cells[k]) != *cut) return std::nullopt;
    cut = inner(t.cells[k]);
    in_strip[k] = true;
  }
  if (!cut || std::fabs(*cut - edge) >= line) return std::nullopt;
  const Rect band = across ? Rect{t.bbox.x0, std::min(edge, *cut), t.bbox.x1, std::max(edge, *cut)}
                           : Rect{std::min(edge, *cut), t.bbox.y0, std::max(edge, *cut), t.bbox.y1};
  if (std::any_of(words.begin(), words.end(), [&](const Drawn& w) { return holds(band, w.start); }))
    return std::nullopt;
  FoundTable rest = t;
  rest.cells.clear();
  rest.stroked.clear();
  for (std::size_t k = 0; k < t.cells.size(); ++k) {
    if (in_strip[k]) continue;
    rest.cells.push_back(t.cells[k]);
    if (k < t.stroked.size()) rest.stroked.push_back(t.stroked[k]);
  }
  if (rest.cells.empty()) return std::nullopt;
  index_cells(rest);
  if (rest.rows.size() < 2 || rest.rows.front().size() < 2) return std::nullopt;
  return rest;
}

}  // namespace

void drop_border_strips(std::vector<FoundTable>& tables, const PageText& text) {
  if (tables.empty()) return;
  const std::vector<Drawn> words = drawn_words(text);
  for (FoundTable& t : tables) {
    double line = 0;
    for (const Drawn& w : words)
      if (holds(t.bbox, w.start) && w.size > 0) line = line > 0 ? std::min(line, w.size) : w.size;
    if (line <= 0) continue;
    // Again while a strip goes: a corner cell two strips share keeps the
    // other strip uneven until its own strip is taken off.
    for (bool taken = true; taken;) {
      taken = false;
      for (int side = 0; side < 4; ++side)
        if (std::optional<FoundTable> rest = less_strip(t, side, line, words)) t = std::move(*rest), taken = true;
    }
  }
}

void fit_tables_to_text(std::vector<FoundTable>& tables, const PageText& text, const Rect& page) {
  add_plain_end_rows(tables, text);
  drop_titled_boxes(tables, text);
  drop_lattices(tables, text);
  drop_drawings(tables, text, page);
  drop_border_strips(tables, text);
  split_unruled_rows(tables, text);
}

}  // namespace platform::pdf
