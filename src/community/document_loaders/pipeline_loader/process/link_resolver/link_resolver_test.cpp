/*
 * Exercises the resolver on hand-built data: JSON blocks with nested lines and spans, and a fake
 * page whose characters and links lie on a fixed grid. The geometry and text helpers are tested on
 * their own with exact strings. The page pass and the document pass are run separately, so the
 * records for the second are written by hand instead of coming from the first. Where log messages
 * are examined, the capture is opened before the pass runs.
 */
#include "community/document_loaders/pipeline_loader/process/link_resolver.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/logging.hpp"

namespace community::document_loaders::pipeline_loader::process::link_resolver {
namespace {

namespace pdf = platform::pdf;
namespace document = text_structure::document;
using Json = nlohmann::ordered_json;

// Each inner vector is one line and each string one span of it, the nesting from which the
// resolver reads a block's text. Starting from `Json::array()` keeps a block without lines at an
// empty list instead of null.
Json text_block(const std::vector<Json>& bbox, const std::vector<std::vector<std::string>>& lines) {
  Json ls = Json::array();
  for (const auto& spans : lines) {
    Json ss = Json::array();
    for (const auto& s : spans) ss.push_back({{"content", s}});
    ls.push_back({{"spans", ss}});
  }
  return {{"type", "text"}, {"bbox", Json(bbox)}, {"lines", ls}};
}

TEST(RectInBlock, MoreThanHalfOfTheAreaMustLieInside) {
  Json block = {{"bbox", {0, 0, 10, 10}}};
  struct Case {
    pdf::Rect r;
    bool in;
  };
  // Against the 10 x 10 block, the rectangle from x 4.9 overlaps by 5.1 x 10 = 51 of its 100,
  // while the one from x 5 reaches 50, which the strict comparison rejects.
  const Case cases[] = {
      {{2, 2, 8, 8}, true},
      {{5, 0, 15, 10}, false},     // exactly half
      {{4.9, 0, 14.9, 10}, true},  // a little more
      {{10, 0, 20, 10}, false},    // touching edge: not apart, no overlap area
      {{11, 0, 20, 10}, false},
      {{3, 3, 3, 8}, false},       // zero area covers nothing
      {{0, 0, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_rect_in_block(c.r, block), c.in) << c.r.x0 << "," << c.r.y0;
  EXPECT_FALSE(is_rect_in_block({2, 2, 8, 8}, Json{{"type", "text"}}));
}

// The worked example: two lines, the second of two spans.
Json example_block() {
  // The second line is split before " effect", so a window such as "dies [18–21], the ef" comes
  // out right only if span texts are joined without a separator.
  return text_block({0, 0, 500, 40},
                    {{"as reported in earlier"}, {"studies [18–21], the", " effect"}});
}

TEST(ExtendText, WidensTheAnchorWithTheBlockText) {
  Json block = example_block();
  // The anchor has 4 characters, so 8 are taken on each side: "studies " before it and "21], the"
  // after it.
  EXPECT_EQ(extend_text("[18–", &block, 20), "studies [18–21], the");
  EXPECT_EQ(extend_text("–21]", &block, 20), "dies [18–21], the ef");
  // With 3 characters the side rounds up to 9, which makes this window 21 characters, one over the
  // limit.
  EXPECT_EQ(extend_text("21]", &block, 20), "dies [18–21], the eff");
  EXPECT_EQ(extend_text("   ", &block, 20), "as reporte");  // blank anchor: first 10 characters
  EXPECT_EQ(extend_text("", &block, 20), "");
  EXPECT_EQ(extend_text(" not in the block ", &block, 20), "not in the block");
  // Exactly 20 characters, so it is returned without a look at the block.
  EXPECT_EQ(extend_text("a twenty-char anchor", &block, 20), "a twenty-char anchor");
  EXPECT_EQ(extend_text(" [18– ", nullptr, 20), "[18–");
  Json picture = {{"type", "image"}, {"bbox", {0, 0, 1, 1}}};
  EXPECT_EQ(extend_text("[18–", &picture, 20), "[18–");
  // The window is not shifted at the start of the block text.
  EXPECT_EQ(extend_text("as", &block, 20), "as reported");
}

TEST(ReferenceRange, RecoversTheWholeRangeFromEitherHalf) {
  std::string ext = "studies [18–21], the";
  using R = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
  EXPECT_EQ(parse_reference_range("[18–", ext), R(18, 21));
  EXPECT_EQ(parse_reference_range("–21]", ext), R(18, 21));
  // A whole range in one anchor begins like an opening half and takes the same branch.
  EXPECT_EQ(parse_reference_range("[18–21]", ext), R(18, 21));
  EXPECT_EQ(parse_reference_range("[18-", "x [18-21] y"), R(18, 21));  // hyphen alike
  // Starts with neither "[" nor a dash, so it does not count as a half, although the widened text
  // holds the range.
  EXPECT_EQ(parse_reference_range("21]", ext), R());
  EXPECT_EQ(parse_reference_range("[12]", "see [12]"), R());
  EXPECT_EQ(parse_reference_range(" [18–", ext), R());  // untrimmed start
  EXPECT_EQ(parse_reference_range("[018–", "[018–021]"), R());  // 18 is not written 018
}

// A page of one line per anchor, each character 6 pt wide and 10 pt high on
// its own line; one link over each anchor.
struct FakePage {
  pdf::PageText text;
  std::vector<pdf::Link> links;
  // Lines stand 20 pt apart and are 10 pt high, so anchor k lies from y 20k to 20k + 10; the tests
  // choose their block boxes by this. `target` is 0-based, so the default 1 is recorded as
  // `to_page` 2. The link covers just its own line, which makes the clipped text that one anchor.
  void add(const std::u32string& anchor, std::optional<int> target = 1,
           std::optional<pdf::Point> point = pdf::Point{50, 60}, bool external = false) {
    double y = 20.0 * static_cast<double>(text.blocks.size());
    pdf::TextBlock b;
    pdf::Line l;
    double x = 0;
    for (char32_t c : anchor) {
      pdf::Char ch;
      ch.c = c;
      ch.box = {x, y, x + 6, y + 10};
      l.chars.push_back(ch);
      x += 6;
    }
    b.lines.push_back(l);
    text.blocks.push_back(b);
    pdf::Link link;
    link.rect = {0, y, x, y + 10};
    link.external = external;
    link.page = target;
    link.point = point;
    links.push_back(link);
  }
};

// One block holds all 12 anchors (the last ends at y 230), so the pattern alone decides which get
// a record. "Apartment 3" is taken because letters follow "part" there, while "counterpart 2" has
// the number right after it. "Table2" shows that no blank is needed before the number.
TEST(ExtractLinks, AnchorsNamingNumberedFiguresAndTablesArePassedOver) {
  const std::u32string skipped[] = {U"Fig. 3", U"FIGURE 3", U"Table2", U"表 1", U"部分 3",
                                    U"counterpart 2", U"see Chapter 5", U"Sect. 4"};
  const std::u32string taken[] = {U"Figure", U"Apartment 3", U"[12]", U"Figure A"};
  FakePage page;
  for (const auto& a : skipped) page.add(a);
  for (const auto& a : taken) page.add(a);
  Json blocks = Json::array({{{"type", "text"}, {"bbox", {0, 0, 600, 800}}}});
  extract_and_associate_links(page.links, page.text, 0, blocks);
  ASSERT_EQ(blocks[0]["links"].size(), 4u);
  // The clipped text ends in a line feed, which `original_from_text` keeps; `from_text` is
  // trimmed, as the "Figure A" line below shows.
  EXPECT_EQ(blocks[0]["links"][0]["original_from_text"], "Figure\n");
  EXPECT_EQ(blocks[0]["links"][1]["from_text"], "3");
  EXPECT_EQ(blocks[0]["links"][2]["from_text"], "12");
  EXPECT_EQ(blocks[0]["links"][3]["from_text"], "Figure A");
}

TEST(ExtractLinks, RecordShapePlacementAndTargets) {
  FakePage page;
  page.add(U"[26,", 4, pdf::Point{10, 20});
  page.add(U"pp. 3-5", 0, std::nullopt);          // a whole page: its top-left corner
  page.add(U"[3]", std::nullopt, std::nullopt);   // no target page
  page.add(U"[7]", 1, pdf::Point{1, 2}, true);    // external: never taken
  page.add(U"[8]");                               // covered by no block
  // Two blocks cover the first anchors: only the earlier gets the record; the
  // second already has links and keeps them.
  Json blocks = Json::array({{{"type", "text"}, {"bbox", {0, 0, 600, 59}}},
                             {{"type", "text"}, {"bbox", {0, 0, 600, 59}}, {"links", {"old"}}}});
  // Index 2 becomes `from_page` 3. The boxes end at y 59, so the anchors at y 0, 20 and 40 are
  // covered and "[8]" at y 80 is not.
  extract_and_associate_links(page.links, page.text, 2, blocks);
  ASSERT_EQ(blocks[0]["links"].size(), 3u);
  EXPECT_EQ(blocks[1]["links"], Json::array({"old"}));

  const Json& r = blocks[0]["links"][0];
  std::vector<std::string> keys;
  // ordered_json iterates in insertion order, so this compares the order of the keys as well as
  // their names.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "from_page", "from_rect",
                                            "original_from_text", "from_text",
                                            "extended_from_text", "start_num", "end_num",
                                            "to_page", "to_point"}));
  EXPECT_EQ(r["from_page"], 3);
  EXPECT_EQ(r["from_rect"], Json::array({0.0, 0.0, 24.0, 10.0}));
  EXPECT_EQ(r["from_text"], "26");
  EXPECT_TRUE(r["start_num"].is_null());
  EXPECT_EQ(r["to_page"], 5);
  EXPECT_EQ(r["to_point"], Json::array({10.0, 20.0}));
  EXPECT_EQ(blocks[0]["links"][1]["from_text"], "pp. 3-5");  // a dash without a bracketed range
  EXPECT_EQ(blocks[0]["links"][1]["to_page"], 1);
  EXPECT_EQ(blocks[0]["links"][1]["to_point"], Json::array({0.0, 0.0}));
  EXPECT_TRUE(blocks[0]["links"][2]["to_page"].is_null());
  EXPECT_TRUE(blocks[0]["links"][2]["to_point"].is_null());

  // A page without taken links changes no block.
  Json untouched = Json::array({{{"type", "text"}, {"bbox", {0, 0, 1, 1}}}});
  extract_and_associate_links({}, pdf::PageText{}, 0, untouched);
  // The `links` key is created only when a record is added, so callers have to test for it.
  EXPECT_FALSE(untouched[0].contains("links"));
}

TEST(ExtractLinks, AFailingLinkIsLoggedAndSkippedAlone) {
  FakePage page;
  page.add(U"[1]");
  page.add(U"[2]");
  page.add(U"[3]");
  // The second anchor's only covering block has text that is not text.
  Json blocks = Json::array({text_block({0, 0, 100, 10}, {{"[1] a"}}),
                             {{"type", "text"}, {"bbox", {0, 20, 100, 30}},
                              {"lines", {{{"spans", {{{"content", 5}}}}}}}},
                             text_block({0, 40, 100, 50}, {{"[3] c"}})});
  host::logging::Capture capture;
  extract_and_associate_links(page.links, page.text, 0, blocks);
  EXPECT_EQ(blocks[0]["links"].size(), 1u);
  // The exception comes while the anchor is being widened, before the record reaches the block, so
  // not even an empty `links` is left behind.
  EXPECT_FALSE(blocks[1].contains("links"));
  EXPECT_EQ(blocks[2]["links"].size(), 1u);
  auto errors = capture.messages(host::logging::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("提取链接时出错: ", 0), 0u);
}

// There is no line feed between the entries, so only the next bracketed number can end "[1]", and
// "[2]" runs to the end of the text.
const char* kReferences = "References[1] Parsing methods, 2019.[2] Layout models, 2021.";

TEST(ReferenceMatch, FindsTheEntryOfTheFirstCitedNumber) {
  struct Case {
    const char* from;
    const char* text;
    std::optional<std::string> want;
  };
  // The rows down to "2]" go through the six accepted anchor shapes; the later ones cover misses
  // and the ways an entry can end. In "as shown in [2] and [3]" the first marker is used although
  // it stands in a sentence, and "[2] and" has 7 characters, above the minimum.
  const Case cases[] = {
      {"[1]", kReferences, "[1] Parsing methods, 2019."},
      {"[2]", kReferences, "[2] Layout models, 2021."},
      {"–2]", kReferences, "[2] Layout models, 2021."},
      {"-2]", kReferences, "[2] Layout models, 2021."},  // hyphen alike
      {"[2–", kReferences, "[2] Layout models, 2021."},
      {"[2,", kReferences, "[2] Layout models, 2021."},
      {" 2, ", kReferences, "[2] Layout models, 2021."},
      {"2]", kReferences, "[2] Layout models, 2021."},
      {"[3]", kReferences, std::nullopt},
      {"see [2]", kReferences, std::nullopt},  // no citation shape at the start
      {"[2]", "x [12] y [2a] z", std::nullopt},
      {"[2]", "as shown in [2] and [3]", "[2] and"},
      {"[1]", "[1][2] Layout models", std::nullopt},  // marker alone is no entry
      {"[1]", "[1] One\n\n[2] Two", "[1] One"},       // a blank line ends it
      {"[1]", "[1] One\n[2] Two", "[1] One"},
      {"[1]", "[1] One, see\n more", "[1] One, see\n more"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_reference_match(c.from, c.text), c.want) << c.from << " in " << c.text;
}

// The anchor doubles as the `id`. A null `start` or `end` selects the single lookup by anchor
// text.
Json link_to(int to_page, Json start, Json end, const std::string& anchor) {
  return {{"id", anchor}, {"type", "internal"}, {"original_from_text", anchor},
          {"start_num", start}, {"end_num", end}, {"to_page", to_page}};
}

// Target 2 names "page_1", while 0 and 9 lead to "page_-1" and "page_8", which the map lacks. The
// image block stands first on the target page, so the lookup has to go on past a block without
// text.
TEST(TargetTexts, RangeAndSingleLookupsOnTheTargetPage) {
  Json info = {
      {"page_0", {{"preproc_blocks", Json::array({{{"type", "text"}, {"bbox", {0, 0, 1, 1}},
                                                   {"links", Json::array({
                                                                 link_to(2, 1, 3, "[1–"),
                                                                 link_to(2, nullptr, nullptr, " [2] "),
                                                                 link_to(2, 5, 3, "[5–"),
                                                                 link_to(2, nullptr, nullptr, "[3]"),
                                                                 link_to(0, nullptr, nullptr, "[1]"),
                                                                 link_to(9, nullptr, nullptr, "[1]"),
                                                             })}}})}}},
      {"page_1", {{"preproc_blocks", Json::array({{{"type", "image"}},
                                                  text_block({0, 0, 9, 9}, {{"References"},
                                                                            {"[1] Parsing methods, 2019."},
                                                                            {"[2] Layout models, 2021."}})})}}},
  };
  host::logging::Capture capture;
  process_link_target_texts(info);
  const Json& links = info["page_0"]["preproc_blocks"][0]["links"];
  // A range keeps null in the place of the missing 3, so positions still match the numbers.
  EXPECT_EQ(links[0]["extended_exact_to_text_list"],
            Json::array({"[1] Parsing methods, 2019.", "[2] Layout models, 2021.", nullptr}));
  EXPECT_EQ(links[1]["extended_exact_to_text_list"], Json::array({"[2] Layout models, 2021."}));
  EXPECT_EQ(links[2]["extended_exact_to_text_list"], Json::array());
  // Unlike a range, a single lookup without an entry writes no key at all, and neither does a
  // target outside the map.
  for (int i : {3, 4, 5}) EXPECT_FALSE(links[i].contains("extended_exact_to_text_list")) << i;
  EXPECT_TRUE(capture.messages(host::logging::Level::warning).empty());
}

// The second link goes to a page whose span content is null, which throws while that page's texts
// are gathered. The third link comes after it and must still be resolved.
TEST(TargetTexts, LongRangesAreCutAndAFailingLinkStopsOnlyItself) {
  Json target = text_block({0, 0, 9, 9}, {{"[1] One entry"}});
  Json broken = {{"type", "text"}, {"lines", {{{"spans", {{{"content", nullptr}}}}}}}};
  Json info = {
      {"page_0", {{"preproc_blocks", Json::array({{{"links", Json::array({
                                                       link_to(2, 1, 1000000, "[1–"),
                                                       link_to(3, nullptr, nullptr, "[1]"),
                                                       link_to(2, nullptr, nullptr, "[1]"),
                                                   })}}})}}},
      {"page_1", {{"preproc_blocks", Json::array({target})}}},
      {"page_2", {{"preproc_blocks", Json::array({broken})}}},
  };
  host::logging::Capture capture;
  process_link_target_texts(info);
  const Json& links = info["page_0"]["preproc_blocks"][0]["links"];
  // The range is cut to 1 to 1000. Only "[1]" has an entry on the target page, so the elements
  // after the first are null.
  ASSERT_EQ(links[0]["extended_exact_to_text_list"].size(), static_cast<std::size_t>(kMaxRangeLookups));
  EXPECT_EQ(links[0]["extended_exact_to_text_list"][0], "[1] One entry");
  EXPECT_TRUE(capture.contains("cut to its first 1000 numbers"));
  EXPECT_FALSE(links[1].contains("extended_exact_to_text_list"));
  EXPECT_EQ(links[2]["extended_exact_to_text_list"], Json::array({"[1] One entry"}));
  auto errors = capture.messages(host::logging::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("处理链接目标文本时出错: ", 0), 0u);

  Json not_a_map = Json::array();
  process_link_target_texts(not_a_map);  // logged, no throw
}

TEST(PointLookup, SquareAroundThePoint) {
  // The square around (100, 200) is (90, 190, 110, 210), with an area of 400. The box from x 100
  // covers 10 x 20 = 200 and fails; the one from x 99 covers 11 x 20 = 220 and wins over the later
  // box that holds the whole square. The first block has no `bbox` and is passed over.
  Json blocks = Json::array({{{"type", "text"}},
                             {{"bbox", {100, 190, 200, 210}}},  // exactly half of the square
                             {{"bbox", {99, 190, 200, 210}}},
                             {{"bbox", {0, 0, 500, 500}}}});
  // Compares addresses: the result points into the caller's list and is not a copy.
  EXPECT_EQ(find_block_by_point(blocks, {100, 200}), &blocks[2]);
  EXPECT_EQ(find_block_by_point(blocks, nullptr), nullptr);
  EXPECT_EQ(find_block_by_point(Json::array(), {1, 2, 3}), nullptr);
  EXPECT_THROW(find_block_by_point(blocks, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(find_block_by_point(blocks, 5), std::invalid_argument);
  EXPECT_EQ(point_to_rect({5, 5}), (pdf::Rect{-5, -5, 15, 15}));
  EXPECT_EQ(point_to_rect({5, 5}, 0), (pdf::Rect{5, 5, 5, 5}));
}

TEST(BottomLevelLinks, EachIdOnceOwnLinksFirst) {
  Json r1 = {{"type", "title"}, {"links", Json::array({{{"id", "a"}}, {{"id", "b"}}})}};
  // `copy` tells the two "b" records apart: the parent has to keep its own, while the child's list
  // keeps the marked one.
  Json r2 = {{"type", "title"}, {"links", Json::array({{{"id", "b"}, {"copy", 2}}, {{"id", "c"}}})}};
  Json r3 = {{"type", "text"}, {"links", Json::array({{{"type", "internal"}}, {{"id", ""}}})}};
  auto parent = std::make_shared<document::Section>(std::make_shared<document::BlockData>(r1, 0, "p"));
  auto child = std::make_shared<document::Section>(std::make_shared<document::BlockData>(r2, 0, "c"));
  auto leaf = std::make_shared<document::Section>(std::make_shared<document::BlockData>(r3, 0, "l"));
  parent->append_children(child);
  parent->append_children(leaf);
  Json& all = collect_bottom_level_links(*parent);
  EXPECT_EQ(&all, &parent->links);
  EXPECT_EQ(all.dump(), R"([{"id":"a"},{"id":"b"},{"id":"c"}])");
  EXPECT_EQ(child->links.dump(), R"([{"id":"b","copy":2},{"id":"c"}])");
  EXPECT_TRUE(leaf->links.empty());  // id-less records dropped

  document::DanglingTextSection dangling(1, 0);
  dangling.append_children(child);
  // The two links come from `child`, whose list was already rebuilt by the call on `parent`; a
  // second run leaves it the same.
  EXPECT_EQ(collect_bottom_level_links(dangling).size(), 2u);
}

TEST(CleanLinks, SmallMapsByType) {
  Json links = Json::array({
      {{"type", "internal"}, {"from_text", "2"}, {"extended_exact_to_text_list", {"[2] x", nullptr}}},
      {{"type", "external"}, {"from_page", 3}, {"uri", "https://example.org"}},
      {{"type", "other"}},
      {{"type", "internal"}, {"from_text", "9"}},
  });
  // Four records give three maps, since "other" is dropped. Comparing the dumped text fixes the
  // key order too. A null inside a list is passed on as it is, while a missing list or key comes
  // out as null.
  EXPECT_EQ(clean_links(links).dump(),
            R"([{"from_text":"2","extended_exact_to_text":["[2] x",null]},)"
            R"({"type":"external","from_page":3,"extended_from_text":null,"uri":"https://example.org"},)"
            R"({"from_text":"9","extended_exact_to_text":null}])");
  // A record without `type` throws instead of being passed over like one of an unknown type.
  EXPECT_THROW(clean_links(Json::array({{{"id", 1}}})), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::link_resolver
