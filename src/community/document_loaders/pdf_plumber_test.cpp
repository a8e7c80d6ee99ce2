#include "community/document_loaders/pdf_plumber.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace community::document_loaders::pdf_plumber {
namespace {

std::string fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf/" + name;
}

TEST(PlumberPdf, TablesWithSpansAndCellTexts) {
  plumberPDF p(fixture("tables.pdf"), "/data", "dev");
  EXPECT_TRUE(static_cast<bool>(p));
  EXPECT_EQ(p.pdf_type, "text");
  EXPECT_EQ(p.paser_env(), "dev");
  ASSERT_EQ(p.tables.size(), 3u);
  ASSERT_EQ(p.tables[0].size(), 1u);
  const Table& t = p.tables[0][0];
  EXPECT_NEAR(t.bbox[0], 72, 0.01);
  EXPECT_NEAR(t.bbox[1], 120, 0.01);
  EXPECT_NEAR(t.bbox[2], 472, 0.01);
  EXPECT_NEAR(t.bbox[3], 220, 0.01);
  EXPECT_EQ(t.cells.size(), 14u);
  using R = Row;
  const std::vector<Row> want = {
      R{"Region", "H1", std::nullopt, "Total"},
      R{"North", "10", "20", "30"},
      R{std::nullopt, "11", "21", "32"},
      R{"South", "12", "22", "34"},
  };
  EXPECT_EQ(t.extract(), want);

  ASSERT_EQ(p.tables[1].size(), 1u);
  const std::vector<Row> thin = {R{"Name", "Kind", "Note"}, R{"alpha", "first", "two\nlines"}};
  EXPECT_EQ(p.tables[1][0].extract(), thin);
  EXPECT_TRUE(p.tables[2].empty());
  EXPECT_TRUE(p.images[0].empty());
  EXPECT_TRUE(p.hyperlinks[0].empty());
}

// A ruled table drawn turned a quarter either way on an upright page, and set
// upright on a page turned by /Rotate 90 (tests/fixtures/make_pdf_scripts.py),
// keeps its rows and columns as the upright one has them: its page columns
// are its rows.
TEST(PlumberPdf, TurnedTablesKeepTheirRows) {
  plumberPDF p(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/turned_table.pdf");
  const std::vector<Row> want = {Row{"State", "Filed", "Closed"}, Row{"Wyoming", "1,204", "980"},
                                 Row{"Wisconsin", "25,310", "24,002"}, Row{"Vermont", "3,400", "3,125"}};
  const char* pages[] = {"upright", "drawn turned 90", "drawn turned 270", "page turned by /Rotate 90"};
  ASSERT_EQ(p.tables.size(), std::size(pages));
  for (std::size_t page = 0; page < std::size(pages); ++page) {
    ASSERT_EQ(p.tables[page].size(), 1u) << pages[page];
    EXPECT_EQ(p.tables[page][0].extract(), want) << pages[page];
  }
}

// Arabic cells set from their right edge, the longest of each column
// reaching to within 1.5 points of its left edge, upright and on a page
// turned by /Rotate 90 (tests/fixtures/make_pdf_scripts.py): a character of
// a turned line belongs to the cell its glyph stands in, so no cell loses its
// last letter to the one beside it.
TEST(PlumberPdf, TurnedRightToLeftCellsKeepTheirLetters) {
  plumberPDF p(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/turned_right_to_left_table.pdf");
  const std::vector<Row> want = {Row{"\u0627\u0644\u0627\u0633\u0645", "\u0627\u0644\u0642\u064a\u0645\u0629"},
                                 Row{"\u062e\u0637\u0623 \u0641\u064a \u0627\u0644\u0645\u062d\u0627\u062f\u062b\u0629",
                                     "\u0642\u0641\u0644 \u0645\u0634\u063a\u0648\u0644"}};
  const char* pages[] = {"upright", "page turned by /Rotate 90"};
  ASSERT_EQ(p.tables.size(), std::size(pages));
  for (std::size_t page = 0; page < std::size(pages); ++page) {
    ASSERT_EQ(p.tables[page].size(), 1u) << pages[page];
    EXPECT_EQ(p.tables[page][0].extract(), want) << pages[page];
  }
}

// A ruled table whose cell holds "stuffed" set with an "ff" ligature: the
// glyph "F" of the font reads as "ff" through the font's character map, so
// its second f comes without width at the glyph's end, where the e starts.
TEST(PlumberPdf, LigaturesKeepTheirOrderInCells) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def "
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "1 beginbfchar <46> <00660066> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string ops =
      "0.8 w 72 700 m 372 700 l S 72 680 m 372 680 l S 72 660 m 372 660 l S "
      "72 660 m 72 700 l S 222 660 m 222 700 l S 372 660 m 372 700 l S "
      "BT /F1 10 Tf 76 686 Td (Meat) Tj 150 0 Td (stuFed) Tj -150 -20 Td (Cake) Tj 150 0 Td (baked) Tj ET";
  std::string pdf = "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                    "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                    "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Contents 4 0 R"
                    "/Resources <</Font <</F1 5 0 R>>>>>> endobj\n"
                    "4 0 obj <</Length " + std::to_string(ops.size()) + ">> stream\n" + ops +
                    "\nendstream endobj\n"
                    "5 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica/ToUnicode 6 0 R>> endobj\n"
                    "6 0 obj <</Length " + std::to_string(cmap.size()) + ">> stream\n" + cmap +
                    "\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
  std::string path = std::string(NORVANE_BINARY_DIR) + "/pdf_plumber_ligature.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  plumberPDF p(path);
  std::remove(path.c_str());
  ASSERT_EQ(p.tables.size(), 1u);
  ASSERT_EQ(p.tables[0].size(), 1u);
  const std::vector<Row> want = {Row{"Meat", "stuffed"}, Row{"Cake", "baked"}};
  EXPECT_EQ(p.tables[0][0].extract(), want);
}

TEST(PlumberPdf, PagesAndCroppedText) {
  plumberPDF p(fixture("tables.pdf"));
  ASSERT_EQ(p.pdf.pages.size(), 3u);
  const Page& page = p.pdf.pages[0];
  EXPECT_EQ(page.page_number, 1);
  EXPECT_EQ(page.width, 595);
  EXPECT_EQ(page.height, 842);
  EXPECT_EQ(page.bbox, (BBox{0, 0, 595, 842}));
  // The caption line above the table; boxes are one font size tall from the descent.
  EXPECT_EQ(page.within_bbox({60, 95, 400, 112}).extract_text(), "Table 1: Results by region");
  EXPECT_EQ(page.within_bbox({60, 101, 400, 112}).extract_text(), "");  // cuts the characters
  EXPECT_EQ(page.within_bbox({-50, -50, 700, 112}).extract_text(),
            "Quarterly report\nTable 1: Results by region");
}

TEST(PlumberPdf, PicturesAndExternalLinks) {
  plumberPDF p(fixture("picture_links.pdf"));
  ASSERT_EQ(p.images.size(), 2u);
  ASSERT_EQ(p.images[0].size(), 1u);
  const Picture& pic = p.images[0][0];
  EXPECT_NEAR(pic.x0, 72, 0.01);
  EXPECT_NEAR(pic.x1, 272, 0.01);
  EXPECT_NEAR(pic.top, 100, 0.01);
  EXPECT_NEAR(pic.bottom, 220, 0.01);
  EXPECT_NEAR(pic.y0, 842 - 220, 0.01);
  EXPECT_NEAR(pic.y1, 842 - 100, 0.01);
  std::ifstream f(fixture("picture.jpg"), std::ios::binary);
  std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  EXPECT_EQ(*pic.stream.rawdata, jpeg);
  EXPECT_EQ(pic.format, "jpeg");
  EXPECT_FALSE(pic.png);
  // Compressed samples: stored bytes plus a decoded PNG.
  ASSERT_EQ(p.images[1].size(), 1u);
  const Picture& flate = p.images[1][0];
  EXPECT_EQ(flate.format, "flate");
  EXPECT_EQ(flate.width, 4);
  EXPECT_FALSE(flate.stream.rawdata->empty());
  ASSERT_TRUE(flate.png);
  ASSERT_GT(flate.png->size(), 8u);
  EXPECT_EQ((*flate.png)[1], 'P');
  EXPECT_EQ((*flate.png)[19], 4);  // IHDR width
  EXPECT_EQ((*flate.png)[23], 2);  // IHDR height

  ASSERT_EQ(p.hyperlinks[0].size(), 1u);  // the internal link is left out
  const Hyperlink& link = p.hyperlinks[0][0];
  EXPECT_EQ(link.uri, "https://example.com/docs");
  EXPECT_NEAR(link.x0, 98, 0.01);
  EXPECT_NEAR(link.top, 290, 0.01);
  EXPECT_NEAR(link.bottom, 303, 0.01);
  EXPECT_NEAR(link.y0, 842 - 303, 0.01);
  EXPECT_NEAR(link.y1, 842 - 290, 0.01);
  EXPECT_EQ(p.pdf.pages[0].within_bbox({link.x0, link.top, link.x1, link.bottom}).extract_text(),
            "https://example.com/docs");
  EXPECT_TRUE(p.hyperlinks[1].empty());
}

TEST(PlumberPdf, PreviewScales) {
  plumberPDF p(fixture("fonts.pdf"));
  platform::pdf::Pixmap first = p.preview();
  EXPECT_EQ(first.width, 595);
  EXPECT_EQ(first.height, 842);
  EXPECT_EQ(first.channels, 4);
  EXPECT_EQ(first.samples[3], 255);
  p.set_page(1);
  EXPECT_EQ(p.preview().width, 792);
  platform::pdf::Pixmap coloured = p.preview(0);
  EXPECT_EQ(coloured.width, 827);  // 595 * 100 / 72, rounded out
  EXPECT_EQ(coloured.height, 1170);
  p.set_page(9);
  EXPECT_THROW(p.preview(), std::out_of_range);
  EXPECT_THROW(p.preview(-1), std::out_of_range);
  EXPECT_EQ(p.tables.size(), 3u);  // an entry for the empty page too
  EXPECT_TRUE(p.tables[2].empty());
}

// A page of 100,000 stroked segments: a dense 250 x 250 ruled grid and
// short dashes everywhere. The side object must come back promptly.
TEST(PlumberPdf, HostileLineArtIsBounded) {
  std::string ops;
  for (int i = 0; i < 250; ++i) {
    double p = 20 + i * 2.2;
    ops += "20 " + std::to_string(p) + " m 570 " + std::to_string(p) + " l S\n";
    ops += std::to_string(p) + " 20 m " + std::to_string(p) + " 570 l S\n";
  }
  for (int i = 0; i < 99500; ++i) {
    double x = 10 + (i * 37) % 570, y = 600 + (i * 53) % 190;
    ops += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 1) + " " +
           std::to_string(y) + " l S\n";
  }
  std::string pdf = "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                    "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                    "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Contents 4 0 R>> endobj\n"
                    "4 0 obj <</Length " + std::to_string(ops.size()) + ">> stream\n" + ops +
                    "\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
  std::string path = std::string(NORVANE_BINARY_DIR) + "/pdf_plumber_hostile.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  auto start = std::chrono::steady_clock::now();
  plumberPDF p(path);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(p.tables.size(), 1u);
  // The grid alone would be a 249 x 249 table; either it is found whole or
  // the page is given up, never a partial table.
  if (!p.tables[0].empty()) {
    EXPECT_EQ(p.tables[0][0].cells.size(), 249u * 249u);
  }
  EXPECT_LT(seconds, 20.0);
  std::remove(path.c_str());
}

TEST(PlumberPdf, BadFiles) {
  EXPECT_THROW(plumberPDF(fixture("not_a_pdf.pdf")), platform::pdf::PdfError);
  EXPECT_THROW(plumberPDF(fixture("missing.pdf")), platform::pdf::PdfError);
  EXPECT_THROW(plumberPDF(fixture("picture.jpg")), platform::pdf::PdfError);
  EXPECT_THROW(plumberPDF(fixture("encrypted_password.pdf")), platform::pdf::PdfError);
  // A file past repair is refused, never a crash.
  EXPECT_THROW(plumberPDF(fixture("damaged.pdf")), platform::pdf::PdfError);
}

}  // namespace
}  // namespace community::document_loaders::pdf_plumber
