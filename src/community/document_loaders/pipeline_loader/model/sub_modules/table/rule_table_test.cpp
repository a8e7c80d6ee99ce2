// Tables ruled by horizontal rules only, on generated pages: a table with a
// top, a head and a bottom rule and a wrapped cell; a table with a rule
// under every row, one inner vertical rule, a word running over its cell and
// a row centred on its wrapped neighbour; a table of rows shaded by turns;
// a table of right-to-left cells of several words; and the same words
// without rules, in a frame, on one shaded ground and beside an icon,
// which are no tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/text_layer_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace mi = pl::model::sub_modules::model_init;
namespace pt = pl::loader_utils::page_tools;
namespace rt = pl::model::sub_modules::table::ruled_table;
namespace pdf = platform::pdf;
using pl::loader_configs::enums::CategoryId;

namespace {

constexpr auto kFont = pdf::StandardFont::kTimes;

struct Placed {
  double x, y;
  const char* text;
};

void write(pdf::Document& doc, int page, const std::vector<Placed>& words, double size = 10) {
  for (const Placed& w : words) doc.draw_text(page, {w.x, w.y}, w.text, kFont, size);
}

// Rows of a three-column booktabs table at y0; the second row's last cell
// wraps onto a line of its own after a hyphen.
std::vector<Placed> booktabs_words(double y0) {
  return {{100, y0 + 14, "name"},        {200, y0 + 14, "price"},          {280, y0 + 14, "note"},
          {100, y0 + 34, "apple"},       {200, y0 + 34, "1.20"},           {280, y0 + 34, "red or green"},
          {100, y0 + 46, "pear"},        {200, y0 + 46, "0.95"},           {280, y0 + 46, "per piece, see price-"},
          {280, y0 + 58, "list"},   {100, y0 + 70, "plum"},           {200, y0 + 70, "2.10"},
          {280, y0 + 70, "ripe"}};
}

void booktabs_rules(pdf::Document& doc, int page, double y0) {
  doc.draw_line(page, {95, y0}, {420, y0}, 0.8);
  // The head rule as a filled hairline: two edges of one rule.
  doc.draw_rect(page, {95, y0 + 18.8, 420, y0 + 19.2}, pdf::Color{});
  doc.draw_line(page, {95, y0 + 76}, {420, y0 + 76}, 0.8);
}

std::vector<unsigned char> booktabs_page() {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  write(doc, p, {{72, 90, "Fruit sold at the market this week, as the stall keepers told us."}});
  booktabs_rules(doc, p, 100);
  write(doc, p, booktabs_words(100));
  write(doc, p, {{150, 192, "Table 2: Fruit prices"}});
  write(doc, p, {{72, 230, "Prices are per kilogram unless the note says otherwise."}});
  return doc.save_bytes();
}

// A rule under every row, one inner vertical rule between the columns, a
// name running past that rule, a row whose name is centred beside its
// two-line description, and a name wrapped onto two lines.
std::vector<unsigned char> row_ruled_page() {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  const double ys[] = {100, 116, 136, 164, 192, 208};
  // Each rule in two pieces meeting at the column rule, as table makers draw them.
  for (double y : ys) {
    doc.draw_line(p, {95, y}, {130, y}, 0.4);
    doc.draw_line(p, {130, y}, {420, y}, 0.4);
  }
  for (int r = 0; r < 5; ++r) doc.draw_line(p, {130, ys[r]}, {130, ys[r + 1]}, 0.4);
  write(doc, p, {{100, 111, "name"}, {135, 111, "description"},
                 {100, 125, "developers-reference"}, {135, 133, "guide for developers"},
                 {135, 147, "editor with a long description that"}, {100, 153, "vim"}, {135, 159, "wraps"},
                 {100, 176, "Alt"}, {135, 180, "meta key"}, {100, 188, "Gr"},
                 {100, 203, "mc"}, {135, 203, "file manager"}});
  return doc.save_bytes();
}

// Rows shaded by turns and no rule at all, as a table with alternating row
// backgrounds is drawn: the plain rows white (no fill), the others grey, each
// one filled rectangle across the table; from the head row on, or from the
// second row (the first and last rows plain, no edge beyond them);
// `ruled`: between a stroked top and bottom rule.
std::vector<unsigned char> striped_page(int first_shaded, bool ruled = false) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  if (ruled) {
    doc.draw_line(p, {95, 100}, {420, 100}, 0.8);
    doc.draw_line(p, {95, 180}, {420, 180}, 0.8);
  }
  write(doc, p, {{72, 90, "Fruit sold at the market this week, as the stall keepers told us."}});
  const char* rows[][3] = {{"name", "price", "note"}, {"apple", "1.20", "red or green"}, {"pear", "0.95", "per piece"},
                           {"plum", "2.10", "ripe"}, {"quince", "3.40", "for jam"}};
  for (int r = 0; r < 5; ++r) {
    const double top = 100 + 16 * r;
    if (r % 2 == first_shaded) doc.draw_rect(p, {95, top, 420, top + 16}, pdf::Color{0.85, 0.85, 0.85});
    write(doc, p, {{100, top + 12, rows[r][0]}, {200, top + 12, rows[r][1]}, {280, top + 12, rows[r][2]}});
  }
  write(doc, p, {{72, 210, "Prices are per kilogram unless the note says otherwise."}});
  return doc.save_bytes();
}

// Every row shaded in one colour, each one filled rectangle across the
// table, parted from the next by a white gap `gap` points tall (0: the rows
// touch, below 0 they overlap: one shaded ground to the eye), no stroke;
// `frame` (points, 0: none): each row a box
// over a dark fill that much larger each way, its frame.
std::vector<unsigned char> alike_page(double gap, double frame = 0) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  write(doc, p, {{72, 90, "Fruit sold at the market this week, as the stall keepers told us."}});
  const char* rows[][3] = {{"name", "price", "note"}, {"apple", "1.20", "red or green"}, {"pear", "0.95", "per piece"},
                           {"plum", "2.10", "ripe"}, {"quince", "3.40", "for jam"}};
  for (int r = 0; r < 5; ++r) {
    const double top = 100 + (16 + gap) * r;
    if (frame > 0) doc.draw_rect(p, {95 - frame, top - frame, 420 + frame, top + 16 + frame}, pdf::Color{0.2, 0.2, 0.5});
    doc.draw_rect(p, {95, top, 420, top + 16}, pdf::Color{0.85, 0.9, 1});
    write(doc, p, {{100, top + 12, rows[r][0]}, {200, top + 12, rows[r][1]}, {280, top + 12, rows[r][2]}});
  }
  return doc.save_bytes();
}

// Shaded one-line rows, one under another, key at the left and its default
// at the right: every row painted in one of two greys (`between` empty), or
// with a line of prose indented under each between them.
std::vector<unsigned char> stacked_keys_page(const char* between) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  const char* keys[] = {"/box/width", "/box/height", "/box/colour"};
  double top = 100;
  for (int k = 0; k < 3; ++k) {
    const double grey = *between || k % 2 ? 0.9 : 0.8;
    doc.draw_rect(p, {95, top, 420, top + 16}, pdf::Color{grey, grey, grey});
    write(doc, p, {{100, top + 12, keys[k]}, {330, top + 12, "(no default)"}});
    top += 16;
    if (*between && k < 2) {
      write(doc, p, {{120, top + 12, between}, {330, top + 12, "See above."}});
      top += 16;
    }
  }
  return doc.save_bytes();
}

// A file under tests/fixtures.
std::vector<unsigned char> fixture(const std::string& path) {
  std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Page {
  std::vector<unsigned char> bytes;
  pdf::Document doc;
  explicit Page(std::vector<unsigned char> b) : bytes(std::move(b)), doc(pdf::Document::open_bytes(bytes)) {}
  std::vector<pdf::RuleTable> tables(const pdf::RuleTableSettings& settings = {}) const {
    pdf::Document::ContentRequest request;
    request.images = false;
    request.links = false;
    const auto content = doc.content(0, request);
    return pdf::find_rule_tables(pdf::page_words(content.text), content.line_art, {}, doc.page_bounds(0), settings);
  }
  // The page at 200 dpi cut to `box` (points), and where the cut lies.
  std::pair<mi::ImageArray, rt::PagePlacement> crop(const pdf::Rect& box) const {
    const mi::ImageArray page = pt::load_images_from_pdf(bytes, 200).at(0).img;
    const double s = page.width / 595.0;
    const mi::Json region{{"poly", {box.x0 * s, box.y0 * s, box.x1 * s, box.y0 * s, box.x1 * s, box.y1 * s,
                                    box.x0 * s, box.y1 * s}}};
    auto [cut, useful] = pt::crop_img(region, page, 0, 0);
    const rt::PagePlacement placement{static_cast<double>(useful[2]), static_cast<double>(useful[3]), cut.width,
                                      cut.height, s, page.height / 842.0};
    return {std::move(cut), placement};
  }
  // The table model's HTML for the crop around `box`, in text mode.
  std::string html(const pdf::Rect& box) const {
    const auto [cut, placement] = crop(box);
    rt::RuledTableModel model("en");
    return model.predict_with_text(cut, rt::table_text_layer(doc, 0, placement)).html.value_or("(none)");
  }
};

// Each page holds one rule-only table: its extent, size and the table
// model's cells read from the text layer.
TEST(RuleTable, CellsFromTheTextLayer) {
  const std::string kStriped =
      "<table><tr><td>name</td><td>price</td><td>note</td></tr>"
      "<tr><td>apple</td><td>1.20</td><td>red or green</td></tr>"
      "<tr><td>pear</td><td>0.95</td><td>per piece</td></tr>"
      "<tr><td>plum</td><td>2.10</td><td>ripe</td></tr>"
      "<tr><td>quince</td><td>3.40</td><td>for jam</td></tr></table>";
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    double top, bottom;
    int columns, rows;
    std::string html;
  };
  const Case cases[] = {
      {"top, head and bottom rule; a cell wrapped after a hyphen", booktabs_page(), 100, 176, 3, 4,
       "<table><tr><td>name</td><td>price</td><td>note</td></tr>"
       "<tr><td>apple</td><td>1.20</td><td>red or green</td></tr>"
       "<tr><td>pear</td><td>0.95</td><td>per piece, see price-list</td></tr>"
       "<tr><td>plum</td><td>2.10</td><td>ripe</td></tr></table>"},
      {"a rule under every row; a word past its cell, a centred and a wrapped name", row_ruled_page(), 100, 208,
       2, 5,
       "<table><tr><td>name</td><td>description</td></tr>"
       "<tr><td>developers-reference</td><td>guide for developers</td></tr>"
       "<tr><td>vim</td><td>editor with a long description that wraps</td></tr>"
       "<tr><td>Alt Gr</td><td>meta key</td></tr>"
       "<tr><td>mc</td><td>file manager</td></tr></table>"},
      {"rows shaded by turns from the head row, no rules", striped_page(0), 100, 180, 3, 5, kStriped},
      {"rows shaded by turns from the second row, no rules", striped_page(1), 100, 180, 3, 5, kStriped},
      // Persian cells set glyph by glyph from the right, word spaces as gaps
      // and a joiner drawn as a space glyph (tests/fixtures/make_pdf_scripts.py).
      {"top, head and bottom rule; right-to-left cells of several words", fixture("pdf_scripts/right_to_left_rule_table.pdf"),
       142, 222, 2, 4,
       "<table><tr><td>option</td><td>گزینه</td></tr>"
       "<tr><td>fleqn</td><td>فرمول ها به جای وسط چپ چین</td></tr>"
       "<tr><td>leqno</td><td>شماره در سمت چپ ظاهر میشود</td></tr>"
       "<tr><td>landscape</td><td>صفحه را افقی چاپ میکند</td></tr></table>"},
  };
  for (const Case& c : cases) {
    const Page page(c.bytes);
    const auto tables = page.tables();
    ASSERT_EQ(tables.size(), 1u) << c.what;
    EXPECT_EQ(tables[0].columns, c.columns) << c.what;
    EXPECT_EQ(tables[0].rows, c.rows) << c.what;
    EXPECT_NEAR(tables[0].bbox.y0, c.top, 1) << c.what;
    EXPECT_NEAR(tables[0].bbox.y1, c.bottom, 1) << c.what;
    EXPECT_EQ(page.html(tables[0].bbox), c.html) << c.what;
  }
}

TEST(RuledTablePixels, GridRuledInsideOnlyKeepsItsOuterColumns) {
  // OCR mode sees only pixels: rules under every row and one column rule,
  // no rule at the table's left or right edge.
  const Page page(row_ruled_page());
  const auto [cut, placement] = page.crop({92, 97, 423, 211});
  const auto cells = rt::find_cells(cut);
  ASSERT_EQ(cells.size(), 10u);
  EXPECT_EQ(cells.back().c0, 1);
  EXPECT_LT(cells.front().x0, 5 * placement.sx);  // the first column starts at the rules' left end
  rt::RuledTableModel model("en");
  const std::string html = model.predict(cut).html.value_or("(none)");
  EXPECT_NE(html.find("<td>description</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>file manager</td>"), std::string::npos) << html;
}

TEST(RuleTable, AlignedTextWithoutRulesFramesAndIconsAreNoTables) {
  struct Case {
    const char* what;
    void (*draw)(pdf::Document&, int);
  };
  const Case cases[] = {
      {"aligned words, no rule", [](pdf::Document& doc, int p) { write(doc, p, booktabs_words(100)); }},
      {"aligned words under one rule",
       [](pdf::Document& doc, int p) {
         doc.draw_line(p, {95, 100}, {420, 100}, 0.8);
         write(doc, p, booktabs_words(100));
       }},
      {"aligned words in a framed box",
       [](pdf::Document& doc, int p) {
         doc.draw_rect(p, {95, 100, 420, 180}, pdf::Color{0.95, 0.95, 0.95}, pdf::Color{0.9, 0.9, 0.9}, 3);
         write(doc, p, booktabs_words(100));
       }},
      {"aligned words on one shaded ground (a listing's background)",
       [](pdf::Document& doc, int p) {
         doc.draw_rect(p, {95, 100, 420, 180}, pdf::Color{0.93, 0.93, 0.93});
         write(doc, p, booktabs_words(100));
       }},
      {"shaded boxes one under another, code beside its output",
       [](pdf::Document& doc, int p) {
         for (double top : {100.0, 170.0}) {
           doc.draw_rect(p, {95, top, 420, top + 60}, pdf::Color{0.93, 0.93, 0.93});
           for (int k = 0; k < 4; ++k)
             write(doc, p, {{100, top + 14 + 12 * k, "\\item entry"}, {280, top + 14 + 12 * k, "entry"}});
         }
       }},
      {"paragraph between rules, a mark beside it",
       [](pdf::Document& doc, int p) {
         doc.draw_line(p, {72, 100}, {520, 100}, 0.4);
         doc.draw_line(p, {72, 160}, {520, 160}, 0.4);
         write(doc, p, {{80, 130, "!"}, {110, 115, "Warning"},
                        {110, 127, "Do not share this account; somebody else could read your mail"},
                        {110, 139, "and your files, and send mail in your name."}});
       }},
      {"rules shorter than the text between them",
       [](pdf::Document& doc, int p) {
         doc.draw_line(p, {95, 100}, {300, 100}, 0.4);
         doc.draw_line(p, {95, 176}, {300, 176}, 0.4);
         write(doc, p, booktabs_words(100));
       }},
      {"numbered heading over a short line, between rules",
       [](pdf::Document& doc, int p) {
         doc.draw_line(p, {72, 100}, {420, 100}, 0.4);
         doc.draw_line(p, {72, 140}, {420, 140}, 0.4);
         write(doc, p, {{80, 115, "1.2"}, {120, 115, "Scope of this guide"}, {80, 130, "Note."}});
       }},
      {"justified paragraph between rules, its wide spaces lined up",
       [](pdf::Document& doc, int p) {
         // Lines of 6 pt letters with equal 9 pt spaces, two of which line up
         // on all three lines.
         doc.draw_line(p, {72, 100}, {300, 100}, 0.4);
         doc.draw_line(p, {72, 150}, {300, 150}, 0.4);
         const std::vector<std::vector<Placed>> lines{
             {{72, 115, "word"}, {105, 115, "word"}, {138, 115, "word"}, {171, 115, "word"}, {204, 115, "word"},
              {237, 115, "word"}},
             {{72, 127, "word"}, {105, 127, "word"}, {138, 127, "wordy,"}, {183, 127, "words"}, {222, 127, "word"}},
             {{72, 139, "word"}, {105, 139, "word"}, {138, 139, "the"}, {165, 139, "justify"}, {216, 139, "words"}}};
         for (const auto& line : lines)
           for (const Placed& w : line) doc.draw_text(p, {w.x, w.y}, w.text, pdf::StandardFont::kCourier, 10);
       }},
      {"rules under a running head and over a running foot",
       [](pdf::Document& doc, int p) {
         doc.draw_line(p, {72, 50}, {520, 50}, 0.4);
         doc.draw_line(p, {72, 800}, {520, 800}, 0.4);
         write(doc, p, booktabs_words(100));
       }},
  };
  for (const Case& c : cases) {
    pdf::Document doc = pdf::Document::create();
    c.draw(doc, doc.add_page(595, 842));
    const Page page(doc.save_bytes());
    EXPECT_TRUE(page.tables().empty()) << c.what;
    EXPECT_TRUE(page.tables({.shaded_rows_only = true}).empty()) << c.what << " (shaded rows only)";
  }
}

// Asked for shaded rows only, a table is taken where its rows are shaded by
// turns, whatever strokes rule it besides, or shaded alike with white gaps
// between them; tables ruled by strokes alone, painted rows touching one
// another or a paragraph's gap apart, framed boxes and shaded headings over
// indented prose are left out. Rows ruled by shading alone are judged so
// when any rules are taken too.
TEST(RuleTable, ShadedRowsOnly) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int rows;  // of the one table found, 0 for none
    bool shading_alone = true;  // no stroke rules the rows
  };
  const Case cases[] = {
      {"top, head and bottom rule", booktabs_page(), 0, false},
      {"a rule under every row", row_ruled_page(), 0, false},
      {"rows shaded by turns from the head row", striped_page(0), 5},
      {"rows shaded by turns from the second row", striped_page(1), 5},
      {"rows shaded by turns between a top and a bottom rule", striped_page(1, true), 5, false},
      {"painted rows one under another", stacked_keys_page(""), 0},
      {"shaded headings over indented prose", stacked_keys_page("Sets the size."), 0},
      {"rows shaded alike, a 1.5 pt gap between them (one rule of two edges)", alike_page(1.5), 5},
      {"rows shaded alike, a 4 pt gap between them", alike_page(4), 5},
      {"rows shaded alike, touching", alike_page(0), 0},
      {"rows shaded alike, each overlapping the next by 1 pt (a listing shaded line by line)", alike_page(-1), 0},
      {"rows shaded alike, a gap wider than half a type size between them (boxes apart)", alike_page(6), 0},
      {"framed boxes one under another, each frame a fill under its ground", alike_page(4, 1.4), 0},
      {"framed boxes 1 pt apart, each frame a 0.4 pt fill under its ground", alike_page(1.8, 0.4), 0},
  };
  for (const Case& c : cases) {
    const Page page(c.bytes);
    // Rows ruled by shading alone are judged alike whatever the caller
    // asks for.
    for (const bool only : {true, false}) {
      if (!only && !c.shading_alone) continue;
      const auto tables = page.tables({.shaded_rows_only = only});
      if (c.rows == 0) {
        EXPECT_TRUE(tables.empty()) << c.what << (only ? "" : " (any rules)");
        continue;
      }
      ASSERT_EQ(tables.size(), 1u) << c.what << (only ? "" : " (any rules)");
      EXPECT_EQ(tables[0].rows, c.rows) << c.what;
      EXPECT_EQ(tables[0].columns, 3) << c.what;
    }
  }
}

// A band of the page, from its top to its bottom (points), and whether the
// text mode's layout finds a table there.
struct Region {
  const char* what;
  double top, bottom;
  bool table;
};

// Checks that the layout of the page in text mode gives one table region in
// each region marked so and text only in the others.
void expect_regions(const Page& page, const std::vector<Region>& regions) {
  std::vector<mi::ImageArray> images;
  for (auto& p : pt::load_images_from_pdf(page.bytes, 72)) images.push_back(std::move(p.img));
  const auto items = pl::model::sub_modules::layout::text_layer_layout::text_layer_layout(page.doc, 0, images);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0]);
  for (const Region& r : regions) {
    int tables_in = 0, others = 0;
    for (const auto& it : *items[0]) {
      const auto& poly = it["poly"];
      const double cy = (poly[1].get<double>() + poly[5].get<double>()) / 2;  // 72 dpi: points
      if (cy < r.top || cy > r.bottom) continue;
      (it["category_id"].get<int>() == CategoryId::TableBody ? tables_in : others) += 1;
    }
    EXPECT_EQ(tables_in, r.table ? 1 : 0) << r.what << ": " << items[0]->dump();
    if (!r.table) {
      EXPECT_GT(others, 0) << r.what;
    }
  }
}

// A manual's page (tests/fixtures/make_pipeline_boxes.py) in text mode: a
// listing shaded line by line, its comments lined up, and option keys on
// shaded bars over indented prose are text; the table under them, its rows
// shaded by turns, is the page's one table.
TEST(RuleTable, ShadedListingsAndKeyBoxesAreText) {
  const Page page(fixture("pipeline/shaded_boxes.pdf"));
  const auto tables = page.tables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows, 5);
  EXPECT_EQ(tables[0].columns, 3);
  EXPECT_NEAR(tables[0].bbox.y0, 326, 1);
  expect_regions(page, {{"listing shaded line by line", 126, 174, false},
                        {"option keys on shaded bars", 206, 286, false},
                        {"rows shaded by turns", 326, 406, true}});
}

// A manual's page of drawings (tests/fixtures/make_pdf_drawings.py) in text
// mode: badges on lines one under another, a picture's empty grid and a
// measure's frame holding one label are text; the ruled table, prose beside
// its rows, is the page's one table.
TEST(RuleTable, BadgesAndEmptyGridsAreText) {
  expect_regions(Page(fixture("pdf_drawings/drawn_boxes.pdf")),
                 {{"badges on touching lines", 98, 146, false},
                  {"badges with a line of prose between them", 168, 216, false},
                  {"a picture's grid and its caption", 248, 332, false},
                  {"a measure's frame", 368, 422, false},
                  {"a ruled table", 448, 512, true}});
}

// Boxes drawn apart (tests/fixtures/make_pdf_drawings.py) in text mode: a
// column of badges, a matrix of framed nodes, a framed listing whose line
// numbers, in small type, stand left of its lines, and a slide's blocks
// over drop shadows are text; a table drawn cell by cell and a ruled table
// numbering its rows in the type of its other cells are tables.
TEST(RuleTable, BoxesApartAndNumberedListingsAreText) {
  expect_regions(Page(fixture("pdf_drawings/apart_boxes.pdf")),
                 {{"a column of badges in a box", 58, 202, false},
                  {"a matrix of framed nodes", 228, 282, false},
                  {"a numbered listing", 298, 364, false},
                  {"a slide's blocks", 388, 462, false},
                  {"a table drawn cell by cell", 488, 552, true},
                  {"a ruled table numbering its rows", 578, 642, true}});
}

// The rules a page's line art makes do not hang on the order it draws its
// pieces in: a column of framed badges (tests/fixtures/make_pdf_drawings.py),
// one badge's bottom edges 1 pt over the next one's top, is no table whether
// pieces come as drawn, turned about in fours (a rectangle's edges), or
// all the pieces reversed.
TEST(RuleTable, RulesDoNotHangOnDrawingOrder) {
  const Page page(fixture("pdf_drawings/apart_boxes.pdf"));
  pdf::Document::ContentRequest request;
  request.images = false;
  request.links = false;
  const auto content = page.doc.content(0, request);
  const auto words = pdf::page_words(content.text);
  auto tables_of = [&](const pdf::LineArt& art) {
    std::vector<std::array<double, 4>> out;
    for (const auto& t : pdf::find_rule_tables(words, art, {}, page.doc.page_bounds(0)))
      out.push_back({t.bbox.x0, t.bbox.y0, t.bbox.x1, t.bbox.y1});
    return out;
  };
  const auto drawn = tables_of(content.line_art);
  for (const auto& t : drawn) EXPECT_FALSE(t[1] < 202 && t[3] > 58) << "a table over the badges at " << t[1];
  pdf::LineArt rotated = content.line_art, reversed = content.line_art;
  for (std::size_t i = 0; i + 4 <= rotated.segments.size(); i += 4)
    std::rotate(rotated.segments.begin() + static_cast<std::ptrdiff_t>(i),
                rotated.segments.begin() + static_cast<std::ptrdiff_t>(i + 2),
                rotated.segments.begin() + static_cast<std::ptrdiff_t>(i + 4));
  std::reverse(reversed.segments.begin(), reversed.segments.end());
  EXPECT_EQ(tables_of(rotated), drawn) << "pieces turned about in fours";
  EXPECT_EQ(tables_of(reversed), drawn) << "all pieces reversed";
}

// Framed nodes set on their letters' baseline (tests/fixtures/make_pdf_drawings.py)
// in text mode: a matrix of them and a single row of them are text; a
// single row of cells ruled as a table is a table.
TEST(RuleTable, NodesOnABaselineAreText) {
  expect_regions(Page(fixture("pdf_drawings/nodes_apart.pdf")),
                 {{"a matrix of nodes, rows touching", 78, 118, false},
                  {"one row of nodes a few points apart", 158, 175, false},
                  {"one row of cells ruled as a table", 208, 232, true}});
}

// A table set sideways, ruled across, its sides drawn row by row and broken
// at each rule (tests/fixtures/make_pdf_drawings.py), is a table in text
// mode; a row of framed nodes of one height and a row of rounded boxes are
// text.
TEST(RuleTable, SidewaysTableRuledAcrossIsATable) {
  expect_regions(Page(fixture("pdf_drawings/sideways_table.pdf")),
                 {{"a table set sideways", 98, 402, true},
                  {"one row of nodes of one height", 448, 464, false},
                  {"one row of rounded boxes", 473, 489, false}});
}

// Headings on shaded bands, each with a badge over its band's end, the
// badges in line and a line of prose between (tests/fixtures/make_pdf_drawings.py),
// are text in text mode; a table shaded by turns cell by cell is a table.
TEST(RuleTable, BadgesOnHeadingBandsAreText) {
  expect_regions(Page(fixture("pdf_drawings/banded_headings.pdf")),
                 {{"two headings on bands, badges in line", 78, 145, false},
                  {"a table shaded by turns", 158, 242, true}});
}

// A table as a browser prints one, its cells framed apart with one spacing
// between them all (tests/fixtures/make_pdf_drawings.py), is a table in text
// mode too.
TEST(RuleTable, CellsFramedApartWithEvenGapsAreATable) {
  expect_regions(Page(fixture("pdf_drawings/framed_cells.pdf")), {{"a table whose cells are framed apart", 72, 138, true}});
}

TEST(RuleTable, LayoutMakesTheTableOneRegionWithOneCaption) {
  const Page page(booktabs_page());
  std::vector<mi::ImageArray> images;
  for (auto& p : pt::load_images_from_pdf(page.bytes, 72)) images.push_back(std::move(p.img));
  const auto items = pl::model::sub_modules::layout::text_layer_layout::text_layer_layout(page.doc, 0, images);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0]);
  std::vector<int> above, inside, below;
  for (const auto& it : *items[0]) {
    const auto& poly = it["poly"];
    const double cy = (poly[1].get<double>() + poly[5].get<double>()) / 2;  // 72 dpi: points
    (cy < 100 ? above : cy < 176 ? inside : below).push_back(it["category_id"].get<int>());
  }
  EXPECT_EQ(inside, std::vector<int>{CategoryId::TableBody}) << items[0]->dump();
  // The labelled caption is the table's; the sentence just above it stays
  // text rather than a second caption whose words the table record drops.
  EXPECT_EQ(above, std::vector<int>{CategoryId::Text}) << items[0]->dump();
  EXPECT_EQ(below, (std::vector<int>{CategoryId::TableCaption, CategoryId::Text})) << items[0]->dump();
}

}  // namespace
