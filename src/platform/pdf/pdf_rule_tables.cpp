// Tables ruled across only, their columns from the words' alignment (see
// find_rule_tables in pdf.hpp).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {

namespace {

namespace text = platform::text;

constexpr double kMinRule = 20;        // pt: shorter strokes are no rules
constexpr double kJoin = 3;            // pt: gap between pieces of one rule
constexpr double kSameY = 0.5;         // pt: pieces of one rule lie this close
constexpr double kFrameHair = 0.2;     // pt: edges of two fills this far apart are two
constexpr double kDoubleRule = 2;      // pt: rules of one length this close are one
constexpr double kSameEnd = 4;         // pt: rules of one table end this close
constexpr double kWordGap = 0.5;       // type sizes: a wider gap splits a word
constexpr double kColumnGap = 0.8;     // type sizes: narrowest gap between columns
constexpr double kWiderGap = 1.5;      // a column gap over the line's usual word gap
constexpr double kSideCover = 0.6;     // share of a band's height a vertical rule covers
constexpr double kSameLine = 0.4;      // type sizes between baselines of one visual line
constexpr double kPageBand = 0.12;     // share of the page: running head and foot rules
constexpr std::ptrdiff_t kLookBack = 64;  // rules a piece is compared with
constexpr std::size_t kMaxRules = 2000;   // beyond, the page is a drawing: no rule tables
constexpr std::size_t kMaxShadedLines = 3;  // lines of a shaded row; more make a shaded box
constexpr double kRowGap = 0.5;        // type sizes: widest white gap between rows shaded alike

struct Rule {
  double y, x0, x1;
  bool fill;  // an edge of shaded areas only
  // Two edges of shading a hair apart taken as one rule (the second at
  // `second`): a white gap between two shaded areas, as between rows shaded
  // alike, two areas overlapping, or a frame's edge beside its ground's.
  bool parts = false;
  double second = 0;
};

struct Vertical {
  double x, y0, y1;
  bool fill;
};

struct Stripe {
  double a, b;
  bool ruled;  // a vertical rule runs in it
};

enum class BandKind { kEmpty, kTable, kNot };

struct Band {
  double y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  BandKind kind = BandKind::kNot;
  std::vector<const Word*> words;
  std::vector<Stripe> stripes;
  double size = 0;
  bool shaded = false;  // both its rules are edges of shading
  bool painted = false;  // a shaded area's side runs along one of its ends
  // Its top or bottom rule is two edges of shading a hair apart (see Rule).
  bool double_above = false, double_below = false;
  bool white_above = false;  // its top rule's two edges part a white gap
  bool clear = true;  // no other rule runs inside it
};

Band band_between(const Rule& top, const Rule& bottom) {
  Band band;
  band.y0 = top.y;
  band.y1 = bottom.y;
  band.x0 = std::min(top.x0, bottom.x0);
  band.x1 = std::max(top.x1, bottom.x1);
  band.shaded = top.fill && bottom.fill;
  band.double_above = top.parts;
  band.double_below = bottom.parts;
  return band;
}

// Whether `v` is a shaded area's side standing at one of the band's ends.
bool shaded_side_at_end(const Vertical& v, const Band& band) {
  return v.fill && (std::abs(v.x - band.x0) <= kSameEnd || std::abs(v.x - band.x1) <= kSameEnd);
}

// Whether a shaded area's side runs along one of the band's ends.
bool painted_band(const Band& band, const std::vector<Vertical>& verticals) {
  return std::any_of(verticals.begin(), verticals.end(), [&](const Vertical& v) {
    return shaded_side_at_end(v, band) &&
           std::min(v.y1, band.y1) - std::max(v.y0, band.y0) >= kSideCover * (band.y1 - band.y0);
  });
}

// Whether no shaded area's side at the band's ends runs across the strip
// from y0 to y1: the strip is a white gap, not shaded areas overlapping.
bool white_strip(const Band& band, const std::vector<Vertical>& verticals, double y0, double y1) {
  const double mid = (y0 + y1) / 2;
  return std::none_of(verticals.begin(), verticals.end(),
                      [&](const Vertical& v) { return shaded_side_at_end(v, band) && v.y0 < mid && v.y1 > mid; });
}

std::vector<Rule> rules_of(const LineArt& art, const std::vector<Rect>& gridded) {
  std::vector<Rule> pieces;
  for (const Segment& s : art.segments)
    if (s.horizontal) pieces.push_back({s.a.y, std::min(s.a.x, s.b.x), std::max(s.a.x, s.b.x), s.fill});
  // Ordered fully, so that the rules do not depend on the order the page
  // draws its pieces in.
  std::sort(pieces.begin(), pieces.end(), [](const Rule& l, const Rule& r) {
    return std::tie(l.y, l.x0, l.x1, l.fill) < std::tie(r.y, r.x0, r.x1, r.fill);
  });
  // First the pieces on one line join: a piece continuing a line lengthens
  // it. Only whole lines are then taken as a second edge of a rule above, so
  // one line is never half a rule of its own and half another's edge.
  std::vector<Rule> lines;
  for (const Rule& p : pieces) {
    const auto nearby = lines.rbegin() + std::min<std::ptrdiff_t>(kLookBack, std::ssize(lines));
    auto same = std::find_if(lines.rbegin(), nearby, [&](const Rule& r) {
      return p.y - r.y <= kSameY && p.x0 <= r.x1 + kJoin && p.x1 >= r.x0 - kJoin;
    });
    if (same == nearby) {
      lines.push_back(p);
      continue;
    }
    // Edges of two fills a hair apart on one line are a frame's edge beside
    // its ground's (a thin frame drawn as a fill under the ground).
    if (same->fill && p.fill && p.y - same->y > kFrameHair) {
      same->parts = true;
      same->second = std::max(same->second, p.y);
    }
    same->x0 = std::min(same->x0, p.x0);
    same->x1 = std::max(same->x1, p.x1);
    same->fill = same->fill && p.fill;
  }
  std::vector<Rule> rules;
  for (const Rule& p : lines) {
    // Rules stay sorted by y: only the last few can take the line. A second
    // edge of the same length (a hairline drawn as a filled rectangle) is
    // the same rule. A longer rule close by (a running foot's over a
    // table's last row) stays apart.
    const auto nearby = rules.rbegin() + std::min<std::ptrdiff_t>(kLookBack, std::ssize(rules));
    auto same = std::find_if(rules.rbegin(), nearby, [&](const Rule& r) {
      return p.y - r.y <= kDoubleRule && std::abs(p.x0 - r.x0) <= kSameEnd && std::abs(p.x1 - r.x1) <= kSameEnd;
    });
    if (same != nearby) {
      if (same->fill && p.fill) {
        same->parts = true;
        same->second = std::max({same->second, p.y, p.second});
      }
      same->x0 = std::min(same->x0, p.x0);
      same->x1 = std::max(same->x1, p.x1);
      same->fill = same->fill && p.fill;
      continue;
    }
    rules.push_back(p);
  }
  std::erase_if(rules, [&](const Rule& r) {
    if (r.x1 - r.x0 < kMinRule) return true;
    const double cx = (r.x0 + r.x1) / 2;
    return std::any_of(gridded.begin(), gridded.end(), [&](const Rect& g) {
      return cx >= g.x0 - kJoin && cx <= g.x1 + kJoin && r.y >= g.y0 - kJoin && r.y <= g.y1 + kJoin;
    });
  });
  std::sort(rules.begin(), rules.end(), [](const Rule& l, const Rule& r) { return l.y < r.y; });
  return rules;
}

std::vector<Vertical> verticals_of(const LineArt& art) {
  std::vector<Vertical> out;
  for (const Segment& s : art.segments)
    if (!s.horizontal) out.push_back({s.a.x, std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y), s.fill});
  return out;
}

// Vertical rules covering most of the band's height (`strokes`: leaving
// out the sides of shaded areas).
std::vector<double> band_verticals(const std::vector<Vertical>& verticals, double y0, double y1, double x0,
                                   double x1, bool strokes = false) {
  std::vector<double> xs;
  for (const Vertical& v : verticals) {
    const double cover = std::min(v.y1, y1) - std::max(v.y0, y0);
    if (v.x >= x0 && v.x <= x1 && cover >= kSideCover * (y1 - y0) && !(strokes && v.fill)) xs.push_back(v.x);
  }
  return xs;
}

double median_size(const std::vector<const Word*>& words) {
  std::vector<double> sizes;
  for (const Word* w : words) sizes.push_back(w->size);
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(sizes.size() / 2), sizes.end());
  return sizes[sizes.size() / 2];
}

// Unions of overlapping stripes.
std::vector<Stripe> merged(std::vector<Stripe> stripes) {
  std::sort(stripes.begin(), stripes.end(), [](const Stripe& l, const Stripe& r) { return l.a < r.a; });
  std::vector<Stripe> out;
  for (const Stripe& s : stripes) {
    if (!out.empty() && s.a <= out.back().b) {
      out.back().b = std::max(out.back().b, s.b);
      out.back().ruled = out.back().ruled || s.ruled;
    } else {
      out.push_back(s);
    }
  }
  return out;
}

// Words on one baseline, top to bottom, each left to right.
std::vector<std::vector<const Word*>> visual_lines(std::vector<const Word*> words) {
  std::sort(words.begin(), words.end(), [](const Word* l, const Word* r) { return l->baseline < r->baseline; });
  std::vector<std::vector<const Word*>> lines;
  for (const Word* w : words) {
    if (lines.empty() || w->baseline - lines.back().front()->baseline > kSameLine * std::max(1.0, w->size))
      lines.emplace_back();
    lines.back().push_back(w);
  }
  for (auto& line : lines)
    std::sort(line.begin(), line.end(), [](const Word* l, const Word* r) { return l->start.x < r->start.x; });
  return lines;
}

// A gap parts columns when, on most lines it crosses, it is clearly wider
// than the line's gaps that line up with no stripe: the widened spaces of
// justified text line up by chance, but are no wider than their neighbours.
bool parts_columns(const Stripe& stripe, const std::vector<Stripe>& stripes,
                   const std::vector<std::vector<const Word*>>& lines) {
  auto spans = [](const Word* left, const Word* right, const Stripe& st) {
    return left->box.x1 <= st.a + 0.5 && right->box.x0 >= st.b - 0.5;
  };
  int crossing = 0, wider = 0;
  for (const auto& line : lines) {
    std::optional<double> at;
    std::vector<double> others;  // gaps lining up with no stripe
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const double gap = line[i + 1]->box.x0 - line[i]->box.x1;
      if (spans(line[i], line[i + 1], stripe)) at = gap;
      else if (std::none_of(stripes.begin(), stripes.end(),
                            [&](const Stripe& st) { return spans(line[i], line[i + 1], st); }))
        others.push_back(gap);
    }
    if (!at) continue;
    ++crossing;
    if (others.empty()) {
      ++wider;
      continue;
    }
    std::nth_element(others.begin(), others.begin() + static_cast<long>(others.size() / 2), others.end());
    wider += *at >= kWiderGap * others[others.size() / 2] ? 1 : 0;
  }
  return 2 * wider > crossing;
}

Band read_band(const Rule& top, const Rule& bottom, const std::vector<Word>& words,
               const std::vector<Vertical>& verticals) {
  Band band = band_between(top, bottom);
  for (const Word& w : words) {
    const double cy = (w.box.y0 + w.box.y1) / 2;
    if (cy > band.y0 && cy < band.y1 && w.box.x1 > band.x0 - kSameEnd && w.box.x0 < band.x1 + kSameEnd)
      band.words.push_back(&w);
  }
  if (band.words.empty()) {
    band.kind = BandKind::kEmpty;
    return band;
  }
  band.size = std::max(1.0, median_size(band.words));
  for (const Word* w : band.words)
    if (w->box.x0 < band.x0 - band.size || w->box.x1 > band.x1 + band.size) return band;  // body text
  const auto sides = band_verticals(verticals, band.y0, band.y1, band.x0 - kSameEnd, band.x1 + kSameEnd);
  // A shaded row ends where its shading does; only strokes frame a box. A
  // band shading alone rules that holds more lines than a row wraps to is
  // a shaded box (a listing, a note, a framed example), no row.
  if (band.shaded && visual_lines(band.words).size() > kMaxShadedLines) return band;
  band.painted = painted_band(band, verticals);
  band.white_above = top.parts && white_strip(band, verticals, top.y, top.second);
  const auto frame = band_verticals(verticals, band.y0, band.y1, band.x0 - kSameEnd, band.x1 + kSameEnd, true);
  const bool left = std::any_of(frame.begin(), frame.end(), [&](double x) { return x <= band.x0 + kSameEnd; });
  const bool right = std::any_of(frame.begin(), frame.end(), [&](double x) { return x >= band.x1 - kSameEnd; });
  if (left && right) return band;  // a framed box
  std::vector<std::pair<double, double>> covered;
  for (const Word* w : band.words) covered.push_back({w->box.x0, w->box.x1});
  std::sort(covered.begin(), covered.end());
  std::vector<Stripe> stripes;
  double end = covered.front().second;
  for (const auto& [a, b] : covered) {
    if (a - end >= kColumnGap * band.size) stripes.push_back({end, a, false});
    end = std::max(end, b);
  }
  const auto lines = visual_lines(band.words);
  const std::vector<Stripe> found = stripes;
  std::erase_if(stripes, [&](const Stripe& st) { return !parts_columns(st, found, lines); });
  for (double x : sides)
    if (x > band.x0 + kSameEnd && x < band.x1 - kSameEnd) stripes.push_back({x, x, true});
  band.stripes = merged(std::move(stripes));
  band.kind = BandKind::kTable;
  return band;
}

// Stripes of both sets that line up; a stripe of words alone must stay wide
// enough to part columns.
std::vector<Stripe> line_up(const std::vector<Stripe>& l, const std::vector<Stripe>& r, double size) {
  std::vector<Stripe> out;
  for (const Stripe& s : l)
    for (const Stripe& t : r) {
      const Stripe both{std::max(s.a, t.a), std::min(s.b, t.b), s.ruled || t.ruled};
      if (both.b < both.a) continue;
      if (!both.ruled && both.b - both.a < 0.5 * kColumnGap * size) continue;
      out.push_back(both);
    }
  return merged(std::move(out));
}

// Rows shaded by turns leave the table's first or last row unshaded, with no
// edge beyond it: a band as tall as the table's end row, beyond it, joins
// the table when its words line up with the table's columns.
void add_plain_ends(std::vector<Band>& run, std::vector<Stripe>& stripes, const std::vector<Word>& words,
                    const std::vector<Vertical>& verticals) {
  for (const bool below : {true, false}) {
    const Band end = below ? run.back() : run.front();
    const double h = end.y1 - end.y0;
    const double y0 = below ? end.y1 : end.y0 - h;
    Band band = read_band({y0, end.x0, end.x1, true}, {y0 + h, end.x0, end.x1, true}, words, verticals);
    if (band.kind != BandKind::kTable) continue;
    auto both = line_up(stripes, band.stripes, band.size);
    if (both.empty()) continue;
    stripes = std::move(both);
    run.insert(below ? run.end() : run.begin(), std::move(band));
  }
}

// Rows shaded alike: two bands or more hold words, each of them painted, and
// a white gap parts each from the next: their shared rule is two edges of
// shading a hair apart with no shading between them, or only unpainted
// bands without words or other rules (a drop shadow's edges) lie between
// them, no taller than half a type size (boxes stand further apart).
// Painted rows touching or overlapping one another are one shaded ground to
// the eye (highlighted lines, a listing shaded line by line, stacked
// headings). Two edges a hair apart above the first row or below the last
// are a frame drawn as a fill under a box's ground: framed boxes one under
// another are no rows.
bool parted_alike(const std::vector<Band>& run) {
  const Band* last = nullptr;  // the last band holding words
  double gap = 0;
  bool white = true;
  int rows = 0;
  for (const Band& b : run) {
    if (b.kind == BandKind::kEmpty) {
      gap += b.y1 - b.y0;
      white = white && !b.painted && b.clear;
      continue;
    }
    if (b.kind != BandKind::kTable || !b.painted) return false;
    if (!last && b.double_above) return false;
    if (last && !(gap > 0 ? white && gap <= kRowGap * std::min(last->size, b.size) : b.white_above)) return false;
    last = &b;
    gap = 0;
    white = true;
    ++rows;
  }
  return rows >= 2 && !last->double_below;
}

// Whether a rule of `rules` (sorted by y) other than the band's own runs
// inside it, across part of its extent.
bool rule_inside(const std::vector<Rule>& rules, const Band& band) {
  auto it = std::upper_bound(rules.begin(), rules.end(), band.y0 + kSameY,
                             [](double y, const Rule& r) { return y < r.y; });
  for (; it != rules.end() && it->y < band.y1 - kSameY; ++it)
    if (it->x0 < band.x1 && it->x1 > band.x0) return true;
  return false;
}

struct Row {
  double y0, y1;  // extent of its words
  std::vector<const Word*> words;
};

// `aligned_first`: the rows' first cells must start at one x (within a type
// size), as a table's column does; prose indented under shaded headings
// does not.
std::optional<RuleTable> build(const std::vector<Band>& bands, const std::vector<Stripe>& stripes,
                               const std::vector<Vertical>& verticals, bool aligned_first) {
  std::vector<double> separators;
  const Band& first = bands.front();
  const Band& last = bands.back();
  for (const Stripe& s : stripes) {
    double x = (s.a + s.b) / 2;
    if (s.ruled)
      for (double v : band_verticals(verticals, first.y0, last.y1, s.a - 1, s.b + 1)) x = v;
    separators.push_back(x);
  }
  const int columns = static_cast<int>(separators.size()) + 1;
  auto column_of = [&](const Word* w) {
    return static_cast<int>(std::upper_bound(separators.begin(), separators.end(), w->start.x) - separators.begin());
  };
  auto starts_row = [&](const std::vector<const Word*>& line) {
    return std::any_of(line.begin(), line.end(), [&](const Word* w) { return column_of(w) == 0; });
  };
  // Rules under every row: most bands hold at most one line with words both
  // in the first column and in another (a row of its own), however their
  // cells wrap.
  auto whole_row = [&](const std::vector<const Word*>& line) {
    return starts_row(line) && std::any_of(line.begin(), line.end(), [&](const Word* w) { return column_of(w) > 0; });
  };
  int filled = 0, single = 0;
  for (const Band& b : bands) {
    if (b.kind != BandKind::kTable) continue;
    ++filled;
    const auto lines = visual_lines(b.words);
    single += std::count_if(lines.begin(), lines.end(), whole_row) <= 1 ? 1 : 0;
  }
  const bool row_per_band = filled >= 3 && 3 * single >= 2 * filled;

  RuleTable table;
  table.bbox = {first.x0, first.y0, first.x1, last.y1};
  for (const Band& b : bands)
    for (const Word* w : b.words) table.bbox.x0 = std::min(table.bbox.x0, w->box.x0), table.bbox.x1 = std::max(table.bbox.x1, w->box.x1);
  std::vector<double> xs{table.bbox.x0};
  xs.insert(xs.end(), separators.begin(), separators.end());
  xs.push_back(table.bbox.x1);

  std::vector<int> rows_with_words(static_cast<std::size_t>(columns), 0);
  std::vector<double> first_starts;  // where each row's first cell starts
  double first_size = 0;
  for (const Band& b : bands) {
    if (b.kind != BandKind::kTable) continue;
    std::vector<Row> rows;
    for (const auto& line : visual_lines(b.words)) {
      double y0 = line.front()->box.y0, y1 = line.front()->box.y1;
      for (const Word* w : line) y0 = std::min(y0, w->box.y0), y1 = std::max(y1, w->box.y1);
      // Lines above the band's first row start join it: its cells are
      // centred on their tallest neighbour.
      const bool fresh = rows.empty() || (!row_per_band && starts_row(line) &&
                                           std::any_of(rows.back().words.begin(), rows.back().words.end(),
                                                       [&](const Word* w) { return column_of(w) == 0; }));
      if (fresh) rows.push_back({y0, y1, {}});
      Row& row = rows.back();
      row.y0 = std::min(row.y0, y0);
      row.y1 = std::max(row.y1, y1);
      row.words.insert(row.words.end(), line.begin(), line.end());
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const double top = r == 0 ? b.y0 : (rows[r - 1].y1 + rows[r].y0) / 2;
      const double bottom = r + 1 == rows.size() ? b.y1 : (rows[r].y1 + rows[r + 1].y0) / 2;
      std::vector<bool> has(static_cast<std::size_t>(columns), false);
      std::optional<double> start;
      for (const Word* w : rows[r].words) {
        has[static_cast<std::size_t>(column_of(w))] = true;
        if (column_of(w) != 0) continue;
        start = std::min(start.value_or(w->box.x0), w->box.x0);
        first_size = std::max(first_size, w->size);
      }
      if (start) first_starts.push_back(*start);
      for (int c = 0; c < columns; ++c) {
        rows_with_words[static_cast<std::size_t>(c)] += has[static_cast<std::size_t>(c)] ? 1 : 0;
        table.cells.push_back({xs[static_cast<std::size_t>(c)], top, xs[static_cast<std::size_t>(c) + 1], bottom});
      }
      ++table.rows;
    }
  }
  table.columns = columns;
  if (columns < 2 || table.rows < 2) return std::nullopt;
  if (std::any_of(rows_with_words.begin(), rows_with_words.end(), [](int n) { return n < 2; })) return std::nullopt;
  if (aligned_first && !first_starts.empty()) {
    const auto [lo, hi] = std::minmax_element(first_starts.begin(), first_starts.end());
    if (*hi - *lo > first_size) return std::nullopt;
  }
  return table;
}

// Type size of line numbers against their lines': a listing sets its line
// numbers smaller than its code.
constexpr double kNumberSize = 0.85;

// Whether the table's first column is a listing's line numbers: each row's
// first cell holds one number, one more than the row's above, in type
// smaller than the words of the other columns. A table numbering its rows
// sets the numbers as its other cells.
bool line_numbered(const RuleTable& t, const std::vector<Word>& words) {
  if (t.columns < 2 || t.rows < 2) return false;
  std::vector<std::vector<const Word*>> first(static_cast<std::size_t>(t.rows));
  std::vector<double> other_sizes;
  double largest_number = 0;
  for (const Word& w : words) {
    if (w.start.x < t.bbox.x0 || w.start.x > t.bbox.x1 || w.start.y < t.bbox.y0 || w.start.y > t.bbox.y1) continue;
    for (std::size_t k = 0; k < t.cells.size(); ++k) {
      const Rect& c = t.cells[k];
      if (w.start.x < c.x0 || w.start.x > c.x1 || w.start.y < c.y0 || w.start.y > c.y1) continue;
      if (k % static_cast<std::size_t>(t.columns) == 0) {
        first[k / static_cast<std::size_t>(t.columns)].push_back(&w);
        largest_number = std::max(largest_number, w.size);
      } else {
        other_sizes.push_back(w.size);
      }
      break;
    }
  }
  if (other_sizes.empty()) return false;
  std::nth_element(other_sizes.begin(), other_sizes.begin() + static_cast<long>(other_sizes.size() / 2), other_sizes.end());
  if (largest_number > kNumberSize * other_sizes[other_sizes.size() / 2]) return false;
  long before = 0;
  for (std::size_t r = 0; r < first.size(); ++r) {
    if (first[r].size() != 1) return false;
    const std::string& digits = first[r].front()->text;
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const long n = std::stol(digits);
    if (r > 0 && n != before + 1) return false;
    before = n;
  }
  return true;
}

}  // namespace

std::vector<Word> page_words(const PageText& page) {
  std::vector<Word> words;
  for (const TextBlock& block : page.blocks)
    for (const Line& line : block.lines) {
      if (line.wmode != 0) continue;
      std::u32string cps;
      Word word;
      const Char* prev = nullptr;
      // Right-to-left text may be drawn from the right: its words are taken
      // from the glyphs as they stand, left to right.
      std::vector<const Char*> chars;
      bool turn = false;
      for (const Char& c : line.chars) {
        chars.push_back(&c);
        turn = turn || is_right_to_left(c.c);
      }
      if (turn) {
        // In the order line_text takes them: a ligature's or a glyph's later
        // characters sort with its first.
        std::vector<const Char*> ink;
        std::vector<LineGlyph> weighed;
        for (const Char* c : chars)
          if (!text::isspace(c->c)) {
            ink.push_back(c);
            weighed.push_back({c->c, c->box.x0, c->box.x1, c->origin.y});
          }
        chars.clear();
        for (std::size_t k : ligature_order(weighed).order) chars.push_back(ink[k]);
      }
      auto flush = [&] {
        if (!cps.empty()) {
          word.text = text::from_u32(cps);
          words.push_back(word);
        }
        cps.clear();
        prev = nullptr;
      };
      const auto add = [&](const Char& c) {
        const double size = std::max(1.0f, c.size);
        if (cps.empty()) {
          word = Word{c.box, {(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2}, c.origin.y, size, {}};
        } else {
          word.box = {std::min(word.box.x0, c.box.x0), std::min(word.box.y0, c.box.y0),
                      std::max(word.box.x1, c.box.x1), std::max(word.box.y1, c.box.y1)};
          word.size = std::max(word.size, size);
        }
        cps.push_back(c.c);
      };
      if (turn) {
        // Words parted as the line's text parts them (line_text): at
        // gaps, since such lines often have their word spaces as gaps and a
        // space the reader inserts while the pen runs backwards lands
        // anywhere; a mark over a letter neither opens a gap nor closes one
        // and goes with the letter its centre lies nearer.
        std::optional<double> end;
        std::vector<const Char*> marks;
        for (const Char* at : chars) {
          const Char& c = *at;
          if (text::isspace(c.c)) continue;
          if (is_mark(c.c)) {
            marks.push_back(at);
            continue;
          }
          const bool gap = end && c.box.x0 - *end > right_to_left_word_gap(c.box.width(), c.size);
          std::vector<const Char*> next;
          for (const Char* m : marks) {
            if (gap && mark_goes_right(m->box.x0, m->box.x1, prev->box.x0, prev->box.x1, c.box.x0, c.box.x1))
              next.push_back(m);
            else
              add(*m);
          }
          marks.clear();
          if (gap) flush();
          for (const Char* m : next) add(*m);
          add(c);
          end = end ? std::max(*end, c.box.x1) : c.box.x1;
          prev = &c;
        }
        for (const Char* m : marks) add(*m);
        flush();
        continue;
      }
      for (const Char* at : chars) {
        const Char& c = *at;
        if (text::isspace(c.c)) {
          flush();
          continue;
        }
        const double size = std::max(1.0f, c.size);
        if (prev && (c.box.x0 - prev->box.x1 > kWordGap * size || c.box.x0 < prev->box.x0 - kWordGap * size)) flush();
        add(c);
        prev = &c;
      }
      flush();
    }
  return words;
}

std::string cell_text(const std::vector<Word>& words, const Rect& cell) {
  std::vector<const Word*> inside;
  for (const Word& w : words)
    if (w.start.x >= cell.x0 && w.start.x <= cell.x1 && w.start.y >= cell.y0 && w.start.y <= cell.y1)
      inside.push_back(&w);
  std::string lines;
  for (const auto& line : visual_lines(std::move(inside))) {
    std::string seen;  // the line's words as they stand, left to right
    for (std::size_t i = 0; i < line.size(); ++i) seen += (i ? " " : "") + line[i]->text;
    // Right-to-left words are read from the right.
    if (has_right_to_left(seen)) seen = visual_to_logical(seen);
    lines += (lines.empty() ? "" : "\n") + seen;
  }
  return text::join_cell_lines(lines);
}

std::vector<RuleTable> find_rule_tables(const std::vector<Word>& words, const LineArt& art,
                                        const std::vector<Rect>& gridded, const Rect& page,
                                        const RuleTableSettings& settings) {
  const std::vector<Rule> rules = rules_of(art, gridded);
  if (rules.size() > kMaxRules) return {};
  const std::vector<Vertical> verticals = verticals_of(art);
  // Each rule's next rule below of the same extent.
  std::vector<int> next(rules.size(), -1);
  std::vector<bool> has_above(rules.size(), false);
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (std::size_t j = i + 1; j < rules.size(); ++j)
      if (rules[j].y - rules[i].y > kDoubleRule && std::abs(rules[j].x0 - rules[i].x0) <= kSameEnd &&
          std::abs(rules[j].x1 - rules[i].x1) <= kSameEnd) {
        next[i] = static_cast<int>(j);
        has_above[j] = true;
        break;
      }
  const double head = page.y0 + kPageBand * page.height(), foot = page.y1 - kPageBand * page.height();
  std::vector<RuleTable> tables;
  for (std::size_t start = 0; start < rules.size(); ++start) {
    if (has_above[start]) continue;
    std::vector<Band> run;
    std::vector<Stripe> stripes;
    auto close = [&] {
      while (!run.empty() && run.back().kind == BandKind::kEmpty) run.pop_back();
      // Shading alone makes rows of a table only where two rows or more
      // hold words: one shaded box (a listing, a highlighted paragraph) is
      // no table however its words line up.
      const bool shaded = std::all_of(run.begin(), run.end(), [](const Band& b) { return b.shaded; });
      const auto holding = std::count_if(run.begin(), run.end(), [](const Band& b) { return b.kind == BandKind::kTable; });
      // Rows shaded by turns: painted rows and plain rows between shading
      // both hold words. Painted rows alone, one under another, are shaded
      // headings or boxes stacked (a list of keys, a titled box).
      auto holds = [&](auto which) {
        return std::any_of(run.begin(), run.end(), [&](const Band& b) { return b.kind == BandKind::kTable && which(b); });
      };
      const bool turns = holds([](const Band& b) { return b.painted; }) &&
                         holds([](const Band& b) { return b.shaded && !b.painted; });
      // Rows ruled by shading alone are a table's only when shaded as a
      // table's rows are, whatever else the caller takes: shaded headings
      // over prose, a listing's shaded parts, a slide's blocks are no rows.
      const bool shaded_rows = settings.shaded_rows_only || shaded;
      if ((shaded && holding < 2) || (shaded_rows && !turns && !parted_alike(run))) run.clear();
      if (shaded && !run.empty()) add_plain_ends(run, stripes, words, verticals);
      if (!run.empty())
        if (auto t = build(run, stripes, verticals, shaded_rows); t && !line_numbered(*t, words))
          tables.push_back(std::move(*t));
      run.clear();
      stripes.clear();
    };
    for (int i = static_cast<int>(start); next[static_cast<std::size_t>(i)] >= 0; i = next[static_cast<std::size_t>(i)]) {
      const Rule& top = rules[static_cast<std::size_t>(i)];
      const Rule& bottom = rules[static_cast<std::size_t>(next[static_cast<std::size_t>(i)])];
      // The rules under a running head and over a running foot hold the page.
      Band band = top.y < head && bottom.y > foot ? band_between(top, bottom)
                                                  : read_band(top, bottom, words, verticals);
      // A band holding a fully ruled table is no row of a table ruled
      // across: the grid is the table, and the rules round it are other
      // boxes' edges (a slide's title bar above it, a note's frame below).
      const bool holds_grid = std::any_of(gridded.begin(), gridded.end(), [&](const Rect& g) {
        return g.y0 >= top.y - kJoin && g.y1 <= bottom.y + kJoin && g.x0 < std::max(top.x1, bottom.x1) &&
               g.x1 > std::min(top.x0, bottom.x0);
      });
      if (holds_grid) band.kind = BandKind::kNot;
      if (band.kind == BandKind::kNot) {
        close();
        continue;
      }
      if (band.kind == BandKind::kEmpty) {
        if (run.empty()) continue;
        // Whether it is a white gap between rows shaded alike.
        band.painted = painted_band(band, verticals);
        band.clear = !rule_inside(rules, band);
        run.push_back(std::move(band));
        continue;
      }
      if (!run.empty()) {
        auto both = line_up(stripes, band.stripes, band.size);
        if (!both.empty()) {
          stripes = std::move(both);
          run.push_back(std::move(band));
          continue;
        }
        close();
      }
      if (band.stripes.empty()) continue;
      stripes = band.stripes;
      run.push_back(std::move(band));
    }
    close();
  }
  std::sort(tables.begin(), tables.end(), [](const RuleTable& l, const RuleTable& r) { return l.bbox.y0 < r.bbox.y0; });
  return tables;
}

}  // namespace platform::pdf
