// The section graph's separate operations: record nodes, heading numbers,
// standard lines, line tests, node moving and regrouping, the tree read-out,
// graph files, and the operations the build does not use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_testing.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/logging.hpp"
#include "platform/os/os.hpp"

namespace community::document_loaders::SectionGraph {
namespace {

using namespace testing;
using Keys = std::vector<std::string>;
namespace fs = std::filesystem;

// An object with a graph and registries but no nodes besides the root.
SectionGraph ready(const layout::Document& doc, const Json& stats = counts({{"B,10.0", 100}})) {
  // Building from an empty element list makes the graph, its registries and the root, so a test
  // can add nodes one at a time. 792 is the top margin and 72 the bottom one; the page-break case
  // in FirstRowAndPositionTest relies on both.
  SectionGraph sg;
  sg.make_graph_by_elements(stats, nullptr, layout::ElementList(), doc, 792, 72);
  return sg;
}

// The record is handed out as a shared pointer because an element and its record node hold the
// same object, which lets a test see changes made to it by add_node.
std::shared_ptr<Json> record(const std::string& id, const std::string& content) {
  auto r = std::make_shared<Json>(Json::object());
  (*r)["id"] = id;
  (*r)["content"] = content;
  return r;
}

// An object that was only constructed has no graph and no registries, while the pattern tables
// belong to the class and can be read without an object.
TEST(SectionGraphObject, StartsEmptyWithItsClassTables) {
  SectionGraph sg;
  EXPECT_FALSE(sg.margin_bottom() || sg.margin_top() || sg.links() || sg.images() || sg.secitoning() ||
               sg.document() || sg.font_count_map() || sg.G() || sg.tables());
  EXPECT_EQ(sg.plumber_obj(), nullptr);
  EXPECT_TRUE(sg.root_id().is_null());
  // The order matters: check_prefix returns the position in this list, 0 for the article form and
  // 1 for a circled digit. The article form needs white space after its last character.
  EXPECT_EQ(SectionGraph::patterns(),
            (Keys{"^第[一二三四五六七八九十千百万亿零〇]+[条]\\s", "^[①②③④⑤⑥⑦⑧⑨⑩]"}));
  ASSERT_EQ(SectionGraph::section_patterns().size(), 2u);
  EXPECT_EQ(SectionGraph::section_patterns()[1].second, "一二三四五六七八九十千百万亿零〇");
  EXPECT_EQ(SectionGraph::regex_list().size(), 16u);
  EXPECT_EQ(SectionGraph::sub_title_patterns().size(), 10u);
}

// ---- record nodes -----------------------------------------------------------------------

TEST(SectionGraphNodes, RecordTagsMakeRecordNodes) {
  // Element i gets node key "i", and the root takes the number of elements as its key, here "5".
  // The last element has no text, to show that it still becomes a node.
  layout::Document doc = make_doc({
      {1, "plain", "B,10.0", 72, 300, 700, 712},
      {1, "pic", "B,10.0", 72, 300, 680, 692, {"image", "link"}},
      {1, "tab", "B,10.0", 72, 300, 660, 672, {"table", "link"}},
      {1, "both", "B,10.0", 72, 300, 640, 652, {"table", "table_no_info"}},
      {1, "", "B,10.0", 72, 300, 620, 632},
  });
  // An empty byte string is the smallest picture that still has to be turned into text before the
  // record can be written as JSON.
  auto pic = record("p1", "图 1");
  (*pic)["image"] = Json::binary({});
  // make_doc sets text, boxes and tags but no records, so these are attached before the nodes are
  // added.
  doc.element(1).metadata = pic;
  doc.element(2).metadata = record("t1", "表 1");
  doc.element(3).metadata = record("t2", "表 2");
  SectionGraph sg = ready(doc);
  for (int i = 0; i < 5; ++i) sg.add_node(doc.element(i));

  // add_node links an element to its own record nodes, not to the root; placing it in the tree is
  // a separate step.
  EXPECT_EQ(sg.G()->out_degree("0"), 0u);
  EXPECT_EQ(out_titled(sg, "1", "hasLink"), (Keys{"1_image_p1"}));
  EXPECT_EQ((*pic)["image"], "");  // empty bytes become empty text
  // The node holds the caller's record, not a copy, which is why the change to the picture shows
  // in pic as well.
  EXPECT_EQ(sg.G()->node("1_image_p1").shared("metadata").get(), pic.get());
  // Only the table-and-link element reaches the link registry.
  EXPECT_EQ(sg.links()->size(), 1u);
  EXPECT_TRUE(sg.links()->contains("t1"));
  // An element with two record tags gets one node for each, the table before the link. The keys
  // join element, kind and record id, so t1 appears in both without a clash.
  EXPECT_EQ(out_titled(sg, "2", "hasLink"), (Keys{"2_table_t1", "2_link_t1"}));
  // The tags table and table_no_info together still give one node under the "table" key; the
  // second tag shows in the node's type.
  EXPECT_EQ(out_titled(sg, "3", "hasLink"), (Keys{"3_table_t2"}));
  EXPECT_EQ(sg.G()->node("3_table_t2").at("type"), "table_no_info");
  EXPECT_EQ(sg.G()->node("4").at("title"), "");
  Keys attrs;
  for (const auto& [k, v] : sg.G()->node("2_table_t1").entries()) attrs.push_back(k);
  // Attributes keep the order in which they were set, and graph files write them in node order, so
  // a reordering would change saved files.
  EXPECT_EQ(attrs, (Keys{"title", "type", "metadata", "page_number", "x", "y"}));
  // Image and table nodes go in before the element that owns them, link nodes after it. The root
  // comes first, which load_graph needs to find it again.
  EXPECT_EQ(sg.G()->nodes(), (Keys{"5", "0", "1_image_p1", "1", "2_table_t1", "2", "2_link_t1",
                                 "3_table_t2", "3", "4"}));

  // Placing an element again updates it, adds no edge, replaces the entry.
  sg.add_node(doc.element(2));
  // The two edges are those to the table and link nodes from the first call. Equal keys meet the
  // existing nodes, so the degree stays 2 instead of growing to 4.
  EXPECT_EQ(sg.G()->out_degree("2"), 2u);
  // Text ids stay text; the picture is never encoded twice.
  sg.add_node(doc.element(1));
  EXPECT_EQ((*pic)["image"], "");
}

TEST(SectionGraphNodes, RecordIdsTakeTheirTextForm) {
  struct Case {
    Json id;
    const char* key;
  };
  // Numeric ids must give stable keys: the integer 7 has no decimal point, 2.0 keeps its ".0", and
  // 1e16 takes exponent form with a sign. A different number format would give other keys for the
  // same record.
  const Case cases[] = {
      {"t-1", "0_table_t-1"},
      {7, "0_table_7"},
      {2.0, "0_table_2.0"},
      {1e16, "0_table_1e+16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    layout::Document doc = make_doc({{1, "tab", "B,10.0", 72, 300, 700, 712, {"table"}}});
    // record() takes text only, so the id is first left blank and then replaced by the case's JSON
    // value.
    doc.element(0).metadata = record("", "表 1");
    (*doc.element(0).metadata)["id"] = c.id;
    SectionGraph sg = ready(doc);
    sg.add_node(doc.element(0));
    EXPECT_EQ(out_titled(sg, "0", "hasLink"), (Keys{c.key}));
    // The prefix "0_table_" is 8 characters long, so "0_table_7" leaves "7": the table registry is
    // keyed by the text form too, even when the id is a number.
    EXPECT_TRUE(sg.tables()->contains(std::string(c.key).substr(8)));
  }
}

TEST(SectionGraphNodes, BadRecordsAndReservedExtrasFail) {
  layout::Document doc = make_doc({
      {1, "x", "B,10.0", 72, 300, 700, 712, {"link"}},
      {1, "y", "B,10.0", 72, 300, 680, 692},
  });
  SectionGraph unbuilt;
  // The untagged element is used here so that the missing graph is the only reason to fail; that
  // is a logic_error, unlike the out_of_range for incomplete records.
  EXPECT_THROW(unbuilt.add_node(doc.element(1)), std::logic_error);
  SectionGraph sg = ready(doc);
  EXPECT_THROW(sg.add_node(doc.element(0)), std::out_of_range);  // tagged, no record
  doc.element(0).metadata = std::make_shared<Json>(Json{{"id", 7}});
  EXPECT_THROW(sg.add_node(doc.element(0)), std::out_of_range);  // no content
  // Extra attributes may not replace one the node sets itself, such as the title. Other names are
  // accepted and placed after the built-in ones.
  EXPECT_THROW(sg.add_node(doc.element(1), Attrs{{"title", "t"}}), std::invalid_argument);
  sg.add_node(doc.element(1), Attrs{{"colour", "red"}});
  EXPECT_EQ(sg.G()->node("1").entries().back().first, "colour");
}

TEST(PageTools, HelpersTheGraphRelisOn) {
  EXPECT_EQ(page_tools::process_continuous_double_chars("标标题题"), "标题");
  // Digits are left alone even when they form pairs, since 1100 may be a real number. "book" stays
  // because its first pair, b and o, is not doubled.
  EXPECT_EQ(page_tools::process_continuous_double_chars("1100"), "1100");
  EXPECT_EQ(page_tools::process_continuous_double_chars("book"), "book");
  EXPECT_EQ(page_tools::process_continuous_double_chars("TTiittllee"), "Title");
  // A run of one character is no doubled text: a default value, a rule.
  for (const char* run : {"ffff", "----", "......", "一一一一"})
    EXPECT_EQ(page_tools::process_continuous_double_chars(run), run);
  // Capitals count from 1 and small letters follow on after Z, so a is 27. A single character that
  // is no letter gives no number, but more than one character is an error.
  EXPECT_EQ(page_tools::letter_to_number("A"), 1);
  EXPECT_EQ(page_tools::letter_to_number("B"), 2);
  EXPECT_EQ(page_tools::letter_to_number("a"), 27);
  EXPECT_EQ(page_tools::letter_to_number("1"), std::nullopt);
  EXPECT_THROW(page_tools::letter_to_number("AB"), std::invalid_argument);
  // Only the last extension is removed, so a dot inside the name survives.
  EXPECT_EQ(page_tools::get_filename_without_extension("/data/in/report.v2.pdf"), "report.v2");
}

// ---- heading numbers and standard lines --------------------------------------------------

TEST(SectionGraphHeadings, MatchAndGetNumber) {
  layout::Document doc = make_doc({{1, "x", "B,10.0", 72, 300, 700, 712}});
  SectionGraph sg = ready(doc);
  const auto& r = SectionGraph::regex_list();
  struct Case {
    std::string text;
    std::string regex;
    std::optional<std::int64_t> number;
  };
  // Numbers may be Chinese numerals, ASCII or full-width digits, or letters, so "B. Appendix"
  // gives 2. The refusals guard against false headings: initials such as "W. N.", a year such as
  // 2019 where 12 is accepted, and "1.1 Scope" for the pattern of a plain leading number.
  const std::vector<Case> cases = {
      {"12. Scope", r[1], 12},       {"第3节 范围", r[0], 3},      {"第十二章 附则", r[0], 12},
      {"第１章", r[0], 1},           {"(十一) 说明", r[14], 11},   {"B. Appendix", r[5], 2},
      {"Fig. 3", r[5], std::nullopt}, {"Scope", r[1], std::nullopt}, {"第三节 本章概述", r[0], std::nullopt},
      {"二十、附则", r[3], 20},      {"7) item", r[6], 7},         {"第章", r[0], std::nullopt},
      {"W. N. Venables, D. M. Smith", r[5], std::nullopt}, {"A.B. Smith", r[5], std::nullopt},
      {"第 4 节 排版", r[0], 4},      {"第 章", r[0], std::nullopt},
      {"1 Introduction", r[15], 1},  {"12 单词间距", r[15], 12},  {"2019 Annual report", r[15], std::nullopt},
      {"2 _x", r[15], std::nullopt}, {"1.1 Scope", r[15], std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sg.match_and_get_number(c.text, c.regex), c.number);
  }
  // Capture starts after the table of cases, so the message count below covers this one call and
  // not the earlier ones.
  host::logging::Capture capture;
  EXPECT_EQ(sg.match_and_get_number("Fig. 3", r[5]), std::nullopt);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.records()[0].logger, "utils");
  EXPECT_NE(capture.messages()[0].find(" , chapter_number is Fig"), std::string::npos);
  capture.clear();
  // A text without a number gives an empty result, but a pattern that does not compile is logged
  // and still thrown to the caller. The two paths use different loggers, "utils" and "root".
  EXPECT_THROW(sg.match_and_get_number("x", "(unclosed"), std::exception);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].logger, "root");
}

// The first-character screen in front of the sub-heading patterns never
// turns away a text that a pattern matches.
TEST(SectionGraphHeadings, SubTitleScreenNeverRefusesAMatch) {
  namespace text = platform::text;
  std::u32string firsts = U"第一二三四五六七八九十章节（）①０Ａａ٣é、";
  // Adds the printable ASCII characters, 0x20 to 0x7e, to the Chinese, full-width and other
  // characters above.
  for (char32_t c = 0x20; c < 0x7f; ++c) firsts.push_back(c);
  const Keys tails = {"", ".", ". x", "、x", ") x", ").x", ": x", "章", "x章", "节", "1.2", "一)", " x", "十)"};
  const Keys& patterns = SectionGraph::sub_title_patterns();
  std::size_t refused = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const text::Regex re(patterns[i]);
    // The zero character stands for no first character here, and the screen must refuse it for
    // each pattern.
    EXPECT_FALSE(internal::sub_title_may_start(i, 0)) << patterns[i];
    for (char32_t c : firsts) {
      // The screen may let through a text that its pattern then rejects, as this costs only time.
      // A refusal skips the pattern altogether, so only refusals are tried against the tails.
      if (internal::sub_title_may_start(i, c)) continue;
      ++refused;
      for (const std::string& tail : tails) {
        std::string s = text::from_u32(std::u32string(1, c));
        s += tail;
        EXPECT_FALSE(re.match(s)) << patterns[i] << " on " << s;
      }
    }
  }
  // Without this count the test would also pass if the screen refused nothing and no text was ever
  // compared.
  EXPECT_GT(refused, 0u);
}

TEST(SectionGraphHeadings, PageStandardLine) {
  // (left edge, height) per element, the expected standard line's position.
  struct Case {
    std::vector<std::pair<double, double>> boxes;
    int expected;
  };
  // In the first case 72 is the left edge of three elements out of five and 12 the height of
  // three, and element 2 is the first with both. In the second, 72 and 90 tie at three each and 12
  // is again the commonest height, but no element at 72 is 12 high; the answer is then element 0.
  const std::vector<Case> cases = {
      {{{72, 24}, {90, 12}, {72, 12}, {90, 12}, {72, 24}}, 2},
      {{{72, 24}, {90, 12}, {72, 30}, {90, 12}, {72, 24}, {90, 12}}, 0},
      {{{72, 12}, {72, 12}}, 0},
      {{{50, 10}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Line> lines;
    // Tops are 40 apart and the tallest box is 30, so the elements run down the page without
    // overlapping.
    double y = 800;
    for (const auto& [x0, h] : c.boxes) {
      lines.push_back({1, "t", "B,10.0", x0, 500, y - h, y});
      y -= 40;
    }
    // Asking for two pages leaves the second without elements. The page argument is zero-based, so
    // 0 means the page that the lines call 1.
    layout::Document doc = make_doc(lines, 2);
    SectionGraph sg = ready(doc);
    EXPECT_EQ(sg.get_page_standard_line(0).index(), c.expected);
    EXPECT_THROW(sg.get_page_standard_line(1), std::out_of_range);  // page without elements
    EXPECT_THROW(sg.get_page_standard_line(5), std::out_of_range);
  }
}

// ---- line tests ---------------------------------------------------------------------------

TEST(SectionGraphLines, CheckPrefix) {
  SectionGraph sg;
  // The text and the index are separate results. "①年度计划" has index 1 with an empty text, so -1 is
  // the sign of no match, not the empty text. The article form returns its trailing space,
  // full-width or not, and leading spaces prevent a match because the patterns are anchored.
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"第十二条 保密义务", "第十二条 ", 0},
      {"第十二条保密义务", "", -1},
      {"第十二条\u3000保密义务", "第十二条\u3000", 0},
      {"①", "①", 1},
      {"①年度计划", "", 1},
      {"①：说明", "①", 1},
      {"①号楼", "①", 1},
      {"⑩附则", "⑩", 1},
      {"⑪附则", "", -1},
      {"  ①说明", "", -1},
      {"", "", -1},
  };
  for (const auto& [line, matched, index] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(sg.check_prefix(line), std::make_pair(matched, index));
  }
}

TEST(SectionGraphLines, CheckSectionPrefix) {
  SectionGraph sg;
  using R = std::pair<std::optional<std::string>, std::string>;
  // No level does not mean no prefix: "三、总则" gives "三" without a level, and only the empty text
  // says nothing was found. A contents line with dot leaders is refused, and so is the
  // 20-character text that also starts with "三、", while the 17-character one at the end is
  // accepted.
  const std::vector<std::pair<std::string, R>> cases = {
      {"第三章 总则", {"title_level_1", "第三章"}},
      {"第十二节 附则", {"title_level_1", "第十二节"}},
      {"三、总则", {std::nullopt, "三"}},
      {"十二、范围", {std::nullopt, "十二"}},
      {"第三章 总则………………12", {std::nullopt, ""}},
      {"三、一二三四五六七八九十一二三四五六七八", {std::nullopt, ""}},
      {"第3章", {std::nullopt, ""}},
      {"附则", {std::nullopt, ""}},
      {"", {std::nullopt, ""}},
      {"、附则", {std::nullopt, ""}},
      {"一二三四五六七八九十千百万亿零〇x", {"title_level_2", "一二三四五六七八九十千百万亿零〇"}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(sg.check_section_prefix(line), expected);
  }
}

TEST(SectionGraphLines, FirstRowAndPositionTest) {
  layout::Document doc = make_doc({
      {1, "para end", "B,10.0", 72, 400, 72, 84},
      {2, "header", "B,10.0", 72, 400, 800, 812, {"header"}},
      {2, "first text", "B,10.0", 72, 400, 780, 792},
      {2, "third", "B,10.0", 72, 400, 760, 772},
  });
  SectionGraph sg = ready(doc);
  EXPECT_TRUE(sg.is_first_row(doc.element(0)));
  EXPECT_TRUE(sg.is_first_row(doc.element(1)));
  // This element comes second on its page, but the one before it is tagged as a header, so it
  // still counts as the first row. The next one has body text above it.
  EXPECT_TRUE(sg.is_first_row(doc.element(2)));
  EXPECT_FALSE(sg.is_first_row(doc.element(3)));

  using layout::BoundingBox;
  const double kBody = 10.0;  // the size of "B,10.0", the body font of `ready`
  {  // continues: same height, just below, widened
    BoundingBox former(100, 400, 700, 712), latter(72, 450, 686, 698);
    // False means that latter continues former, and former then grows in place to cover both. Its
    // height stays at 12 although the box now spans 26, so a following row is still compared with
    // the height of a single line.
    EXPECT_FALSE(sg.bounding_box_check(former, latter, kBody, false));
    EXPECT_EQ(std::vector<double>({former.x0, former.x1, former.y0, former.y1, former.height}),
              std::vector<double>({72, 450, 686, 712, 12}));
  }
  {  // height differs by more than the body size
    // The heights are 12 and 26, a difference of 14 against a body size of 10.
    BoundingBox former(72, 400, 700, 712), latter(72, 400, 672, 698);
    EXPECT_TRUE(sg.bounding_box_check(former, latter, kBody, false));
  }
  {  // next column
    // The second box starts at 310, to the right of the first one's end at 300, so the rows share
    // no horizontal range although the vertical gap is small.
    BoundingBox former(72, 300, 700, 712), latter(310, 500, 686, 698);
    EXPECT_TRUE(sg.bounding_box_check(former, latter, kBody, false));
  }
  {  // gap of exactly three body sizes still continues
    // The gap is 700 - 670 = 30, which equals 3 * 10; the limit itself is included.
    BoundingBox former(72, 300, 700, 712), latter(72, 300, 658, 670);
    EXPECT_FALSE(sg.bounding_box_check(former, latter, kBody, false));
  }
  {  // page break: bottom at margin_bottom, next row at margin_top
    BoundingBox former(72, 400, 72, 84), latter(72, 400, 780, 792);
    EXPECT_FALSE(sg.bounding_box_check(former, latter, kBody, true));
    // A fresh box is needed because the successful check above has already changed former. Without
    // the page-change flag the same two rows are far apart and do not continue.
    BoundingBox again(72, 400, 72, 84);
    EXPECT_TRUE(sg.bounding_box_check(again, latter, kBody, false));
  }
  {  // three lines of prose set close together as one element: compared per line
    // The second element is 37 high over 3 lines, about 12.3 a line, which is close to 12. Taken
    // as a single line, as in the second check, it differs by 25 and breaks the paragraph.
    BoundingBox former(72, 400, 700, 712), latter(72, 400, 651, 688);
    EXPECT_FALSE(sg.bounding_box_check(former, latter, kBody, false, false, 1, 3));
    BoundingBox whole(72, 400, 700, 712);
    EXPECT_TRUE(sg.bounding_box_check(whole, latter, kBody, false));
  }
}

// ---- node moving and regrouping -----------------------------------------------------------

// Holder H with content nodes c0.. chained by "next", titled as given.
Handmade chain(const std::vector<std::string>& titles) {
  // The graph is filled in directly, so the tests of moving and read-out depend on neither the
  // build nor a document. Each node has a page and a position because tree read-out and link
  // insertion use them.
  Handmade sg;
  sg.parsed().G.emplace();
  sg.parsed().G->add_node("H", Attrs{{"title", "H"}, {"page_number", 1}, {"x", 0}, {"y", 0}});
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string k = "c" + std::to_string(i);
    sg.parsed().G->add_node(k, Attrs{{"title", titles[i]}, {"page_number", 1}, {"x", 0}, {"y", 0}});
    sg.parsed().G->add_edge("H", k, Attrs{{"title", "hasContent"}});
    if (i > 0) sg.parsed().G->add_edge("c" + std::to_string(i - 1), k, Attrs{{"title", "next"}});
  }
  return sg;
}

TEST(SectionGraphRegroup, MoveNodesToNewParent) {
  Handmade sg = chain({"P", "a", "b", "Q"});
  sg.move_nodes_to_new_parent("c0", {"c1", "c2"});
  EXPECT_EQ(out_titled(sg, "H", "hasContent"), (Keys{"c0", "c3"}));
  // Once c1 and c2 are below c0, the sibling chain has to skip them: c0 now points to c3, the
  // first one left behind. The moved nodes keep the "next" edge between themselves.
  EXPECT_EQ(out_titled(sg, "c0", "next"), (Keys{"c3"}));
  // The bridging edge made by the move carries a colour, whereas the new content edges carry a
  // title only.
  EXPECT_EQ(sg.G()->edge("c0", "c3").at("color")["highlight"], "rgb(0,255,0)");
  EXPECT_EQ(out_titled(sg, "c0", "hasContent"), (Keys{"c1", "c2"}));
  EXPECT_EQ(out_titled(sg, "c1", "next"), (Keys{"c2"}));
  EXPECT_EQ(sg.G()->edge("c0", "c1").to_json().dump(), R"({"title":"hasContent"})");

  SectionGraph tail = chain({"P", "a"});
  tail.move_nodes_to_new_parent("c0", {"c1"});
  // The moved node was the last sibling, so there is nothing for c0 to point to and no bridging
  // edge is made.
  EXPECT_TRUE(out_titled(tail, "c0", "next").empty());
  tail.move_nodes_to_new_parent("c0", {});
  // H has no incoming edge, so there is no old parent to take it from.
  EXPECT_THROW(tail.move_nodes_to_new_parent("c1", {"H"}), std::out_of_range);
}

TEST(SectionGraphRegroup, WorkedExamples) {
  {  // unnumbered followers go under the numbered paragraph before them
    Handmade sg = chain({"intro", "①甲", "x", "y", "②乙", "z"});
    sg.find_common_prefix_section({"H"});
    // c0 has no numbered paragraph before it and stays where it is. c2 and c3 go below c1, whose
    // "next" then leads straight to c4.
    EXPECT_EQ(out_titled(sg, "H", "hasContent"), (Keys{"c0", "c1", "c4"}));
    EXPECT_EQ(out_titled(sg, "c0", "next"), (Keys{"c1"}));
    EXPECT_EQ(out_titled(sg, "c1", "next"), (Keys{"c4"}));
    EXPECT_EQ(out_titled(sg, "c1", "hasContent"), (Keys{"c2", "c3"}));
    EXPECT_EQ(out_titled(sg, "c2", "next"), (Keys{"c3"}));
    EXPECT_EQ(out_titled(sg, "c4", "hasContent"), (Keys{"c5"}));
  }
  {  // a run of equal marks goes under the paragraph that opens it
    Handmade sg = chain({"①甲", "①乙", "②丙"});
    sg.find_common_prefix_section({"H"});
    EXPECT_EQ(out_titled(sg, "H", "hasContent"), (Keys{"c0", "c2"}));
    EXPECT_EQ(out_titled(sg, "c0", "hasContent"), (Keys{"c1"}));
    EXPECT_EQ(out_titled(sg, "c0", "next"), (Keys{"c2"}));
  }
  {  // nothing numbered, nothing moves
    Handmade sg = chain({"a", "b", "c"});
    sg.find_common_prefix_section({"H"});
    EXPECT_EQ(out_titled(sg, "H", "hasContent"), (Keys{"c0", "c1", "c2"}));
  }
}

TEST(SectionGraphRegroup, LongestCommonPrefix) {
  EXPECT_EQ(longest_common_prefix("", "abc"), "");
  EXPECT_EQ(longest_common_prefix("abc", "xbc"), "");
  // The comparison goes by characters, not bytes. The third characters of these texts share their
  // first UTF-8 byte, so a byte-wise prefix would end in a broken character.
  EXPECT_EQ(longest_common_prefix("第一条", "第一款"), "第一");
  EXPECT_EQ(longest_common_prefix("ab", "abc"), "ab");
  EXPECT_EQ(longest_common_prefix("abc", "ab"), "ab");
  EXPECT_EQ(longest_common_prefix("①", "①"), "①");
}

// ---- read-outs -------------------------------------------------------------------------------

TEST(SectionGraphTree, PathsChildOrderAndFailures) {
  Handmade sg;
  sg.parsed().G.emplace();
  auto node = [&](const std::string& k, const std::string& title) {
    sg.parsed().G->add_node(k, Attrs{{"title", title}, {"page_number", 2}, {"x", 1.5}, {"y", 3}});
  };
  // The title has white space around it to show that the read-out trims its own copy and leaves
  // the node as it was.
  node("S", " S \n");
  node("T", "T");
  node("C", "C");
  node("D", "D");
  sg.parsed().G->add_edge("S", "T", Attrs{{"title", "hasTitle"}});
  sg.parsed().G->add_edge("S", "C", Attrs{{"title", "hasContent"}});
  sg.parsed().G->add_edge("C", "D", Attrs{{"title", "hasContent"}});
  sg.parsed().G->add_edge("C", "T", Attrs{{"title", "next"}});

  const Json plain = sg.get_graph({"S"});
  EXPECT_EQ(plain[0]["content"], "S");
  EXPECT_EQ(plain[0]["children"][0]["content"], "C");  // content before headings
  EXPECT_EQ(plain[0]["children"][1]["is_title"], true);
  EXPECT_EQ(plain[0]["children"][0]["path"], Json::array());
  // By default the start node's title is left out of the paths below it, so C has an empty path
  // and D has just "C".
  EXPECT_EQ(plain[0]["children"][0]["children"][0]["path"], Json::array({"C"}));
  EXPECT_EQ(plain[0]["x"], 1.5);
  EXPECT_EQ(sg.G()->node("S").at("title"), " S \n");

  // With the title flag off and a path given, the start node's title does enter the paths below
  // it. The given "P" itself shows up in none of the paths checked here.
  const Json given = sg.get_graph({"S"}, false, Keys{"P"});
  EXPECT_EQ(given[0]["is_title"], false);
  EXPECT_EQ(given[0]["path"], Json::array());
  EXPECT_EQ(given[0]["children"][0]["path"], Json::array({"S"}));
  EXPECT_EQ(given[0]["children"][0]["children"][0]["path"], Json::array({"S", "C"}));

  EXPECT_EQ(sg.get_graph({}), Json::array());
  EXPECT_THROW(sg.get_graph({"nope"}), std::out_of_range);
  // This edge closes the loop S, C, D, S. The walk has to report it, since following it would not
  // end.
  sg.parsed().G->add_edge("D", "S", Attrs{{"title", "hasContent"}});
  EXPECT_THROW(sg.get_graph({"S"}), GraphCycleError);
}

TEST(SectionGraphExtras, ParentPath) {
  Handmade sg = chain({"p0", "p1"});
  sg.parsed().G->add_node("R", Attrs{{"title", " Root "}});
  sg.parsed().G->add_edge("R", "H", Attrs{{"title", "hasTitle"}});
  EXPECT_EQ(sg.get_parent_path("R"), "");
  // Unlike the tree read-out, the path keeps the titles' white space.
  EXPECT_EQ(sg.get_parent_path("H"), " Root --");
  EXPECT_EQ(sg.get_parent_path("c1"), " Root --H--");
  sg.parsed().G->add_edge("c1", "R", Attrs{{"title", "hasContent"}});  // a cycle
  // The climb goes from c1 to H and R and stops at c1, which it has already seen, so the result is
  // the same as before the loop. Started from R it passes c1 and H instead.
  EXPECT_EQ(sg.get_parent_path("c1"), " Root --H--");
  EXPECT_EQ(sg.get_parent_path("R"), "H--p1--");
  EXPECT_THROW(sg.get_parent_path("zz"), std::out_of_range);
}

TEST(SectionGraphExtras, Subgraph) {
  Handmade sg = chain({"a", "b"});
  sg.parsed().G->add_node("S1", Attrs{{"title", "S1"}});
  sg.parsed().G->add_edge("H", "S1", Attrs{{"title", "hasTitle"}});
  // add_edge creates D1 without attributes, so its title is set afterwards. It repeats the title
  // of c0 to give the query two matches.
  sg.parsed().G->add_edge("S1", "D1", Attrs{{"title", "hasContent"}});
  sg.parsed().G->node("D1").set("title", "a");
  sg.parsed().G->add_edge("c0", "L", Attrs{{"title", "hasLink"}});

  // A query and a node list exclude each other: neither or both give no views instead of an error.
  // Titles are compared exactly, including case.
  EXPECT_TRUE(sg.subgraph().empty());
  EXPECT_TRUE(sg.subgraph(std::string("a"), Keys{"H"}).empty());
  EXPECT_TRUE(sg.subgraph(std::string("A")).empty());

  const auto by_title = sg.subgraph(std::string("a"));
  ASSERT_EQ(by_title.size(), 2u);
  // c0 has no content or sub-headings of its own, so its view takes in the whole content of H,
  // including its sibling c1. L hangs on a "hasLink" edge, which is not followed.
  EXPECT_EQ(by_title[0].nodes(), (Keys{"H", "c0", "c1"}));
  EXPECT_TRUE(by_title[0].has_edge("c0", "c1"));
  EXPECT_FALSE(by_title[0].has_node("L"));

  // Start nodes are not made unique, so naming H twice gives two views. Each one also reaches D1
  // through the sub-heading S1.
  const auto heading = sg.subgraph(std::nullopt, Keys{"H", "H"});
  ASSERT_EQ(heading.size(), 2u);
  EXPECT_EQ(heading[0].nodes(), (Keys{"H", "c0", "c1", "S1", "D1"}));
}

TEST(SectionGraphExtras, InsertLinkData) {
  Handmade sg = chain({"see {table_0B7E3C1A-0000-4000-8000-000000000001} and {table_x}", "plain"});
  // This id is not in the table registry. Searching the root's title would therefore throw, which
  // makes the calls below a check that roots are skipped.
  sg.parsed().G->add_node("R", Attrs{{"title", "{table_0B7E3C1A-0000-4000-8000-000000000002}"}});
  sg.parsed().G->add_edge("R", "H", Attrs{{"title", "hasTitle"}});
  sg.parsed().tables.emplace();
  Json rec = {{"table", Json::array({Json::array({"a"})})}, {"markdown", "|a|"}, {"html", "<table/>"}};
  sg.parsed().tables->set("0B7E3C1A-0000-4000-8000-000000000001", rec);
  sg.insert_link_data({"R"});
  // The second call must change nothing: the table node is keyed by its id, and c0 keeps a single
  // link to it.
  sg.insert_link_data({"R"});
  const std::string id = "0B7E3C1A-0000-4000-8000-000000000001";
  ASSERT_TRUE(sg.G()->has_node(id));
  EXPECT_EQ(sg.G()->node(id).at("content"), "{table_" + id + "}");
  EXPECT_EQ(sg.G()->node(id).at("metadata")["markdown"], "|a|");
  EXPECT_EQ(sg.G()->node(id).at("page_number"), 1);
  EXPECT_EQ(out_titled(sg, "c0", "hasLink"), (Keys{id}));
  EXPECT_FALSE(sg.G()->has_node("0B7E3C1A-0000-4000-8000-000000000002"));  // roots are not searched
  // Replacing the registry with an empty one makes the id in c0's title unknown. That throws even
  // though the table node is already in the graph.
  sg.parsed().tables.emplace();
  EXPECT_THROW(sg.insert_link_data({"R"}), std::out_of_range);
}

TEST(SectionGraphExtras, LoopsInALoadedGraphAreRefusedNotFollowed) {
  // A hand-made graph file whose headings title each other.
  const auto dir = platform::os::TempDir("section-graph-test-");
  const std::string path = dir.path().string() + "/loop.json";
  std::ofstream(path) << R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [)"
                         R"({"title": "Root", "page_number": 1, "x": 0, "y": 0, "id": "9"}, )"
                         R"({"title": "A", "page_number": 1, "x": 0, "y": 0, "id": "0"}, )"
                         R"({"title": "B", "page_number": 1, "x": 0, "y": 0, "id": "1"}], "links": [)"
                         R"({"title": "hasTitle", "source": "9", "target": "0"}, )"
                         R"({"title": "hasTitle", "source": "0", "target": "1"}, )"
                         R"({"title": "hasTitle", "source": "1", "target": "0"}]})";
  // Loading accepts the loop; the operations that walk down the headings detect it. The root is
  // the first node in the file, here "9".
  SectionGraph sg = SectionGraph::load_graph(path);
  EXPECT_THROW(sg.get_graph({sg.root_key()}), GraphCycleError);
  EXPECT_THROW(sg.insert_link_data({sg.root_key()}), GraphCycleError);
}

TEST(SectionGraphExtras, MergeCloseElement) {
  layout::Document doc = make_doc({
      {1, "a", "B,10.0", 72, 300, 700, 712},
      {1, "b", "B,10.0", 72, 300, 683, 695},  // gap 5 < height 12
      {1, "c", "B,10.0", 72, 300, 666, 678},  // close to b
      {1, "d", "B,10.0", 72, 300, 642, 654},  // gap 12, not < 12
      {2, "e", "B,10.0", 72, 300, 630, 642},  // new page
  });
  SectionGraph sg;
  EXPECT_TRUE(sg.merge_close_element({}).empty());
  Elements all;
  for (int i = 0; i < 5; ++i) all.push_back(&doc.element(i));
  // Each element is compared with the one just before it, not with the first of its group, so c
  // joins a through b. Element e has a gap of 0 to d but starts a new group because its page
  // differs.
  const Elements merged = sg.merge_close_element(all);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]->index(), 0);
  EXPECT_EQ(merged[1]->index(), 3);
  EXPECT_EQ(merged[2]->index(), 4);
  // Merging works in place: the first element's layout object takes in the lines of the others, so
  // the document itself is changed.
  EXPECT_EQ(doc.element(0).original_element().lines, (Keys{"a", "b", "c"}));
  EXPECT_EQ(doc.element(3).original_element().lines, (Keys{"d"}));
}

// ---- graph files -------------------------------------------------------------------------

TEST(SectionGraphFiles, SaveAndLoadRoundTrip) {
  layout::Document doc = make_doc({
      {1, "1. 范围", "H,14.0", 72, 150, 760, 774},
      {1, "本标准适用于", "B,10.0", 72, 523, 740, 752},
      {1, "2. 术语", "H,14.0", 72, 150, 700, 714},
      {1, "术语和定义", "B,10.0", 72, 300, 680, 692},
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"H,14.0", 10}, {"B,10.0", 100}}), nullptr, doc.elements(), doc,
                            792, 72);
  const auto dir = platform::os::TempDir("section-graph-");
  const fs::path base = dir.path();
  // save_graph writes into these directories but does not create them, as the failure with an
  // absent directory further down shows.
  fs::create_directories(base / "pdf/result/html");
  host::logging::Capture capture;
  sg.save_graph(base.string(), "报告");
  EXPECT_EQ(capture.messages(), (Keys{"save graph"}));
  const fs::path json = base / "pdf/result/graph_报告.json";
  ASSERT_TRUE(fs::exists(json));
  ASSERT_TRUE(fs::exists(base / "pdf/result/html/报告.html"));
  // The three entries are the html directory, the JSON file and the HTML page, so saving leaves no
  // other file behind.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(base / "pdf/result"),
                          fs::recursive_directory_iterator{}),
            3);
  const std::string text = platform::os::read_file(json);
  EXPECT_NE(text.find("\"title\": \"1. 范围\""), std::string::npos);
  // Searching backwards from position 0 tests for a prefix. It pins the spacing, the attribute
  // order and the root as the first node, with the element count 4 as its id.
  EXPECT_EQ(text.rfind(R"({"directed": true, "multigraph": false, "graph": {"node_key": "element_id"}, "nodes": [{"title": "Root", "label": "Root", "is_section_title": true, "page_number": 1, "x": 0, "y": 0, "id": "4"})", 0), 0u);

  capture.clear();
  SectionGraph loaded = SectionGraph::load_graph(json.string());
  EXPECT_EQ(capture.messages(), (Keys{"load graph"}));
  EXPECT_EQ(loaded.root_id(), "4");
  EXPECT_EQ(loaded.G()->nodes(), sg.G()->nodes());
  EXPECT_EQ(loaded.G()->edges(), sg.G()->edges());
  // Ids in the tree differ between calls, so they are blanked before the two read-outs are
  // compared.
  EXPECT_EQ(without_ids(loaded.get_graph({loaded.root_key()})),
            without_ids(sg.get_graph({sg.root_key()})));

  const fs::path empty = base / "empty.json";
  platform::graph::write_json_file(empty.string(), Json::parse(R"({"nodes": [], "links": []})"));
  // The first node serves as the root, so a file without nodes cannot be loaded even though it is
  // valid JSON.
  EXPECT_THROW(SectionGraph::load_graph(empty.string()), std::invalid_argument);
  EXPECT_THROW(SectionGraph::load_graph((base / "missing.json").string()), std::runtime_error);
  EXPECT_THROW(sg.save_graph((base / "absent").string(), "x"), std::runtime_error);

  // An empty data directory means the working directory.
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so it is put back straight after the save
  // and before the results are checked.
  fs::current_path(base);
  sg.save_graph("", "here");
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(base / "pdf/result/graph_here.json"));
  EXPECT_TRUE(fs::exists(base / "pdf/result/html/here.html"));
}

}  // namespace
}  // namespace community::document_loaders::SectionGraph
