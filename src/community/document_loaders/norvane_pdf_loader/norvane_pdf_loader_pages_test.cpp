#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_pages.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_fonts.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/logging.hpp"
#include "platform/text/text.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;
namespace layout = platform::layout;
using layout::BoundingBox;
using layout::ElementSpec;
using npl::Json;

namespace {

std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

npl::Elements all(const layout::Document& doc) {
  npl::Elements v;
  for (auto& e : doc.elements()) v.push_back(&e);
  return v;
}

}  // namespace

TEST(PdfLoaderFonts, CountsFoldNearbySizesAndOrderBySizeThenCount) {
  auto doc = layout::make_document({
      {1, "a b", "F,12.0", {0, 10, 0, 10}},     // 2 characters, blanks excepted
      {1, "ccc", "F,12.1", {0, 10, 0, 10}},     // folds into 12.0
      {1, "dd", "F,12.3", {0, 10, 0, 10}},      // moves the reference
      {1, "e", "F,12.4", {0, 10, 0, 10}},       // folds into 12.3
      {1, "   ", "G,10.0", {0, 10, 0, 10}},     // blanks only: the key with 0
      {1, "xy", "H,10.0", {0, 10, 0, 10}},
      {1, "p,q", "Odd,Name,8.0", {0, 10, 0, 10}},
  });
  Json map = npl::count_fonts(doc);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"F,12.3", "F,12.0", "G,10.0", "H,10.0", "Odd,Name,8.0"}));
  EXPECT_EQ(map["F,12.0"], 5);
  EXPECT_EQ(map["F,12.3"], 3);
  EXPECT_EQ(map["G,10.0"], 0);
  EXPECT_EQ(map["Odd,Name,8.0"], 3);
  EXPECT_EQ(npl::body_font(map), "F,12.0");
  EXPECT_EQ(npl::smallest_font_size(map), 8.0);
  EXPECT_TRUE(npl::count_fonts(layout::make_document({})).empty());
  EXPECT_THROW(npl::body_font(Json::object()), platform::text::IndexError);
}

TEST(PdfLoaderFonts, FoldingUsesExactDoubleDifferences) {
  // 10.0 and 10.2 fold (0.1999...); 2.0 and 2.2 do not (0.2000...2).
  auto doc = layout::make_document({{1, "a", "F,10.0", {}}, {1, "b", "F,10.2", {}}, {1, "c", "G,2.0", {}},
                                    {1, "d", "G,2.2", {}}});
  EXPECT_EQ(keys(npl::count_fonts(doc)), (std::vector<std::string>{"F,10.0", "G,2.2", "G,2.0"}));
}

TEST(PdfLoaderPages, BoxSimilarity) {
  EXPECT_FALSE(npl::is_box_similar(100, 110, 108, 118));
  EXPECT_TRUE(npl::is_box_similar(100, 110, 107.9, 117.9));
  EXPECT_FALSE(npl::is_box_similar(100, 110, 100, 111));
  EXPECT_TRUE(npl::is_box_similar(100, 110, 100, 110.9));
}

namespace {

// Pages with a small running head, body text and a small page number.
std::vector<ElementSpec> running_pages(int pages, bool with_blank_page) {
  std::vector<ElementSpec> items;
  int page = 1;
  for (int i = 0; i < pages; ++i, ++page) {
    if (with_blank_page && i == 1) ++page;  // page 2 stays without text
    items.push_back({page, "Annual report", "F,8.0", {50, 200, 800, 808}});
    items.push_back({page, "Body text of the page " + std::to_string(i), "F,10.0", {50, 500, 600, 610}});
    items.push_back({page, std::to_string(i + 1), "F,8.0", {290, 300, 30, 38}});
  }
  return items;
}

}  // namespace

TEST(PdfLoaderPages, HeaderAndFooterBandsFromRepeatingSmallLines) {
  for (bool blank : {false, true}) {
    auto doc = layout::make_document(running_pages(4, blank));
    Json fonts = npl::count_fonts(doc);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, fonts, header, footer, texts);
    ASSERT_TRUE(header) << "blank page " << blank;
    ASSERT_TRUE(footer);
    EXPECT_EQ(*header, (npl::Band{800, 808}));
    EXPECT_EQ(*footer, (npl::Band{30, 38}));

    host::logging::Capture cap;
    auto& e = doc.element(0);
    EXPECT_TRUE(npl::check_element_is_header_footer(e, header, footer, texts));
    EXPECT_TRUE(e.has_tag("header"));
    EXPECT_EQ(cap.messages(), (std::vector<std::string>{"page header detect: Annual report"}));
    EXPECT_TRUE(npl::check_element_is_header_footer(doc.element(2), header, footer, texts));
    EXPECT_TRUE(doc.element(2).has_tag("footer"));
    EXPECT_FALSE(npl::check_element_is_header_footer(doc.element(1), header, footer, texts));
    EXPECT_TRUE(doc.element(1).tags.empty());
  }
}

// A table of figures run over pages as a spreadsheet prints it: the columns
// that fit on the first pages, the last column on pages of its own, the last
// pages shorter. Each page's last row stands where a row of another page
// stands, its cells bare numbers: no band, and every figure stays. With page
// numbers under the table they are the band, and the figures still stay.
TEST(PdfLoaderPages, RowsOfFiguresAreNoRunningFoot) {
  for (bool numbered : {false, true}) {
    std::vector<ElementSpec> items;
    // (page, first row, rows, columns) of the printed sheet.
    const int pages[][4] = {{1, 0, 12, 11}, {2, 12, 3, 11}, {3, 0, 12, 1}, {4, 12, 3, 1}};
    for (const auto& [page, first, rows, columns] : pages) {
      for (int r = 0; r < rows; ++r) {
        const double top = 780 - 12.8 * r;
        if (columns > 1) items.push_back({page, "State " + std::to_string(first + r), "F,8.0", {37, 90, top - 8, top}});
        for (int c = 0; c < columns; ++c) {
          const double x = 137 + 64 * c;
          items.push_back({page, std::to_string((first + r) * 379 % 8000 + c * 101), "F,8.0",
                           {x, x + 25, top - 8, top}});
        }
      }
      if (numbered) items.push_back({page, std::to_string(page), "F,8.0", {300, 305, 40, 48}});
    }
    auto doc = layout::make_document(items);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    std::vector<std::string> dropped;
    for (auto& e : doc.elements())
      if (npl::check_element_is_header_footer(e, header, footer, texts)) dropped.push_back(e.text());
    if (numbered) {
      EXPECT_EQ(dropped, (std::vector<std::string>{"1", "2", "3", "4"}));
    } else {
      EXPECT_TRUE(dropped.empty()) << dropped.size() << " dropped, first " << dropped.front();
    }
  }
}

// A book's head line at the body size: the page number first on even pages,
// a running title first on odd ones. Bare page numbers mark the band; a body
// line at the body size does not.
TEST(PdfLoaderPages, BodySizePageNumbersMarkTheBand) {
  std::vector<ElementSpec> items;
  for (int p = 1; p <= 6; ++p) {
    if (p % 2 == 0) {
      items.push_back({p, std::to_string(p + 10), "F,10.0", {50, 60, 790.2, 800.2}});
      items.push_back({p, "Chapter 3 Elements", "F,10.0", {400, 500, 791, 801}});
    } else {
      items.push_back({p, "3.2 Title pages", "F,10.0", {50, 150, 790.3, 801.1}});
    }
    items.push_back({p, "Body text of page " + std::to_string(p), "F,10.0", {50, 500, 700, 710}});
    if (p % 2 == 1) items.push_back({p, std::to_string(p + 10), "F,10.0", {490, 500, 790.3, 800.3}});
  }
  auto doc = layout::make_document(items);
  std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
  npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
  ASSERT_TRUE(header);
  // Either end of the head line may give the band: both rows hold a number.
  EXPECT_TRUE(npl::is_box_similar(header->first, header->second, 790.2, 800.2))
      << header->first << " " << header->second;
  std::vector<std::string> dropped;
  for (auto& e : doc.elements()) {
    if (npl::check_element_is_header_footer(e, header, footer, texts)) dropped.push_back(e.text());
  }
  EXPECT_EQ(dropped.size(), 12u);
  for (const auto& t : dropped) EXPECT_EQ(t.find("Body"), std::string::npos) << t;

  // The same pages with words where the numbers stood: no band.
  for (auto& item : items) {
    if (item.text.size() == 2) item.text = "Words here";
  }
  auto plain = layout::make_document(items);
  header.reset();
  npl::detect_page_header_footer(plain, npl::count_fonts(plain), header, footer, texts);
  EXPECT_FALSE(header);
}

// A running head set larger than the body, the page number beside it in
// another font whose box is shorter: the row is the band, and both go on
// every page while the body lines stay.
// Page numbers in another script's digits ("۱۲", as Persian books set them)
// are read by their value, never an error.
TEST(PdfLoaderPages, AHeadLargerThanTheBodyWithItsNumberMarksTheBand) {
  const auto persian = [](int n) {
    std::string out;
    for (char d : std::to_string(n)) platform::text::append_utf8(out, static_cast<char32_t>(U'\u06F0' + (d - '0')));
    return out;
  };
  const auto ascii = [](int n) { return std::to_string(n); };
  for (const auto& number : {std::function<std::string(int)>(ascii), std::function<std::string(int)>(persian)}) {
    std::vector<ElementSpec> items;
    for (int p = 1; p <= 6; ++p) {
      items.push_back({p, "Section 2 Tutorial", "K,11.0", {130, 260, 790, 802}});
      items.push_back({p, number(p + 1), "P,10.0", {540, 552, 790.1, 800.6}});
      for (int line = 0; line < 3; ++line)
        items.push_back({p, "Body line " + std::to_string(line) + " of page " + std::to_string(p), "P,10.0",
                         {130, 500, 700.0 - 14 * line, 710.0 - 14 * line}});
    }
    auto doc = layout::make_document(items);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    ASSERT_TRUE(header) << number(2);
    std::vector<std::string> dropped;
    for (auto& e : doc.elements()) {
      if (npl::check_element_is_header_footer(e, header, footer, texts)) dropped.push_back(e.text());
    }
    EXPECT_EQ(dropped.size(), 12u) << number(2);
    for (const auto& t : dropped) EXPECT_EQ(t.find("Body"), std::string::npos) << t;
  }
}

// A band takes out what repeats in it or reads as a page number, never a body
// line or footnote that merely stands at its height; the bare page numbers
// of contents entries do not set a band for the body pages.
TEST(PdfLoaderPages, BandsKeepBodyLinesAndFootnotes) {
  // Pages 1-2 are contents pages ending in a bare page number at the body
  // size; pages 3-8 carry a small running head and page number at the top,
  // then body text, and end either with a body line where the contents
  // pages' numbers stand or with a small footnote of their own.
  auto pages = [](bool footnotes) {
    std::vector<ElementSpec> items;
    for (int p = 1; p <= 2; ++p) {
      for (int k = 0; k < 6; ++k)
        items.push_back({p, "Section " + std::to_string(k) + " ..... " + std::to_string(3 + k), "F,10.0",
                         {50, 500, 700 - 20.0 * k, 710 - 20.0 * k}});
      items.push_back({p, std::to_string(40 + p), "F,10.0", {500, 510, 100, 110}});
    }
    for (int p = 3; p <= 8; ++p) {
      items.push_back({p, "User manual", "F,8.0", {50, 300, 800, 808}});
      items.push_back({p, std::to_string(p), "F,8.0", {500, 510, 800, 808}});
      items.push_back({p, "Body text at the top of page " + std::to_string(p), "F,10.0", {50, 500, 700, 710}});
      items.push_back({p, "The last body line of page " + std::to_string(p), "F,10.0", {50, 500, 100, 110}});
      const char* topics[] = {"sets", "plots", "axes", "fonts", "colours", "files"};
      if (footnotes)
        items.push_back({p, std::to_string(p) + " A footnote on " + topics[p - 3] + ".", "F,8.0", {50, 300, 60, 68}});
    }
    return layout::make_document(items);
  };
  for (bool footnotes : {false, true}) {
    auto doc = pages(footnotes);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (npl::Band{800, 808}));
    std::vector<std::string> dropped;
    for (auto& e : doc.elements()) {
      if (e.page_number() > 2 && npl::check_element_is_header_footer(e, header, footer, texts))
        dropped.push_back(e.text());
    }
    // Six running heads and six page numbers go; body lines and footnotes stay.
    EXPECT_EQ(dropped.size(), 12u) << footnotes;
    for (const auto& t : dropped) {
      EXPECT_EQ(t.find("body"), std::string::npos) << t;
      EXPECT_EQ(t.find("footnote"), std::string::npos) << t;
    }
  }
}

// Front matter numbered i, ii, iii, iv, then body pages numbered 1 to 6, all
// at the body size in one footer band. A roman numeral goes as a page number
// only where a page up to two away carries its neighbour in the sequence; a
// lone letter of the body standing in the band ("v" for a variable) stays.
TEST(PdfLoaderPages, RomanNumeralsAreFooterPageNumbersOnlyInSequence) {
  const char* front[] = {"i", "ii", "iii", "iv"};
  auto make = [&](const std::vector<std::pair<int, std::string>>& extra) {
    std::vector<ElementSpec> items;
    for (int p = 1; p <= 10; ++p) {
      items.push_back({p, "Body text of page " + std::to_string(p), "F,10.0", {50, 500, 700, 710}});
      for (const auto& [page, t] : extra)
        if (page == p) items.push_back({p, t, "F,10.0", {120, 126, 30.5, 40.5}});
      // Page 2 is blank but for its text: books leave the number off such pages.
      if (p == 2) continue;
      items.push_back({p, p <= 4 ? front[p - 1] : std::to_string(p - 4), "F,10.0", {290, 300, 30, 40}});
    }
    return layout::make_document(items);
  };
  const struct {
    int page;
    const char* text;
    bool dropped;
  } cases[] = {
      {8, "v", false},     // a variable on a body page: no numerals near it
      {8, "iv", false},    // a numeral out of place
      {6, "vi", true},     // page 4 carries iv: vi fits page 6
      {5, "v", true},      // next to iv
      {5, "c", false},     // not in sequence
      {9, "vx", false},    // no numeral at all, though of its letters
      {9, "xii", false},   // a valid numeral, alone
  };
  for (const auto& c : cases) {
    auto doc = make({{c.page, c.text}});
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    ASSERT_TRUE(footer) << c.text;
    std::vector<std::string> dropped;
    for (auto& e : doc.elements())
      if (npl::check_element_is_header_footer(e, header, footer, texts)) dropped.push_back(e.text());
    // The front matter's numerals (page 1 by page 3's "iii", two pages on)
    // and the body's numbers go.
    std::vector<std::string> expected{"i", "iii", "iv", "1", "2", "3", "4", "5", "6"};
    if (c.dropped) expected.insert(expected.begin() + 3 + (c.page - 5), c.text);
    EXPECT_EQ(dropped, expected) << c.text;
  }
}

// A manual without running heads or feet whose pages begin (or end) with a
// small code line at the same height, at the body's own leading: the pages'
// lines set a band there. A short code line that two pages share ("}") is
// body text, and so is a bare number standing alone ("3868"); only the page
// numbers of chapter openings, in step with their pages, go. The same band
// set apart from the body by a head's gap is a band of running heads, however
// few pages carry one.
TEST(PdfLoaderPages, ABandOfTheBodysOwnLinesKeepsThem) {
  const struct {
    bool top;
    double gap;
    std::vector<std::string> dropped;
  } cases[] = {
      {true, 4, {"19", "25"}},
      {false, 4, {"19", "25"}},
      {true, 20, {"}", "3868", "19", "}", "25"}},
      {false, 20, {"}", "3868", "19", "}", "25"}},
  };
  for (const auto& c : cases) {
    const double y0 = c.top ? 800 : 60;
    const double body = c.top ? y0 - c.gap - 10 : y0 + 8 + c.gap;
    std::vector<ElementSpec> items;
    for (int p = 1; p <= 20; ++p) {
      std::string line = "call_" + std::string(1, static_cast<char>('a' + p)) + "();";
      if (p == 4 || p == 11) line = "}";
      if (p == 6) line = "3868";
      if (p == 9 || p == 15) line = std::to_string(p + 10);
      ElementSpec code{p, line, "F,8.0", {50, 150, y0, y0 + 8}};
      if (c.top) items.push_back(code);
      items.push_back({p, "Body text of page " + std::to_string(p), "F,10.0", {50, 500, body, body + 10}});
      if (!c.top) items.push_back(code);
    }
    auto doc = layout::make_document(items);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    host::logging::Capture cap;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    ASSERT_TRUE(c.top ? header : footer) << c.top << " " << c.gap;
    std::vector<std::string> dropped;
    for (auto& e : doc.elements())
      if (npl::check_element_is_header_footer(e, header, footer, texts) && e.text().find("call_") == std::string::npos)
        dropped.push_back(e.text());
    EXPECT_EQ(dropped, c.dropped) << c.top << " " << c.gap;
    const std::string note = std::string(c.top ? "header" : "footer") +
                             " band holds running text on 5 of 20 pages, set among the body's lines: body lines "
                             "there stay";
    const std::vector<std::string> messages = cap.messages();
    const bool noted = std::find(messages.begin(), messages.end(), note) != messages.end();
    EXPECT_EQ(noted, c.gap < 15) << c.top << " " << c.gap;
  }
}

TEST(PdfLoaderPages, HeaderBandsNeedMoreThanFortyPercentOfPages) {
  // Five pages; only pages 1 and 2 start with a small line: share 2/5 = 0.4.
  std::vector<ElementSpec> items;
  for (int p = 1; p <= 5; ++p) {
    if (p <= 2) items.push_back({p, "Head", "F,8.0", {50, 200, 700 + p - 1.0, 712 + p - 1.0}});
    items.push_back({p, "Body", "F,10.0", {50, 500, 400, 410}});
  }
  auto doc = layout::make_document(items);
  std::optional<npl::Band> header, footer;
  npl::BandTexts texts;
  host::logging::Capture cap;
  npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
  EXPECT_FALSE(header);
  EXPECT_FALSE(footer);
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"header_info_box is empty", "footer_info_box is empty"}));

  // Three such pages of five: share 3/5 survives; the earlier page's band wins the tie.
  items.insert(items.begin() + 4, ElementSpec{3, "Head", "F,8.0", {50, 200, 702, 714}});
  auto doc3 = layout::make_document(items);
  npl::detect_page_header_footer(doc3, npl::count_fonts(doc3), header, footer, texts);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (npl::Band{700, 712}));
}

TEST(PdfLoaderPages, FooterBonusFollowsThePageNumberPattern) {
  // Two footer bands far apart: pages 1-2 end at the first with a plain
  // line, pages 3-4 at the second with `text`. Both score alike but for the
  // bonus of a last line that reads as a page number, so the second band
  // wins only when `text` earns it; on a tie the earlier band wins.
  const npl::Band plain{30, 38}, numbered{60, 68};
  auto make = [&](const std::string& text) {
    std::vector<ElementSpec> items;
    for (int p = 1; p <= 4; ++p) {
      const npl::Band& band = p <= 2 ? plain : numbered;
      items.push_back({p, "Body text line", "F,10.0", {50, 500, 400, 410}});
      items.push_back({p, "More body text", "F,10.0", {50, 500, 380, 390}});
      items.push_back({p, p <= 2 ? "Confidential" : text, "F,8.0", {50, 300, band.first, band.second}});
    }
    return layout::make_document(items);
  };
  const struct {
    const char* text;
    bool reads_as_page_number;
  } cases[] = {{"12", true}, {"- 3 -", true}, {"第3页", true}, {"|/5", true}, {"_ 7", true},
               {"Page 3", false}, {"/5", false}, {"|5", false}};
  for (const auto& c : cases) {
    auto doc = make(c.text);
    std::optional<npl::Band> header, footer;
    npl::BandTexts texts;
    npl::detect_page_header_footer(doc, npl::count_fonts(doc), header, footer, texts);
    ASSERT_TRUE(footer) << c.text;
    EXPECT_EQ(*footer, c.reads_as_page_number ? numbered : plain) << c.text;
  }
}

TEST(PdfLoaderPages, FramesAndFilters) {
  auto doc = layout::make_document({{1, "in", "F,10.0", {100, 200, 700, 720}},
                                    {1, "edge", "F,10.0", {0, 50, 792, 842}},
                                    {2, "short page", "F,10.0", {100, 200, 300, 320}}},
                                   {{595, 842}, {595, 400}});
  auto r = npl::bbox_to_rect(BoundingBox(100, 200, 700, 720), 842);
  EXPECT_EQ(r.bounds(), (platform::geometry::Bounds{100, 122, 200, 142}));
  auto back = npl::rect_to_bbox({100, 122, 200, 142}, 842);
  EXPECT_EQ(back, BoundingBox(100, 200, 700, 720));

  // Each page's boxes flip with that page's own height.
  EXPECT_EQ(npl::element_rect(doc, doc.element(2)).bounds(), (platform::geometry::Bounds{100, 80, 200, 100}));

  auto page = npl::Area::box(0, 0, 595, 842);
  auto elems = all(doc);
  EXPECT_EQ(npl::filter_intersects_within_area(doc, elems, page).size(), 3u);  // touching the border counts
  auto holed = page.difference(npl::Area::box(90, 100, 210, 150));
  auto kept = npl::filter_entirely_within_valid_area(doc, elems, holed, {"valid"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->text(), "edge");
  EXPECT_TRUE(doc.element(1).has_tag("valid"));
  EXPECT_FALSE(doc.element(0).has_tag("valid"));
  EXPECT_TRUE(npl::filter_intersects_within_area(doc, elems, npl::Area()).empty());
  EXPECT_TRUE(npl::filter_entirely_within_valid_area(doc, elems, page).empty());
}

// Rectangular frames are decided without the geometry engine: the answers
// must be the engine's, at the frame's edges and for degenerate boxes too.
TEST(PdfLoaderPages, RectangleFrameFilterAgreesWithTheGeometryEngine) {
  const std::vector<double> xs = {0, 10, 50, 100, 110};
  const std::vector<double> ys = {0, 20, 60, 100, 130};
  std::vector<ElementSpec> specs;
  for (double x0 : xs)
    for (double x1 : xs)
      for (double y0 : ys)
        for (double y1 : ys)
          if (x0 <= x1 && y0 <= y1) specs.push_back({1, "b", "F,10.0", BoundingBox(x0, x1, y0, y1)});
  auto doc = layout::make_document(specs, {{200, 150}});
  auto elems = all(doc);
  for (const auto& frame : {npl::Area::box(10, 50, 100, 130), npl::Area::box(0, 0, 200, 150),
                            npl::Area::box(10, 50, 100, 130).difference(npl::Area::box(40, 60, 60, 80))}) {
    SCOPED_TRACE(frame.wkt());
    npl::Elements expected;
    for (npl::Element* e : elems)
      if (npl::element_rect(doc, *e).within(frame)) expected.push_back(e);
    EXPECT_EQ(npl::filter_intersects_within_area(doc, elems, frame), expected);
  }
}

TEST(PdfLoaderPages, TableCaptionSearch) {
  // Page 595 x 842 (top-left frame below). Table from top 300 to 400.
  // Caption above it (bottom-left y 545..555 = top 287..297), a note below.
  auto doc = layout::make_document({{1, "Table 1 Sales", "F,10.0", {60, 200, 543, 551}},
                                    {1, "inside the table", "F,10.0", {60, 200, 500, 510}},
                                    {1, "note below", "F,10.0", {60, 200, 430, 438}},
                                    {1, "right side", "F,10.0", {400, 500, 545, 555}},
                                    {1, "x", "F,6.0", {60, 70, 100, 106}}});
  npl::PageGeometry page{{0, 0, 595, 842}, 595, 842, 1};
  std::vector<npl::TopLeftBox> tables{{50, 300, 545, 400}};
  auto fonts = npl::count_fonts(doc);  // smallest size 6: step 6
  auto outside = npl::Area::box(0, 0, 595, 842).difference(npl::box_area(tables[0]));
  auto targets = npl::filter_intersects_within_area(doc, all(doc), outside);
  ASSERT_EQ(targets.size(), 4u);
  // Both the caption above and the note below enter the band in the second
  // pass; the higher one wins.
  auto* caption = npl::get_table_metadata_info(doc, page, tables, targets, tables[0], fonts);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Table 1 Sales");

  // A step of 0 must not loop: the band jumps to the whole page.
  Json zero{{"F,10.0", 10}, {"Z,0.0", 1}};
  EXPECT_EQ(npl::get_table_metadata_info(doc, page, tables, {targets[1]}, tables[0], zero), targets[1]);
  Json negative{{"F,10.0", 10}, {"Z,-1.0", 1}};
  EXPECT_EQ(npl::get_table_metadata_info(doc, page, tables, {&doc.element(3)}, tables[0], negative), nullptr);
  // A table covering the whole page height finds nothing.
  std::vector<npl::TopLeftBox> full{{50, 0, 545, 842}};
  EXPECT_EQ(npl::get_table_metadata_info(doc, page, full, targets, full[0], fonts), nullptr);
  EXPECT_THROW(npl::get_table_metadata_info(doc, page, tables, targets, tables[0], Json::object()),
               platform::text::IndexError);
}

// A caption opens with a table's label and number; a sentence that names a
// table, a heading about tables or a label without its number does not.
TEST(PdfLoaderPages, LinesOpeningAsTableCaptions) {
  for (const char* caption : {"Table 1.13: List of shell programs", "Table 3. Results", "Table 2", "  Table 7: padded",
                              "Table A.1: Appendix values", "Table 2-1 Sizes", "TABLE IV", "TABLE IV. Yields",
                              "Tab. 4: Runs", "Tabelle 2: Werte", "表 3 数据", "表3：数据", "Table 5\u00a0Runs",
                              "Table 6\nsecond line", "Table 8 \u2014 Results", "Table 9\u2014Results"})
    EXPECT_TRUE(community::document_loaders::page_tools::opens_as_table_caption(caption)) << caption;
  for (const char* prose : {"see Table 2", "Tables 1 and 2 compare", "Table of contents", "Table I", "Tableau: x",
                            "Table 2a shows", "Table 1,2", "The table 1", "Table", "Table12", "Table 12x", "",
                            "TABLE OF CONTENTS", "Table CLI"})
    EXPECT_FALSE(community::document_loaders::page_tools::opens_as_table_caption(prose)) << prose;
  // A figure's caption likewise, by the figure's labels; a table's is none.
  for (const char* caption : {"Figure 1: Growth of the archive", "Fig. 2.1 Layout", "FIGURE IV. Yields",
                              "Abb. 4: Werte", "图 3 数据", "Figure 5\u00a0Runs"})
    EXPECT_TRUE(community::document_loaders::page_tools::opens_as_figure_caption(caption)) << caption;
  for (const char* prose : {"see Figure 2", "Figures 1 and 2", "Figure", "Table 1: Rates", "Figure12", ""})
    EXPECT_FALSE(community::document_loaders::page_tools::opens_as_figure_caption(prose)) << prose;
}

// A line goes on with the sentence over it after a word broken at a hyphen,
// or in a small letter after a line of prose with no sentence's end; after a
// full stop, a short line or before a capital it may open something new.
TEST(PdfLoaderPages, LinesGoingOnWithTheSentenceAbove) {
  struct Case {
    const char* above;
    const char* line;
    bool continues;
  };
  for (const Case& c : std::vector<Case>{
           {"draws it on the page. The addi-", "tional options can be used", true},
           {"to specify the stamps position in the file and the", "stamp\u2019s appearance.", true},
           {"an embedded copy of this documentation compiled with", "showdests=true.", true},
           {"to specify the stamps position in the file.", "stamp\u2019s appearance.", false},
           {"to specify the stamps position in the file and the", "Figure 1: A stamp", false},
           {"A sheet of", "stamps", false},
           {"pages 12-", "15 and more", false},
       })
    EXPECT_EQ(community::document_loaders::page_tools::continues_sentence(c.above, c.line), c.continues)
        << c.above << " / " << c.line;
}

// Two lines an address in typewriter type runs across meet inside it where
// the piece above is an address's or the line opens on its next piece; the
// pieces close up at a mark an address breaks at, and not at a label's
// colon, before an ellipsis or between two words of code.
TEST(PdfLoaderPages, AddressesBrokenAtALineEnd) {
  struct Case {
    const char* above;
    const char* line;
    bool pieces, closes_up;
  };
  for (const Case& c : std::vector<Case>{
           {"the package DBI (https://CRAN.", "R-project.org/package=DBI)", true, true},
           {"download http://example.com/dam/acom", "/en/devnet/file.pdf and", true, true},
           {"the folder CTAN:", "//info/lshort/korean", true, true},
           {"readers of comp.", "text.tex helped", true, true},
           {"see https://example.org/docs/", "norvane.html for more", true, true},
           {"you can do \"Pin:", "release a=unstable\"", false, false},
           {"\\footnote{text}", "...", false, false},
           {"then run git", "commit to record it", false, false},
           {"the site example.org", "lists them", true, false},
       }) {
    EXPECT_EQ(community::document_loaders::page_tools::address_pieces(c.above, c.line), c.pieces)
        << c.above << " / " << c.line;
    EXPECT_EQ(community::document_loaders::page_tools::address_closes_up(c.above, c.line), c.closes_up)
        << c.above << " / " << c.line;
  }
}

// The band search takes the prose line over a table whose caption is set
// under it; the caption its label marks is found by labelled_table_caption.
// Page 595 x 842; the table runs from top 300 to 400 (top-left frame), the
// elements' boxes are in the bottom-left frame (y = 842 - top).
TEST(PdfLoaderPages, TableCaptionTheLabelMarks) {
  const npl::TopLeftBox table{50, 300, 545, 400};
  const ElementSpec prose_above{1, "at their end.", "F,10.0", {60, 300, 544, 554}};    // 2 over the table
  const ElementSpec caption_under{1, "Table 1: Shells", "F,10.0", {200, 350, 417, 427}};  // 15 under it
  struct Case {
    const char* name;
    std::vector<ElementSpec> elements;
    std::vector<npl::TopLeftBox> other_tables;
    const char* expected;  // "" for none
  };
  const std::vector<Case> cases = {
      {"caption under, prose over", {prose_above, caption_under}, {}, "Table 1: Shells"},
      {"caption over and under: the nearer",
       {{1, "Table 2: Over", "F,10.0", {60, 300, 562, 572}}, caption_under}, {}, "Table 1: Shells"},
      {"equally near over and under: the one over",
       {{1, "Table 2: Over", "F,10.0", {60, 300, 557, 567}}, caption_under}, {}, "Table 2: Over"},
      {"prose between the table and the label", {{1, "then prose", "F,10.0", {60, 300, 430, 440}}, caption_under},
       {}, ""},
      {"farther than four of its lines", {prose_above, {1, "Table 1: Far", "F,10.0", {200, 350, 390, 400}}}, {}, ""},
      {"a label that names no table", {prose_above, {1, "Figure 1: Shells", "F,10.0", {200, 350, 417, 427}}}, {},
       ""},
      {"beside the table's width", {prose_above, {1, "Table 1: Margin", "F,10.0", {550, 590, 417, 427}}}, {}, ""},
      {"nearer to the next table", {prose_above, caption_under}, {{50, 430, 545, 500}}, ""},
      {"another table between", {prose_above, {1, "Table 3: Low", "F,10.0", {200, 350, 412, 422}}},
       {{50, 405, 545, 415}}, ""},
      {"two lines: four of one line's height",
       {prose_above, {1, "Table 1: Two\nlines", "F,10.0", {200, 350, 372, 392}}}, {}, ""},
      {"two lines within reach", {prose_above, {1, "Table 1: Two\nlines", "F,10.0", {200, 350, 392, 412}}}, {},
       "Table 1: Two\nlines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = layout::make_document(c.elements);
    std::vector<npl::TopLeftBox> tables{table};
    tables.insert(tables.end(), c.other_tables.begin(), c.other_tables.end());
    npl::Element* found = npl::labelled_table_caption(doc, all(doc), tables, table);
    EXPECT_EQ(found ? found->text() : std::string(), c.expected);
  }

  // Where the prose comes nearer than the caption, the band search returns it.
  auto doc = layout::make_document({prose_above, caption_under});
  npl::PageGeometry page{{0, 0, 595, 842}, 595, 842, 1};
  auto* banded = npl::get_table_metadata_info(doc, page, {table}, all(doc), table, npl::count_fonts(doc));
  ASSERT_NE(banded, nullptr);
  EXPECT_EQ(banded->text(), "at their end.");
}

TEST(PdfLoaderPages, PictureCaptionSearch) {
  auto doc = layout::make_document({{1, "Figure 1 A cat", "F,10.0", {200, 400, 380, 390}},
                                    {1, "beside", "F,10.0", {460, 550, 420, 430}},
                                    {1, "far left", "F,10.0", {0, 100, 380, 390}},
                                    {1, "x", "F,5.0", {0, 5, 0, 5}}});
  npl::PageGeometry page{{0, 0, 595, 842}, 595, 842, 1};
  auto fonts = npl::count_fonts(doc);
  // Picture from y 400 to 600 over x 150..450: the caption below is reached by widening.
  auto* caption = npl::get_image_metadata_info(all(doc), page, BoundingBox(150, 450, 400.5, 600), fonts);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Figure 1 A cat");
  // Nothing in the picture's columns: widening ends at the page limits.
  EXPECT_EQ(npl::get_image_metadata_info(all(doc), page, BoundingBox(560, 590, 700, 800), fonts), nullptr);
  Json zero{{"F,10.0", 10}, {"Z,0.0", 1}};
  EXPECT_EQ(npl::get_image_metadata_info(all(doc), page, BoundingBox(560, 590, 700, 800), zero), nullptr);
  // Of several, the one nearest the page's centre line.
  auto* centred = npl::get_image_metadata_info(all(doc), page, BoundingBox(0, 595, 370, 440), fonts);
  ASSERT_NE(centred, nullptr);
  EXPECT_EQ(centred->text(), "Figure 1 A cat");
}

TEST(PdfLoaderPages, ContentsPoints) {
  struct Case {
    std::string text;
    double next_y0;  // y0 of the following element; NaN for none
    double points;
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"目录", none, 8},          {"目 录", none, 8},       {"目目录录", none, 8},
      {"目录：", none, 0},        {"Intro ..... 3", 500, 2}, {"Intro 3", 100, 0.5},
      {"Intro 3", 500, 0},        // the next element starts on the same line
      {"Intro 3", none, 0.5},     {"Intro 40", none, 0.5},  {"Intro 41", none, 0},  // 40 pages
      {"x = 1024", none, 0},      {"Note²", none, 0},       // no page number at its end
      {"第三", none, 0},          {"½", none, 0},           {"", none, 0},
  };
  for (const auto& c : cases) {
    std::vector<ElementSpec> items{{1, c.text, "F,10.0", {50, 300, 500, 510}}};
    if (!std::isnan(c.next_y0)) items.push_back({1, "next", "F,10.0", {320, 400, c.next_y0, c.next_y0 + 10}});
    auto doc = layout::make_document(items);
    const layout::Element* next = items.size() > 1 ? &doc.element(1) : nullptr;
    std::optional<long> last;
    EXPECT_EQ(npl::contents_points(doc.element(0), nullptr, next, 40, last), c.points) << c.text;
  }

  // Down a page, numbers must not fall: a contents page climbs, numbered
  // code lines restart and repeat. A number scores only after title text:
  // its own words, or the element before it on the same line when it stands
  // alone (entries whose page numbers are elements of their own); a listing's
  // line numbers stand alone or beside code.
  struct Item {
    std::string text;
    double x0, y0;
  };
  struct Run {
    std::vector<Item> items;
    double points;
  } runs[] = {
      {{{"Intro 1", 50, 700}, {"Setup 3", 50, 680}, {"Use 3", 50, 660}, {"Index 12", 50, 640}}, 2},
      {{{"x = 0", 50, 700}, {"y = 2048", 50, 680}, {"z = 100", 50, 660}}, 0},  // no page 0, past the last page
      {{{"row a 9", 50, 700}, {"row b 5", 50, 680}, {"row c 7", 50, 660}}, 0.5},  // 9 counts, 5 falls, 7 below 9
      {{{"Introduction", 50, 700}, {"1", 500, 700}, {"Getting started", 50, 680}, {"3", 500, 680}}, 1},
      {{{"1 <@@=ctex>", 50, 700}, {"2", 50, 680}, {"\\cs_if_exist:NF", 70, 680}, {"3", 50, 660},
        {"{ \\RequirePackage { xparse } }", 70, 660}, {"4", 50, 640}, {"5", 50, 620}, {"6", 50, 600}},
       0},
      {{{"\\prop_gput:Nnn {ctex}", 50, 700}, {"7", 500, 700}, {"x = y + 8", 50, 680}}, 0},
  };
  for (const auto& run : runs) {
    std::vector<ElementSpec> items;
    for (const Item& it : run.items) items.push_back({1, it.text, "F,10.0", {it.x0, it.x0 + 200, it.y0, it.y0 + 10}});
    auto doc = layout::make_document(items);
    std::optional<long> last;
    double total = 0;
    const std::size_t n = run.items.size();
    for (std::size_t i = 0; i < n; ++i) {
      const layout::Element* previous = i > 0 ? &doc.element(static_cast<int>(i - 1)) : nullptr;
      const layout::Element* next = i + 1 < n ? &doc.element(static_cast<int>(i + 1)) : nullptr;
      total += npl::contents_points(doc.element(static_cast<int>(i)), previous, next, 40, last);
    }
    EXPECT_EQ(total, run.points) << run.items.front().text;
  }
}

// Lines set one under another down a page, 14 points apart, as a contents
// page of a 40-page document shows them; a text of several lines ("\n")
// is one element, its lines 12 points apart.
struct ContentsLines {
  std::vector<ElementSpec> items;
  double y = 800;
  void line(const std::string& t) {
    const double more = 12.0 * static_cast<double>(std::count(t.begin(), t.end(), '\n'));
    items.push_back({1, t, "F,10.0", {50, 500, y - more, y + 10}});
    y -= 14 + more;
  }
  // `count` entries titled `name` and their number, with leaders to pages 3 on.
  void entries(const std::string& name, int count) {
    for (int k = 1; k <= count; ++k) line(name + std::to_string(k) + " . . . . . . . ..... " + std::to_string(k + 2));
  }
  // The texts the page keeps outside its contents.
  std::vector<std::string> kept() const {
    auto doc = layout::make_document(items);
    const npl::Elements page = all(doc);
    EXPECT_TRUE(npl::is_contents_page(page, 40));
    std::vector<std::string> texts;
    for (const auto* e : npl::outside_contents(page, 40)) texts.push_back(e->text());
    return texts;
  }
};

// A contents page keeps what is set above its heading and entries (title,
// version, date, abstract, however short) and the body that starts below
// them; never its heading, an index letter, an entry (a title wrapped onto
// the line of its page number included) or the page's own number.
TEST(PdfLoaderPages, ContentsPagesKeepTheTextAroundTheirEntries) {
  const std::vector<std::string> abstract = {
      "The hologo package", "2021-11-16 v1.15", "Abstract",
      "This package starts a collection of logos with support for bookmarks strings.", "Contents"};
  const std::vector<std::string> body = {"1 Introduction", "The body starts below the last entry."};
  const std::vector<std::string> wrapped = {"Index of commands, a title long enough to wrap", "47"};
  const struct {
    std::vector<std::string> lead, tail, kept;
  } cases[] = {
      // the version line ends in a number but starts no run of entries
      {abstract, {}, {abstract.begin(), abstract.end() - 1}},
      {{}, {}, {}},  // entries only
      {{"Function and variable index", "A"}, {}, {}},  // an index's heading and letter
      {{"Abstract", "A short abstract of seven words here."}, {}, {"Abstract", "A short abstract of seven words here."}},
      {{"The tasks package", "v1.4a", "Table of Contents"}, body, {"The tasks package", "v1.4a", body[0], body[1]}},
      {{"Inhaltsverzeichnis"}, wrapped, {}},
      // the page's own number, in roman numerals, over the title
      {{"iii", "The tasks package", "Contents"}, {"4"}, {"The tasks package"}},
      // a line ending in digits of another script is text, and reads safely
      {{}, {"Section 13 \u092A\u0943\u0937\u094D\u0920 \u0967\u0968"}, {"Section 13 \u092A\u0943\u0937\u094D\u0920 \u0967\u0968"}},
  };
  for (const auto& c : cases) {
    ContentsLines page;
    for (const auto& t : c.lead) page.line(t);
    page.entries("Section ", 12);
    for (const auto& t : c.tail) page.line(t);
    EXPECT_EQ(page.kept(), c.kept) << c.lead.size() << " " << c.tail.size();
  }
}

// Contents set in two columns that keep no common rhythm: a title wrapped
// over two rows of one column, beside the other column's end, is no end of
// the contents; the body below stays with its margin note, whose version
// number is no page number.
TEST(PdfLoaderPages, ContentsInTwoColumnsEndAtTheirLowestEntry) {
  std::vector<ElementSpec> items{{1, "Contents", "F,14.0", {50, 200, 740, 754}}};
  auto entry = [&](double x0, double y, const std::string& t) { items.push_back({1, t, "F,10.0", {x0, x0 + 240, y, y + 10}}); };
  for (int k = 0; k < 5; ++k) entry(50, 716 - 12 * k, std::to_string(k + 1) + " Part . . . . . . . . " + std::to_string(k + 1));
  entry(50, 656, "6 Converting");
  for (int k = 0; k < 4; ++k) entry(320, 711 - 12 * k, "A." + std::to_string(k + 1) + " Terms . . . . . . 6");
  entry(320, 659, "A.5 Terms and conditions for");
  entry(320, 647, "copying and");
  entry(320, 635, "modification . . . . . . 7");
  items.push_back({1, "1 Usage", "F,14.0", {50, 150, 600, 614}});
  entry(50, 585, "The package is loaded as usual and sets its lists in columns.");
  items.push_back({1, "updated in v0.7", "F,8.0", {5, 45, 585, 593}});
  auto doc = layout::make_document(items);
  const npl::Elements page = all(doc);
  ASSERT_TRUE(npl::is_contents_page(page, 40));
  std::vector<std::string> kept;
  for (const auto* e : npl::outside_contents(page, 40)) kept.push_back(e->text());
  EXPECT_EQ(kept, (std::vector<std::string>{"1 Usage", "The package is loaded as usual and sets its lists in columns.",
                                            "updated in v0.7"}));
}

// A page holding two runs of entries (a change history, then an index): the
// text between them stays when it is prose, and goes with them when it holds
// a leader, however short ("[JP] . . . 1" ends a wrapped change entry, "[PS]
// . . 1" a squeezed one), or runs on from the one to the other at their
// leading (the wrapped start of a change entry); the text above the first
// run goes whole when it holds one. A paragraph (long lines of running words
// without page numbers, the note under an index's heading) stays wherever
// it stands.
TEST(PdfLoaderPages, TextBetweenRunsOfEntriesStaysUnlessItLeadsToAPage) {
  const std::string prose = "The index lists every command with the lines that define it.";
  // Its page number past the last page: no contents points of its own.
  const std::string wrapped = "General: fixed the title page [JP] . . . 99";
  const std::string note =
      "Numbers written in italic refer to the page where the corresponding entry is described;\n"
      "numbers underlined refer to the code line of the definition; numbers in roman refer to\n"
      "the code lines where the entry is used.";
  const std::vector<std::string> change = {"1.31", "General: use the kerning commands", "instead of writing every",
                                           "kerning pair [PS] . . 99"};
  const std::vector<std::string> wrapped_start = {"v0.1c", "General: default values of", "the faculty name and the",
                                                  "thesis subtitle set for"};
  const struct {
    std::vector<std::string> lead, between, kept;
    double gap = 30;  // above and below `between`
  } cases[] = {
      {{"Change History"}, {prose}, {"Change History", prose}},
      {{}, {"v0.2", wrapped}, {}},
      {{"v0.1", wrapped}, {prose}, {prose}},
      {{"Index", note}, {prose}, {"Index", note, prose}},
      {{}, {note}, {note}},
      {change, {prose}, {prose}},
      {{}, change, {}},
      {{}, wrapped_start, {}, 0},
  };
  for (const auto& c : cases) {
    ContentsLines page;
    for (const auto& t : c.lead) page.line(t);
    page.entries("\\first", 6);
    page.y -= c.gap;
    for (const auto& t : c.between) page.line(t);
    page.y -= c.gap;
    page.entries("\\second", 6);
    EXPECT_EQ(page.kept(), c.kept) << c.between.front();
  }
}
