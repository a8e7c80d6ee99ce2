#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {
namespace {

std::string fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf/" + name;
}

Segment h(double y, double x0, double x1) { return Segment{{x0, y}, {x1, y}, true}; }
Segment v(double x, double y0, double y1) { return Segment{{x, y0}, {x, y1}, false}; }

TEST(FindTables, MergedCellsOnTheRuledFixture) {
  Document d = Document::open(fixture("tables.pdf"));
  TableSearch found = find_tables(d.line_art(0));
  ASSERT_FALSE(found.gave_up);
  ASSERT_EQ(found.tables.size(), 1u);
  const FoundTable& t = found.tables[0];
  EXPECT_NEAR(t.bbox.x0, 72, 0.01);
  EXPECT_NEAR(t.bbox.y0, 120, 0.01);
  EXPECT_NEAR(t.bbox.x1, 472, 0.01);
  EXPECT_NEAR(t.bbox.y1, 220, 0.01);
  EXPECT_EQ(t.cells.size(), 14u);  // 16 positions, two covered by merged cells
  ASSERT_EQ(t.rows.size(), 4u);
  auto pattern = [&](std::size_t r) {
    std::string s;
    for (int c : t.rows[r]) s += c < 0 ? '-' : 'x';
    return s;
  };
  EXPECT_EQ(pattern(0), "xx-x");
  EXPECT_EQ(pattern(1), "xxxx");
  EXPECT_EQ(pattern(2), "-xxx");
  EXPECT_EQ(pattern(3), "xxxx");
  const Rect& merged = t.cells[t.rows[0][1]];
  EXPECT_NEAR(merged.x1 - merged.x0, 200, 0.01);
  const Rect& tall = t.cells[t.rows[1][0]];
  EXPECT_NEAR(tall.y1 - tall.y0, 50, 0.01);
}

TEST(FindTables, ThinFilledRectanglesAndNoRules) {
  Document d = Document::open(fixture("tables.pdf"));
  TableSearch thin = find_tables(d.line_art(1));
  ASSERT_EQ(thin.tables.size(), 1u);
  EXPECT_EQ(thin.tables[0].rows.size(), 2u);
  EXPECT_EQ(thin.tables[0].rows[0].size(), 3u);
  EXPECT_NEAR(thin.tables[0].bbox.x0, 72, 0.3);
  // A framed box (one cell), two loose rules and a slanted line: no table.
  EXPECT_TRUE(find_tables(d.line_art(2)).tables.empty());
  EXPECT_TRUE(find_tables(Document::open(fixture("fonts.pdf")).line_art(0)).tables.empty());
}

// Boxes filled in the page's colour (white, or the colour a backdrop paints
// the page) behind lines of prose are no rules.
TEST(FindTables, FillsInThePageColourRuleNothing) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/white_fills.pdf");
  for (int page = 0; page < 2; ++page) EXPECT_TRUE(d.line_art(page).segments.empty()) << page;
}

TEST(FindTables, RulesPastTheOuterVerticalsCloseTheGrid) {
  // Three rules from x 0 to 400 (the top one from 10), verticals only inside:
  // the outer columns end where the rules end (the left at the innermost end).
  std::vector<Segment> open_sides{h(100, 10, 400), h(130, 0, 400), h(160, 0, 400),
                                  v(100, 100, 160), v(200, 100, 160), v(300, 100, 160)};
  TableSearch found = find_tables(LineArt{open_sides, false});
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].cells.size(), 8u);
  EXPECT_EQ(found.tables[0].rows[0].size(), 4u);
  EXPECT_NEAR(found.tables[0].bbox.x0, 10, 0.01);
  EXPECT_NEAR(found.tables[0].bbox.x1, 400, 0.01);

  // The same turned: verticals run past the outer rules, which close the
  // top and bottom rows.
  std::vector<Segment> open_rows{v(100, 10, 400), v(130, 0, 400), v(160, 0, 400),
                                 h(100, 100, 160), h(200, 100, 160), h(300, 100, 160)};
  found = find_tables(LineArt{open_rows, false});
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].cells.size(), 8u);
  EXPECT_EQ(found.tables[0].rows.size(), 4u);
  EXPECT_NEAR(found.tables[0].bbox.y0, 10, 0.01);
  EXPECT_NEAR(found.tables[0].bbox.y1, 400, 0.01);

  // Only one rule runs past the right side: that side stays as ruled.
  std::vector<Segment> one_long{h(100, 100, 300), h(130, 100, 300), h(160, 100, 420),
                                v(100, 100, 160), v(200, 100, 160), v(300, 100, 160)};
  found = find_tables(LineArt{one_long, false});
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].cells.size(), 4u);
  EXPECT_NEAR(found.tables[0].bbox.x1, 300, 0.01);
}

// A monthly table of one row per state under 12 columns, rows 9.5 and 8.8 pt
// high, ruled with hairlines drawn as thin filled rectangles (pages 1 and 3)
// or stroked (page 2), or drawn as white cells on a dark ground (page 4):
// every ruled row is a row of the grid.
TEST(FindTables, DenseHairlineRowsStayRows) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_layouts/dense_rows.pdf");
  for (int page = 0; page < 4; ++page) {
    TableSearch found = find_tables(d.line_art(page));
    ASSERT_EQ(found.tables.size(), 1u) << page;
    const FoundTable& t = found.tables[0];
    const std::size_t rows = page < 3 ? 52 : 26;  // the header and 51 states (25 on page 4)
    EXPECT_EQ(t.rows.size(), rows) << page;
    EXPECT_EQ(t.cells.size(), rows * 12) << page;
    for (const Rect& cell : t.cells) EXPECT_LT(cell.height(), 10) << page;
  }
}

TEST(FindTables, SnappingJoiningAndTolerances) {
  struct Case {
    const char* name;
    std::vector<Segment> segs;
    std::size_t tables, cells;
  } cases[] = {
      {"2x1 grid", {h(0, 0, 100), h(10, 0, 100), v(0, 0, 10), v(50, 0, 10), v(100, 0, 10)}, 1, 2},
      {"rules 2.5 pt apart snap together",
       {h(0, 0, 100), h(12.5, 0, 100), h(10, 0, 100), v(0, 0, 12.5), v(50, 0, 12.5), v(100, 0, 12.5)}, 1, 2},
      {"broken rule joined across a 2 pt gap",
       {h(0, 0, 48), h(0, 50, 100), h(10, 0, 100), v(0, 0, 10), v(50, 0, 10), v(100, 0, 10)}, 1, 2},
      {"a 6 pt gap is not joined, yet both pieces reach the middle rule",
       {h(0, 0, 47), h(0, 53, 100), h(10, 0, 100), v(0, 0, 10), v(50, 0, 10), v(100, 0, 10)}, 1, 2},
      {"a 10 pt gap breaks the top rule",
       {h(0, 0, 45), h(0, 55, 100), h(10, 0, 100), v(0, 0, 10), v(50, 0, 10), v(100, 0, 10)}, 0, 0},
      {"rules stopping 2 pt short still cross",
       {h(0, 2, 98), h(10, 2, 98), v(0, 2, 8), v(50, 0, 10), v(100, 2, 8)}, 1, 2},
      {"single box", {h(0, 0, 100), h(10, 0, 100), v(0, 0, 10), v(100, 0, 10)}, 0, 0},
      {"frames stacked in one column",
       {h(0, 0, 100), h(10, 0, 100), h(20, 0, 100), h(30, 0, 100), v(0, 0, 30), v(100, 0, 30)}, 0, 0},
      {"two separate tables",
       {h(0, 0, 100), h(10, 0, 100), v(0, 0, 10), v(50, 0, 10), v(100, 0, 10),
        h(100, 0, 100), h(110, 0, 100), v(0, 100, 110), v(50, 100, 110), v(100, 100, 110)}, 2, 4},
      {"horizontal rules only", {h(0, 0, 100), h(10, 0, 100), h(20, 0, 100)}, 0, 0},
      // Two columns ruled inside only: rules across, one divider, no sides.
      {"divider crossed by four rules: three rows of two",
       {h(100, 60, 560), h(112, 60, 560), h(124, 60, 560), h(136, 60, 560), v(260, 100, 136)}, 1, 6},
      {"the same with its sides drawn",
       {h(100, 60, 560), h(112, 60, 560), h(124, 60, 560), v(60, 100, 124), v(260, 100, 124), v(560, 100, 124)},
       1, 4},
      {"sides at the innermost rule ends",
       {h(100, 55, 560), h(112, 60, 565), h(124, 60, 560), v(260, 100, 124)}, 1, 4},
      {"arrows of a drawing crossing a line end where they please",
       {h(100, 60, 560), h(112, 160, 400), h(124, 60, 300), v(260, 100, 124)}, 0, 0},
      {"two rules across a divider are a box's edges", {h(100, 60, 560), h(112, 60, 560), v(260, 100, 112)}, 0, 0},
      {"rules ending at the divider do not cross it",
       {h(100, 60, 260), h(112, 60, 260), h(124, 60, 260), v(260, 100, 124)}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const auto& c : cases) {
    LineArt art;
    art.segments = c.segs;
    TableSearch found = find_tables(art);
    EXPECT_EQ(found.tables.size(), c.tables) << c.name;
    std::size_t cells = 0;
    for (const auto& t : found.tables) cells += t.cells.size();
    EXPECT_EQ(cells, c.cells) << c.name;
  }
}

// Line art and the rows of each table it should give, top down.
struct RowsCase {
  const char* name;
  std::vector<Segment> segs;
  std::vector<std::size_t> rows;
};

// Each case's tables have its rows, each row as many positions as the first.
void expect_rows(const std::vector<RowsCase>& cases) {
  for (const RowsCase& c : cases) {
    TableSearch found = find_tables(LineArt{c.segs, false});
    ASSERT_FALSE(found.gave_up) << c.name;
    std::vector<std::size_t> rows;
    for (const FoundTable& t : found.tables) rows.push_back(t.rows.size());
    EXPECT_EQ(rows, c.rows) << c.name;
    for (const FoundTable& t : found.tables)
      for (const auto& r : t.rows) EXPECT_EQ(r.size(), t.rows[0].size()) << c.name;
  }
}

// A row shaded cell by cell: its outline and the sides of each cell.
void shaded(std::vector<Segment>& out, double top, double bottom, std::vector<double> xs) {
  out.push_back(h(top, xs.front(), xs.back()));
  out.push_back(h(bottom, xs.front(), xs.back()));
  for (double x : xs) out.push_back(v(x, top, bottom));
}

TEST(FindTables, RowsBetweenShadedRowsBelongToTheTable) {
  std::vector<RowsCase> cases;
  {
    // Rules above and below; rows 1, 3 and 5 of six shaded; row 6 plain.
    RowsCase c{"every other row shaded, a plain last row", {h(100, 0, 300), h(196, 0, 300)}, {6}};
    for (double top : {100.0, 132.0, 164.0}) shaded(c.segs, top, top + 16, {0, 100, 200, 300});
    cases.push_back(c);
  }
  {
    RowsCase c{"a plain head row under the top rule", {h(84, 0, 300), h(148, 0, 300)}, {4}};
    for (double top : {100.0, 132.0}) shaded(c.segs, top, top + 16, {0, 100, 200, 300});
    cases.push_back(c);
  }
  {
    RowsCase c{"rows of other columns stay apart", {}, {1, 1}};
    shaded(c.segs, 100, 116, {0, 100, 200, 300});
    shaded(c.segs, 132, 148, {0, 150, 300});
    cases.push_back(c);
  }
  {
    RowsCase c{"a gap of two rows is no row", {}, {1, 1}};
    shaded(c.segs, 100, 116, {0, 100, 200, 300});
    shaded(c.segs, 148, 164, {0, 100, 200, 300});
    cases.push_back(c);
  }
  {
    // Under the last shaded row a plain note row, then a shaded box across
    // the whole table: the note is no row of the columns.
    RowsCase c{"a boxed note below is no closing rule", {h(100, 0, 300)}, {3}};
    for (double top : {100.0, 132.0}) shaded(c.segs, top, top + 16, {0, 100, 200, 300});
    shaded(c.segs, 164, 180, {0, 300});
    cases.push_back(c);
  }
  {
    // Tables of two rows each, a row's height apart: a caption may stand
    // between them.
    RowsCase c{"ruled tables of several rows stay apart", {}, {2, 2}};
    for (double top : {100.0, 148.0}) {
      shaded(c.segs, top, top + 32, {0, 100, 200, 300});
      c.segs.push_back(h(top + 16, 0, 300));
    }
    cases.push_back(c);
  }
  {
    // A ruled table with a rule a row's height below: the text between is
    // no row of it (only stacked tables reach out to a closing rule).
    RowsCase c{"a single table does not reach for a rule", {h(124, 0, 300)}, {2}};
    shaded(c.segs, 100, 116, {0, 100, 200, 300});
    c.segs.push_back(h(108, 0, 300));
    cases.push_back(c);
  }
  expect_rows(cases);
}

// The four edges of a filled area.
void filled(std::vector<Segment>& out, double x0, double y0, double x1, double y1) {
  for (Segment s : {h(y0, x0, x1), h(y1, x0, x1), v(x0, y0, y1), v(x1, y0, y1)}) {
    s.fill = true;
    out.push_back(s);
  }
}

// Grids drawn by shading alone need two rows and two columns of their own:
// boxes side by side, and a titled box (a title bar over its body), are no
// table.
TEST(FindTables, GridsDrawnByFillsAlone) {
  std::vector<RowsCase> cases;
  {
    RowsCase c{"two shaded boxes side by side", {}, {}};
    filled(c.segs, 0, 100, 150, 200);
    filled(c.segs, 150, 100, 300, 200);
    cases.push_back(c);
  }
  {
    RowsCase c{"the same boxes under and over a stroked rule", {h(100, 0, 300), h(200, 0, 300)}, {1}};
    filled(c.segs, 0, 100, 150, 200);
    filled(c.segs, 150, 100, 300, 200);
    cases.push_back(c);
  }
  {
    RowsCase c{"cells shaded one by one, two rows", {}, {2}};
    for (double top : {100.0, 116.0})
      for (double x : {0.0, 100.0, 200.0}) filled(c.segs, x, top, x + 100, top + 16);
    cases.push_back(c);
  }
  {
    RowsCase c{"every other row shaded cell by cell, no rules", {}, {5}};
    for (double top : {100.0, 132.0, 164.0})
      for (double x : {0.0, 100.0, 200.0}) filled(c.segs, x, top, x + 100, top + 16);
    cases.push_back(c);
  }
  // A titled box: a title bar over a body, drawn over a drop shadow 4 pt off.
  auto titled = [](std::vector<Segment>& out, std::vector<double> body_xs) {
    filled(out, 4, 104, 304, 204);
    filled(out, 0, 100, 300, 116);
    for (std::size_t i = 0; i + 1 < body_xs.size(); ++i) filled(out, body_xs[i], 116, body_xs[i + 1], 200);
  };
  {
    RowsCase c{"a title bar over a body, a shadow beside", {}, {}};
    titled(c.segs, {0, 300});
    cases.push_back(c);
  }
  {
    RowsCase c{"an end-of-proof square stroked in the body rules no cell", {}, {}};
    titled(c.segs, {0, 300});
    for (Segment s : {h(180, 280, 287), h(187, 280, 287), v(280, 180, 187), v(287, 180, 187)}) c.segs.push_back(s);
    cases.push_back(c);
  }
  {
    RowsCase c{"cells shaded one by one under a shaded caption bar", {}, {3}};
    filled(c.segs, 0, 100, 300, 116);
    for (double top : {116.0, 132.0})
      for (double x : {0.0, 100.0, 200.0}) filled(c.segs, x, top, x + 100, top + 16);
    cases.push_back(c);
  }
  expect_rows(cases);
}

// Every position of a table's grid lies in a cell: a table shaded like a
// chessboard draws no edge along the outer side of its plain rim cells, and a
// ruled table's open corner is a cell too; a merged cell keeps its span.
TEST(FindTables, EveryGridPositionIsACell) {
  struct Case {
    const char* name;
    std::vector<Segment> segs;
    std::size_t cells;
    std::size_t open;  // positions of the rows left to a merged cell
  };
  std::vector<Case> cases;
  {
    Case c{"cells shaded like a chessboard, four rows of three", {}, 12, 0};
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 3; ++col)
        if ((r + col) % 2 == 0) filled(c.segs, 100.0 * col, 100 + 16.0 * r, 100.0 * col + 100, 116 + 16.0 * r);
    cases.push_back(c);
  }
  cases.push_back({"a ruled table with its top left corner open",
                   {h(100, 100, 300), h(116, 0, 300), h(132, 0, 300), v(0, 116, 132), v(100, 100, 132),
                    v(200, 100, 132), v(300, 100, 132)},
                   6, 0});
  cases.push_back({"a merged head over two columns",
                   {h(100, 0, 300), h(116, 0, 300), h(132, 0, 300), v(0, 100, 132), v(100, 116, 132),
                    v(200, 100, 132), v(300, 100, 132)},
                   5, 1});
  for (const Case& c : cases) {
    TableSearch found = find_tables(LineArt{c.segs, false});
    ASSERT_EQ(found.tables.size(), 1u) << c.name;
    const FoundTable& t = found.tables[0];
    EXPECT_EQ(t.cells.size(), c.cells) << c.name;
    std::size_t open = 0;
    for (const auto& row : t.rows) open += static_cast<std::size_t>(std::count(row.begin(), row.end(), -1));
    EXPECT_EQ(open, c.open) << c.name;
  }
}

// Grid paper under a box's text is no table; a table with a word in every
// cell, or with few words each inside its cell, is one, however evenly its
// lines are spaced.
TEST(DropLattices, TextOverGridPaperIsNoTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<Point, const char*>> words;  // baseline, text
    std::size_t tables;
  };
  std::vector<Case> cases = {
      {"a sentence and a formula over the lattice",
       {{{52, 111}, "Exercise 8.2: Compute the derivative of the following function:"},
        {{120, 139}, "f(x) = sin((sin x)^2)"}},
       0},
      {"a few words, each inside its cell", {{{52, 111}, "a"}, {{80, 139}, "b"}, {{122, 167}, "c"}}, 1},
  };
  Case full{"a word in every cell", {}, 1};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 14; ++c) full.words.push_back({{52.0 + 14 * c, 111.0 + 14 * r}, "7"});
  cases.push_back(full);
  for (const Case& c : cases) {
    Document d = Document::create();
    const int p = d.add_page(300, 300);
    // Thin lines 14 pt apart: fourteen columns and six rows.
    for (int k = 0; k <= 14; ++k) d.draw_line(p, {50.0 + 14 * k, 100}, {50.0 + 14 * k, 184}, 0.2);
    for (int k = 0; k <= 6; ++k) d.draw_line(p, {50, 100.0 + 14 * k}, {246, 100.0 + 14 * k}, 0.2);
    for (const auto& [at, words] : c.words) d.draw_text(p, at, words, StandardFont::kHelvetica, 9);
    Document::Content content = d.content(p, {});
    std::vector<FoundTable> tables = find_tables(content.line_art).tables;
    ASSERT_EQ(tables.size(), 1u) << c.name;
    drop_lattices(tables, content.text);
    EXPECT_EQ(tables.size(), c.tables) << c.name;
  }
}

// A shaded bar over a body shaded in two parts side by side is a titled box
// when the bar holds a title, and a table when its words head both parts.
TEST(DropTitledBoxes, TheBarsWordsTellATitleFromAHeadRow) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, const char*>> bar;  // x, words
    std::size_t tables;
  };
  const std::vector<Case> cases = {
      {"a title over both parts", {{56, "Carrier of the week"}}, 0},
      {"a title centred over the split", {{120, "Carrier notes"}}, 0},
      {"heads over each part", {{56, "crop"}, {156, "north south"}}, 1},
  };
  for (const Case& c : cases) {
    Document d = Document::create();
    const int p = d.add_page(300, 300);
    d.draw_rect(p, {50, 100, 250, 116}, Color{0.2, 0.2, 0.6});
    d.draw_rect(p, {50, 116, 150, 160}, Color{0.8, 0.8, 0.8});
    d.draw_rect(p, {150, 116, 250, 160}, Color{1, 1, 0.8});
    for (const auto& [x, words] : c.bar) d.draw_text(p, {x, 112}, words, StandardFont::kHelvetica, 10);
    d.draw_text(p, {56, 130}, "barley oats", StandardFont::kHelvetica, 10);
    d.draw_text(p, {156, 130}, "412 388", StandardFont::kHelvetica, 10);
    Document::Content content = d.content(p, {});
    std::vector<FoundTable> tables = find_tables(content.line_art).tables;
    ASSERT_EQ(tables.size(), 1u) << c.name;
    EXPECT_TRUE(tables[0].title_bar.has_value()) << c.name;
    drop_titled_boxes(tables, content.text);
    EXPECT_EQ(tables.size(), c.tables) << c.name;
  }
}

// Drawings built of coloured areas are no tables: a miniature slide (head
// and foot bars in two parts over a background holding prose) and a slide's
// background reaching past the page's edges, and a titled box whose matrix
// wide strokes highlight column by column. A ruled table (a band over one of
// its columns or not) and a table shaded cell by cell beside them stay, and
// so does a shaded table whose remarks cell runs to more lines than a row
// wraps to.
TEST(DropDrawings, SlidesAndMiniaturesAreNoTables) {
  const Color blue{0.2, 0.2, 0.6}, pale{0.85, 0.85, 0.95}, grey{0.93, 0.93, 0.93};
  auto miniature = [&](Document& d, int p, int body_lines) {
    d.draw_rect(p, {20, 20, 200, 140}, grey);
    d.draw_rect(p, {20, 20, 110, 30}, blue);
    d.draw_rect(p, {110, 20, 200, 30}, pale);
    d.draw_rect(p, {20, 130, 110, 140}, blue);
    d.draw_rect(p, {110, 130, 200, 140}, pale);
    d.draw_text(p, {24, 27}, "Results", StandardFont::kHelvetica, 4);
    d.draw_text(p, {114, 27}, "Proof of the main theorem", StandardFont::kHelvetica, 4);
    for (int k = 0; k < body_lines; ++k)
      d.draw_text(p, {30, 50.0 + 14 * k}, "Suppose p were the largest prime number.", StandardFont::kHelvetica, 6);
    d.draw_text(p, {24, 137}, "Euclid", StandardFont::kHelvetica, 4);
    d.draw_text(p, {114, 137}, "There is no largest prime", StandardFont::kHelvetica, 4);
  };
  auto ruled = [](Document& d, int p) {
    for (double x : {220.0, 300.0, 380.0}) d.draw_line(p, {x, 20}, {x, 80}, 0.5);
    for (double y : {20.0, 40.0, 60.0, 80.0}) d.draw_line(p, {220, y}, {380, y}, 0.5);
    for (double y : {34.0, 54.0, 74.0}) {
      d.draw_text(p, {224, y}, "barley", StandardFont::kHelvetica, 9);
      d.draw_text(p, {304, y}, "412", StandardFont::kHelvetica, 9);
    }
  };
  auto shaded = [&](Document& d, int p) {
    for (double top : {200.0, 216.0})
      for (double x : {220.0, 300.0}) d.draw_rect(p, {x, top, x + 80, top + 16}, x == 220 ? pale : grey);
    for (double base : {211.0, 227.0}) {
      d.draw_text(p, {224, base}, "oats", StandardFont::kHelvetica, 9);
      d.draw_text(p, {304, base}, "388", StandardFont::kHelvetica, 9);
    }
  };
  // A head row over four rows shaded cell by cell, no stroke; the second
  // row's remarks cell holds five lines, or, with `all_long`, each cell
  // below the head does (coloured boxes of prose side by side).
  auto shaded_rows = [&](Document& d, int p, bool all_long) {
    const double xs[] = {210, 250, 290, 390};
    const char* heads[] = {"Time", "BG", "Remarks"};
    double top = 90;
    for (int r = 0; r < 5; ++r) {
      const int lines = r == 2 || (all_long && r > 0) ? 5 : 1;
      const double height = 4 + 8.0 * lines;
      for (int c = 0; c < 3; ++c) {
        d.draw_rect(p, {xs[c], top, xs[c + 1], top + height}, (r + c) % 2 ? pale : grey);
        const int cell_lines = c == 2 || all_long ? lines : 1;
        for (int l = 0; l < cell_lines; ++l) {
          const char* word = r == 0 ? heads[c] : c == 0 ? "06:00" : c == 1 ? "4.5" : "page test page test";
          d.draw_text(p, {xs[c] + 4, top + 8 + 8.0 * l}, word, StandardFont::kHelvetica, 6);
        }
      }
      top += height;
    }
  };
  // A titled box over a matrix whose columns wide strokes highlight (bands
  // 14 and 28 pt wide, as a slide marks them), prose beside the matrix.
  auto banded_matrix = [](Document& d, int p) {
    d.draw_rect(p, {24, 131, 338, 146}, Color{0, 0.375, 0});
    d.draw_rect(p, {24, 146, 338, 253}, Color{0.9, 0.94, 0.9});
    d.draw_text(p, {28, 142}, "Example", StandardFont::kHelveticaBold, 11);
    d.draw_line(p, {59, 148}, {59, 250}, 14, Color{0, 0, 1});
    d.draw_line(p, {83, 148}, {83, 250}, 28, Color{1, 0, 0});
    d.draw_line(p, {107, 148}, {107, 250}, 14, Color{0, 0, 1});
    for (int r = 0; r < 9; ++r)
      for (double x : {56.0, 68.0, 92.0, 104.0})
        d.draw_text(p, {x, 160 + 10.9 * r}, (r + static_cast<int>(x)) % 3 ? "0" : "1", StandardFont::kHelvetica, 11);
    d.draw_text(p, {34, 204}, "M:", StandardFont::kHelvetica, 11);
    for (int l = 0; l < 3; ++l) d.draw_text(p, {150, 193.0 + 11 * l}, "Perfect phylogeny", StandardFont::kHelvetica, 11);
  };
  struct Case {
    const char* name;
    std::function<void(Document&, int)> draw;
    std::size_t found, kept;
  };
  const std::vector<Case> cases = {
      {"a titled box over a matrix whose columns bands highlight", banded_matrix, 0, 0},
      {"a ruled table whose column a band highlights",
       [&](Document& d, int p) { ruled(d, p), d.draw_line(p, {260, 20}, {260, 80}, 20, Color{1, 0.8, 0}); }, 1, 1},
      {"a miniature slide holding five lines", [&](Document& d, int p) { miniature(d, p, 5); }, 1, 0},
      {"a miniature slide beside a ruled and a shaded table",
       [&](Document& d, int p) { miniature(d, p, 5), ruled(d, p), shaded(d, p); }, 3, 2},
      {"coloured areas holding three lines a cell", [&](Document& d, int p) { miniature(d, p, 3); }, 1, 1},
      {"a slide's background past the page's edges, a rule under its title",
       [&](Document& d, int p) {
         // Shaded in bands (a gradient), none as tall as a backdrop.
         for (int k = 0; k < 4; ++k)
           d.draw_rect(p, {-20, -20 + 85.0 * k, 420, 65 + 85.0 * k}, Color{0.9 - 0.05 * k, 0.9, 0.8});
         d.draw_rect(p, {-20, -20, 40, 150}, pale);
         d.draw_rect(p, {-20, 150, 40, 320}, blue);
         d.draw_line(p, {-20, 40}, {420, 40}, 1, blue);
         d.draw_text(p, {30, 32}, "Introduction", StandardFont::kHelvetica, 20);
         d.draw_text(p, {60, 80}, "If you click on my name you are sent home.", StandardFont::kHelvetica, 12);
       },
       1, 0},
      {"the ruled table alone", ruled, 1, 1},
      {"a shaded table with a long remarks cell", [&](Document& d, int p) { shaded_rows(d, p, false); }, 1, 1},
      {"shaded rows with a long remarks cell beside a miniature slide",
       [&](Document& d, int p) { miniature(d, p, 5), shaded_rows(d, p, false); }, 2, 1},
      {"shaded rows whose every cell is long", [&](Document& d, int p) { shaded_rows(d, p, true); }, 1, 0},
  };
  for (const Case& c : cases) {
    Document d = Document::create();
    const int p = d.add_page(400, 300);
    c.draw(d, p);
    Document::Content content = d.content(p, {});
    std::vector<FoundTable> tables = find_tables(content.line_art).tables;
    drop_titled_boxes(tables, content.text);
    drop_lattices(tables, content.text);
    EXPECT_EQ(tables.size(), c.found) << c.name;
    drop_drawings(tables, content.text, d.page_bounds(p));
    EXPECT_EQ(tables.size(), c.kept) << c.name;
  }
}

// Wide strokes laid over a slide's matrix (tests/fixtures/make_pdf_slides.py)
// are bands, not rules: the box holding the matrix is no table, and a ruled
// table with a highlighted column keeps its own cells, its 5 pt frame still
// ruling it.
TEST(DropDrawings, HighlightBandsRuleNoCells) {
  const Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_slides/highlighted_matrix.pdf");
  const struct {
    int page;
    std::size_t tables, cells;
  } cases[] = {{0, 0, 0}, {1, 1, 16}};
  for (const auto& c : cases) {
    Document::Content content = d.content(c.page, {});
    std::vector<FoundTable> tables = find_tables(content.line_art).tables;
    drop_titled_boxes(tables, content.text);
    drop_lattices(tables, content.text);
    drop_drawings(tables, content.text, d.page_bounds(c.page));
    ASSERT_EQ(tables.size(), c.tables) << "page " << c.page + 1;
    if (c.tables > 0) {
      EXPECT_EQ(tables[0].cells.size(), c.cells) << "page " << c.page + 1;
    }
  }
}

// A manual's page of drawings (tests/fixtures/make_pdf_drawings.py): badges
// on lines one under another, touching or with a line of prose between them,
// a picture's empty grid and a measure's frame holding one label are grids,
// but no tables; the ruled table beside prose on its rows' baselines, two
// type sizes away, stays.
TEST(DropDrawings, BoxesInRunningTextAndEmptyGridsAreNoTables) {
  const Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_drawings/drawn_boxes.pdf");
  Document::Content content = d.content(0, {});
  std::vector<FoundTable> tables = find_tables(content.line_art).tables;
  const struct {
    const char* what;
    double top;  // the grid's, from the page's top
    bool table;
  } regions[] = {{"badges on touching lines, their widths differing", 100, false},
                 {"badges with a line of prose between them", 170, false},
                 {"a picture's grid holding no word", 250, false},
                 {"a measure's frame holding one label", 370, false},
                 {"a ruled table, prose beside its rows", 450, true}};
  auto at = [](const std::vector<FoundTable>& found, double top) {
    return std::count_if(found.begin(), found.end(), [&](const FoundTable& t) { return std::abs(t.bbox.y0 - top) < 1; });
  };
  // Badges on touching lines are boxes drawn apart, and badges a line apart
  // boxes laid on shaded bands: no grid found at all.
  for (const auto& r : regions) EXPECT_EQ(at(tables, r.top), r.top == 100 || r.top == 170 ? 0 : 1) << r.what << " (found)";
  drop_titled_boxes(tables, content.text);
  drop_lattices(tables, content.text);
  drop_drawings(tables, content.text, d.page_bounds(0));
  for (const auto& r : regions) EXPECT_EQ(at(tables, r.top), r.table ? 1 : 0) << r.what;
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells.size(), 12u);

  // A page holding no word keeps its grid: text drawn as outlines tells by
  // it that the page has no text layer.
  Document blank = Document::create();
  const int p = blank.add_page(300, 300);
  for (double x : {50.0, 100.0, 150.0}) blank.draw_line(p, {x, 50}, {x, 90}, 0.5);
  for (double y : {50.0, 70.0, 90.0}) blank.draw_line(p, {50, y}, {150, y}, 0.5);
  Document::Content outlines = blank.content(p, {});
  std::vector<FoundTable> grids = find_tables(outlines.line_art).tables;
  ASSERT_EQ(grids.size(), 1u);
  drop_drawings(grids, outlines.text, blank.page_bounds(p));
  EXPECT_EQ(grids.size(), 1u);
}

// The tables found on a fixture's first page, drawings dropped.
std::vector<FoundTable> fixture_tables(const std::string& name) {
  const Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/" + name);
  Document::Content content = d.content(0, {});
  std::vector<FoundTable> tables = find_tables(content.line_art).tables;
  drop_titled_boxes(tables, content.text);
  drop_lattices(tables, content.text);
  drop_drawings(tables, content.text, d.page_bounds(0));
  return tables;
}

// A stretch of a fixture's first page, from the page's top, and whether it
// holds a table.
struct DrawnRegion {
  const char* what;
  double top, bottom;
  bool table;
};

// The fixture's tables (fixture_tables), after checking that each region
// holds one table lying wholly inside it, or none.
std::vector<FoundTable> expect_tables_in(const std::string& name, const std::vector<DrawnRegion>& regions) {
  std::vector<FoundTable> tables = fixture_tables(name);
  for (const DrawnRegion& r : regions) {
    const auto n = std::count_if(tables.begin(), tables.end(), [&](const FoundTable& t) {
      return t.bbox.y0 >= r.top && t.bbox.y1 <= r.bottom;
    });
    EXPECT_EQ(n, r.table ? 1 : 0) << name << ": " << r.what;
  }
  return tables;
}

// Boxes drawn apart (tests/fixtures/make_pdf_drawings.py): a column of
// framed labels of differing widths 1 pt apart, and a matrix of framed nodes
// with gaps between them, snap into grids but share no rule, so they are no
// tables; a table drawn cell by cell, its frames meeting, and a ruled table
// numbering its rows stay.
TEST(FindTables, BoxesDrawnApartAreNoTables) {
  const std::vector<FoundTable> tables = expect_tables_in("pdf_drawings/apart_boxes.pdf",
                                                          {{"a column of badges in a box", 60, 200, false},
                                                           {"a matrix of framed nodes", 225, 280, false},
                                                           {"a table drawn cell by cell", 485, 555, true},
                                                           {"a ruled table numbering its rows", 575, 645, true}});
  EXPECT_EQ(tables.size(), 2u);
}

// Framed nodes set on their letters' baseline (tests/fixtures/make_pdf_drawings.py):
// frames a point or two off their neighbours' snap into a grid, yet each
// node ends its own lines, so a matrix of them and a single row of them are
// no tables; a single row of cells ruled across and between stays one.
TEST(FindTables, NodesOnABaselineAreNoTables) {
  const std::vector<FoundTable> tables = expect_tables_in("pdf_drawings/nodes_apart.pdf",
                                                          {{"a matrix of nodes, rows touching", 75, 135, false},
                                                           {"one row of nodes a few points apart", 155, 180, false},
                                                           {"one row of cells ruled as a table", 205, 235, true}});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells.size(), 3u);
}

// A table set sideways (tests/fixtures/make_pdf_drawings.py), ruled across
// and its sides drawn row by row, is a single band on the page whose sides
// break at each rule, as a row of nodes' tops and bottoms do; yet the rule
// runs through each break from one side to the other, so it stays a table,
// whole: the heading and the body, turned. Framed nodes of one height side by
// side, whose sides run as far, end their tops where their gaps begin, and
// boxes with rounded corners end their sides short of their tops: no
// tables.
TEST(FindTables, SidewaysTableRuledAcrossIsATable) {
  const std::vector<FoundTable> tables = expect_tables_in("pdf_drawings/sideways_table.pdf",
                                                          {{"a table set sideways", 95, 405, true},
                                                           {"one row of nodes of one height", 445, 467, false},
                                                           {"one row of rounded boxes", 470, 492, false}});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows.size(), 1u);
  EXPECT_EQ(tables[0].cells.size(), 2u);
}

// Headings on shaded bands (tests/fixtures/make_pdf_drawings.py), each
// with a badge drawn over its band's end, the badges' sides in line and a
// line of prose between the bands: they stack as rows shaded by turns do,
// yet each badge lies on its band, whose edges run on through the badge's
// sides, so no column parts two shaded cells: no table. A table shaded by
// turns cell by cell stays, whole.
TEST(FindTables, BadgesOnHeadingBandsAreNoTable) {
  const std::vector<FoundTable> tables = expect_tables_in("pdf_drawings/banded_headings.pdf",
                                                          {{"two headings on bands, badges in line", 75, 145, false},
                                                           {"a table shaded by turns", 155, 245, true}});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows.size(), 5u);
}

// A table as a browser prints one (tests/fixtures/make_pdf_drawings.py):
// each cell framed apart by thin bars, one spacing between all of them,
// stands apart both ways as a matrix of framed nodes does, yet its rows and
// columns line up with even gaps, so it stays a table, whole.
TEST(FindTables, CellsFramedApartWithEvenGapsAreATable) {
  const std::vector<FoundTable> tables = fixture_tables("pdf_drawings/framed_cells.pdf");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows.size(), 4u);
}

// The line art tells the edges of shaded areas from strokes and from rules
// drawn as thin filled bars.
TEST(FindTables, EdgesOfShadedAreasAreMarked) {
  Document d = Document::create();
  const int p = d.add_page(300, 300);
  d.draw_rect(p, {20, 20, 200, 40}, Color{0.8, 0.8, 0.8});    // a shaded row
  d.draw_rect(p, {20, 60, 200, 60.4}, Color{});               // a hairline rule
  d.draw_line(p, {20, 80}, {200, 80}, 0.5);                   // a stroked rule
  std::map<double, std::pair<int, int>> by_y;                 // edges by y: fill, other
  for (const Segment& s : d.line_art(p).segments) {
    if (!s.horizontal) continue;
    auto& n = by_y[std::round(s.a.y * 10) / 10];
    (s.fill ? n.first : n.second) += 1;
  }
  const std::map<double, std::pair<int, int>> want{
      {20, {1, 0}}, {40, {1, 0}}, {60, {0, 1}}, {60.4, {0, 1}}, {80, {0, 1}}};
  EXPECT_EQ(by_y, want);
}

// A grid whose body rows no rule parts (ruled columns, rules under the head
// and at the foot) gets one row per text row where every column holding
// words holds its lines on the same baselines; a cell wrapping or set
// between its neighbours' lines, words broken by a hyphen at a line's end, a
// column alone holding lines, lines off one another's baselines and a table
// ruling its rows apart keep their rows.
TEST(SplitUnruledRows, BodyRowsLinedUpAcrossColumns) {
  struct Case {
    const char* name;
    std::vector<double> rules;  // y of the horizontal rules
    std::vector<std::tuple<int, double, const char*>> body;  // column, baseline, words
    std::vector<std::string> first_column;  // the first column's cells, top to bottom
  };
  const std::vector<std::tuple<int, double, const char*>> four_rows = {
      {0, 128, "alpha"}, {1, 128, "12"}, {2, 128, "30"},  {0, 140, "beta"},  {1, 140, "14"}, {2, 140, "31"},
      {0, 152, "gamma"}, {1, 152, "15"}, {2, 152, "32"},  {0, 164, "delta"}, {1, 164, "16"}, {2, 164, "33"}};
  std::vector<std::tuple<int, double, const char*>> nudged = four_rows;
  for (auto& [column, baseline, words] : nudged) baseline += column == 2 ? 1 : 0;
  std::vector<std::tuple<int, double, const char*>> off = four_rows;
  for (auto& [column, baseline, words] : off) baseline += column == 2 ? 5 : 0;
  const std::vector<Case> cases = {
      {"four rows lined up", {100, 116, 172}, four_rows, {"name", "alpha", "beta", "gamma", "delta"}},
      {"a column a point off its neighbours' baselines", {100, 116, 172}, nudged,
       {"name", "alpha", "beta", "gamma", "delta"}},
      {"a column half a line off", {100, 116, 172}, off, {"name", "alpha beta gamma delta"}},
      {"a cell wrapping beside cells of one line", {100, 116, 172},
       {{0, 128, "bolt"}, {1, 128, "a long hexagon"}, {1, 140, "bolt head"}, {2, 128, "4"}},
       {"name", "bolt"}},
      {"a cell centred between its neighbour's lines", {100, 116, 172},
       {{0, 134, "bolt"}, {1, 128, "a long hexagon"}, {1, 140, "bolt head"}, {2, 134, "4"}},
       {"name", "bolt"}},
      {"a word broken by a hyphen at a line's end in every cell", {100, 116, 172},
       {{0, 128, "debian-"}, {0, 140, "security"}, {1, 128, "stable-"}, {1, 140, "updates"}},
       {"name", "debian-security"}},
      {"a column alone holding lines", {100, 116, 172},
       {{1, 128, "one"}, {1, 140, "two"}, {1, 152, "three"}},
       {"name", ""}},
      {"rows ruled apart, one of two lines in every cell", {100, 116, 146, 160, 174, 188},
       {{0, 128, "north"}, {0, 140, "quay"}, {1, 128, "calm"}, {1, 140, "water"}, {2, 128, "high"}, {2, 140, "tide"},
        {0, 156, "b"}, {1, 156, "rain"}, {2, 156, "fog"}, {0, 170, "c"}, {1, 170, "snow"}, {2, 170, "ice"},
        {0, 184, "d"}, {1, 184, "sleet"}, {2, 184, "hail"}},
       {"name", "north quay", "b", "c", "d"}},
      {"rows ruled apart, most of them wrapping", {100, 116, 146, 176, 190, 220},
       {{0, 128, "north"}, {1, 128, "calm"}, {1, 140, "water"}, {0, 158, "south"}, {0, 170, "quay"},
        {1, 158, "rain"}, {1, 170, "mist"}, {2, 158, "fog"}, {2, 170, "haze"}, {0, 186, "b"}, {1, 186, "snow"},
        {2, 186, "ice"}, {0, 202, "d"}, {1, 202, "sleet"}, {1, 214, "hail"}},
       {"name", "north", "south quay", "b", "d"}},
  };
  const double columns[] = {50, 150, 250, 350};
  for (const Case& c : cases) {
    Document d = Document::create();
    const int p = d.add_page(400, 300);
    for (double x : columns) d.draw_line(p, {x, c.rules.front()}, {x, c.rules.back()}, 0.4);
    for (double y : c.rules) d.draw_line(p, {50, y}, {350, y}, 0.4);
    for (int k = 0; k < 3; ++k) d.draw_text(p, {columns[k] + 6, 112}, k ? "count" : "name", StandardFont::kHelvetica, 10);
    for (const auto& [column, baseline, words] : c.body)
      d.draw_text(p, {columns[column] + 6, baseline}, words, StandardFont::kHelvetica, 10);
    Document::Content content = d.content(p, {});
    std::vector<FoundTable> tables = find_tables(content.line_art).tables;
    fit_tables_to_text(tables, content.text, {0, 0, 400, 300});
    ASSERT_EQ(tables.size(), 1u) << c.name;
    const FoundTable& t = tables[0];
    ASSERT_EQ(t.stroked.size(), t.cells.size()) << c.name;
    std::vector<std::string> first;
    const std::vector<Word> words = page_words(content.text);
    for (const std::vector<int>& row : t.rows) {
      ASSERT_EQ(row.size(), 3u) << c.name;
      first.push_back(cell_text(words, t.cells[static_cast<std::size_t>(row[0])]));
    }
    EXPECT_EQ(first, c.first_column) << c.name;
  }
}

TEST(FindTables, HostilePagesAreBounded) {
  // 50,000 horizontal and 50,000 vertical rules crossing each other.
  LineArt grid;
  for (int i = 0; i < 50000; ++i) {
    grid.segments.push_back(h(i * 4.0, 0, 200000));
    grid.segments.push_back(v(i * 4.0, 0, 200000));
  }
  // Processor time, not wall time: a loaded machine must not fail the test.
  const std::clock_t start = std::clock();
  TableSearch found = find_tables(grid);
  EXPECT_TRUE(found.gave_up);
  EXPECT_TRUE(found.tables.empty());

  // 100,000 short collinear pieces: joined into few edges, found quickly.
  LineArt dashes;
  for (int level = 0; level < 3; ++level)
    for (int i = 0; i < 33334; ++i) dashes.segments.push_back(h(100 + level * 10, i * 2.0, i * 2.0 + 1.5));
  dashes.segments.push_back(v(0, 100, 120));
  dashes.segments.push_back(v(30000, 100, 120));
  dashes.segments.push_back(v(66667, 100, 120));
  TableSearch d2 = find_tables(dashes);
  EXPECT_FALSE(d2.gave_up);
  ASSERT_EQ(d2.tables.size(), 1u);
  EXPECT_EQ(d2.tables[0].cells.size(), 4u);

  // Within limits but many crossings: the step budget stops it.
  LineArt dense;
  for (int i = 0; i < 300; ++i) {
    dense.segments.push_back(h(i * 10.0, 0, 3000));
    dense.segments.push_back(v(i * 10.0, 0, 3000));
  }
  TableSettings tight;
  tight.max_steps = 1000;
  EXPECT_TRUE(find_tables(dense, tight).gave_up);
  TableSearch full = find_tables(dense);
  ASSERT_FALSE(full.gave_up);
  ASSERT_EQ(full.tables.size(), 1u);
  // The rules run 10 pt past the last rule across them, both ways: closed
  // there, a 300th column and a 300th row; their corner, which neither
  // closing edge reaches, is a cell as every position inside a table is.
  EXPECT_EQ(full.tables[0].cells.size(), 300u * 300u);
  // A generous bound, for sanitizer builds too, that still catches quadratic
  // behaviour on 100,000 rules (minutes of work).
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 60.0);
}

TEST(LayOutText, LinesWordsAndGaps) {
  PageText t;
  t.fonts = {"F"};
  t.descenders = {-0.2};
  auto ch = [](char32_t c, double x, double baseline) {
    Char out;
    out.c = c;
    out.box = Rect{x, baseline - 8, x + 5, baseline + 2};
    out.origin = Point{x, baseline};
    out.size = 10;
    return out;
  };
  std::vector<Char> chars = {
      ch('b', 105, 20), ch('a', 100, 20),            // out of order on one line
      ch('c', 114, 21.5),                             // gap 4 pt, top 1.5 pt lower: same line
      ch(' ', 119, 21), ch(' ', 124, 21), ch('d', 129, 21),  // two blanks: one space
      ch('e', 100, 40),                               // next line
  };
  std::vector<const Char*> ptrs;
  for (const Char& c : chars) ptrs.push_back(&c);
  EXPECT_EQ(lay_out_text(t, ptrs), "ab c d\ne");
  EXPECT_EQ(lay_out_text(t, {}), "");

  // A 2 pt gap at 10 pt splits Latin words (tight table cells), not CJK
  // characters or a kerned pair 0.5 pt apart.
  std::vector<Char> tight = {ch('x', 100, 20), ch('y', 107, 20), ch('z', 112.5, 20),
                             ch(U'表', 100, 40), ch(U'格', 107, 40)};
  ptrs.clear();
  for (const Char& c : tight) ptrs.push_back(&c);
  EXPECT_EQ(lay_out_text(t, ptrs), "x yz\n表格");

  // "stuffed" with an "ff" ligature: the second f comes without width at the
  // glyph's end, a hair right of where the e starts; it stays before the e
  // and opens no word gap.
  auto sized = [&](char32_t c, double x0, double x1) {
    Char out = ch(c, x0, 20);
    out.box.x1 = x1;
    return out;
  };
  std::vector<Char> word = {sized('s', 278.575, 282.5), sized('t', 282.5, 286.366), sized('u', 286.376, 291.905),
                            sized('f', 291.915, 297.7234), sized('f', 297.72345, 297.72345),
                            sized('e', 297.7234, 302.147), sized('d', 302.147, 307.676)};
  ptrs.clear();
  for (const Char& c : word) ptrs.push_back(&c);
  EXPECT_EQ(lay_out_text(t, ptrs), "stuffed");
}

// Whole pages of other producers: turned pages read along their text, a
// table drawn a quarter turn on an upright page along its rows, and lines
// set right to left in reading order.
TEST(LayOutText, TurnedAndRightToLeftPagesReadAsSet) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  Document turned = Document::open(dir + "rotated.pdf");
  auto page_text = [](const Document& d, int page) {
    const PageText t = d.text_page(page);
    return lay_out_text(t, t.chars());
  };
  for (int page = 0; page < 3; ++page)
    EXPECT_EQ(page_text(turned, page), "Page turned " + std::to_string(90 * (page + 1)) +
                                           " degrees\nRotated pages are read along their text\n"
                                           "and every line keeps its words in order.");
  EXPECT_EQ(page_text(turned, 3),
            "State Totals Change\nWyoming 1,204 +3\nWisconsin 25,310 -12\n"
            "An upright heading above a turned table");
  const std::string rtl = page_text(Document::open(dir + "right_to_left.pdf"), 0);
  for (const char* line : {"שלום עולם יפה\n", "بيت كبير جدا\n", "גרסה 2024 של TeX חדשה\n", "שם מלא Name\n"})
    EXPECT_NE(rtl.find(line), std::string::npos) << line << " in " << rtl;
  // Set glyph by glyph from the right, word spaces as gaps, a joiner drawn
  // as a space glyph over a letter: read as the text layer's lines are, the
  // joined word whole; upright and on a page turned by /Rotate 90.
  const Document glyphs = Document::open(dir + "right_to_left_glyphs.pdf");
  for (int page = 0; page < 2; ++page)
    EXPECT_EQ(page_text(glyphs, page),
              "שלום עולם יפה\nبيت كبير جدا\nגרסה 2024 של TeX חדשה\nسنة 1445 كانت جيدة\nاین کار میشود")
        << "page " << page + 1;
}

// Pages turned by /Rotate and pages drawn turned on an upright page are
// turned upright by the quarters their text asks for, for every later read
// and in the file written from them; an upright page asks for none.
TEST(TurnPage, TurnedPagesComeUpright) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  const struct {
    const char* file;
    int page;
    int quarters;
    const char* title;
  } cases[] = {
      {"rotated.pdf", 0, 3, "Page turned 90 degrees"},
      {"rotated.pdf", 1, 2, "Page turned 180 degrees"},
      {"rotated.pdf", 2, 1, "Page turned 270 degrees"},
      {"turned_text.pdf", 0, 2, "Content drawn turned 180 degrees"},
      {"turned_text.pdf", 1, 1, "Content drawn turned 90 degrees"},
      {"turned_text.pdf", 2, 3, "Content drawn turned 270 degrees"},
      {"right_to_left.pdf", 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    Document d = Document::open(dir + c.file);
    const Rect before = d.page_bounds(c.page);
    ASSERT_EQ(upright_quarters(d.text_page(c.page)), c.quarters) << c.file << " page " << c.page + 1;
    if (c.quarters == 0) continue;
    d.turn_page(c.page, c.quarters);
    const Rect after = d.page_bounds(c.page);
    EXPECT_EQ(after.width(), c.quarters == 2 ? before.width() : before.height()) << c.file << " " << c.page + 1;
    Document saved = Document::open_bytes(d.save_bytes());
    for (const Document* read : {&d, &saved}) {
      const PageText t = read->text_page(c.page);
      EXPECT_EQ(upright_quarters(t), 0) << c.file << " page " << c.page + 1;
      for (const TextBlock& block : t.blocks)
        for (const Line& line : block.lines) EXPECT_TRUE(reading_turn(line).upright()) << c.file;
      EXPECT_EQ(t.blocks.front().lines.empty() ? "" : line_text([&] {
        std::vector<const Char*> chars;
        for (const Char& ch : t.blocks.front().lines.front().chars) chars.push_back(&ch);
        return chars;
      }()),
                c.title)
          << c.file << " page " << c.page + 1;
    }
  }
}

// A right-to-left line drawn run by run (a number and a Latin word inside
// it drawn left to right) is one line after joining, read in order; lines of
// other baselines stay apart.
// Each line of `t` as line_text reads it.
std::vector<std::string> line_texts(const PageText& t) {
  std::vector<std::string> lines;
  for (const TextBlock& block : t.blocks)
    for (const Line& line : block.lines) {
      std::vector<const Char*> chars;
      for (const Char& c : line.chars) chars.push_back(&c);
      lines.push_back(line_text(chars, line.dir));
    }
  return lines;
}

TEST(JoinRightToLeftRuns, OneLineHoweverManyRuns) {
  PageText t = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/right_to_left_glyphs.pdf").text_page(0);
  join_right_to_left_runs(t);
  EXPECT_EQ(line_texts(t), (std::vector<std::string>{"שלום עולם יפה", "بيت كبير جدا", "גרסה 2024 של TeX חדשה",
                                             "سنة 1445 كانت جيدة", "این کار میشود"}));
}

// Right-to-left words whose lam-alef is one glyph mapping to two letters
// (tests/fixtures/make_pdf_producers.py): the alef after the glyph's lam,
// which comes without width where the letter drawn next starts, is no second
// draw of an alef drawn there, reads after the lam and opens no word gap
// inside its word; drawn twice (a simulated bold), the line reads once.
TEST(LineText, LigatureLettersStayAndReadInOrder) {
  const PageText t =
      Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/ligature.pdf").content(0, {}).text;
  const std::string line = "\u0628\u0644\u0627\u062f \u0628\u0627 \u0628\u0627\u0644\u0627";
  EXPECT_EQ(line_texts(t), (std::vector<std::string>{line, line}));
}

// Which character goes on the word the one drawn before it ends: the rule
// that keeps a word whole where it runs over into the next table cell, and
// splits it from that cell's own text drawn over its tail.
TEST(ContinuesWord, GapsOverlapsAndBaselines) {
  auto ch = [](char32_t c, double x0, double x1, double baseline = 20) {
    Char out;
    out.c = c;
    out.box = Rect{x0, baseline - 8, x1, baseline + 2};
    out.origin = Point{x0, baseline};
    out.size = 10;
    return out;
  };
  const Char before = ch('a', 100, 105);
  const struct {
    const char* what;
    Char next;
    bool joins;
  } cases[] = {
      {"touching", ch('b', 105, 110), true},
      {"kerned back 1 pt", ch('b', 104, 109), true},
      {"zero-width ligature letter at the glyph's end", ch('f', 105, 105), true},
      {"gap within 0.15 of the size", ch('b', 106.4, 111), true},
      {"word gap", ch('b', 107, 112), false},
      {"drawn back over the word's tail", ch('H', 102, 109), false},
      {"back to the line's start", ch('H', 90, 97), false},
      {"another baseline", ch('b', 105, 110, 32), false},
      {"a blank", ch(' ', 105, 107), false},
  };
  for (const auto& c : cases) EXPECT_EQ(continues_word(before, c.next), c.joins) << c.what;
  EXPECT_FALSE(continues_word(ch(' ', 100, 105), ch('b', 105, 110))) << "after a blank";
}

}  // namespace
}  // namespace platform::pdf
