// Text mode: layout and table cells read from the PDF's text layer and drawn
// rules, on generated pages with running heads, page numbers and a ruled
// table whose cells OCR would misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/text_layer_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init/sample_page_testing.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace mi = pl::model::sub_modules::model_init;
namespace pt = pl::loader_utils::page_tools;
namespace rt = pl::model::sub_modules::table::ruled_table;
namespace pdf = platform::pdf;
using pl::loader_configs::enums::CategoryId;
using pl::model::sub_modules::sample_page::kTable;
using pl::model::sub_modules::sample_page::kZoom;
namespace sample_page = pl::model::sub_modules::sample_page;
using Json = mi::Json;

namespace {

// Three sample pages, each under a running head and over its page number,
// with a lone mark and a web address set large above the footer.
std::vector<unsigned char> book() {
  pdf::Document doc = pdf::Document::create();
  for (int i = 0; i < 3; ++i) {
    const int p = doc.add_page(595, 842);
    pl::model::sub_modules::sample_page::draw_page(doc, p);
    doc.draw_text(p, {72, 40}, "Annual Report " + std::to_string(2020 + i) + " - Acme Widgets",
                  pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {290, 815}, std::to_string(i + 7), pdf::StandardFont::kTimes, 10);
    // A numbered heading whose number is set apart from its words.
    doc.draw_text(p, {72, 290}, "2.1", pdf::StandardFont::kHelveticaBold, 16);
    doc.draw_text(p, {110, 290}, "Outlook", pdf::StandardFont::kHelveticaBold, 16);
    doc.draw_text(p, {72, 755}, ":", pdf::StandardFont::kHelveticaBold, 24);
    doc.draw_text(p, {72, 772}, "https://example.org/acme", pdf::StandardFont::kHelveticaBold, 20);
  }
  return doc.save_bytes();
}

// Categories of the items whose centre lies inside the box (points).
std::vector<int> categories_at(const Json& items, double x0, double y0, double x1, double y1) {
  std::vector<int> out;
  for (const auto& it : items) {
    const auto& p = it["poly"];
    const double cx = (p[0].get<double>() + p[4].get<double>()) / 2 / kZoom;
    const double cy = (p[1].get<double>() + p[5].get<double>()) / 2 / kZoom;
    if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) out.push_back(it["category_id"].get<int>());
  }
  return out;
}

TEST(TextLayerLayout, EveryPartOfThePageFromItsTextLayer) {
  const auto bytes = book();
  pdf::Document doc = pdf::Document::open_bytes(bytes);
  std::vector<mi::ImageArray> images;
  for (auto& page : pt::load_images_from_pdf(bytes, 200)) images.push_back(std::move(page.img));
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  // The middle page as the first of a batch: its neighbours are read too.
  const std::vector<Json> pages = model.batch_predict_text({images[1]}, 8, doc, 1);
  ASSERT_EQ(pages.size(), 1u);
  const Json& items = pages[0];
  using V = std::vector<int>;
  EXPECT_EQ(categories_at(items, 0, 0, 595, 50), V{CategoryId::Abandon}) << items.dump();     // running head
  EXPECT_EQ(categories_at(items, 0, 800, 595, 842), V{CategoryId::Abandon}) << items.dump();  // page number
  EXPECT_EQ(categories_at(items, 0, 60, 595, 100), V{CategoryId::Title}) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 120, 595, 260), (V{CategoryId::Text, CategoryId::Text})) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 270, 595, 300), V{CategoryId::Title}) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 305, 595, 325), V{CategoryId::TableCaption}) << items.dump();
  // The table is one region; its cells' words make no text block of their own.
  EXPECT_EQ(categories_at(items, kTable.x0, kTable.y0, kTable.x1, kTable.y1), V{CategoryId::TableBody})
      << items.dump();
  // A lone mark and a web address are no headings, however large.
  EXPECT_EQ(categories_at(items, 0, 735, 595, 772), (V{CategoryId::Text, CategoryId::Text})) << items.dump();

  // A page without characters is left to the image analysis.
  pdf::Document blank = pdf::Document::create();
  blank.add_page(595, 842);
  auto none = pl::model::sub_modules::layout::text_layer_layout::text_layer_layout(blank, 0, {images[0]});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0]);
}

// The text-layer layout of every page of `doc`, saved and read back.
std::vector<std::optional<Json>> layout_of(const pdf::Document& doc) {
  const auto bytes = doc.save_bytes();
  pdf::Document read = pdf::Document::open_bytes(bytes);
  std::vector<mi::ImageArray> images;
  for (auto& page : pt::load_images_from_pdf(bytes, 200)) images.push_back(std::move(page.img));
  return pl::model::sub_modules::layout::text_layer_layout::text_layer_layout(read, 0, images);
}

// An article sets its page number inside the body's area (at 88% of the
// height), a word processor its "Page 3" footer at 92%, a journal the
// article's number before it ("111:2"): a number alone, or a short line
// around one, in the same place on the neighbouring pages, its value stepping
// with the page, numbers the page; one repeated unchanged (a figure's label,
// "Table 5") stays text.
TEST(TextLayerLayout, PageNumbersOutsideTheBands) {
  // Text before the number, the label's height.
  const std::vector<std::pair<std::string, double>> cases = {{"", 745}, {"Page ", 770}, {"111:", 745}};
  for (const auto& [word, height] : cases) {
    pdf::Document doc = pdf::Document::create();
    for (int i = 0; i < 3; ++i) {
      const int p = doc.add_page(595, 842);
      for (int l = 0; l < 6; ++l)
        doc.draw_text(p, {72, 120.0 + 14 * l},
                      "Body text of the article runs along this line number " + std::to_string(l),
                      pdf::StandardFont::kTimes, 10);
      doc.draw_text(p, {290, 400}, (word == "111:" ? "" : word) + "42", pdf::StandardFont::kTimes, 10);
      doc.draw_text(p, {290, height}, word + std::to_string(i + 1), pdf::StandardFont::kTimes, 10);
    }
    const auto pages = layout_of(doc);
    ASSERT_EQ(pages.size(), 3u);
    using V = std::vector<int>;
    for (const auto& items : pages) {
      ASSERT_TRUE(items);
      EXPECT_EQ(categories_at(*items, 0, 730, 595, 780), V{CategoryId::Abandon}) << word << items->dump();
      EXPECT_EQ(categories_at(*items, 0, 385, 595, 405), V{CategoryId::Text}) << word << items->dump();
    }
  }
}

// Running heads and feet set just outside the bands (a journal's head at
// 10% of the height, an essay series' foot at 91%) go when the page's first
// or last row, standing off the body, repeats in the same place on the
// neighbouring pages: the same text, or the same but for a number stepping
// with the page ("?????-3"), with the page's number beside it or not. The
// body's own first line repeated unchanged, a head row whose number does not
// step, a heading set large, and a repeated line beside the page's own text
// on a row set at the body's pitch (an option's "default: false" set right
// of its name) stay.
TEST(TextLayerLayout, RunningHeadsOutsideTheBands) {
  struct Case {
    const char* name;
    double y;
    std::function<std::string(int)> text;  // of page i
    double size;
    bool running;
    std::function<std::string(int)> beside = nullptr;  // set right on the same row
  };
  const Case cases[] = {
      {"journal head", 84, [](int) { return std::string("Isr. J. Math."); }, 8, true},
      {"alternating heads", 84, [](int i) { return std::string(i % 2 ? "SAMPLE PAPER" : "AMS AND IJM"); }, 8, true},
      {"series foot", 765, [](int) { return std::string("vol. 100, no. 20"); }, 8, true},
      {"foot a little larger than the body", 765, [](int) { return std::string("philosophers' imprint"); }, 11.5,
       true},
      {"numbered foot", 756, [](int i) { return "\?\?\?\?\?-" + std::to_string(i + 3); }, 8, true},
      {"number not stepping", 84, [](int i) { return "Exercise " + std::to_string(4 * i + 1); }, 10, false},
      {"large heading", 84, [](int) { return std::string("Weekly Report"); }, 16, false},
      {"head and page number", 84, [](int) { return std::string("Isr. J. Math."); }, 8, true,
       [](int i) { return std::to_string(i + 41); }},
      {"repeated piece beside the page's own text", 95, 
       [](int i) { return std::string(i < 2 ? (i ? "citations" : "breaks") : (i == 2 ? "fencedCode" : "html")); },
       10, false, [](int) { return std::string("default: false"); }},
  };
  for (const Case& c : cases) {
    pdf::Document doc = pdf::Document::create();
    for (int i = 0; i < 4; ++i) {
      const int p = doc.add_page(595, 842);
      doc.draw_text(p, {72, c.y}, c.text(i), pdf::StandardFont::kTimes, c.size);
      if (c.beside) doc.draw_text(p, {420, c.y}, c.beside(i), pdf::StandardFont::kTimes, c.size);
      for (int l = 0; l < 30; ++l)
        doc.draw_text(p, {72, 120.0 + 14 * l}, "Body text of the essay runs along this line " + std::to_string(l),
                      pdf::StandardFont::kTimes, 10);
    }
    const auto pages = layout_of(doc);
    ASSERT_EQ(pages.size(), 4u);
    for (const auto& items : pages) {
      ASSERT_TRUE(items) << c.name;
      const std::vector<int> found = categories_at(*items, 0, c.y - 12, 595, c.y + 3);
      ASSERT_EQ(found.size(), c.beside ? 2u : 1u) << c.name << ": " << items->dump();
      for (const int category : found)
        EXPECT_EQ(category == CategoryId::Abandon, c.running) << c.name << ": " << items->dump();
      EXPECT_EQ(categories_at(*items, 0, 300, 595, 340), std::vector<int>{CategoryId::Text}) << c.name;
    }
  }
}

// A table of figures without rules runs into the page's bands, as a
// spreadsheet prints it: its rows there, and a column of figures printed on
// a page of its own, are cells, not page numbers; the page number under them
// still goes.
TEST(TextLayerLayout, FiguresInTheBandsAreNoPageNumbers) {
  pdf::Document doc = pdf::Document::create();
  for (int columns : {3, 1}) {
    const int p = doc.add_page(595, 842);
    for (int r = 0; r < 60; ++r)
      for (int c = 0; c < columns; ++c)
        doc.draw_text(p, {100.0 + 120 * c, 22.0 + 13 * r}, std::to_string(1000 + 37 * r + 501 * c),
                      pdf::StandardFont::kHelvetica, 9);
    doc.draw_text(p, {290, 832}, std::to_string(p + 1), pdf::StandardFont::kTimes, 10);
  }
  const auto pages = layout_of(doc);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& items : pages) {
    ASSERT_TRUE(items);
    const auto table = categories_at(*items, 0, 0, 595, 815);
    EXPECT_FALSE(table.empty());
    EXPECT_TRUE(std::none_of(table.begin(), table.end(), [](int c) { return c == CategoryId::Abandon; }))
        << items->dump();
    EXPECT_EQ(categories_at(*items, 0, 820, 595, 842), std::vector<int>{CategoryId::Abandon}) << items->dump();
  }
}

// A page filled by a ruled table set small: the line of prose above it is
// text, its heading a heading, as on a page of prose; a heading alone above
// such a table stays a heading.
TEST(TextLayerLayout, ATableSetSmallSetsNoBodySize) {
  pdf::Document doc = pdf::Document::create();
  for (bool prose : {true, false}) {
    const int p = doc.add_page(595, 842);
    doc.draw_text(p, {72, 100}, prose ? "Monthly permits" : "Yearly permits", pdf::StandardFont::kHelveticaBold, 14);
    if (prose) doc.draw_text(p, {72, 130}, "Figures by state for the month, as filed.", pdf::StandardFont::kHelvetica, 10);
    const double x0 = 72, x1 = 522, y0 = 150, row = 12;
    const int rows = 40, columns = 6;
    for (int r = 0; r <= rows; ++r) doc.draw_line(p, {x0, y0 + row * r}, {x1, y0 + row * r}, 0.5);
    for (int c = 0; c <= columns; ++c)
      doc.draw_line(p, {x0 + (x1 - x0) / columns * c, y0}, {x0 + (x1 - x0) / columns * c, y0 + row * rows}, 0.5);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        doc.draw_text(p, {x0 + 4 + (x1 - x0) / columns * c, y0 + row * r + 9}, std::to_string(10000 + 97 * r + 13 * c),
                      pdf::StandardFont::kHelvetica, 7);
  }
  const auto pages = layout_of(doc);
  ASSERT_EQ(pages.size(), 2u);
  using V = std::vector<int>;
  for (const auto& items : pages) ASSERT_TRUE(items);
  EXPECT_EQ(categories_at(*pages[0], 0, 86, 595, 106), V{CategoryId::Title}) << pages[0]->dump();
  const auto prose = categories_at(*pages[0], 0, 120, 595, 135);
  EXPECT_TRUE(prose == V{CategoryId::Text} || prose == V{CategoryId::TableCaption}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[1], 0, 86, 595, 106), V{CategoryId::Title}) << pages[1]->dump();
}

// A numbered heading set bold at the body's size is a heading of its own,
// not the first line of the paragraph under it, and so is one right under
// another whose number it extends; a bold sentence is text, and so are the
// bold cells of a table's head row.
TEST(TextLayerLayout, BoldBodySizeHeadings) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  auto body = [&](double y) {
    for (int l = 0; l < 3; ++l)
      doc.draw_text(p, {72, y + 12 * l}, "Body text of the paper runs along this line with words " + std::to_string(l),
                    pdf::StandardFont::kTimes, 10);
  };
  body(100);
  doc.draw_text(p, {72, 148}, "5.1 Hyper Parameter Optimization", pdf::StandardFont::kTimesBold, 10);
  body(160);
  doc.draw_text(p, {72, 208}, "Every parameter was tuned on the validation split.", pdf::StandardFont::kTimesBold, 10);
  body(220);
  doc.draw_text(p, {72, 290}, "7 Additional Options", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {72, 302}, "7.1 Lists of Figures", pdf::StandardFont::kTimesBold, 10);
  body(314);
  doc.draw_text(p, {72, 370}, "Distribution", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {250, 370}, "R name", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {72, 382}, "binomial", pdf::StandardFont::kCourier, 10);
  doc.draw_text(p, {250, 382}, "binom", pdf::StandardFont::kCourier, 10);
  // Table heads over rows of typewriter text, each row setting a cell in
  // the columns the head's words open: a head whose short first cell joins
  // the next as one line, and a head whose other cells open bold but go on
  // in another face.
  const double rows[] = {430, 442, 490, 502};
  doc.draw_text(p, {72, 418}, "SEXPTYPE", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {140, 418}, "R equivalent", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {72, 478}, "Name", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {200, 478}, "Definition", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {245, 478}, "(ln = log)", pdf::StandardFont::kCourier, 10);
  for (const double y : rows) {
    doc.draw_text(p, {72, y}, "REALSXP", pdf::StandardFont::kCourier, 10);
    doc.draw_text(p, {y < 460 ? 140.0 : 200.0, y}, "numeric", pdf::StandardFont::kTimes, 10);
  }
  // A heading with the other column of a two-column page beside it, its
  // prose opening in a regular face, stays a heading.
  doc.draw_text(p, {72, 538}, "Related Work", pdf::StandardFont::kTimesBold, 10);
  for (int l = 0; l < 3; ++l) {
    doc.draw_text(p, {72, 538.0 + 12 * (l + 1)}, "left column prose runs on", pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {320, 538.0 + 12 * l}, "right column prose runs on", pdf::StandardFont::kTimes, 10);
  }
  body(600);
  // A bold contents entry beside its bold page number, the entries under it
  // starting where two of its words start ("The", "language").
  doc.draw_text(p, {72, 650}, "1 The Hebrew language", pdf::StandardFont::kTimesBold, 10);
  doc.draw_text(p, {500, 650}, "2", pdf::StandardFont::kTimesBold, 10);
  for (const double y : {662.0, 674.0}) {
    doc.draw_text(p, {79.5, y}, y < 670 ? "1.1" : "1.2", pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {135, y}, "Acknowledgement", pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {500, y}, "2", pdf::StandardFont::kTimes, 10);
  }
  const auto pages = layout_of(doc);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(pages[0]);
  using V = std::vector<int>;
  EXPECT_EQ(categories_at(*pages[0], 0, 142, 595, 150), V{CategoryId::Title}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 152, 595, 185), V{CategoryId::Text}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 200, 595, 210), V{CategoryId::Text}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 284, 595, 292), V{CategoryId::Title}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 296, 595, 304), V{CategoryId::Title}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 364, 595, 372), (V{CategoryId::Text, CategoryId::Text})) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 410, 595, 420), V{CategoryId::Text}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 470, 595, 480), (V{CategoryId::Text, CategoryId::Text})) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 530, 300, 540), V{CategoryId::Title}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 60, 644, 300, 652), V{CategoryId::Title}) << pages[0]->dump();
}

// A paragraph opening with bold words that go on in a regular face on the
// same line: a run-in heading ("5.1 Hyper Parameter Optimization. We tune
// ...") in a document setting others alike is a Title of its own, the rest
// of the paragraph text. A statement's label ("Lemma 3.2."), "N.B.", a list
// item's label (its other lines hanging to the right), a bold phrase the
// document sets once, and bold words inside a sentence are no headings.
TEST(TextLayerLayout, RunInBoldHeadings) {
  struct Case {
    const char* name;
    std::string lead;  // bold, opening the paragraph
    double indent;     // of the paragraph's other lines
    int times;         // paragraphs opened so
    bool heading;
  };
  const Case cases[] = {
      {"numbered", "5.1 Hyper Parameter Optimization.", 0, 2, true},
      {"unnumbered", "Data sources and their licences.", 0, 2, true},
      {"numbered, colon", "2.3 Data sources:", 0, 2, true},
      {"field label", "Keywords:", 0, 2, false},
      {"float label", "Fig. 4.", 0, 2, false},
      {"abbreviation", "N.B.", 0, 2, false},
      {"statement label", "Lemma 3.2.", 0, 2, false},
      {"hanging item", "Learning rate:", 18, 2, false},
      {"set once", "Our main finding.", 0, 1, false},
      {"bracketed label", "(a) First case.", 0, 2, false},
      {"no stop", "Hyper Parameter Optimization", 0, 2, false},
  };
  using V = std::vector<int>;
  for (const Case& c : cases) {
    pdf::Document doc = pdf::Document::create();
    const int p = doc.add_page(595, 842);
    double lead_end = 0;
    for (int k = 0; k < c.times; ++k) {
      const double y = 100.0 + 80 * k;
      lead_end = sample_page::draw_two_faces(doc, p, {72, y}, c.lead, pdf::StandardFont::kTimesBold,
                                             "We tune the rate on a held out split", pdf::StandardFont::kTimes, 10);
      for (int l = 1; l < 3; ++l)
        doc.draw_text(p, {72 + c.indent, y + 12 * l}, "and report the mean of five runs over the test set here",
                      pdf::StandardFont::kTimes, 10);
    }
    // Bold words inside a sentence.
    sample_page::draw_two_faces(doc, p, {72, 300}, "The scores are", pdf::StandardFont::kTimes, "final.",
                                pdf::StandardFont::kTimesBold, 10);
    const auto pages = layout_of(doc);
    ASSERT_TRUE(pages.at(0)) << c.name;
    const Json& items = *pages[0];
    for (int k = 0; k < c.times; ++k) {
      const double y = 100.0 + 80 * k;
      const V paragraph = categories_at(items, 0, y - 10, 595, y + 30);
      EXPECT_EQ(paragraph, c.heading ? (V{CategoryId::Title, CategoryId::Text, CategoryId::Text}) : V{CategoryId::Text})
          << c.name << ": " << items.dump();
      // The heading's words and the rest of its line lie apart.
      EXPECT_EQ(categories_at(items, 72, y - 6, (72 + lead_end) / 2 + 1, y).size(), c.heading ? 1u : 0u)
          << c.name << ": " << items.dump();
    }
    EXPECT_EQ(categories_at(items, 0, 290, 595, 302), V{CategoryId::Text}) << c.name << ": " << items.dump();
  }
}

// A review draft numbers its lines in the margin: the numbers are no text
// and no section numbers of the lines beside them, so a bold numbered
// heading stays a heading. A short column of row numbers beside a list, and
// a sheet's row numbers beside short cells, stay text.
TEST(TextLayerLayout, LineNumbersInTheMarginAreNoText) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  for (int l = 0; l < 30; ++l) {
    const double y = 100.0 + 14 * l;
    doc.draw_text(p, {52, y}, std::to_string(l + 1), pdf::StandardFont::kTimes, 8);
    if (l == 10) doc.draw_text(p, {72, y}, "3. Main theorem", pdf::StandardFont::kTimesBold, 10);
    else doc.draw_text(p, {72, y}, "Body text of the draft runs along this line of the page", pdf::StandardFont::kTimes, 10);
  }
  for (int r = 0; r < 4; ++r) {
    doc.draw_text(p, {72, 560.0 + 12 * r}, std::to_string(r + 1), pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {100, 560.0 + 12 * r}, "Station reading of the week", pdf::StandardFont::kTimes, 10);
  }
  const auto pages = layout_of(doc);
  ASSERT_TRUE(pages.at(0));
  using V = std::vector<int>;
  EXPECT_EQ(categories_at(*pages[0], 0, 0, 66, 540), V{}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 230, 595, 245), V{CategoryId::Title}) << pages[0]->dump();
  EXPECT_EQ(categories_at(*pages[0], 0, 545, 595, 610), V{CategoryId::Text}) << pages[0]->dump();

  // A printed sheet numbering its rows beside short cells keeps the numbers.
  pdf::Document sheet = pdf::Document::create();
  const int q = sheet.add_page(595, 842);
  for (int r = 0; r < 30; ++r) {
    sheet.draw_text(q, {52, 100.0 + 14 * r}, std::to_string(r + 1), pdf::StandardFont::kTimes, 10);
    sheet.draw_text(q, {150, 100.0 + 14 * r}, "Station " + std::to_string(r % 4), pdf::StandardFont::kTimes, 10);
  }
  const auto rows = layout_of(sheet);
  ASSERT_TRUE(rows.at(0));
  EXPECT_FALSE(categories_at(*rows[0], 0, 0, 66, 842).empty()) << rows[0]->dump();
}

// Producers name their bold faces in many ways; a numbered heading set in any
// of them at the body's size is a heading, and in a regular face of the same
// family it stays the paragraph's first line.
TEST(TextLayerLayout, BoldFacesByName) {
  struct Case {
    const char* face;
    bool bold;
  };
  const Case cases[] = {{"LinBiolinumTB", true},      {"LinLibertineTBI", true}, {"CMSSBX10", true},
                        {"CMB10", true},              {"SFSX1000", true},        {"CMBX12", true},
                        {"NimbusRomNo9L-Medi", true}, {"Bookman-Demi", true},    {"TeXGyreTermesX-Bold", true},
                        {"LinBiolinumT", false},      {"CMSS10", false},         {"CMR10", false},
                        {"URWBookmanL-DemiLight", false}};
  for (const Case& c : cases) {
    pdf::Document doc = pdf::Document::create();
    const int p = doc.add_page(595, 842);
    for (int l = 0; l < 3; ++l)
      doc.draw_text(p, {72, 100.0 + 12 * l}, "Body text of the paper runs along this line with words",
                    pdf::StandardFont::kTimes, 10);
    doc.draw_text(p, {72, 148}, "2.1 Template Styles", pdf::StandardFont::kHelveticaBold, 10);
    for (int l = 0; l < 3; ++l)
      doc.draw_text(p, {72, 160.0 + 12 * l}, "Body text of the paper runs along this line with words",
                    pdf::StandardFont::kTimes, 10);
    const auto bytes = sample_page::with_fonts_renamed(doc, c.face, "Helvetica-Bold");
    pdf::Document read = pdf::Document::open_bytes(bytes);
    std::vector<mi::ImageArray> images;
    for (auto& page : pt::load_images_from_pdf(bytes, 200)) images.push_back(std::move(page.img));
    const auto pages = pl::model::sub_modules::layout::text_layer_layout::text_layer_layout(read, 0, images);
    ASSERT_TRUE(pages.at(0)) << c.face;
    const std::vector<int> heading = categories_at(*pages[0], 0, 142, 595, 150);
    const bool titled = heading == std::vector<int>{CategoryId::Title};
    EXPECT_EQ(titled, c.bold) << c.face << ": " << pages[0]->dump();
  }
}

TEST(TextLayerTable, CellsTakeTheTextLayerText) {
  // A ruled 3 x 2 grid whose texts OCR misreads ("I:226" as "1:226"), and
  // one empty cell.
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  const double xs[] = {100, 250, 400}, ys[] = {100, 130, 160, 190};
  for (double y : ys) doc.draw_line(p, {xs[0], y}, {xs[2], y}, 1);
  for (double x : xs) doc.draw_line(p, {x, ys[0]}, {x, ys[3]}, 1);
  const char* texts[3][2] = {{"Package", "Popcon"}, {"aptitude", "I:226"}, {"mc lO0", ""}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      if (*texts[r][c]) doc.draw_text(p, {xs[c] + 6, ys[r] + 20}, texts[r][c], pdf::StandardFont::kCourier, 11);
  const auto bytes = doc.save_bytes();
  const mi::ImageArray page = pt::load_images_from_pdf(bytes, 200).at(0).img;
  pdf::Document read = pdf::Document::open_bytes(bytes);
  const Json region{{"poly", {95 * kZoom, 95 * kZoom, 405 * kZoom, 95 * kZoom, 405 * kZoom, 195 * kZoom, 95 * kZoom,
                              195 * kZoom}}};
  auto [crop, useful] = pt::crop_img(region, page, 0, 0);
  const rt::PagePlacement placement{static_cast<double>(useful[2]), static_cast<double>(useful[3]), crop.width,
                                    crop.height, page.width / 595.0, page.height / 842.0};
  const mi::TableTextLayer layer = rt::table_text_layer(read, 0, placement);
  EXPECT_EQ(layer.cells.size(), 6u);
  rt::RuledTableModel model("en");
  const mi::TableResult result = model.predict_with_text(crop, layer);
  ASSERT_TRUE(result.html);
  EXPECT_EQ(*result.html,
            "<table><tr><td>Package</td><td>Popcon</td></tr><tr><td>aptitude</td><td>I:226</td></tr>"
            "<tr><td>mc lO0</td><td></td></tr></table>");
  // A crop away from the grid finds no drawn cells: the image decides.
  const rt::PagePlacement elsewhere{0, 0, 100, 100, page.width / 595.0, page.height / 842.0};
  EXPECT_TRUE(rt::table_text_layer(read, 0, elsewhere).cells.empty());
}

TEST(TextLayerTable, GridOfCellBoxes) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 4>> boxes;
    std::vector<std::array<int, 4>> want;  // r0, c0, r1, c1 by row then column
  };
  const Case cases[] = {
      {"plain 2 x 2", {{50, 0, 100, 20}, {0, 0, 50, 20}, {0, 20, 50, 40}, {50, 20, 100, 40}},
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}}},
      {"merged header, edges off by a pixel", {{0, 0, 101, 20}, {0, 21, 50, 40}, {51, 20, 100, 40}},
       {{0, 0, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}}},
      {"cell spanning two rows", {{0, 0, 50, 40}, {50, 0, 100, 20}, {50, 20, 100, 40}},
       {{0, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int, 4>> got;
    for (const rt::Cell& cell : rt::cells_of_boxes(c.boxes)) got.push_back({cell.r0, cell.c0, cell.r1, cell.c1});
    EXPECT_EQ(got, c.want) << c.what;
  }
}

}  // namespace
