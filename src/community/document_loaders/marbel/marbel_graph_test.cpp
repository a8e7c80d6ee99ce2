// The handbook section graph on in-memory layout documents.
#include <tuple>

#include <gtest/gtest.h>

#include "community/document_loaders/marbel.hpp"

namespace marbel = community::document_loaders::marbel;
namespace layout = platform::layout;
using marbel::Json;
using marbel::Key;

namespace {

// One element per line, top to bottom on page 1 (font "Body,10.0" unless given).
layout::Document lines(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<layout::ElementSpec> specs;
  // Boxes are 10 high and step down by 14, so neighbours lie 4 apart: 790 to 800, then 776 to 786.
  // The y axis points up, so a falling y is reading order, and the shared x range keeps the lines
  // in one column.
  double y = 800;
  for (const auto& [t, font] : texts) {
    specs.push_back({1, t, font.empty() ? "Body,10.0" : font, layout::BoundingBox(50, 300, y - 10, y)});
    y -= 14;
  }
  return layout::make_document(specs);
}

// Sets the same two pattern tables as MarbelPdfLoader::load(), so these cases run on the loader's
// rules without a PDF.
marbel::SectionGraph handbook_graph() {
  marbel::SectionGraph g;
  g.patterns = marbel::handbook_patterns();
  g.section_patterns = marbel::handbook_section_patterns();
  return g;
}

// The tree as nested "content" texts: {"R", [{"第一章", [...]}, ...]}.
Json shape(const Json& node) {
  Json kids = Json::array();
  for (const Json& c : node["children"]) kids.push_back(shape(c));
  // A node without children becomes a bare string, so a childless heading and a content line look
  // alike here; is_title has to be checked separately.
  if (kids.empty()) return node["content"];
  return Json::array({node["content"], kids});
}

// The graph stays in g after the call, so a test can go on to look at nodes and edges by key. One
// root key is asked for, so the tree wanted is the first of the result.
Json build(marbel::SectionGraph& g, const layout::Document& doc) {
  std::vector<std::string> titles;
  g.make_graph(titles, doc.elements(), doc, "R");
  return g.get_graph({*g.root_id}).at(0);
}

}  // namespace

// check_prefix gives the number found and the index of its pattern in handbook_patterns(): 0 for
// digits, 1 for circled numbers, -1 when neither applies. An empty number with index 0 is a
// different answer from -1: the line starts with digits, but they are no item number. The closing
// dot is not part of the number, so "3. 加班" gives "3".
TEST(MarbelCheckPrefix, NumbersQuantitiesAndDates) {
  const marbel::SectionGraph g = handbook_graph();
  const std::vector<std::pair<std::string, std::pair<std::string, int>>> cases = {
      {"1.2 休假规定", {"1.2", 0}},
      {"3. 加班", {"3", 0}},
      {"① 事假", {"①", 1}},
      {"2023年起执行", {"", 0}},   // no item "202" cut out of a year
      {"2023年", {"", 0}},
      {"12月31日前", {"", 0}},
      {"3天内提交", {"3", 0}},      // a quantity: merging treats it as a continuation
      {"2小时以内", {"2", 0}},
      {"2023.01.05 生效", {"", 0}},  // a date
      {"5个工作日", {"", 0}},
      {"第一条 总则", {"", -1}},     // the handbook has no article pattern
      {"正文", {"", -1}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(g.check_prefix(line), want) << line;
  marbel::SectionGraph empty;
  // Without patterns the call must throw, not answer -1, which would read as an ordinary line of
  // text. Clearing by hand keeps the case independent of what a new graph starts with.
  empty.patterns.clear();
  EXPECT_THROW(empty.check_prefix("1."), marbel::MarbelError);
}

TEST(MarbelGraph, ChaptersSectionsAndContent) {
  const layout::Document doc = lines({{"前言内容", ""},
                                      {"第一章 总则", "Head,16.0"},
                                      {"本章说明", ""},
                                      {"第一节 目的", "Head,14.0"},
                                      {"为规范管理，特制定本手册。", ""},
                                      {"第二节 范围", "Head,14.0"},
                                      {"适用于全体员工。", ""},
                                      {"第二章 考勤", "Head,16.0"},
                                      {"按时上班。", ""}});
  marbel::SectionGraph g = handbook_graph();
  std::vector<std::string> titles;
  g.make_graph(titles, doc.elements(), doc, "R");
  // All three level names of the section table come back, though no line here is of title_level_3.
  EXPECT_EQ(titles, (std::vector<std::string>{"title_level_1", "title_level_2", "title_level_3"}));
  // The nine lines take keys 0 to 8 and the root takes the next one.
  EXPECT_EQ(*g.root_id, 9);
  const Json tree = g.get_graph({*g.root_id}).at(0);
  const Json want = Json::parse(R"(["R", ["前言内容",
      ["第一章 总则", ["本章说明", ["第一节 目的", ["为规范管理，特制定本手册。"]], ["第二节 范围", ["适用于全体员工。"]]]],
      ["第二章 考勤", ["按时上班。"]]]])");
  EXPECT_EQ(shape(tree), want) << shape(tree).dump();
  // Paths hold the ancestors' titles from the root down.
  const Json& section = tree["children"][1]["children"][1];
  // The chapter's child 0 is its loose line 本章说明, so child 1 is the first section. Its path stops
  // at the chapter and leaves out its own title.
  EXPECT_EQ(section["content"], "第一节 目的");
  EXPECT_EQ(section["path"], Json::array({"R", "第一章 总则"}));
  EXPECT_EQ(section["children"][0]["is_title"], false);
}

TEST(MarbelGraph, ContentsLeaderIsNoHeading) {
  const layout::Document doc = lines({{"第一章 总则………………………………1", ""}, {"第一章 总则", ""}, {"正文", ""}});
  marbel::SectionGraph g = handbook_graph();
  const Json tree = build(g, doc);
  ASSERT_EQ(tree["children"].size(), 2u);
  // The count above cannot decide this alone: the root would also have two children if the
  // contents line were taken for a chapter. is_title tells the two cases apart.
  EXPECT_EQ(tree["children"][0]["is_title"], false);
  EXPECT_EQ(tree["children"][1]["content"], "第一章 总则");
}

TEST(MarbelGraph, LinesThatOnlyLookLikeALevelStayContent) {
  // "一、总则" passes the numeral-set test without a level name: no tag that a
  // key could select, so it is a content line.
  const layout::Document doc = lines({{"一、总则", "Big,14.0"}, {"第一章 总则", ""}, {"正文", "Big,14.0"}});
  marbel::SectionGraph g = handbook_graph();
  EXPECT_EQ(g.check_section_prefix("一、总则"), (std::pair<std::optional<std::string>, std::string>{std::nullopt, "一"}));
  const Json tree = build(g, doc);
  EXPECT_EQ(shape(tree), Json::parse(R"(["R", ["一、总则", ["第一章 总则", ["正文"]]]])")) << shape(tree).dump();
  // Looks at the document's element because shape() would not show a leftover tag.
  EXPECT_TRUE(doc.element(0).tags.empty());
}

TEST(MarbelGraph, EmptyElementsGiveTheRootAlone) {
  const layout::Document doc = lines({{"a", ""}});
  marbel::SectionGraph g = handbook_graph();
  std::vector<std::string> titles;
  // Leaving out the name gives the default "Root". The list is empty but the document still holds
  // one line, and the root's key is 1, as it is 9 for a document of nine lines.
  g.make_graph(titles, layout::ElementList(), doc);
  EXPECT_TRUE(titles.empty());
  EXPECT_EQ(g.G->number_of_nodes(), 1u);
  EXPECT_EQ(g.G->node(1).at("title"), "Root");
}

TEST(MarbelMerge, LinesOfOneParagraphJoinAndFontsSplit) {
  const layout::Document doc =
      lines({{"第一行", ""}, {"第二行", ""}, {"第三行", ""}, {"另一字体", "Other,12.0"}});
  marbel::SectionGraph g = handbook_graph();
  const Json tree = build(g, doc);
  ASSERT_EQ(tree["children"].size(), 2u);
  EXPECT_EQ(tree["children"][0]["content"], "第一行第二行第三行");
  // The paragraph lives on under the key of its last line: 2 takes in 0 and 1 and lists them in
  // "merged", while the text above still runs in reading order with no separator.
  EXPECT_EQ(g.G->node(2).at("merged"), Json::array({0, 1}));
  EXPECT_EQ(g.G->edge(2, 3).at("weight"), 1);
}

TEST(MarbelMerge, NumberedItemsContinueAtTheirLevel) {
  // Intro stays apart from 1.1; 1.1 and 1.2 join; 1 and 2 stay apart; a
  // quantity line continues the paragraph before it.
  const layout::Document doc = lines({{"说明", ""},
                                      {"1.1 第一项", ""},
                                      {"1.2 第二项", ""},
                                      {"3天内提交申请", ""},
                                      {"2. 另一条", ""}});
  marbel::SectionGraph g = handbook_graph();
  const Json tree = build(g, doc);
  const Json want = Json::parse(R"(["R", ["说明", "1.1 第一项1.2 第二项3天内提交申请", "2. 另一条"]])");
  EXPECT_EQ(shape(tree), want) << shape(tree).dump();
}

TEST(MarbelRegroup, ExplanationsAndSubItemsGoUnderTheirNumber) {
  // Each line differs in font from its neighbours, so merging leaves all five apart and the
  // nesting below comes from regrouping.
  const layout::Document doc = lines({{"1. 第一条目", ""},
                                      {"1.1 子项", "Sub,9.0"},
                                      {"1.1.1 孙项", "Sub2,8.0"},
                                      {"2. 第二条目", ""},
                                      {"说明文字", "Other,12.0"}});
  marbel::SectionGraph g = handbook_graph();
  const Json tree = build(g, doc);
  const Json want =
      Json::parse(R"(["R", [["1. 第一条目", [["1.1 子项", ["1.1.1 孙项"]]]], ["2. 第二条目", ["说明文字"]]]])");
  EXPECT_EQ(shape(tree), want) << shape(tree).dump();
  // A numbered item with children counts as a title. recurison_parse_tree() then gives it no
  // record of its own and puts its text in front of its children's.
  EXPECT_EQ(tree["children"][0]["is_title"], true);
}

TEST(MarbelTextViews, SubgraphTextAndFiles) {
  marbel::Graph gr;
  gr.add_node(0, marbel::Attrs{{"title", "A"}});
  // The blanks around P are there to show that titles are trimmed on output.
  for (auto [k, t] : std::vector<std::pair<int, const char*>>{{1, "B"}, {2, "C"}, {3, " P "}, {4, "Q"}}) {
    gr.add_node(k, marbel::Attrs{{"title", t}});
  }
  gr.add_edge(0, 1, marbel::Attrs{{"title", "hasTitle"}});
  gr.add_edge(0, 2, marbel::Attrs{{"title", "hasTitle"}});
  gr.add_edge(1, 3, marbel::Attrs{{"title", "hasContent"}});
  // Q is reachable twice, as content of B and as the node after P, yet must be printed once.
  gr.add_edge(1, 4, marbel::Attrs{{"title", "hasContent"}});
  gr.add_edge(3, 4, marbel::Attrs{{"title", "next"}});
  // A section prints its title, its content lines, its sub-sections and then one empty line. B
  // closes after Q; the three line ends after C are C's own, C's closing one and A's closing one.
  EXPECT_EQ(marbel::SectionGraph::get_subgraph_text_from({0}, gr), "A\nB\nP\nQ\n\nC\n\n\n");
  EXPECT_EQ(marbel::SectionGraph::get_subgraph_text_from({}, gr), "");
  // A "next" loop ends at the first node met again.
  gr.add_node(5, marbel::Attrs{{"title", "S"}});
  // S has no hasContent edge, so it is found only by following "next" from Q; the edge back to Q
  // closes the loop.
  gr.add_edge(4, 5, marbel::Attrs{{"title", "next"}});
  gr.add_edge(5, 4, marbel::Attrs{{"title", "next"}});
  EXPECT_EQ(marbel::SectionGraph::get_subgraph_text_from({1}, gr), "B\nP\nQ\nS\n\n");
}

TEST(MarbelColors, SameSeedSameColour) {
  for (int v = 0; v < 20; ++v) {
    // Two calls in a row with one seed must agree, so no generator state may carry over from call
    // to call.
    const auto a = marbel::get_color(v), b = marbel::get_color(v);
    EXPECT_EQ(std::tie(a.r, a.g, a.b), std::tie(b.r, b.g, b.b));
  }
  const double a = marbel::map_to_random(3);
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
  EXPECT_EQ(a, marbel::map_to_random(3));
}

// The reads the handbook graph shares with the section graph class, on a
// built handbook: integer keys, the handbook's own titles and edges.
TEST(MarbelSharedReads, ParentPathSubgraphAndCloseElements) {
  const layout::Document doc = lines({{"第一章 总则", "Head,16.0"},
                                      {"第一节 目的", "Head,14.0"},
                                      {"为规范管理。", ""},
                                      {"第二章 考勤", "Head,16.0"},
                                      {"按时上班。", ""}});
  marbel::SectionGraph g = handbook_graph();
  // Keys follow the lines: 0 and 3 are the chapters, 1 the section, 2 and 4 the paragraphs. The
  // tree is not needed, just the graph left in g.
  build(g, doc);
  // Every ancestor is followed by "--", the last one too, and the node's own text is left out. The
  // root has no ancestors and gives an empty string, while an unknown key throws.
  EXPECT_EQ(g.get_parent_path(2), "R--第一章 总则--第一节 目的--");
  EXPECT_EQ(g.get_parent_path(*g.root_id), "");
  EXPECT_THROW(g.get_parent_path(99), std::out_of_range);

  // A heading's piece: itself, its sub-headings and their content; a
  // paragraph's piece: its heading and the heading's content.
  const auto by_title = g.subgraph(std::string("第一章 总则"));
  ASSERT_EQ(by_title.size(), 1u);
  EXPECT_EQ(by_title[0].nodes(), (std::vector<Key>{0, 1, 2}));
  EXPECT_TRUE(by_title[0].has_edge(1, 2));
  const auto by_key = g.subgraph(std::nullopt, std::vector<Key>{4});
  ASSERT_EQ(by_key.size(), 1u);
  EXPECT_EQ(by_key[0].nodes(), (std::vector<Key>{3, 4}));
  // With neither title nor keys the answer is empty, not the whole graph.
  EXPECT_TRUE(g.subgraph().empty());

  // Close-element merging is the section graph's own (its cases are tested
  // there): two lines of one paragraph become one element.
  layout::Document close = lines({{"a", ""}, {"b", ""}});
  // Merging changes the elements in place, which is why this document is not const: the first one
  // ends up holding both lines.
  ASSERT_EQ(g.merge_close_element({&close.element(0), &close.element(1)}).size(), 1u);
  EXPECT_EQ(close.element(0).original_element().lines, (std::vector<std::string>{"a", "b"}));
}

// The expected values are compared exactly, which works because these halves (20, 5, 0 and 1.5)
// have exact binary forms.
TEST(MarbelParser, MoveRectUpByHalfItsHeight) {
  const std::vector<std::pair<std::vector<double>, marbel::Canvas>> cases = {
      {{10, 20, 30, 60}, {10, 0, 30, 40}},
      {{0, 0, 5, 10}, {0, -5, 5, 5}},  // nothing clamped at the top edge
      {{1, 2, 3, 2}, {1, 2, 3, 2}},    // no height, no move
      {{0, 0, 1, 3}, {0, -1.5, 1, 1.5}},
  };
  for (const auto& [rect, want] : cases) EXPECT_EQ(marbel::parserPDF::move_rect_up(rect), want) << rect[3];
  EXPECT_THROW(marbel::parserPDF::move_rect_up({1, 2, 3}), marbel::MarbelError);
  EXPECT_THROW(marbel::parserPDF::move_rect_up({1, 2, 3, 4, 5}), marbel::MarbelError);
}
