#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"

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
