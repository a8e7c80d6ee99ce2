#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>

#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::layout {
namespace {

std::string fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf/" + name;
}

std::vector<std::string> texts(const ElementList& list) {
  std::vector<std::string> out;
  for (const Element& e : list) out.push_back(e.text());
  return out;
}

TEST(LayoutLoad, ElementsInReadingOrderWithFontsAndBoxes) {
  Document doc = load(fixture("fonts.pdf"));
  ASSERT_EQ(doc.pages().size(), 3u);
  EXPECT_EQ(doc.get_page(2).width(), 792);
  EXPECT_EQ(doc.get_page(2).height(), 612);
  EXPECT_TRUE(doc.get_page(3).elements().empty());

  ElementList page1 = doc.elements().filter_by_page(1);
  EXPECT_EQ(texts(page1),
            (std::vector<std::string>{"Heading Text", "Body line one of a paragraph.",
                                      "Body line two of a paragraph.", "Body line three of a paragraph.",
                                      "Second paragraph after a gap.", "Right column"}));
  const Element& heading = page1[0];
  EXPECT_EQ(heading.font(), "Helvetica-Bold,16.0");
  EXPECT_EQ(page1[1].font(), "Times-Roman,10.0");
  EXPECT_EQ(heading.index(), 0);
  EXPECT_EQ(heading.page_number(), 1);
  // Baseline at 80 from the top of an 842 pt page: the box straddles y = 762.
  EXPECT_NEAR(heading.bounding_box.x0, 72, 0.5);
  EXPECT_LT(heading.bounding_box.y0, 762);
  EXPECT_GT(heading.bounding_box.y1, 762);
  EXPECT_DOUBLE_EQ(heading.bounding_box.height, 16);
  EXPECT_DOUBLE_EQ(page1[1].bounding_box.height, 10);
  // Lines 12 pt apart at 10 pt: boxes 2 pt apart.
  EXPECT_NEAR(page1[1].bounding_box.y0 - page1[2].bounding_box.y1, 2, 1e-3);
  EXPECT_EQ(page1[1].font_runs().front().font_name, "Times-Roman");

  ElementList page2 = doc.elements().filter_by_page(2);
  ASSERT_EQ(page2.size(), 2u);
  EXPECT_NE(page2[0].text().find("中文"), std::string::npos);
  EXPECT_EQ(page2[0].page_number(), 2);
  EXPECT_EQ(doc.get_page(2).start_element()->index(), page2[0].index());
  for (std::size_t i = 0; i < doc.element_count(); ++i) EXPECT_EQ(doc.element(static_cast<int>(i)).index(), static_cast<int>(i));
}

TEST(LayoutLoad, LineMarginDecidesMerging) {
  // Gap 2 pt between 10 pt lines: joined when 2 < margin x 10.
  struct Case {
    double margin;
    std::size_t elements;
  } cases[] = {{0.0, 6}, {0.1, 6}, {0.2, 6}, {0.21, 4}, {0.5, 4}};
  for (auto c : cases) {
    LoadOptions o;
    o.line_margin = c.margin;
    Document doc = load(fixture("fonts.pdf"), o);
    EXPECT_EQ(doc.elements().filter_by_page(1).size(), c.elements) << c.margin;
  }
  LoadOptions joined;
  joined.line_margin = 0.5;
  EXPECT_EQ(load(fixture("fonts.pdf"), joined).element(1).text(),
            "Body line one of a paragraph.\nBody line two of a paragraph.\nBody line three of a paragraph.");
}

TEST(LayoutLoad, FontMappingAndBytesAndWorkers) {
  LoadOptions o;
  o.font_mapping = {{"Helvetica-Bold,16.0", "title"}};
  std::ifstream f(fixture("fonts.pdf"), std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  Document doc = load_bytes(bytes, o);
  EXPECT_EQ(doc.element(0).font(), "title");

  // Same result on one thread and on several.
  LoadOptions one, many;
  one.max_workers = 1;
  many.max_workers = 8;
  Document a = load(fixture("structured.pdf"), one);
  Document b = load(fixture("structured.pdf"), many);
  ASSERT_EQ(a.element_count(), b.element_count());
  for (std::size_t i = 0; i < a.element_count(); ++i) {
    EXPECT_EQ(a.element(static_cast<int>(i)).text(), b.element(static_cast<int>(i)).text());
    EXPECT_EQ(a.element(static_cast<int>(i)).page_number(), b.element(static_cast<int>(i)).page_number());
  }
}

// A page drawn character by character: each call draws a run starting at x on
// the baseline, every character `advance` x size wide (CJK one size).
struct PageDrawing {
  pdf::PageText text;
  PageDrawing() {
    text.fonts = {"F"};
    text.descenders = {-0.2};
    text.blocks.emplace_back();
    text.blocks.back().lines.emplace_back();
    text.blocks.back().lines.back().dir = pdf::Point{1, 0};
  }
  double draw(const std::string& s, double x, double baseline, double size = 10, int font = 0,
              double advance = 0.5) {
    std::vector<pdf::Char>& chars = text.blocks.back().lines.back().chars;
    std::u32string u;
    for (std::size_t i = 0; i < s.size();) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
      for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
      u += c;
      i += static_cast<std::size_t>(n);
    }
    for (char32_t c : u) {
      double w = (c >= 0x2E80 ? 1.0 : advance) * size;
      pdf::Char ch;
      ch.c = c;
      ch.size = static_cast<float>(size);
      ch.origin = pdf::Point{x, baseline};
      ch.font = font;
      ch.box = pdf::Rect{x, baseline - 0.8 * size, x + w, baseline + 0.2 * size};
      chars.push_back(ch);
      x += w;
    }
    return x;
  }
  std::vector<std::string> elements(double line_margin = 0.1, const std::vector<pdf::Rect>& tables = {}) const {
    std::vector<std::string> out;
    for (const auto& e : arrange_page(595, 842, text, line_margin, tables).elements) {
      std::string joined;
      for (const auto& l : e.lines) joined += (joined.empty() ? "" : "|") + l;
      out.push_back(joined);
    }
    return out;
  }
};

TEST(LayoutArrange, CharactersToLines) {
  PageDrawing number_and_title;
  // A section number set 1.5 em before its title stays on the title's line.
  double end = number_and_title.draw("1.4.2", 72, 100, 12);
  number_and_title.draw("宏包", end + 18, 100, 12);
  EXPECT_EQ(number_and_title.elements(), std::vector<std::string>{"1.4.2 宏包"});

  PageDrawing numbered;
  // A heading's number an em and more before a narrow first letter, past
  // twice both widths, still heads its title's line; a smaller line number
  // as far before a line and a page number three sizes before its running
  // head stay apart.
  end = numbered.draw("1", 72, 100, 14);
  numbered.draw("Introduction", end + 16, 100, 14);
  end = numbered.draw("5", 60, 140, 6);
  numbered.draw("Text", end + 12, 140);
  end = numbered.draw("12", 72, 180);
  numbered.draw("Contents", end + 30, 180);
  EXPECT_EQ(numbered.elements(), (std::vector<std::string>{"1 Introduction", "5", "Text", "12", "Contents"}));

  PageDrawing words;
  // Word gaps above 0.1 x the character's larger side become one space; a
  // space the file draws is not doubled; small kerning gaps add nothing.
  end = words.draw("Debian", 72, 100);
  end = words.draw("system", end + 2.5, 100);
  end = words.draw(" ", end, 100);
  end = words.draw("admin", end + 3, 100);
  words.draw("istration", end + 0.5, 100);
  EXPECT_EQ(words.elements(), std::vector<std::string>{"Debian system administration"});

  PageDrawing far;
  // A gap wider than two characters splits the line.
  end = far.draw("Name", 72, 100);
  far.draw("Value", end + 11, 100);
  EXPECT_EQ(far.elements(), (std::vector<std::string>{"Name", "Value"}));

  PageDrawing justified;
  // A justified line's words 1.3 em apart, one of them in a smaller face on
  // the same baseline: the words are spaced alike, so they are one line, and
  // a sentence's end may stand wider. Cells of a table row are spaced
  // unlike each other (or unlike the words inside them) and stay apart.
  end = 72;
  for (const char* w : {"Users", "connected", "to", "the", "Internet."})
    end = justified.draw(w, end + 13, 100);
  end = justified.draw("Then", end + 30, 100);
  end = justified.draw("install.packages()", end + 13, 100 - 0.5, 9);
  justified.draw("and", end + 13, 100);
  end = justified.draw("Name", 72, 130);
  end = justified.draw("Value", end + 13, 130);
  justified.draw("Notes", end + 26, 130);
  end = justified.draw("Total", 72, 160);
  end = justified.draw("sales", end + 2.5, 160);
  end = justified.draw("12", end + 15, 160);
  justified.draw("14", end + 15, 160);
  EXPECT_EQ(justified.elements(),
            (std::vector<std::string>{"Users connected to the Internet. Then install.packages() and", "Name", "Value",
                                      "Notes", "Total sales", "12", "14"}));

  PageDrawing stretched;
  // A justified line's word space of 0.8 em after narrow letters (0.3 em)
  // is still a word space; the same gap to smaller type on another baseline
  // is not.
  end = stretched.draw("of", 72, 100, 10, 0, 0.3);
  end = stretched.draw("its", end + 8, 100, 10, 0, 0.3);
  stretched.draw("lit", end + 8, 97, 6, 0, 0.3);
  EXPECT_EQ(stretched.elements(), (std::vector<std::string>{"of its", "lit"}));

  // Page space grows downwards. A raised character between two of a line
  // overlaps neither neighbour enough, yet the line goes on after it: a
  // second-level superscript before a word, the top dot of a column of dots.
  PageDrawing raised;
  end = raised.draw("is e", 72, 100);
  end = raised.draw("-z", end, 100 - 3.6, 7);
  end = raised.draw("2", end, 100 - 7.5, 5);
  raised.draw("erfi(z) here", end + 1, 100);
  end = raised.draw("of dots", 72, 120);
  end = raised.draw(".", end + 3.3, 120 - 8);
  raised.draw(".", end - 2.8, 120 - 4);
  end = raised.draw(".", end - 2.8, 120);
  raised.draw(" and rows", end, 120);
  // A line that starts left of where the last one ended is no continuation.
  end = raised.draw("a line", 72, 140);
  raised.draw("x", end - 20, 140 - 6);
  EXPECT_EQ(raised.elements(),
            (std::vector<std::string>{"is e-z2erfi(z) here", "of dots ... and rows", "x", "a line"}));

  PageDrawing blank;
  blank.draw("   ", 72, 100);
  EXPECT_TRUE(blank.elements().empty());
}

TEST(LayoutArrange, SymbolFontCharactersStayOnTheirTextLine) {
  // Page space grows downwards: a raised origin has a smaller y.
  PageDrawing page;
  // A text face, a symbol font declaring its deepest glyph, one declaring
  // 0, and a symbol font declaring a text face's descent.
  page.text.fonts = {"CMR10", "CMSY10", "MSBM10", "CMSY10"};
  page.text.descenders = {-0.25, -0.96, 0.0, -0.2};
  double end = page.draw("returns the length ", 72, 100);
  end = page.draw("|", end, 100, 10, 1);
  end = page.draw("v", end, 100);
  end = page.draw("|", end, 100, 10, 1);
  end = page.draw(" of its argument x", end, 100);
  page.draw("2", end, 100 - 3.6, 7);  // a superscript shares enough of the line as it is
  // Radical signs hang from an origin raised 0.72 em: the deep descent
  // already puts the first on the line; the second is hung from its origin.
  end = page.draw("√", 72, 120 - 7.2, 10, 1);
  end = page.draw("x, square root and ", end, 120);
  end = page.draw("R", end, 120, 10, 2);
  end = page.draw(" reals, ", end, 120);
  end = page.draw("√", end, 120 - 7.2, 10, 3);
  page.draw("y", end, 120);
  const std::vector<std::string> whole{"returns the length |v| of its argument x2", "√x, square root and R reals, √y"};
  EXPECT_NE(page.elements(), whole);  // the bars' own boxes lie almost a line lower
  page.text.settle_descents();
  EXPECT_EQ(page.elements(), whole);
  const auto& chars = page.text.blocks.back().lines.back().chars;
  for (const pdf::Char& c : chars) {
    if (c.c == U'|') EXPECT_FLOAT_EQ(c.descent, -0.25f);
    else if (c.c == U'√' && c.font == 3) EXPECT_FLOAT_EQ(c.descent, -1.0f);
    else EXPECT_TRUE(std::isnan(c.descent)) << static_cast<std::uint32_t>(c.c);
  }

  // With no text face on the page there is nothing to place by.
  PageDrawing symbols;
  symbols.text.fonts = {"CMSY10"};
  symbols.text.descenders = {-0.96};
  symbols.draw("||", 72, 100);
  symbols.text.settle_descents();
  EXPECT_EQ(symbols.text.descenders, std::vector<double>{-0.96});
  for (const pdf::Char& c : symbols.text.blocks.back().lines.back().chars) EXPECT_TRUE(std::isnan(c.descent));
}

TEST(LayoutArrange, WordsBesideABodyFaceDeclaringItsBoxDepthStayOnItsLine) {
  // The body face declares its bounding box's depth (0.55 em) as its
  // descent, a typewriter face declares 0, and an italic typewriter face
  // that sets a few characters elsewhere declares a text face's descent:
  // the typewriter words' boxes stand half a line above the body's.
  PageDrawing page;
  page.text.fonts = {"OpenSans-Light", "RobotoMono-Light", "RobotoMono-LightItalic"};
  page.text.descenders = {-0.551, 0.0, -0.214};
  double end = page.draw("spiegelgestaltung (", 72, 100, 10.8);
  end = page.draw("cdgeometry", end, 100, 9.8, 1);
  end = page.draw(") die Option ", end, 100, 10.8);
  end = page.draw("BCOR", end, 100, 9.8, 1);
  page.draw(" nutzen kann.", end, 100, 10.8);
  page.text.blocks.back().lines.emplace_back().dir = pdf::Point{1, 0};
  end = page.draw("typearea mit der Option ", 72, 114, 10.8);
  page.draw("<Wert>", end, 114, 9.8, 2);
  const std::vector<std::string> whole{
      "spiegelgestaltung (cdgeometry) die Option BCOR nutzen kann.|typearea mit der Option <Wert>"};
  EXPECT_NE(page.elements(), whole);
  page.text.settle_descents();
  EXPECT_EQ(page.elements(), whole);
  for (const pdf::Char& c : page.text.blocks.back().lines.front().chars) {
    if (c.font == 1) EXPECT_FLOAT_EQ(c.descent, -0.214f);
    else EXPECT_TRUE(std::isnan(c.descent)) << static_cast<std::uint32_t>(c.c);
  }
}

TEST(LayoutLoad, SymbolFontAndStretchedLinesStayWhole) {
  // Set by pdflatex; its symbol font declares the 0.96 em descent older TeX
  // versions write, and one word space is stretched to 0.8 em after an "f".
  Document doc = load(std::string(NORVANE_FIXTURES_DIR) + "/symbols/symbols.pdf");
  EXPECT_EQ(texts(doc.elements()),
            (std::vector<std::string>{
                "The function length(v) returns the length |v| of its argument v. The form",
                "abs2(v) returns |v|2; both take a triple.",
                "The pair \\left⟨delimiter⟩. . . \\right⟨delimiter⟩ produces two delimiters with a",
                "group between them.",
                "A square root √x of x needs x ∈ [0, 1] and a norm ∥x∥.",
                "A word space may stretch to most of an em: if it does.",
                "Scaled, the function is e−z2 erfi(z) for every z.",
                "A column of dots ... and a diagonal . . . stand for rows.",
                "In small type the root √z comes from a font that keeps its usual descent."}));
}

TEST(LayoutArrange, LinesToBoxesByLineMargin) {
  // 10 pt lines: boxes 0.5 pt apart join at 0.1, 2 pt apart only at 0.25.
  PageDrawing close;
  close.draw("first line", 72, 100);
  close.draw("second line", 72, 110.5);
  close.draw("apart", 72, 122.5);
  EXPECT_EQ(close.elements(0.1), (std::vector<std::string>{"first line|second line", "apart"}));
  EXPECT_EQ(close.elements(0.25), (std::vector<std::string>{"first line|second line|apart"}));
  // Neither edge nor centre aligned: separate boxes.
  PageDrawing shifted;
  shifted.draw("first line", 72, 100);
  shifted.draw("second", 90, 110.5);
  EXPECT_EQ(shifted.elements(0.1).size(), 2u);
  // A table's edge parts lines set as close: a caption over a table's head
  // row. Lines both inside the table, or both outside, still join.
  PageDrawing caption;
  caption.draw("Table 1: Sizes", 72, 100);
  caption.draw("Name Size", 72, 110.5);
  caption.draw("alpha 12", 72, 121);
  EXPECT_EQ(caption.elements(0.1), (std::vector<std::string>{"Table 1: Sizes|Name Size|alpha 12"}));
  EXPECT_EQ(caption.elements(0.1, {pdf::Rect{60, 101.5, 300, 140}}),
            (std::vector<std::string>{"Table 1: Sizes", "Name Size|alpha 12"}));
  EXPECT_EQ(caption.elements(0.1, {pdf::Rect{60, 300, 300, 400}}),
            (std::vector<std::string>{"Table 1: Sizes|Name Size|alpha 12"}));
}

TEST(LayoutArrange, ColumnsReadOneAfterAnother) {
  // Two columns drawn row by row across the page, and a title over both.
  PageDrawing page;
  page.draw("A Title Over Both Columns", 150, 60, 16);
  const char* left[] = {"left column row one", "left column row two", "left column row three"};
  const char* right[] = {"right column row one", "right column row two", "right column row three"};
  for (int r = 0; r < 3; ++r) {
    double y = 100 + 12 * r;
    page.draw(left[r], 72, y);
    page.draw(right[r], 320, y);
  }
  page.draw("footnote under both", 72, 400);
  EXPECT_EQ(page.elements(), (std::vector<std::string>{
                                 "A Title Over Both Columns", "left column row one", "left column row two",
                                 "left column row three", "right column row one", "right column row two",
                                 "right column row three", "footnote under both"}));
}

// Two columns set as a journal does: 215 pt lines, a 30 pt gutter, lines 12 pt
// apart on the same baselines in both columns. The gutter wastes less area
// than the gap between a column's own lines, so least wasted area alone pairs
// each left line with its right neighbour and reads across the columns.
struct TwoColumns {
  PageDrawing page;
  std::vector<std::string> want;
  // Rows of both columns from `top`; the order they are read in joins `want`.
  void columns(const std::string& name, double top, int rows) {
    std::vector<std::string> right;
    for (int r = 0; r < rows; ++r) {
      double y = top + 12 * r;
      std::string l = name + " left line " + std::to_string(r + 1) + " runs on across its width";
      std::string rt = name + " right line " + std::to_string(r + 1) + " runs on across its width";
      page.draw(l, 72, y);
      page.draw(rt, 317, y);
      want.push_back(l);
      right.push_back(rt);
    }
    want.insert(want.end(), right.begin(), right.end());
  }
  // A line of 90 characters, 450 pt: the width of both columns.
  void full_width(const std::string& text, double y) {
    std::string line = text + std::string(90 - text.size(), '.');
    page.draw(line, 72, y);
    want.push_back(line);
  }
};

TEST(LayoutArrange, ColumnsUnderAndOverFullWidthBlocksReadDownEachColumn) {
  TwoColumns under;  // a full-width code figure over the columns
  under.full_width("for (int i = 0; i < n; ++i) total += weight[i] * value[i];", 80);
  under.full_width("return total / static_cast<double>(n);", 92);
  under.columns("A", 130, 4);
  EXPECT_EQ(under.page.elements(), under.want);

  TwoColumns headed;  // a running head apart from the columns is read first
  headed.page.draw("Trovato et al.", 72, 40);
  headed.page.draw("Conference acronym, June 2018", 400, 40);
  headed.want = {"Trovato et al.", "Conference acronym, June 2018"};
  headed.columns("A", 66, 5);
  EXPECT_EQ(headed.page.elements(), headed.want);

  TwoColumns overfull;  // a left line that runs into the gutter ends nothing
  overfull.full_width("A title set across the page", 60);
  overfull.columns("A", 100, 3);
  const std::string wide = "a left line run long, into the gutter, by 25 pt.";  // 48 characters: to 312 pt
  // Drawn after its neighbour, as in a column drawn after the other: 5 pt
  // apart, the two would otherwise make one line.
  overfull.page.draw("A right line 4 runs on across its width", 317, 136);
  overfull.page.draw(wide, 72, 136);
  overfull.columns("B", 148, 3);
  overfull.want = {overfull.want[0], overfull.want[1], overfull.want[2], overfull.want[3], wide,
                   overfull.want[7], overfull.want[8], overfull.want[9],
                   overfull.want[4], overfull.want[5], overfull.want[6], "A right line 4 runs on across its width",
                   overfull.want[10], overfull.want[11], overfull.want[12]};
  EXPECT_EQ(overfull.page.elements(), overfull.want);

  TwoColumns between;  // columns, a full-width table, columns again, a note
  between.columns("A", 80, 5);
  between.full_width("Table 1: a table set across the page", 160);
  between.columns("B", 190, 6);
  between.full_width("a footnote under both columns", 300);
  EXPECT_EQ(between.page.elements(), between.want);
}

// Comments to the right of indented code lines stand in a strip of their own
// beside the code, but they are no column: the two do not reach across the
// page's text. Each comment is read before the next code line.
TEST(LayoutArrange, CommentsBesideCodeAreNoColumn) {
  PageDrawing page;
  page.draw("A paragraph over the example runs right across the width of the page, as text does", 72, 60);
  const std::vector<std::string> code = {"x <- array(1:20, dim=c(4,5))", "i <- array(c(1:3,3:1), dim=c(3,2))",
                                         "x[i] <- 0; w <- sum(x[x > 2]) * 10", "y <- x %*% t(x); d <- dim(y) + 1L"};
  const std::vector<std::string> comment = {"# Generate a 4 by 5 array.", "# i is a 3 by 2 index array.",
                                            "# Replace those elements by zeros.",
                                            "# The product of x and its transpose."};
  for (std::size_t r = 0; r < code.size(); ++r) {
    page.draw(code[r], 118, 100 + 12.0 * static_cast<double>(r));
    page.draw(comment[r], 308, 100 + 12.0 * static_cast<double>(r));
  }
  std::vector<std::string> got = page.elements();
  auto at = [&](const std::string& text) { return std::find(got.begin(), got.end(), text) - got.begin(); };
  for (std::size_t r = 0; r + 1 < code.size(); ++r)
    EXPECT_LT(at(comment[r]), at(code[r + 1])) << comment[r];
}

// Text set in a proportional face (narrow i, l, t, f, j, r, punctuation and
// space, wide m and w and capitals), so gaps line up with other lines' only
// where the layout sets them so.
double prose_advance(char c) {
  if (std::string_view("iltfjr.,: ").find(c) != std::string_view::npos) return 0.3;
  if (c == 'm' || c == 'w') return 0.8;
  return std::isupper(static_cast<unsigned char>(c)) ? 0.65 : 0.5;
}
double prose_width(const std::string& s) {
  double w = 0;
  for (char c : s) w += 10 * prose_advance(c);
  return w;
}
// Draws `s` at 10 pt from x; returns the x after its last glyph.
double draw_prose(PageDrawing& page, const std::string& s, double x, double baseline) {
  for (char c : s) x = page.draw(std::string(1, c), x, baseline, 10, 0, prose_advance(c));
  return x;
}

// A text frame anchored in a paragraph, set at its right: the paragraph's
// lines flow beside the frame, wrapped where their words end (the nearest
// 12 pt from it, the farthest 34 pt), and run the page's width under it, and over it where the
// frame stands lower in the paragraph. Each line is a box of its own (set
// 11.6 pt apart at 10 pt), and least wasted area pairs each line with the
// frame's line on its row. The frame is read whole before the paragraph's
// first line, the paragraph whole after it.
TEST(LayoutArrange, AFrameIsReadBeforeTheParagraphFlowingRoundIt) {
  const std::vector<std::string> beside = {"Local farmers discussed the old lighthouse in early",
                                           "summer. Our volunteers counted the fishing quotas in",
                                           "early summer. The ferry company tested the bus",
                                           "timetable over three long weekends. Local farmers"};
  const std::vector<std::string> frame = {"Opening hours: the pier is open", "daily from eight in the morning",
                                          "until sunset, also on holidays."};
  const std::vector<std::string> across = {
      "counted the market square under a new contract. The harbour office discussed the bus",
      "timetable at a modest cost. A visiting engineer cleaned the northern pier at a cost.",
      "The school board counted the town archive at a modest cost, as the harbour office did."};
  const double frame_x = 72 + prose_width(beside[1]) + 12;
  for (const std::size_t over : {0, 1}) {  // lines running across over the frame
    PageDrawing page;
    page.draw("News from the pier", 72, 60, 14);
    std::vector<std::string> want = {"News from the pier"};
    want.insert(want.end(), frame.begin(), frame.end());
    double baseline = 84;
    for (std::size_t r = 0; r < over; ++r, baseline += 11.6) {
      draw_prose(page, across[2 - r], 72, baseline);
      want.push_back(across[2 - r]);
    }
    for (std::size_t r = 0; r < beside.size(); ++r, baseline += 11.6) {
      draw_prose(page, beside[r], 72, baseline);
      if (r < frame.size()) draw_prose(page, frame[r], frame_x, baseline);
      want.push_back(beside[r]);
    }
    for (std::size_t r = 0; r + over < across.size(); ++r, baseline += 11.6) {
      draw_prose(page, across[r], 72, baseline);
      want.push_back(across[r]);
    }
    EXPECT_EQ(page.elements(), want) << over;
  }
}

TEST(LayoutArrange, CrowdedPagesStayBounded) {
  // 30,000 single characters side by side on one band, each too far from the
  // next to share a line: every one is a box, read left to right (the work
  // bounds keep this from growing with the square of the count).
  PageDrawing crowded;
  for (int i = 0; i < 30000; ++i) crowded.draw("x", 72 + 20.0 * i, 100);
  std::vector<std::string> boxes = crowded.elements();
  ASSERT_EQ(boxes.size(), 30000u);
  EXPECT_EQ(boxes.front(), "x");
}

// One glyph set ten million points tall beside ordinary lines (a damaged
// or hostile file): the reading order's spatial grid stays bounded, and no
// line is lost (the giant glyph may join a line it overlaps).
TEST(LayoutArrange, GiantGlyphStaysBounded) {
  PageDrawing page;
  page.draw("first line", 72, 100);
  page.draw("second line", 72, 300);
  page.draw("x", 300, 500, 1e7);
  std::string all;
  for (const std::string& box : page.elements()) all += box + "|";
  EXPECT_NE(all.find("first line"), std::string::npos) << all;
  EXPECT_NE(all.find("second line"), std::string::npos) << all;
  EXPECT_NE(all.find('x'), std::string::npos) << all;

  // A glyph without a size beside two columns: the columns' lines all come out.
  TwoColumns columns;
  columns.full_width("A title set across the page", 60);
  columns.columns("A", 100, 4);
  columns.page.draw("y", 300, 200, std::numeric_limits<double>::quiet_NaN());
  all.clear();
  for (const std::string& box : columns.page.elements()) all += box + "|";
  for (const std::string& line : columns.want) EXPECT_NE(all.find(line), std::string::npos) << line;
}

TEST(LayoutLoad, BadFiles) {
  EXPECT_THROW(load(fixture("not_a_pdf.pdf")), pdf::PdfError);
  EXPECT_THROW(load(fixture("nothing-here.pdf")), pdf::PdfError);
  EXPECT_THROW(load_bytes({}), pdf::PdfError);
  EXPECT_THROW(load(fixture("picture.jpg")), pdf::PdfError);  // a picture, even one MuPDF can open
  EXPECT_THROW(load(fixture("encrypted_password.pdf")), pdf::PdfError);
  EXPECT_EQ(load(fixture("encrypted.pdf")).element(0).text(), "Encrypted document");
}

}  // namespace
}  // namespace platform::layout

namespace platform::layout {
namespace {

std::string scripts_fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/" + name;
}

// Pages turned by /Rotate 90, 180 and 270 read along their text, and a table
// drawn a quarter turn on an upright page reads along its rows.
TEST(LayoutLoad, TurnedPagesAndTextReadInTheirOwnDirection) {
  Document doc = load(scripts_fixture("rotated.pdf"));
  ASSERT_EQ(doc.pages().size(), 4u);
  for (int page = 1; page <= 3; ++page) {
    const std::string angle = std::to_string(page * 90);
    EXPECT_EQ(texts(doc.elements().filter_by_page(page)),
              (std::vector<std::string>{"Page turned " + angle + " degrees",
                                        "Rotated pages are read along their text",
                                        "and every line keeps its words in order."}))
        << angle;
    // Boxes stay in page space: a quarter-turned page's lines stand upright.
    const BoundingBox& box = doc.elements().filter_by_page(page)[0].bounding_box;
    if (page != 2) {
      EXPECT_GT(box.y1 - box.y0, box.x1 - box.x0) << angle;
    }
  }
  std::string turned;
  for (const Element& e : doc.elements().filter_by_page(4)) turned += e.text() + "|";
  EXPECT_NE(turned.find("An upright heading above a turned table|"), std::string::npos) << turned;
  for (const char* word : {"Wyoming", "Wisconsin", "Totals", "25,310", "1,204"})
    EXPECT_NE(turned.find(word), std::string::npos) << word << " in " << turned;
}

// Letter-spaced lines (tests/fixtures/make_pdf_scripts.py) read as words,
// and a line drawn word by word with wide gaps as one line; single digits
// and letters in a table's columns, initials between words, a justified
// line's wide word gaps and a line of Chinese stay as set.
TEST(LayoutLoad, LetterSpacedWordsReadAsWords) {
  std::string all;
  for (const Element& e : load(scripts_fixture("letter_spacing.pdf")).elements()) all += e.text() + "\n";
  for (const char* line : {"Letter spaced heading words", "아아, 나는 이제야 도를 알았도다.",
                           "마음이 어두운 자는 이목이 누가 되지", "1 2 3 4 5 6", "A B C D E F", "x y z x y z",
                           "Written by A B C D and their friends.", "a justified line of words with wide gaps",
                           "中文行里没有空格的一行"})
    EXPECT_NE(all.find(line), std::string::npos) << line << " in " << all;
}

// Listings set on fixed columns in a proportional font, each word spread
// over its columns (tests/fixtures/make_listings.sh), read as written; a
// letter-spaced heading, a line of monospace code, spaced digits and prose
// around a short command stay as they are set.
TEST(LayoutLoad, ListingsOnColumnsReadAsWritten) {
  std::string all;
  for (const Element& e : load(std::string(NORVANE_FIXTURES_DIR) + "/listings/columns.pdf").elements())
    all += e.text() + "\n";
  for (const char* line : {"latex gitfile-info.ins\n", "latexmk -pdf gitfile-info.dtx", "\\documentclass{article}\n",
                           "\\usepackage{varsfromjobname}\n", "\\begin{document}\n", "\\listfiles\n",
                           "\\end{document}", "Spaced heading is here", "\\usepackage{monospaced} % x = 1",
                           "1 2 3 4 5 6 and a sentence that uses \\begin{center} in its"})
    EXPECT_NE(all.find(line), std::string::npos) << line << " in\n" << all;
}

// Lines drawn in visual order come out in reading order, numbers and Latin
// words inside them kept as they are.
TEST(LayoutLoad, RightToLeftLinesInReadingOrder) {
  Document doc = load(scripts_fixture("right_to_left.pdf"));
  std::string all;
  for (const Element& e : doc.elements()) all += e.text() + "\n";
  for (const char* line : {"שלום עולם יפה", "بيت كبير جدا", "גרסה 2024 של TeX חדשה", "שם מלא"})
    EXPECT_NE(all.find(line), std::string::npos) << line << " in " << all;
  // Drawn glyph by glyph from the right with gaps for spaces, a joiner drawn
  // as a space glyph over a letter (no word space), upright and turned.
  Document glyphs = load(scripts_fixture("right_to_left_glyphs.pdf"));
  for (int page = 1; page <= 2; ++page) {
    std::string text;
    for (const Element& e : glyphs.elements().filter_by_page(page)) text += e.text() + "\n";
    for (const char* line : {"שלום עולם יפה", "بيت كبير جدا", "גרסה 2024 של TeX חדשה", "این کار میشود"})
      EXPECT_NE(text.find(line), std::string::npos) << "page " << page << ": " << line << " in " << text;
  }
  // A lam-alef glyph mapping to two letters, its alef without width at the
  // glyph's end (tests/fixtures/make_pdf_producers.py): the alef reads after
  // the lam and opens no word gap, however often the line is drawn.
  Document ligature = load(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/ligature.pdf");
  std::string text;
  for (const Element& e : ligature.elements()) text += e.text() + "\n";
  const std::string line = "\u0628\u0644\u0627\u062f \u0628\u0627 \u0628\u0627\u0644\u0627\n";
  EXPECT_EQ(text, line + line);
}

// The lines of a fixture's elements, sorted.
std::vector<std::string> sorted_lines(const std::string& fixture) {
  const Document doc = load(scripts_fixture(fixture));
  std::vector<std::string> lines;
  for (const Element& e : doc.elements())
    for (const std::string& line : text::split(e.text(), "\n")) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Glyphs drawn against their line's direction read in it
// (tests/fixtures/make_pdf_scripts.py): a right-to-left phrase inside a line
// of Latin words, drawn from its right end, in larger type than its line or
// in the line's own, and a letter of a logo drawn reflected left for right.
// A word set upside down is read all the same.
TEST(LayoutLoad, RunsDrawnAgainstTheirLineReadInIt) {
  struct Case {
    const char* fixture;
    std::vector<std::string> lines;  // sorted
  };
  const Case cases[] = {
      {"embedded_right_to_left.pdf",
       {"English text \u201c\u062c\u0645\u0644\u0629 \u0639\u0631\u0628\u064a\u0629 \u0648\u0633\u0637 "
        "\u062c\u0645\u0644\u0629\u201d with Arabic in between.",
        "The words \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d9\u05e4\u05d4 greet a fine world."}},
      {"mirrored_letters.pdf", {"Typeset with XETeX and XELaTeX today.", "Upside down"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_lines(c.fixture), c.lines) << c.fixture;
}

// A footnote's mark (a smaller digit, raised) set with no gap after a word
// of a right-to-left line, or before the note's first word, is a word of its
// own; a digit in smaller type on the baseline stays as it is set. On lines
// of Latin words, an Arabic-Indic or extended Arabic-Indic mark so set is a
// word of its own too, where a Western digit set so after a letter stays in
// its word; a run of Western digits so set before a note's first word is
// parted from it, while powers, a mass number before an element's symbol and
// lowered digits stay in their words.
TEST(LayoutLoad, FootnoteMarksPartedFromTheirWords) {
  struct Case {
    const char* fixture;
    std::vector<std::string> lines;  // sorted
  };
  const Case cases[] = {
      {"footnote_marks.pdf", {"1 كتاب قديم", "سنة2024", "قرأت الكتاب 1 كله"}},
      {"footnote_digits.pdf", {"Ach \u06f1", "m2", "\u0663 Loch", "\u06f3 Hamster"}},
      {"western_footnote_marks.pdf",
       {"103m", "12 See above.", "1st", "2 Thanks to the reader.", "4He", "H2O", "Tiny 9note", "x2y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_lines(c.fixture), c.lines) << c.fixture;
}

}  // namespace
}  // namespace platform::layout

namespace platform::layout {
namespace {

std::string producers_fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/" + name;
}

// Characters placed one by one (tests/fixtures/make_pdf_producers.py, one
// page per way): each glyph in its own text object, pairs moved by Td, TJ
// kerning, letter spacing under half a word space, fonts of zero or no
// widths, Tz and cm scaling, a Type 3 and a CID font. Every page reads as
// set: words whole, one space between them. Letters of fonts that declare
// no widths reach as far as the font program advances them, so narrow digits
// side by side ("11", "12/15/2015") stay one word.
TEST(LayoutLoad, CharactersPlacedOneByOneJoinTheirWords) {
  Document doc = load(producers_fixture("spaced_runs.pdf"));
  const char* ways[] = {"glyph_tm",  "pairs_td",   "tj_kerning", "tracking", "zero_widths",
                        "no_widths", "tz_scaled", "ctm_scaled", "type3",    "cid_zero"};
  ASSERT_EQ(doc.pages().size(), std::size(ways));
  for (int page = 1; page <= static_cast<int>(std::size(ways)); ++page) {
    std::vector<std::string> lines;
    for (const Element& e : doc.elements().filter_by_page(page))
      for (const std::string& line : e.original_element().lines) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"Filed 12/15/2015 by Wyoming County", "Total 1,204 of 25,310 (4.8%)",
                                               "Case 11-1711 of 1/11/2011"}))
        << ways[page - 1];
  }
}

// A line filled and then stroked over itself, or drawn twice 0.4 pt apart
// (a simulated bold), is read once.
TEST(LayoutLoad, TextDrawnTwiceOverItselfIsReadOnce) {
  for (const char* file : {"dummy_twice.pdf", "dummy_bold.pdf", "dummy_framed.pdf"}) {
    Document doc = load(producers_fixture(file));
    EXPECT_EQ(texts(doc.elements()), std::vector<std::string>{"Dummy PDF file"}) << file;
  }
}

}  // namespace
}  // namespace platform::layout

namespace platform::layout {
namespace {

std::string formula_fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/formula/" + name;
}

// A display formula set on several baselines is one element between the
// paragraphs around it, its pieces read in stacks left to right, each top to
// bottom (tests/fixtures/make_formula.sh): a sum with its limits before a
// fraction, a fraction after the left side of its equation. Lines of prose,
// list items in words, in formulas and under labels, and the formula of
// a line of prose stay as they were.
TEST(LayoutLoad, DisplayFormulasAreOneElementEach) {
  struct Case {
    const char* fixture;
    std::vector<std::string> elements;  // text of each, lines joined by " "
  };
  const Case cases[] = {
      {"display.pdf",
       {"A geometric series with ratio one half stays below one, as the partial", "sums of its first terms show:",
        "n \uFFFD i=1 1 2i < 1",
        "Each term is half the one before it, and the mean of two numbers is a fraction", "as well:",
        "m = a + b 2", "The shopping list holds short items:", "\u2022 Milk", "\u2022 Bread", "\u2022 Eggs",
        "The bounds to check are short items too:", "(a) x > 0", "(b) y < 1", "\u2022 \u03b1", "\u2022 \u03b2",
        "The text ends with a last line of prose."}},
      {"formulas.pdf",
       {"The energy of a body at rest follows from its mass and the speed of light,",
        "as every student learns early in the course.", "E = mc2", "(1)",
        "A fraction with a root in its numerator gives the two solutions:",
        "x = \u2212b \u00b1 \u221a b2 \u2212 4ac 2a",
        "Sums and Greek letters, with indices below and above:",
        "n \uFFFD i=1 \u03b1i\u03b22 \u2264 \uFFFD \u221e 0 e\u2212t dt",
        "Tall brackets around a fraction, and a cube root:", "f (x) = \uFFFD a + b c \uFFFD2 + 3\u221ay",
        "The text goes on with an inline formula a2 + b2 = c2 in the middle of a line",
        "of prose, which stays a line of prose."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> elements;
    for (const Element& e : load(formula_fixture(c.fixture)).elements())
      elements.push_back(text::join(" ", text::split(e.text(), "\n")));
    EXPECT_EQ(elements, c.elements) << c.fixture;
  }
}

}  // namespace
}  // namespace platform::layout

namespace platform::layout {
namespace {

// A heading's number set an em or more before a title opening on a narrow
// letter is read on the title's line (tests/fixtures/make_secnum.sh), as one
// before a wide letter is, dotted or an appendix's; the page number beside a
// running head far off and a table's number column between two columns of
// words stay apart.
TEST(LayoutLoad, HeadingNumbersStayOnTheirTitlesLines) {
  const Document doc = load(std::string(NORVANE_FIXTURES_DIR) + "/secnum/secnum.pdf");
  std::vector<std::vector<std::string>> pages;
  for (int page = 1; page <= static_cast<int>(doc.pages().size()); ++page) {
    pages.emplace_back();
    for (const Element& e : doc.elements().filter_by_page(page))
      for (const std::string& line : e.original_element().lines) pages.back().push_back(line);
  }
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{
                       {"1", "1 Introduction", "Some text of a paragraph that is long enough to fill a line",
                        "or two of the page here, and more.", "2 Methods", "More text.", "3 Implementation", "Bolts",
                        "Nuts", "12", "4", "in the left drawer", "in the right drawer"},
                       {"2", "A PROOFS", "4 File formats", "4.1 Images", "Text about images.", "A Proofs",
                        "A.1 Identities", "Text about identities."}}));
}

}  // namespace
}  // namespace platform::layout
