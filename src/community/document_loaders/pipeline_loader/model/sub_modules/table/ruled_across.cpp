// Tables ruled across only, on a page image: the rules give the table's
// extent and bands, the ink between them its rows and columns (see
// find_tables_across in ruled_table.hpp).
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table {

namespace {

using platform::image::Stroke;

constexpr int kSameRule = 3;       // px: pieces of one rule lie this close across it
constexpr int kJoinRule = 8;       // px: gap between pieces of one rule along it
constexpr int kSameEnd = 11;       // px (4 pt at 200 dpi): rules of one table end this close
constexpr int kMinLine = 3;        // px: runs of inked pixel rows shorter than this are specks
constexpr int kInkLevel = 128;     // grey level: text is darker
constexpr double kColumnGap = 0.8;  // line heights: narrowest gap between columns
constexpr double kWordGap = 0.25;   // line heights: a narrower blank is inside a word
constexpr double kWiderGap = 1.5;   // a column gap over the line's usual word gap
constexpr double kPageBand = 0.12;  // share of the page: running head and foot rules
constexpr int kMargin = 8;         // px of paper set round a table's crop
constexpr int kPieceLength = 40;   // px (5 mm at 200 dpi): shortest piece of a rule

struct Rule {
  int y0, y1, x0, x1;
};

// A visual line of a band: its rows and, over the band's width, which
// columns of pixels hold ink.
struct Line {
  int y0, y1;
  std::vector<bool> ink;  // index x - band x0
};

struct Band {
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;  // inside the rules
  int top = 0, bottom = 0;              // the rules' outer edges
  bool table = false;                   // holds lines and nothing running past its ends
  std::vector<Line> lines;
};

struct Stripe {
  int a, b;  // blank columns [a, b), page pixels
};

bool dark(const ImageArray& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(image.channels);
  if (image.channels < 3) return p[0] < kInkLevel;
  return (299 * p[0] + 587 * p[1] + 114 * p[2]) < kInkLevel * 1000;
}

bool ink_between(const ImageArray& image, int x0, int x1, int y0, int y1) {
  x0 = std::max(0, x0), x1 = std::min(image.width, x1);
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = x0; x < x1; ++x)
      if (dark(image, x, y)) return true;
  return false;
}

// Pieces on one line joined, a thick rule's strokes made one.
std::vector<Rule> rules_of(const std::vector<Stroke>& strokes, int min_length) {
  std::vector<Rule> rules;
  std::vector<Stroke> sorted = strokes;
  std::sort(sorted.begin(), sorted.end(), [](const Stroke& a, const Stroke& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
  for (const Stroke& s : sorted) {
    auto same = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) {
      return s.y0 <= r.y1 + kSameRule && s.x0 <= r.x1 + kJoinRule && s.x1 >= r.x0 - kJoinRule;
    });
    if (same == rules.end()) {
      rules.push_back({s.y0, s.y1, s.x0, s.x1});
      continue;
    }
    same->y1 = std::max(same->y1, s.y1);
    same->x0 = std::min(same->x0, s.x0), same->x1 = std::max(same->x1, s.x1);
  }
  std::erase_if(rules, [&](const Rule& r) { return r.x1 - r.x0 < min_length; });
  return rules;
}

// The band's visual lines: runs of pixel rows holding ink within its width.
std::vector<Line> lines_of(const ImageArray& image, const Band& band) {
  std::vector<Line> lines;
  const int w = band.x1 - band.x0;
  std::optional<Line> line;
  for (int y = band.y0; y <= band.y1; ++y) {
    bool any = false;
    std::vector<bool> ink(static_cast<std::size_t>(w), false);
    for (int x = band.x0; y < band.y1 && x < band.x1; ++x)
      if (dark(image, x, y)) ink[static_cast<std::size_t>(x - band.x0)] = true, any = true;
    if (any) {
      if (!line) line = Line{y, y + 1, std::vector<bool>(static_cast<std::size_t>(w), false)};
      line->y1 = y + 1;
      for (std::size_t i = 0; i < ink.size(); ++i) line->ink[i] = line->ink[i] || ink[i];
      continue;
    }
    if (line && line->y1 - line->y0 >= kMinLine) lines.push_back(std::move(*line));
    line.reset();
  }
  return lines;
}

// A band is a table's when it holds lines and none runs on past the rules'
// ends (body text between two rules of the text's width does, or a
// paragraph wider than a table set between two tables).
Band read_band(const ImageArray& image, const Rule& top, const Rule& bottom) {
  Band band;
  band.y0 = top.y1 + 1, band.y1 = bottom.y0;
  band.top = top.y0, band.bottom = bottom.y1 + 1;
  band.x0 = std::max(0, std::min(top.x0, bottom.x0)), band.x1 = std::min(image.width, std::max(top.x1, bottom.x1) + 1);
  if (band.y1 <= band.y0 || band.x1 <= band.x0) return band;
  band.lines = lines_of(image, band);
  for (const Line& l : band.lines) {
    const int h = l.y1 - l.y0;
    if (ink_between(image, band.x0 - 2 * h, band.x0 - h, l.y0, l.y1) ||
        ink_between(image, band.x1 + h, band.x1 + 2 * h, l.y0, l.y1))
      return band;
  }
  band.table = !band.lines.empty();
  return band;
}

// Blank runs of a line between its first and last ink, page pixels.
std::vector<Stripe> gaps_of(const Line& line, int x0) {
  std::vector<Stripe> gaps;
  int last = -1;
  for (int i = 0; i < static_cast<int>(line.ink.size()); ++i) {
    if (!line.ink[static_cast<std::size_t>(i)]) continue;
    if (last >= 0 && i > last + 1) gaps.push_back({x0 + last + 1, x0 + i});
    last = i;
  }
  return gaps;
}

double median_height(const std::vector<const Line*>& lines) {
  std::vector<int> h;
  for (const Line* l : lines) h.push_back(l->y1 - l->y0);
  std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
  return h[h.size() / 2];
}

// Stripes no line of the bands inks, between the bands' first and last ink,
// at least kColumnGap line heights wide and, on most lines with ink on
// both sides, kWiderGap times the line's usual word gap: justified prose's
// widened spaces may line up, but are no wider than their neighbours.
// The same test as the text layer's (platform::pdf, on words in points);
// here gaps are blank runs of pixel columns, a word space any run of a
// quarter line height or more.
std::vector<Stripe> stripes_of(const std::vector<const Band*>& bands) {
  std::vector<const Line*> lines;
  int x0 = 1 << 30, x1 = -1;
  for (const Band* b : bands) {
    for (const Line& l : b->lines) lines.push_back(&l);
    x0 = std::min(x0, b->x0), x1 = std::max(x1, b->x1);
  }
  if (lines.empty() || x1 <= x0) return {};
  const double height = median_height(lines);
  std::vector<bool> inked(static_cast<std::size_t>(x1 - x0), false);
  for (const Band* b : bands)
    for (const Line& l : b->lines)
      for (std::size_t i = 0; i < l.ink.size(); ++i)
        if (l.ink[i]) inked[static_cast<std::size_t>(b->x0 - x0) + i] = true;
  std::vector<Stripe> found;
  const Line whole{0, 0, inked};
  for (const Stripe& s : gaps_of(whole, x0))
    if (s.b - s.a >= kColumnGap * height) found.push_back(s);
  std::vector<Stripe> out;
  for (const Stripe& s : found) {
    int crossing = 0, wider = 0;
    for (const Band* b : bands)
      for (const Line& l : b->lines) {
        std::optional<int> at;
        std::vector<int> others;
        for (const Stripe& g : gaps_of(l, b->x0)) {
          if (g.a <= s.a && g.b >= s.b) at = g.b - g.a;
          else if (g.b - g.a >= kWordGap * height &&
                   std::none_of(found.begin(), found.end(), [&](const Stripe& f) { return g.a <= f.a && g.b >= f.b; }))
            others.push_back(g.b - g.a);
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
    if (2 * wider > crossing) out.push_back(s);
  }
  return out;
}

struct Row {
  int y0, y1;
  std::vector<bool> has;  // per column
};

// Rows and cells of a run of bands under its column stripes, or nothing
// when they make no table: two columns and two rows at least, and ink in
// every column in two rows (an icon beside a paragraph is no column).
std::optional<AcrossTable> build(const std::vector<const Band*>& bands, const std::vector<Stripe>& stripes) {
  std::vector<int> separators;
  for (const Stripe& s : stripes) separators.push_back((s.a + s.b) / 2);
  const int columns = static_cast<int>(separators.size()) + 1;
  auto columns_inked = [&](const Band& b, const Line& l) {
    std::vector<bool> has(static_cast<std::size_t>(columns), false);
    for (std::size_t i = 0; i < l.ink.size(); ++i)
      if (l.ink[i]) {
        const int x = b.x0 + static_cast<int>(i);
        has[static_cast<std::size_t>(std::upper_bound(separators.begin(), separators.end(), x) - separators.begin())] = true;
      }
    return has;
  };
  // Rules under every row: most bands hold at most one line with ink both
  // in the first column and in another, however their cells wrap.
  int filled = 0, single = 0;
  for (const Band* b : bands) {
    if (b->lines.empty()) continue;
    ++filled;
    int whole = 0;
    for (const Line& l : b->lines) {
      const auto has = columns_inked(*b, l);
      whole += has[0] && std::find(has.begin() + 1, has.end(), true) != has.end() ? 1 : 0;
    }
    single += whole <= 1 ? 1 : 0;
  }
  const bool row_per_band = filled >= 3 && 3 * single >= 2 * filled;

  AcrossTable table;
  table.x0 = bands.front()->x0, table.x1 = bands.front()->x1;
  for (const Band* b : bands) table.x0 = std::min(table.x0, b->x0), table.x1 = std::max(table.x1, b->x1);
  table.y0 = bands.front()->top, table.y1 = bands.back()->bottom;
  std::vector<int> xs{table.x0};
  xs.insert(xs.end(), separators.begin(), separators.end());
  xs.push_back(table.x1);
  std::vector<int> rows_with_ink(static_cast<std::size_t>(columns), 0);
  int row_index = 0;
  for (const Band* b : bands) {
    std::vector<Row> rows;
    for (const Line& l : b->lines) {
      const auto has = columns_inked(*b, l);
      // A line with ink in the first column starts a row; the others carry
      // on the row above (wrapped cells), and lines before the band's first
      // such line join its first row (cells centred on a tall neighbour).
      const bool fresh = rows.empty() || (!row_per_band && has[0] && rows.back().has[0]);
      if (fresh) rows.push_back({l.y0, l.y1, has});
      Row& row = rows.back();
      row.y1 = l.y1;
      for (std::size_t c = 0; c < has.size(); ++c) row.has[c] = row.has[c] || has[c];
    }
    for (std::size_t r = 0; r < rows.size(); ++r, ++row_index) {
      const int top = r == 0 ? b->y0 : (rows[r - 1].y1 + rows[r].y0) / 2;
      const int bottom = r + 1 == rows.size() ? b->y1 : (rows[r].y1 + rows[r + 1].y0) / 2;
      for (int c = 0; c < columns; ++c) {
        rows_with_ink[static_cast<std::size_t>(c)] += rows[r].has[static_cast<std::size_t>(c)] ? 1 : 0;
        table.cells.push_back({row_index, c, row_index, c, xs[static_cast<std::size_t>(c)], top,
                               xs[static_cast<std::size_t>(c) + 1], bottom});
      }
    }
  }
  if (columns < 2 || row_index < 2) return std::nullopt;
  if (std::any_of(rows_with_ink.begin(), rows_with_ink.end(), [](int n) { return n < 2; })) return std::nullopt;
  return table;
}

}  // namespace

std::vector<AcrossTable> find_tables_across(const ImageArray& image, const std::vector<Stroke>& strokes,
                                            int min_length, bool page) {
  std::vector<AcrossTable> tables;
  if (image.empty()) return tables;
  const std::vector<Rule> rules = rules_of(strokes, min_length);
  // Each rule's next rule below of the same extent.
  std::vector<int> next(rules.size(), -1);
  std::vector<bool> has_above(rules.size(), false);
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (std::size_t j = i + 1; j < rules.size(); ++j)
      if (rules[j].y0 > rules[i].y1 + kSameRule && std::abs(rules[j].x0 - rules[i].x0) <= kSameEnd &&
          std::abs(rules[j].x1 - rules[i].x1) <= kSameEnd) {
        next[i] = static_cast<int>(j);
        has_above[j] = true;
        break;
      }
  const double head = kPageBand * image.height, foot = (1 - kPageBand) * image.height;
  for (std::size_t start = 0; start < rules.size(); ++start) {
    if (has_above[start]) continue;
    std::vector<Band> bands;  // kept whole: runs point into it
    for (int i = static_cast<int>(start); next[static_cast<std::size_t>(i)] >= 0; i = next[static_cast<std::size_t>(i)]) {
      const Rule& top = rules[static_cast<std::size_t>(i)];
      const Rule& bottom = rules[static_cast<std::size_t>(next[static_cast<std::size_t>(i)])];
      // The rules under a running head and over a running foot hold the page.
      if (page && top.y0 < head && bottom.y0 > foot) bands.push_back(Band{});
      else bands.push_back(read_band(image, top, bottom));
    }
    std::vector<const Band*> run;
    std::vector<Stripe> stripes;
    auto close = [&] {
      while (!run.empty() && run.back()->lines.empty()) run.pop_back();
      if (!run.empty() && !stripes.empty())
        if (auto t = build(run, stripes)) tables.push_back(std::move(*t));
      run.clear();
      stripes.clear();
    };
    for (const Band& band : bands) {
      if (!band.table) {
        if (band.lines.empty() && !run.empty() && band.y1 > band.y0) run.push_back(&band);  // an empty band
        else close();
        continue;
      }
      if (!run.empty()) {
        std::vector<const Band*> grown = run;
        grown.push_back(&band);
        if (auto both = stripes_of(grown); !both.empty()) {
          run = std::move(grown);
          stripes = std::move(both);
          continue;
        }
        close();
      }
      stripes = stripes_of({&band});
      if (!stripes.empty()) run.push_back(&band);
    }
    close();
  }
  std::sort(tables.begin(), tables.end(), [](const AcrossTable& a, const AcrossTable& b) { return a.y0 < b.y0; });
  return tables;
}

std::vector<Cell> cells_across(const ImageArray& image) {
  if (image.empty()) return {};
  // The crop is the table: its rules run (nearly) across it, along its top
  // and bottom edges. Set on a margin of paper, so that a thin rule at the
  // edge stands out from what lies around it as it did on the page.
  ImageArray padded(image.height + 2 * kMargin, image.width + 2 * kMargin, image.channels, 255);
  const std::size_t ch = static_cast<std::size_t>(image.channels);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.row(y), image.row_bytes(), padded.row(y + kMargin) + static_cast<std::size_t>(kMargin) * ch);
  // A thin rule scanned may break into pieces: they are found at the
  // length of a page's rulings and joined before the rule's length counts.
  const int min_length = std::max(10, image.width / 2);
  const auto tables = find_tables_across(
      padded, platform::image::find_rulings(padded, std::min(min_length, kPieceLength)).horizontal, min_length, false);
  const AcrossTable* best = nullptr;
  for (const AcrossTable& t : tables)
    if (!best || (t.x1 - t.x0) * (t.y1 - t.y0) > (best->x1 - best->x0) * (best->y1 - best->y0)) best = &t;
  if (!best) return {};
  std::vector<Cell> cells = best->cells;
  for (Cell& c : cells) {
    c.x0 = std::max(0, c.x0 - kMargin), c.y0 = std::max(0, c.y0 - kMargin);
    c.x1 = std::min(image.width, c.x1 - kMargin), c.y1 = std::min(image.height, c.y1 - kMargin);
  }
  return cells;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table
