// Running lines of scanned pages: what OCR read of each region, compared
// across neighbouring pages with the slips a scan's readings have.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/running_lines.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace rl = pl::model::sub_modules::layout::running_lines;
using pl::loader_configs::enums::CategoryId;
using Json = nlohmann::ordered_json;

namespace {

constexpr double kWidth = 600, kHeight = 800;

// A region of one row of 12 points at height `y`, from `x` to x + `w`.
rl::Region at(double y, const char* text, double x = 60, double w = 300, int rows = 1) {
  return {{x, y, x + w, y + 12}, text, rows};
}

// A paragraph of three rows at height `y`.
rl::Region para(double y, const char* text) { return {{60, y, 540, y + 40}, text, 3}; }

// A page of body text (one paragraph of eight rows from 380 to 680 points) with
// `extra` regions put after it.
rl::ScannedPage page(std::vector<rl::Region> extra) {
  rl::ScannedPage p{{0, 0, kWidth, kHeight}, {{{60, 380, 540, 680}, "The body of the page goes on here.", 8}}, {}};
  p.regions.insert(p.regions.end(), extra.begin(), extra.end());
  return p;
}

using Found = std::set<std::pair<std::size_t, std::size_t>>;  // (page, region)

Found found(const std::vector<rl::ScannedPage>& pages) {
  Found out;
  const auto running = rl::running_regions(pages);
  for (std::size_t p = 0; p < running.size(); ++p)
    for (std::size_t r : running[p]) out.insert({p, r});
  return out;
}

TEST(RunningLines, ScannedPagesKeepTheirBodyAndLoseHeadsAndNumbers) {
  const char* chapter = "Chapter 3: Objects, their modes and attributes";
  struct Case {
    const char* name;
    std::vector<rl::ScannedPage> pages;
    Found running;
  } cases[] = {
      {"a head read with slips on each page",
       {page({at(30, "Chapter 3: Objects, their modes and attributes 15")}),
        page({at(31, "Chapter 3: Objects, their rnodes and attributes 16")}),
        page({at(29, "Chapter 3: Objccts, their modes and attributes17")})},
       {{0, 1}, {1, 1}, {2, 1}}},
      {"a foot three pages on is too far", {page({at(770, chapter)}), page({}), page({}), page({at(770, chapter)})}, {}},
      {"other chapters' heads",
       {page({at(30, chapter), para(48, "Objects are what R handles.")}),
        page({at(30, "Chapter 4: Ordered and unordered factors"), para(48, "A factor holds the levels.")})},
       {}},
      {"a bare page number in a band", {page({at(775, "14", 290, 20)}), page({at(20, "iv", 290, 20)})}, {{0, 1}, {1, 1}}},
      {"a row of figures in the band",
       {page({at(775, "14", 100, 20), at(775, "17", 200, 20), at(775, "20", 300, 20)})},
       {}},
      {"a numbered item and a number in a sentence in the band",
       {page({at(20, "1. Set the instruments level."), para(38, "2. Read each dial twice.")}),
        page({at(775, "Of the 27 runs, three broke off.")})},
       {}},
      {"a page number inside the body, stepping with the pages",
       {page({at(700, "8", 290, 20)}), page({at(702, "9", 290, 20)}), page({at(700, "10", 290, 20)})},
       {{0, 1}, {1, 1}, {2, 1}}},
      {"a figure at the same place on two pages", {page({at(700, "8", 290, 20)}), page({at(700, "8", 290, 20)})}, {}},
      {"a head below the band, first on its pages",
       {page({at(80, "Journal of Surveys, Vol. 3")}), page({at(81, "Journal of Surveys, Vo1. 3")})},
       {{0, 1}, {1, 1}}},
      {"a heading set once more, elsewhere",
       {page({at(320, "Notes on the method")}), page({at(420, "Notes on the method")})},
       {}},
      {"a heading at the same height, not first on its page",
       {page({at(80, "Results"), at(320, "Notes on the method")}),
        page({at(90, "Methods"), at(320, "Notes on the method")})},
       {}},
      {"a paragraph of two rows last on two pages",
       {page({at(700, "The survey was repeated at every site after", 60, 480, 2)}),
        page({at(700, "The survey was repeated at every site after", 60, 480, 2)})},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.pages), c.running) << c.name;
}

// The layout's items of a scan once OCR has read them: a text region whose
// OCR lines make a running head becomes Abandon; a paragraph, a title of the
// body and the OCR lines themselves keep their categories.
TEST(RunningLines, RunningRegionsOfAScanAreAbandoned) {
  auto item = [](int category, double x0, double y0, double x1, double y1, const char* text = nullptr) {
    Json j = {{"category_id", category}, {"bbox", {x0, y0, x1, y1}}};
    if (text) j["text"] = text;
    return j;
  };
  Json pages = Json::array();
  for (const char* head : {"Chapter 2: Measuring the survey 8", "Chapter 2: Measuring the survey 9"})
    pages.push_back(Json::array({
        item(CategoryId::Text, 60, 20, 540, 34),
        item(CategoryId::Title, 60, 100, 300, 116),
        item(CategoryId::Text, 60, 130, 540, 170),
        item(CategoryId::OcrText, 60, 21, 540, 33, head),
        item(CategoryId::OcrText, 60, 101, 300, 115, "2.1 Results"),
        item(CategoryId::OcrText, 60, 131, 540, 143, "The runs were logged."),
        item(CategoryId::OcrText, 60, 145, 540, 157, "Each run had a crew."),
        item(CategoryId::OcrText, 60, 159, 540, 169, "The logs were kept."),
    }));
  rl::abandon_running_regions(pages, {{kWidth, kHeight}, {kWidth, kHeight}});
  for (const Json& p : pages) {
    std::vector<int> categories;
    for (const Json& i : p) categories.push_back(i["category_id"].get<int>());
    EXPECT_EQ(categories, (std::vector<int>{CategoryId::Abandon, CategoryId::Title, CategoryId::Text, CategoryId::OcrText,
                                            CategoryId::OcrText, CategoryId::OcrText, CategoryId::OcrText,
                                            CategoryId::OcrText}))
        << p.dump();
  }
}

// A running head the layout ran into the subheading under it (or a foot
// into the line over it) is one region of two rows: the running row is
// split off and left out, the region keeps the rest. A paragraph whose
// first row stands in the band, unlike anything on the page beside it,
// keeps all its rows.
TEST(RunningLines, RunningRowOfARegionIsSplitOff) {
  auto item = [](int category, double x0, double y0, double x1, double y1, const char* text = nullptr) {
    Json j = {{"category_id", category}, {"bbox", {x0, y0, x1, y1}}};
    if (text) j["text"] = text;
    return j;
  };
  // Page one's running line alone, at `y`; page two's the same line and the
  // subheading (or paragraph row) `other`, in one region, in the order they
  // stand.
  struct Case {
    const char* name;
    double y;
    const char* alone;
    const char* joined;
    const char* other;
    Json region_after;  // page two's region's box after the split
    bool split;
  } cases[] = {
      {"a head over a subheading", 20, "第 2 节 安装 6", "第 2 节 安装 7", "2.3.1 安装 TeX 发行版", {60, 45, 540, 58}, true},
      {"a foot under a closing row", 766, "Chapter 2: Measuring the survey", "Chapter 2: Measuring the survey",
       "the last row of a paragraph", {60, 730, 540, 743}, true},
      {"a paragraph's first row in the band", 20, "The survey was repeated after the instruments were checked",
       "Each site was visited in the same order on every round", "so that the hour would not differ",
       {60, 20, 540, 58}, false},
  };
  for (const Case& c : cases) {
    const bool top = c.y < kHeight / 2;
    const double other_y = top ? c.y + 24 : c.y - 36;
    const double y0 = std::min(c.y, other_y), y1 = std::max(c.y, other_y) + 14;
    // Page one's text follows close under a line in the top band: alone over
    // a wide gap, the line would be a running head whatever page two holds.
    const double text_y0 = top ? other_y : 380;
    Json pages = Json::array();
    pages.push_back(Json::array({item(CategoryId::Text, 60, c.y, 540, c.y + 14), item(CategoryId::Text, 60, text_y0, 540, 680),
                                 item(CategoryId::OcrText, 60, c.y + 1, 540, c.y + 13, c.alone)}));
    pages.push_back(Json::array({item(CategoryId::Text, 60, y0, 540, y1), item(CategoryId::Text, 60, 380, 540, 680),
                                 item(CategoryId::OcrText, 60, c.y + 1, 540, c.y + 13, c.joined),
                                 item(CategoryId::OcrText, 60, other_y + 1, 540, other_y + 13, c.other)}));
    rl::abandon_running_regions(pages, {{kWidth, kHeight}, {kWidth, kHeight}});
    EXPECT_EQ(pages[0][0]["category_id"], c.split ? CategoryId::Abandon : CategoryId::Text) << c.name;
    const Json& region = pages[1][0];
    EXPECT_EQ(region["category_id"], CategoryId::Text) << c.name;
    EXPECT_EQ(region["bbox"], c.region_after) << c.name;
    ASSERT_EQ(pages[1].size(), c.split ? 5u : 4u) << c.name << ": " << pages[1].dump();
    if (!c.split) continue;
    EXPECT_EQ(pages[1][4]["category_id"], CategoryId::Abandon) << c.name;
    EXPECT_EQ(pages[1][4]["bbox"], (Json{60, c.y + 1, 540, c.y + 13})) << c.name;
  }
}

// A running head whose twins the layout missed on the other pages (or a
// document of one page): a single row in the top band set apart from the
// text under it, by a gap of 1.75 times its height or by a rule (its box
// taking in some paper round it), is left out on
// its page alone, also when the layout ran it into the subheading under it.
// Over a gap only a row carrying its page number is such a head. A band row
// close over its text, or with nothing under it, stays.
TEST(RunningLines, HeadSetApartIsLeftOutOnItsOwnPage) {
  auto item = [](int category, double x0, double y0, double x1, double y1, const char* text = nullptr) {
    Json j = {{"category_id", category}, {"bbox", {x0, y0, x1, y1}}};
    if (text) j["text"] = text;
    return j;
  };
  const Json head = item(CategoryId::OcrText, 60, 21, 540, 33, "第 2 节 安装 7");
  const Json sub = item(CategoryId::OcrText, 60, 71, 300, 83, "2.3.1 安装 TeX 发行版");
  const Json body = item(CategoryId::OcrText, 60, 101, 540, 113, "首先需要下载并安装软件发行版。");
  const int T = CategoryId::Text, A = CategoryId::Abandon, O = CategoryId::OcrText;
  struct Case {
    const char* name;
    Json items;
    std::vector<int> categories;  // of the items after, any items appended at the end
    Json first_box;               // of the first item after
  } cases[] = {
      {"a head over a wide gap",
       {item(T, 60, 20, 540, 34), item(T, 60, 70, 300, 84), item(T, 60, 100, 540, 300), head, sub, body},
       {A, T, T, O, O, O},
       {60, 20, 540, 34}},
      {"a head over a gap a little under twice its height",
       {item(T, 60, 20, 540, 34), item(T, 60, 60, 300, 74), item(T, 60, 90, 540, 300), head,
        item(O, 60, 61, 300, 73, "2.3.1 安装 TeX 发行版"), item(O, 60, 91, 540, 103, "首先需要下载并安装软件发行版。")},
       {A, T, T, O, O, O},
       {60, 20, 540, 34}},
      {"a head over a rule",
       {item(T, 60, 20, 540, 34), item(A, 60, 38, 540, 40), item(T, 60, 44, 540, 300), head,
        item(O, 60, 45, 540, 57, "首先需要下载并安装软件发行版。")},
       {A, A, T, O, O},
       {60, 20, 540, 34}},
      {"a head over a rule whose box takes in paper round it",
       {item(T, 60, 20, 540, 34), item(A, 60, 36, 540, 45), item(T, 60, 50, 540, 300), head,
        item(O, 60, 51, 540, 63, "首先需要下载并安装软件发行版。")},
       {A, A, T, O, O},
       {60, 20, 540, 34}},
      {"a first row close over its text",
       {item(T, 60, 20, 540, 34), item(T, 60, 44, 540, 300), head,
        item(O, 60, 45, 540, 57, "首先需要下载并安装软件发行版。")},
       {T, T, O, O},
       {60, 20, 540, 34}},
      {"a row with nothing under it", {item(T, 60, 20, 540, 34), head}, {T, O}, {60, 20, 540, 34}},
      {"a title over a wide gap, no page number in it",
       {item(T, 60, 20, 540, 34), item(T, 60, 70, 300, 84), item(T, 60, 100, 540, 300),
        item(O, 60, 21, 540, 33, "第 2 节 安装"), sub, body},
       {T, T, T, O, O, O},
       {60, 20, 540, 34}},
      {"a numbered heading over a wide gap",
       {item(T, 60, 20, 200, 34), item(T, 60, 70, 300, 84), item(T, 60, 100, 540, 300),
        item(O, 60, 21, 200, 33, "3 Methods"), sub, body},
       {T, T, T, O, O, O},
       {60, 20, 200, 34}},
      {"a head with its page number first across the page",
       {item(T, 60, 20, 540, 34), item(T, 60, 70, 300, 84), item(T, 60, 100, 540, 300),
        item(O, 60, 21, 540, 33, "12 CHAPTER 1. INTRODUCTION"), sub, body},
       {A, T, T, O, O, O},
       {60, 20, 540, 34}},
      {"a head run into the subheading",
       {item(T, 60, 20, 540, 84), item(T, 60, 100, 540, 300), head, sub, body},
       {T, T, O, O, O, A},
       {60, 71, 540, 84}},
  };
  for (const Case& c : cases) {
    Json pages = Json::array({c.items});
    rl::abandon_running_regions(pages, {{kWidth, kHeight}});
    std::vector<int> categories;
    for (const Json& i : pages[0]) categories.push_back(i["category_id"].get<int>());
    EXPECT_EQ(categories, c.categories) << c.name << ": " << pages.dump();
    EXPECT_EQ(pages[0][0]["bbox"], c.first_box) << c.name;
  }
}

}  // namespace
