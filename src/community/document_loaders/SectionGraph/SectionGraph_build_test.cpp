// The section graph build end to end on in-memory documents: heading
// detection, section splitting, paragraph merging, regrouping and the section
// tree the loader reads.
#include <gtest/gtest.h>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_testing.hpp"
#include "host/logging.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph {
namespace {

using namespace testing;
using Keys = std::vector<std::string>;

// Keys are "font name,size" and values are character counts. Body holds 900 of the 960 characters,
// which makes 10.0 the size that paragraph distances are weighed by, while Head and Sub stand out
// by their larger sizes.
const Json kCounts = counts({{"Head,14.0", 40}, {"Sub,12.0", 20}, {"Body,10.0", 900}});

// Preface, two numbered headings, a "(一)" sub-heading with circled-digit
// items, a paragraph of two lines, a picture on the preface and a captioned
// table on the last line.
layout::Document worked_document() {
  // Each row gives page, text, "font,size", x0, x1, y0, y1 and, where needed, tags. The row number
  // is the element's index and so its node key. y grows upwards, so the rows run from the top of
  // the page down. Rows 0 and 9 are tagged, so each needs a record before a build, or add_node
  // throws.
  return make_doc({
      {1, "Preface line", "Body,10.0", 72, 523, 780, 792, {"image"}},          // 0
      {1, "1. Scope", "Head,14.0", 72, 150, 750, 764},                          // 1
      {1, "This standard applies to", "Body,10.0", 72, 523, 730, 742},         // 2
      {1, "all the documents here.", "Body,10.0", 72, 200, 716, 728},          // 3
      {1, "(一) Terms", "Sub,12.0", 72, 160, 690, 702},                          // 4
      {1, "① first item", "Body,10.0", 72, 523, 670, 682},                      // 5
      {1, "continues here.", "Body,10.0", 72, 200, 656, 668},                   // 6
      {1, "② second item", "Body,10.0", 72, 300, 640, 652},                     // 7
      {1, "2. Terms", "Head,14.0", 72, 150, 600, 614},                          // 8
      {1, "Table 1 Rates", "Body,10.0", 72, 300, 580, 592, {"table"}},         // 9
  });
}

// Holds the document and the graph together, so a test can compare the caller's elements with what
// the build made of them. The records are attached before the build, because add_node reads them
// while it places the nodes, and the log is copied out before the capture ends.
struct Built {
  layout::Document doc = worked_document();
  SectionGraph sg;
  std::vector<std::string> log;
  Built() {
    auto image = std::make_shared<Json>(Json::object());
    (*image)["id"] = "d41d8cd98f00b204e9800998ecf8427e";
    (*image)["type"] = "image";
    (*image)["image"] = Json::binary({'A', 'B', 'C'});
    (*image)["content"] = "ocr text";
    doc.element(0).metadata = image;
    auto table = std::make_shared<Json>(Json::object());
    (*table)["id"] = "0b7e3c1a-0000-4000-8000-000000000001";
    (*table)["type"] = "table";
    (*table)["content"] = "Table 1 Rates";
    doc.element(9).metadata = table;
    host::logging::Capture capture;
    // The margins are the top edge of the first row, 792, and a bottom of 72 that lies below the
    // last row.
    sg.make_graph_by_elements(kCounts, nullptr, doc.elements(), doc, 792, 72);
    log = capture.messages();
  }
};

TEST(SectionGraphBuild, RootIsTheElementCountAndComesFirst) {
  Built b;
  // Elements 0 to 9 make the root number 10. root_id() holds it as a number and root_key() as the
  // text that node lookups take, hence the two expectations.
  EXPECT_EQ(b.sg.root_id(), 10);
  EXPECT_EQ(b.sg.root_key(), "10");
  EXPECT_EQ(b.sg.G()->nodes().front(), "10");
  // Comparing the dumped text checks the order of the attributes along with their values, since
  // the JSON type keeps insertion order.
  EXPECT_EQ(b.sg.G()->node("10").to_json().dump(),
            R"({"title":"Root","label":"Root","is_section_title":true,"page_number":1,"x":0,"y":0})");
  EXPECT_EQ(b.sg.G()->graph().at("node_key"), "element_id");
  EXPECT_EQ(b.log.back(), "graph build finished.");
}

TEST(SectionGraphBuild, HeadingsNestByContainment) {
  Built b;
  // Rows 1 and 8 are the headings in the 14-point font and hang from the root. Row 4, in the
  // 12-point font, lies between them and so inside the section that row 1 opens.
  EXPECT_EQ(out_titled(b.sg, "10", "hasTitle"), (Keys{"1", "8"}));
  // Row 0 comes before the first heading, so no section holds it and it becomes content of the
  // root.
  EXPECT_EQ(out_titled(b.sg, "10", "hasContent"), (Keys{"0"}));
  EXPECT_EQ(out_titled(b.sg, "1", "hasTitle"), (Keys{"4"}));
  EXPECT_EQ(b.sg.G()->edge("10", "1").to_json().dump(), R"({"title":"hasTitle","weight":5})");
  // Row 9 is the last element of the document. The last section has to include its end element,
  // where a section followed by another heading stops short of that heading.
  EXPECT_EQ(out_titled(b.sg, "8", "hasContent"), (Keys{"9"}));
}

TEST(SectionGraphBuild, LinesMergeIntoParagraphsAndListItemsSplit) {
  Built b;
  const Graph& g = *b.sg.G();
  // In a merge the earlier line's node is removed and the later one survives. Row 2 goes into row
  // 3, which takes the joined text and lists "2" under "merged". Code that looks up a paragraph by
  // its first line's key will not find it.
  EXPECT_FALSE(g.has_node("2"));
  EXPECT_EQ(g.node("3").at("title"), "This standard applies to all the documents here.");
  EXPECT_EQ(g.node("3").at("merged"), Json::array({"2"}));
  EXPECT_EQ(g.node("6").at("title"), "① first item continues here.");
  // Row 5 was absorbed by row 6, so the first list item is now node 6. Row 7 opens with a new
  // circled digit and stays a paragraph of its own.
  EXPECT_EQ(out_titled(b.sg, "4", "hasContent"), (Keys{"6", "7"}));
  // "②" starts a new paragraph: its edge gets the view's colours.
  EXPECT_EQ(g.edge("6", "7").to_json().dump(),
            R"J({"title":"next","weight":1,"color":{"color":"rgb(232,232,232)","highlight":"rgb(0,255,0)"}})J");
  // The surviving node keeps its own line's position.
  EXPECT_EQ(g.node("3").at("y"), 716.0);
  // The position test widened the paragraph box in the graph's own copy only.
  EXPECT_EQ(b.sg.document()->element(2).bounding_box.y0, 716.0);
  // Row 3 reaches down to 716, and the box of row 2 is stretched from 730 to that value while the
  // paragraph is followed. If the build worked on the caller's elements, this expectation would
  // read 716 too.
  EXPECT_EQ(b.doc.element(2).bounding_box.y0, 730.0);
  bool logged = false;
  for (const auto& m : b.log) logged = logged || m == "Segmentation Check: Default Link : matched: ② , line: ② second item";
  EXPECT_TRUE(logged);
}

TEST(SectionGraphBuild, RecordsAreSharedAndPicturesBecomeBase64) {
  Built b;
  // "QUJD" is the Base64 text of the three bytes A, B, C. It is read through the caller's own
  // element, which shows that the build rewrites the shared record.
  EXPECT_EQ((*b.doc.element(0).metadata)["image"], "QUJD");
  const std::string image_key = "0_image_d41d8cd98f00b204e9800998ecf8427e";
  // Pointers are compared, not contents: an equal copy of the record would pass a comparison by
  // value but fail here.
  EXPECT_EQ(b.sg.G()->node(image_key).shared("metadata").get(), b.doc.element(0).metadata.get());
  // The graph's document copy was taken before: it still holds the bytes.
  EXPECT_TRUE((*b.sg.document()->element(0).metadata)["image"].is_binary());
  EXPECT_EQ(b.sg.images()->size(), 1u);
  EXPECT_EQ(b.sg.tables()->size(), 1u);
  // The links registry must exist and be empty. A build creates all three registries, even where
  // the document has no record of that kind.
  EXPECT_EQ(b.sg.links()->size(), 0u);
  // The record node is placed before its element node.
  const Keys nodes = b.sg.G()->nodes();
  const auto pos = [&](const std::string& k) { return std::find(nodes.begin(), nodes.end(), k); };
  EXPECT_LT(pos(image_key), pos("0"));
}

TEST(SectionGraphBuild, SectionTreeKeysOrderAndPaths) {
  Built b;
  const Json tree = b.sg.get_graph({b.sg.root_key()});
  ASSERT_EQ(tree.size(), 1u);
  const Json& root = tree[0];
  Keys keys;
  for (const auto& [k, v] : root.items()) keys.push_back(k);
  // The readers of the tree get the keys in this order, so a key added or moved in tree_node shows
  // up here. "path" comes after "children" although it is filled last, so its place is set when
  // the node is created.
  EXPECT_EQ(keys, (Keys{"id", "content", "summary", "tags", "children", "path", "is_title",
                        "metadata", "type", "page_number", "x", "y"}));
  // An id has the length of a UUID in its usual text form, 32 hexadecimal digits and 4 hyphens.
  // Its value differs from call to call, so just the length can be tested.
  EXPECT_EQ(root["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(root["content"], "Root");
  EXPECT_EQ(root["path"], Json::array());
  EXPECT_EQ(root["metadata"], Json::object());
  EXPECT_EQ(root["type"], "");

  // Content first, then headings.
  const Json& kids = root["children"];
  // The three children are row 0 as content and rows 1 and 8 as headings. Row 0 would come first
  // by position as well. The difference between content and headings matters in sections where
  // content follows a sub-heading.
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0]["content"], "Preface line");
  EXPECT_EQ(kids[0]["is_title"], false);
  EXPECT_EQ(kids[0]["children"][0]["type"], "image");
  EXPECT_EQ(kids[0]["children"][0]["metadata"]["image"], "QUJD");
  // The picture lies below row 0, which lies below the root. The path names row 0 but not "Root",
  // because the first entry is left out.
  EXPECT_EQ(kids[0]["children"][0]["path"], Json::array({"Preface line"}));
  EXPECT_EQ(kids[1]["content"], "1. Scope");
  EXPECT_EQ(kids[1]["is_title"], true);
  EXPECT_EQ(kids[1]["path"], Json::array());
  EXPECT_EQ(kids[2]["content"], "2. Terms");

  // Rows 2 and 3 have become one paragraph, so the section has two children, that paragraph and
  // the sub-heading. The paths below the sub-heading list both headings from the outside in and do
  // not repeat the node itself.
  const Json& scope = kids[1]["children"];
  ASSERT_EQ(scope.size(), 2u);
  EXPECT_EQ(scope[0]["content"], "This standard applies to all the documents here.");
  EXPECT_EQ(scope[0]["path"], Json::array({"1. Scope"}));
  EXPECT_EQ(scope[1]["content"], "(一) Terms");
  EXPECT_EQ(scope[1]["children"][1]["content"], "② second item");
  EXPECT_EQ(scope[1]["children"][1]["path"], Json::array({"1. Scope", "(一) Terms"}));

  // The way down is heading 8, then row 9 as its content, then the record node linked to row 9.
  // Both the row and the record show the caption, one from the line's text and one from the
  // record's content.
  const Json& table = kids[2]["children"][0]["children"][0];
  EXPECT_EQ(table["type"], "table");
  EXPECT_EQ(table["content"], "Table 1 Rates");
  EXPECT_EQ(table["path"], Json::array({"2. Terms", "Table 1 Rates"}));

  // Fresh ids on every call, nothing else changes.
  const Json again = b.sg.get_graph({b.sg.root_key()});
  // Node ids are made anew by each call, so they cannot be used to find a node again in a later
  // tree. For the comparison of the rest they have to be taken out first.
  EXPECT_NE(again[0]["id"], root["id"]);
  EXPECT_EQ(without_ids(again), without_ids(tree));
}

TEST(SectionGraphBuild, EmptyElementListPlacesOnlyTheRoot) {
  layout::Document doc = worked_document();
  SectionGraph sg;
  host::logging::Capture capture;
  // The document still has ten elements, so the root's key is "10" although no element is placed.
  // The last argument replaces the default name "Root" in both title and label.
  sg.make_graph_by_elements(kCounts, nullptr, layout::ElementList(), doc, 792, 72, "报告");
  EXPECT_EQ(sg.G()->nodes(), (Keys{"10"}));
  EXPECT_EQ(sg.G()->node("10").at("label"), "报告");
  // The early return comes before the "graph build finished." message, so an empty log shows that
  // no detection or merging step reported anything.
  EXPECT_TRUE(capture.messages().empty());
}

TEST(SectionGraphBuild, NoHeadingsMakesOneContentRunUnderTheRoot) {
  layout::Document doc = make_doc({
      {1, "alpha", "Body,10.0", 72, 523, 700, 712},
      {1, "", "Body,10.0", 72, 523, 680, 692},
      {1, "gamma", "Body,10.0", 72, 523, 600, 612},
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"Body,10.0", 100}}), nullptr, doc.elements(), doc, 712, 600);
  // Three elements give the root the key "3". Without a heading there are no sections, and since
  // no two lines merge, all three nodes stay as content in their reading order.
  EXPECT_EQ(out_titled(sg, "3", "hasContent"), (Keys{"0", "1", "2"}));
  // The empty line starts a paragraph (marked edge); the gap before gamma too.
  EXPECT_EQ(sg.G()->edge("0", "1").at("weight"), 1);
  // The lower edge of the empty line is at 680 and the upper edge of "gamma" at 612, a gap of 68
  // points. That split is made by position and leaves the edge plain, where the split at the empty
  // line gives its edge the weight 1.
  EXPECT_FALSE(sg.G()->edge("1", "2").contains("weight"));
}

// ---- paragraph merging: the three split rules ----------------------------------------

TEST(SectionGraphMerge, SplitRulesTable) {
  // `title` is checked for merged rows and `marked` for the others, since the "next" edge
  // disappears together with the absorbed node.
  struct Case {
    const char* name;
    Line second;
    bool merged;
    bool marked;  // the "next" edge got the view's look (a prefix split)
    const char* title = "";  // the merged paragraph's text
  };
  // This line ends at y 700 and most second lines below begin at 698, 2 points lower. In those
  // rows distance gives no reason to split, so text or font decides.
  const Line first{1, "The first line", "B,10.0", 72, 523, 700, 712};
  // The last four rows change one measure each. The font goes from 10.0 to 10.5; x0 at 530 lies to
  // the right of the first line's end at 523; the upper edge at 612 leaves a gap of 88 points; a
  // height of 28 points stands against 12. None of them marks the edge. The joined texts also show
  // that a space is put between Latin words but not before a Chinese character or a circled digit.
  const std::vector<Case> cases = {
      {"continues", {1, "and goes on.", "B,10.0", 72, 300, 686, 698}, true, false, "The first line and goes on."},
      {"article mark", {1, "第二条 内容", "B,10.0", 72, 300, 686, 698}, false, true},
      {"article mark alone is trimmed away", {1, "第二条 ", "B,10.0", 72, 300, 686, 698}, true, false,
       "The first line第二条"},
      {"circled digit", {1, "①", "B,10.0", 72, 300, 686, 698}, false, true},
      {"circled digit before a unit", {1, "①号楼", "B,10.0", 72, 300, 686, 698}, true, false,
       "The first line①号楼"},
      {"empty line", {1, " ", "B,10.0", 72, 300, 686, 698}, false, true},
      {"size change alone", {1, "and goes on.", "B,10.5", 72, 300, 686, 698}, false, false},
      {"next column", {1, "and goes on.", "B,10.0", 530, 580, 686, 698}, false, false},
      {"far below", {1, "and goes on.", "B,10.0", 72, 300, 600, 612}, false, false},
      {"taller line", {1, "and goes on.", "B,10.0", 72, 300, 670, 698}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout::Document doc = make_doc({first, c.second});
    SectionGraph sg;
    sg.make_graph_by_elements(counts({{"B,10.5", 1}, {"B,10.0", 100}}), nullptr, doc.elements(), doc,
                              712, 600);
    // Two elements make the root "2". Node "0" is the first line, which a merge removes, so its
    // absence is the sign that the second line continued it.
    EXPECT_EQ(sg.G()->has_node("0"), !c.merged);
    if (c.merged) {
      EXPECT_EQ(sg.G()->node("1").at("merged"), Json::array({"0"}));
      EXPECT_EQ(sg.G()->node("1").at("title"), std::string(c.title));
      EXPECT_EQ(out_titled(sg, "2", "hasContent"), (Keys{"1"}));
    } else {
      // Colours on the edge tell the kind of split apart: one caused by the opening of the line is
      // marked, one caused by font size or position is not.
      EXPECT_EQ(sg.G()->edge("0", "1").contains("color"), c.marked);
      EXPECT_FALSE(sg.G()->node("1").contains("merged"));
    }
  }
}

// A caption that its label opens ("Figure 1:", "Table 1:") and that carries
// its figure's or table's record is a paragraph of its own: the prose over it
// does not run on into it, nor it into the prose under it (the text after a
// float, running the text's width, even in a small letter); a line of its own
// sentence set within its width goes on. A line carrying a record without a
// label (the band search's nearest line) still runs on.
TEST(SectionGraphMerge, LabelledCaptionsAreParagraphsOfTheirOwn) {
  // `glued_above` means that the caption continued the first line, which removes node 0.
  // `glued_below` means that the third line continued the caption, which removes node 1.
  struct Case {
    const char* caption;
    const char* type;
    const char* next;
    double next_x0, next_x1;
    bool glued_above, glued_below;
  };
  // The caption spans x 200 to 400. After "Figure 2" the next line runs from 230 to 370, inside
  // that span, and goes on with the caption. After "Figure 3" it runs from 72 to 523, the full
  // text width, and is prose again although it opens with a small letter. The last row has no
  // label, so its record alone splits nothing on either side.
  const Case cases[] = {
      {"Figure 1: Growth of the archive", "image", "The text goes on.", 72, 300, false, false},
      {"Table 1: Rates of the year", "table", "The text goes on.", 72, 300, false, false},
      {"Figure 2: Growth of the archive over the", "image", "years of the survey.", 230, 370, false, true},
      {"Figure 3: Growth of the archive over the", "image", "and the text after the float goes on.", 72, 523,
       false, false},
      {"Growth of the archive", "image", "The text goes on.", 72, 300, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The gaps are 2 points each (700 to 698 and 686 to 684), so distance never separates these
    // lines and the label and the widths must do it.
    layout::Document doc = make_doc({{1, "The archive grows every year", "B,10.0", 72, 523, 700, 712},
                                     {1, c.caption, "B,10.0", 200, 400, 686, 698},
                                     {1, c.next, "B,10.0", c.next_x0, c.next_x1, 672, 684}});
    auto record = std::make_shared<Json>(Json::object());
    (*record)["id"] = "r1";
    (*record)["type"] = c.type;
    (*record)["content"] = "text";
    // The line is given no tag, so add_node places no record node for it. What is tested is the
    // effect of the element carrying a record on the merging.
    doc.element(1).metadata = record;
    SectionGraph sg;
    sg.make_graph_by_elements(counts({{"B,10.0", 100}}), nullptr, doc.elements(), doc, 712, 600);
    EXPECT_EQ(sg.G()->has_node("0"), !c.glued_above);
    EXPECT_EQ(sg.G()->has_node("1"), !c.glued_below);
  }
}

// A line in typewriter type going on with the sentence above it joins that
// line where the sentence is prose; after a listing's comment the next line
// is the listing's own.
TEST(SectionGraphMerge, ValueLineJoinsProseButNotAListingsComment) {
  struct Case {
    const char* name;
    Line first;
    bool merged;
  };
  // The value line opens in another font than either first line, so an ordinary comparison of
  // fonts cannot decide here. The two first lines differ in what they are: proportional type for
  // prose, typewriter type for the comment.
  const Line value{1, "showdests=true.", "LMMono10-Regular,10.0", 72, 160, 686, 698};
  const std::vector<Case> cases = {
      {"after prose", {1, "Destinations are shown by setting the option", "LMRoman10-Regular,10.0", 72, 523, 700, 712},
       true},
      {"after a listing's comment",
       {1, "% ... make database processing depend on the box", "LMMono10-Italic,10.0", 72, 523, 700, 712}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout::Document doc = make_doc({c.first, value});
    SectionGraph sg;
    sg.make_graph_by_elements(counts({{"LMRoman10-Regular,10.0", 100}, {"LMMono10-Regular,10.0", 10}}), nullptr,
                              doc.elements(), doc, 712, 600);
    // The second line sits 2 points under the first in both cases, so the result rests on the type
    // and text of the first line and not on the distance.
    EXPECT_EQ(sg.G()->has_node("0"), !c.merged);
  }
}

TEST(SectionGraphMerge, MarkOnAnAbsorbedLineMovesToTheParagraph) {
  // P, then "①" starts a paragraph (marked edge P -> B), B continues into C.
  layout::Document doc = make_doc({
      {1, "Intro", "B,10.0", 72, 523, 700, 712},
      {1, "① first", "B,10.0", 72, 523, 686, 698},
      {1, "more words", "B,10.0", 72, 300, 672, 684},
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"B,10.0", 100}}), nullptr, doc.elements(), doc, 712, 672);
  // Node 1 is absorbed by node 2, so the edge from 0 to 1 goes with it and the paragraph hangs on
  // an edge from 0 to 2. The weight and the colours must be carried over to that edge, or the view
  // would no longer show that the circled digit opened a paragraph.
  EXPECT_FALSE(sg.G()->has_node("1"));
  EXPECT_EQ(sg.G()->node("2").at("title"), "① first more words");
  EXPECT_EQ(sg.G()->edge("0", "2").at("weight"), 1);
  EXPECT_TRUE(sg.G()->edge("0", "2").contains("color"));
}

// A run opening on a line that carries a link: a link over part of a line of
// prose leaves the line to join its paragraph; a line that is the link (an
// address, a reference, a contents entry) stands apart from the next.
TEST(SectionGraphMerge, RunOpeningOnALinkLine) {
  // `link` becomes the content of the record, so each case compares the text of the line with the
  // part of it that the link covers.
  struct Case {
    const char* name;
    const char* line;  // the first line, carrying the link
    const char* link;  // the link's text
    bool merged;
  };
  // What is left of the line beside the link decides. "tells how the reader" is prose, so the line
  // joins the next one even when the link opens it. "[1]" or a row of dots with a page number is
  // not, and neither is nothing at all. Where the link's text is not found on the line, the split
  // stays.
  const std::vector<Case> cases = {
      {"link inside prose", "The pages at the project site tell how the reader", "the project site", true},
      {"prose beyond a link opening the line", "the project site tells how the reader", "the project site", true},
      {"an address alone", "https://example.org/norvane/manual", "https://example.org/norvane/manual", false},
      {"a labelled reference", "[1] https://example.org/papers/reading", "https://example.org/papers/reading",
       false},
      {"a contents entry", "2.1 Requirements . . . . . 4", "2.1 Requirements", false},
      {"link text not on the line", "The pages at the site", "elsewhere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout::Document doc = make_doc({
        {1, c.line, "B,10.0", 72, 523, 700, 712, {"link"}},
        {1, "was built and goes on.", "B,10.0", 72, 300, 686, 698},
    });
    // The first line is tagged "link", so without this record the build would throw in add_node
    // before any merging took place.
    auto link = std::make_shared<Json>(Json::object());
    (*link)["id"] = "l-1";
    (*link)["type"] = "link";
    (*link)["content"] = c.link;
    doc.element(0).metadata = link;
    SectionGraph sg;
    sg.make_graph_by_elements(counts({{"B,10.0", 100}}), nullptr, doc.elements(), doc, 712, 600);
    EXPECT_EQ(sg.G()->has_node("0"), !c.merged);
    if (c.merged) {
      EXPECT_EQ(sg.G()->node("1").at("title"), std::string(c.line) + " was built and goes on.");
    }
  }
}

// ---- heading detection ------------------------------------------------------------

struct TitleCase {
  const char* name;
  std::vector<Line> lines;
  // The counts decide which font is the body font and which sizes can be headings, so a case whose
  // layout depends on that brings its own.
  Json counts;
  std::vector<int> expected;
};

std::vector<int> indexes(const Elements& es) {
  std::vector<int> out;
  for (const Element* e : es) out.push_back(e->index());
  return out;
}

TEST(SectionGraphHeadings, FindTitlesTable) {
  // H at 14 points is rare and larger than B at 10 points, so its lines are candidates for
  // headings.
  const Json std_counts = counts({{"H,14.0", 10}, {"B,10.0", 100}});
  // A body line as wide as the text area, from x 72 to 523, and 12 points high. `y` is its lower
  // edge, so falling values put the lines one under the other.
  auto body = [](double y) { return Line{1, "body text line", "B,10.0", 72, 523, y, y + 12}; };
  // The expected numbers are row indexes. In "out of order keeps the run", 1 is followed by 3,
  // which is passed over, and then by 2, which continues: rows 0 and 2. In "two before one" the
  // run starts at 2 and the later 1 does not follow it, so row 0 stands alone. In the chapters
  // case 5.2 goes on to 7.1, 7.3 is passed over because 7.2 has not come yet, 7.2 is taken and 6.1
  // would go back: rows 0, 1 and 3.
  const std::vector<TitleCase> cases = {
      {"arabic sequence",
       {{1, "1. Scope", "H,14.0", 72, 150, 760, 774}, body(740), {1, "2. Terms", "H,14.0", 72, 150, 700, 714}, body(680)},
       std_counts, {0, 2}},
      {"out of order keeps the run",
       {{1, "1. Scope", "H,14.0", 72, 150, 760, 774}, {1, "3. Notes", "H,14.0", 72, 150, 730, 744},
        {1, "2. Terms", "H,14.0", 72, 150, 700, 714}, body(680)},
       std_counts, {0, 2}},
      {"two before one",
       {{1, "2. Terms", "H,14.0", 72, 150, 760, 774}, {1, "1. Scope", "H,14.0", 72, 150, 700, 714}, body(680)},
       std_counts, {0}},
      {"chinese chapters",
       {{1, "第一章 总则", "H,14.0", 72, 150, 760, 774}, body(740), {1, "第二章 范围", "H,14.0", 72, 150, 700, 714}},
       std_counts, {0, 2}},
      {"letters",
       {{1, "A. Intro", "H,14.0", 72, 150, 760, 774}, body(740), {1, "B. Scope", "H,14.0", 72, 150, 700, 714}},
       std_counts, {0, 2}},
      {"an author's initials are no heading letter",
       {{1, "W. N. Venables, D. M. Smith", "H,14.0", 72, 300, 780, 794}, {1, "1.1 Scope", "H,14.0", 72, 150, 760, 774},
        body(740), {1, "2.1 Terms", "H,14.0", 72, 150, 700, 714}, body(680)},
       std_counts, {1, 3}},
      {"sections run on within a chapter and into the next",
       {{1, "1.1 Scope", "H,14.0", 72, 150, 760, 774}, body(740), {1, "1.2 Terms", "H,14.0", 72, 150, 720, 734},
        body(700), {1, "2.1 Notes", "H,14.0", 72, 150, 680, 694}, body(660), {1, "11.4 Analysis", "H,14.0", 72, 150, 640, 654}},
       std_counts, {0, 2, 4}},
      {"a number of another length is no follower",
       {{1, "2.4.1 单词间距", "H,14.0", 72, 150, 760, 774}, {1, "2.4 x", "H,14.0", 72, 150, 740, 754},
        {1, "2.4.2 y", "H,14.0", 72, 150, 720, 734}, {1, "2.5.1 z", "H,14.0", 72, 150, 700, 714},
        {1, "3. w", "H,14.0", 72, 150, 680, 694}, body(660)},
       std_counts, {0, 2, 3}},
      {"a plain number is not followed by a dotted one",
       {{1, "1. Scope", "H,14.0", 72, 150, 760, 774}, {1, "2.1 Terms", "H,14.0", 72, 150, 740, 754},
        {1, "2. Terms", "H,14.0", 72, 150, 720, 734}, body(700)},
       std_counts, {0, 2}},
      {"figures and rows of figures are no heading numbers",
       {{1, "42.157 49 初号", "H,14.0", 72, 150, 760, 774}, {1, "36.135 小初号", "H,14.0", 72, 150, 740, 754},
        {1, "12 49 四号", "H,14.0", 72, 150, 730, 744}, {1, "1.05 x", "H,14.0", 72, 150, 720, 734},
        {1, "1. Scope", "H,14.0", 72, 150, 700, 714}, {1, "2. Terms", "H,14.0", 72, 150, 680, 694}, body(660)},
       std_counts, {4, 5}},
      {"dotted number may step its chapter part",
       {{1, "1.2 Scope", "H,14.0", 72, 150, 760, 774}, {1, "2.1 Details", "H,14.0", 72, 150, 700, 714}, body(680)},
       std_counts, {0, 1}},
      {"sections go on past a chapter without sections, never past a missing section",
       {{1, "5.2 Scope", "H,14.0", 72, 150, 760, 774}, {1, "7.1 Details", "H,14.0", 72, 150, 740, 754},
        {1, "7.3 Notes", "H,14.0", 72, 150, 720, 734}, {1, "7.2 Terms", "H,14.0", 72, 150, 700, 714},
        {1, "6.1 Back", "H,14.0", 72, 150, 680, 694}, body(660)},
       std_counts, {0, 1, 3}},
      {"single element needs only a number",
       {{1, "(三) 说明", "H,14.0", 72, 523, 760, 774}, body(740)}, std_counts, {0}},
      {"wrapped numbered body line ends detection",
       {{1, "1. A long numbered paragraph line", "H,14.0", 72, 460, 760, 774}, body(740), body(720),
        body(700), {1, "2. Terms", "H,14.0", 72, 150, 680, 694}},
       std_counts, {}},
      {"a wrapped body line opening with a number and a word is passed over",
       {{1, "1 A long numbered paragraph line", "H,14.0", 72, 460, 760, 774}, body(740), body(720), body(700),
        {1, "2 Terms", "H,14.0", 72, 150, 680, 694}, {1, "3 Notes", "H,14.0", 72, 150, 660, 674}, body(640)},
       std_counts, {4, 5}},
      {"smaller font stops the walk",
       {{1, "1. Small", "S,8.0", 72, 150, 760, 770}, {1, "2. Small", "S,8.0", 72, 150, 740, 750},
        {1, "1. Big", "H,14.0", 72, 150, 700, 714}, {1, "2. Big", "H,14.0", 72, 150, 680, 694}, body(600)},
       counts({{"B,10.0", 100}, {"S,8.0", 30}, {"H,14.0", 10}}), {}},
      {"neighbour sizes count with the font",
       {{1, "1. Scope", "H,14.1", 72, 150, 760, 774}, body(740), {1, "2. Terms", "H,13.9", 72, 150, 700, 714}},
       std_counts, {0, 2}},
      {"font names with commas",
       {{1, "1. Scope", "Arial,Bold,14.0", 72, 150, 760, 774}, body(740),
        {1, "2. Terms", "Arial,Bold,14.0", 72, 150, 700, 714}},
       counts({{"Arial,Bold,14.0", 10}, {"B,10.0", 100}}), {0, 2}},
      {"a number before a word",
       {{1, "1 Scope", "H,14.0", 72, 150, 760, 774}, body(740), {1, "2 Terms", "H,14.0", 72, 150, 700, 714},
        body(680), {1, "3 单词间距", "H,14.0", 72, 150, 660, 674}},
       std_counts, {0, 2, 4}},
      {"years, rows of figures, contents entries and numbered body lines are no section numbers",
       {{1, "1 Introduction . . . . . . 3", "H,14.0", 72, 300, 780, 794},
        {1, "2019 Annual report", "H,14.0", 72, 150, 760, 774}, {1, "2020 Outlook", "H,14.0", 72, 150, 740, 754},
        {1, "1 2 3", "H,14.0", 72, 150, 720, 734}, {1, "2 _x", "H,14.0", 72, 150, 700, 714},
        {1, "1 apple", "B,10.0", 72, 150, 680, 692}, {1, "2 pears", "B,10.0", 72, 150, 660, 672}, body(640)},
       std_counts, {}},
      {"one-part numbers over smaller dotted ones with more text",
       {{1, "1 Intro", "H,16.0", 72, 150, 760, 776}, {1, "1.1 Scope", "S,12.0", 72, 150, 740, 752}, body(720),
        {1, "1.2 Terms", "S,12.0", 72, 150, 700, 712}, {1, "2 Methods", "H,16.0", 72, 150, 680, 696},
        {1, "2.1 Tools", "S,12.0", 72, 150, 660, 672}, body(640)},
       counts({{"B,10.0", 100}, {"S,12.0", 30}, {"H,16.0", 10}}), {0, 4}},
      {"one-part numbers with more text over smaller dotted ones",
       {{1, "1 Introduction to it all", "H,16.0", 72, 150, 760, 776}, {1, "1.1 Scope", "S,12.0", 72, 150, 740, 752},
        body(720), {1, "2 Methods used in the work", "H,16.0", 72, 150, 680, 696},
        {1, "2.1 Tools", "S,12.0", 72, 150, 660, 672}, body(640)},
       counts({{"B,10.0", 100}, {"H,16.0", 30}, {"S,12.0", 10}}), {0, 3}},
      {"one-part numbers broken off before the dotted numbers' chapters leave them the top level",
       {{1, "1 Intro", "H,16.0", 72, 150, 760, 776}, {1, "1.1 Scope", "S,12.0", 72, 150, 740, 752}, body(720),
        {1, "2 .Call", "H,16.0", 72, 150, 700, 716}, {1, "2.1 Tools", "S,12.0", 72, 150, 680, 692},
        {1, "3.1 Notes", "S,12.0", 72, 150, 660, 672}, body(640)},
       counts({{"B,10.0", 100}, {"H,16.0", 30}, {"S,12.0", 10}}), {1, 4, 5}},
      {"a larger number that holds no dotted number's chapter leaves them the top level",
       {{1, "3 Easy steps", "H,16.0", 72, 150, 760, 776}, {1, "1.1 Scope", "S,12.0", 72, 150, 740, 752}, body(720),
        {1, "1.2 Terms", "S,12.0", 72, 150, 700, 712}, body(680)},
       counts({{"B,10.0", 100}, {"S,12.0", 30}, {"H,16.0", 10}}), {1, 3}},
      {"only the body font left is a candidate",
       {{1, "1. Scope", "B,10.0", 72, 150, 760, 772}, body(740), {1, "2. Terms", "B,10.0", 72, 150, 700, 712}},
       counts({{"B,10.0", 100}}), {0, 2}},
  };
  // Where large one-part and smaller dotted numbers compete, the chapters settle it. With 1 and 2
  // found over 1.1, 1.2 and 2.1, the one-part numbers are the top level. With 1 alone, because "2
  // .Call" is no heading, chapters 2 and 3 would have no heading above them, so the dotted numbers
  // 1.1, 2.1 and 3.1 take the top level instead.
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    layout::Document doc = make_doc(c.lines);
    SectionGraph sg;
    // The build with an empty list sets the statistics, margins and document copy that find_titles
    // reads and stops there. The detection is then called directly, so splitting and merging
    // cannot influence the result.
    sg.make_graph_by_elements(c.counts, nullptr, layout::ElementList(), doc, 800, 50);
    EXPECT_EQ(indexes(sg.find_titles(doc.elements())), c.expected);
  }
}

TEST(SectionGraphHeadings, HeaderFontsAreNoHeadingFonts) {
  // Header lines A, B, A: the fonts of A and B are removed; H stays.
  layout::Document doc = make_doc({
      {1, "Company", "HA,14.0", 72, 150, 820, 834, {"header"}},
      {1, "Manual", "HB,14.0", 300, 400, 820, 834, {"header"}},
      {1, "1. Scope", "H,14.0", 72, 150, 760, 774},
      {1, "body text", "B,10.0", 72, 523, 740, 752},
      {2, "Company", "HA,14.0", 72, 150, 820, 834, {"header"}},
      {2, "1. Header-ish", "HB,14.0", 72, 150, 780, 794},
      {2, "2. Terms", "H,14.0", 72, 150, 760, 774},
  });
  SectionGraph sg;
  // HA and HB have the same size as H and more characters. Size and frequency therefore do not
  // rule them out, and just their use in lines tagged "header" does.
  sg.make_graph_by_elements(counts({{"HA,14.0", 50}, {"HB,14.0", 50}, {"H,14.0", 10}, {"B,10.0", 900}}),
                            nullptr, layout::ElementList(), doc, 800, 50);
  // Row 5 opens with "1." in font HB and has no header tag itself. It is left out because its font
  // is one of the header fonts, not because of its place on the page.
  EXPECT_EQ(indexes(sg.find_titles(doc.elements())), (std::vector<int>{2, 6}));
  // Row 4 follows row 3 but is a header line, so the search goes on to row 5, across the page
  // break. After row 6 there is no element left, which gives a null pointer that callers have to
  // test for.
  EXPECT_EQ(sg.find_next_text_element_row(doc.element(3))->index(), 5);
  EXPECT_EQ(sg.find_next_text_element_row(doc.element(6)), nullptr);
}

TEST(SectionGraphHeadings, EmptyStatisticsFailTheDetection) {
  layout::Document doc = make_doc({{1, "1. x", "B,10.0", 72, 150, 700, 712}});
  Handmade sg;
  sg.make_graph_by_elements(counts({{"B,10.0", 1}}), nullptr, layout::ElementList(), doc, 800, 50);
  // The statistics are emptied after a normal build, through the write access that subclasses
  // have. In this way the rest of the state is valid and the failure comes from the missing fonts
  // alone. The detection must then throw instead of returning an empty list, which would look like
  // a document without headings.
  sg.parsed().font_count_map = Json::object();
  EXPECT_THROW(sg.find_titles(doc.elements()), std::exception);
  EXPECT_THROW(sg.find_sub_titles({}, doc.elements()), std::exception);
}

TEST(SectionGraphHeadings, SubTitles) {
  auto body = [](double y) { return Line{1, "body text line", "B,10.0", 72, 523, y, y + 12}; };
  layout::Document doc = make_doc({
      {1, "1、 first", "S,12.0", 72, 523, 760, 772},   // 0 full line, next row aligned: skipped
      body(740),                                          // 1
      {1, "2、 second", "S,12.0", 72, 150, 720, 732},   // 2 taken, locks pattern 5
      {1, "三、 third", "S,12.0", 72, 150, 700, 712},   // 3 pattern 5 wants digits
      {1, "4、 fourth", "S,12.0", 72, 150, 680, 692},   // 4 taken
      {1, "A. big", "H,16.0", 72, 150, 660, 676},        // 5 above the size limit
      body(640),
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"H,16.0", 5}, {"S,12.0", 20}, {"B,10.0", 100}}), nullptr,
                            layout::ElementList(), doc, 800, 50);
  // The ignored font sets a limit of 14 points, which shuts out the 16-point row 5 and leaves the
  // 12-point rows. Row 2 fixes the pattern to digits, so "三、" in row 3 does not match it, while 4
  // may follow 2 because these sub-headings need not be consecutive.
  EXPECT_EQ(indexes(sg.find_sub_titles({"X,14.0"}, doc.elements())), (std::vector<int>{2, 4}));
  // Without ignored fonts there is no size limit, and the 16-point row is the result on its own.
  // The slice in the next check starts at row 6, which leaves body text alone and so an empty
  // result.
  EXPECT_EQ(indexes(sg.find_sub_titles({}, doc.elements())), (std::vector<int>{5}));
  EXPECT_EQ(indexes(sg.find_sub_titles({}, doc.elements().slice(6))), std::vector<int>{});
}

// Dotted section numbers before a word are sub-headings ("2.1 Speed",
// "2.1.1 单词", "2.4 Some things work . . ."); a measurement, a row of
// figures or a contents entry is none, and under a numbered heading neither
// is a number that does not continue the heading's.
TEST(SectionGraphHeadings, DottedSubTitles) {
  auto body = [](double y) { return Line{1, "body text line", "B,10.0", 72, 523, y, y + 12}; };
  // Rows 9 and 10 both end in dots, but row 9 has a page number after them, which makes it a
  // contents entry, while row 10 is a title that trails off. Row 7 has an underscore directly
  // after its number, where a heading needs white space.
  layout::Document doc = make_doc({
      {1, "2 Results", "H,16.0", 72, 150, 780, 796},                   // 0 the parent
      body(770),                                                        // 1
      {1, "42.157 mm wide", "S,12.0", 72, 150, 750, 762},              // 2 a measurement
      {1, "1.2 3.4", "S,12.0", 72, 150, 730, 742},                     // 3 a row of figures
      {1, "2.1 Speed", "S,12.0", 72, 150, 710, 722},                   // 4 taken
      body(690),                                                        // 5
      {1, "2.1.1 单词间距", "S,12.0", 72, 150, 670, 682},              // 6 taken
      {1, "2.2_x", "S,12.0", 72, 150, 650, 662},                       // 7 no white space
      {1, "7.5 P.", "S,12.0", 400, 450, 630, 642},                     // 8 not the parent's number
      {1, "2.3 Usage . . . . . . 7", "S,12.0", 72, 300, 610, 622},     // 9 a contents entry
      {1, "2.4 Some things work . . .", "S,12.0", 72, 200, 590, 602},  // 10 taken
      body(570),
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"B,10.0", 100}, {"S,12.0", 20}, {"H,16.0", 5}}), nullptr,
                            layout::ElementList(), doc, 800, 50);
  // The parent heading is left out of the list, as it is when a section's own elements are
  // searched.
  const layout::ElementList section = doc.elements().slice(1);
  // The two calls differ in the parent alone. Under "2 Results" a sub-heading number has to open
  // with 2, so "7.5 P." in row 8 is refused. Without a parent there is nothing to compare it with,
  // and it is taken.
  EXPECT_EQ(indexes(sg.find_sub_titles({"H,16.0"}, section, &doc.element(0))), (std::vector<int>{4, 6, 10}));
  EXPECT_EQ(indexes(sg.find_sub_titles({"H,16.0"}, section)), (std::vector<int>{4, 6, 8, 10}));
}

// Code lines and initials start with letters and a full stop too; only one
// letter, a full stop and a title make a lettered sub-heading.
TEST(SectionGraphHeadings, LetteredSubTitlesNeedAHeadingLetter) {
  // T has the size of the body font and differs from it in name, so these lines are not told apart
  // by size. Each rejected row breaks one condition: "dev.off(k)" and "Max." have more than one
  // letter before the stop, "W. N. Venables" goes on with another initial, and "A." has no title
  // after it.
  layout::Document doc = make_doc({
      {1, "body text line", "B,10.0", 72, 523, 780, 792},
      {1, "dev.off(k)", "T,10.0", 90, 150, 760, 772},
      {1, "Max.", "T,10.0", 90, 100, 740, 752},
      {1, "W. N. Venables", "T,10.0", 90, 150, 720, 732},
      {1, "A.", "T,10.0", 90, 100, 700, 712},
      {1, "B. Scope", "T,10.0", 72, 150, 680, 692},
      {1, "cex.sub", "T,10.0", 90, 150, 660, 672},
      {1, "C. Terms", "T,10.0", 72, 150, 640, 652},
      {1, "body text line", "B,10.0", 72, 523, 620, 632},
      {1, "body text line", "B,10.0", 72, 523, 600, 612},
  });
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"T,10.0", 50}, {"B,10.0", 100}}), nullptr, layout::ElementList(), doc,
                            800, 50);
  // "B. Scope" opens the run although the "A." above it was refused, so a lettered run does not
  // have to begin at A.
  EXPECT_EQ(indexes(sg.find_sub_titles({}, doc.elements())), (std::vector<int>{5, 7}));
}

// ---- decisions on faults ------------------------------------------------------------

TEST(SectionGraphFaults, AbsorbedLineHandsItsRecordToTheParagraph) {
  layout::Document doc = make_doc({
      {1, "Overview", "H,14.0", 72, 150, 760, 774},
      {1, "See the site", "B,10.0", 72, 523, 740, 752},
      {1, "linked here", "B,10.0", 72, 523, 726, 738, {"link"}},
      {1, "for more.", "B,10.0", 72, 200, 712, 724},
  });
  auto link = std::make_shared<Json>(Json::object());
  (*link)["id"] = "l-1";
  (*link)["type"] = "link";
  (*link)["content"] = "https://example.invalid/x";
  // The link sits on the middle line of the paragraph. That line is absorbed by the one after it,
  // so the record outlives the node it was first attached to.
  doc.element(2).metadata = link;
  SectionGraph sg;
  sg.make_graph_by_elements(counts({{"H,14.0", 5}, {"B,10.0", 100}}), nullptr, doc.elements(), doc,
                            800, 50);
  EXPECT_EQ(sg.G()->node("3").at("title"), "See the site linked here for more.");
  EXPECT_EQ(sg.G()->in_edges("2_link_l-1"), (std::vector<std::pair<std::string, std::string>>{{"3", "2_link_l-1"}}));
  const Json tree = sg.get_graph({sg.root_key()});
  // "Overview" has no number and is not detected as a heading, so it stays as content beside the
  // paragraph. That is why the paragraph is child 1 of the root and not a child of a section.
  ASSERT_EQ(tree[0]["children"].size(), 2u);
  const Json& para = tree[0]["children"][1];
  ASSERT_EQ(para["children"].size(), 1u);
  EXPECT_EQ(para["content"], "See the site linked here for more.");
  EXPECT_EQ(para["children"][0]["type"], "link");
}

TEST(SectionGraphFaults, AdjacentHeadingsAreNotRefused) {
  // Each section holds only its heading: the layout layer must still make it.
  layout::Document doc = make_doc({
      {1, "1. Scope", "H,14.0", 72, 150, 760, 774},
      {1, "2. Terms", "H,14.0", 72, 150, 740, 754},
      {1, "3. Notes", "H,14.0", 72, 150, 720, 734},
  });
  SectionGraph sg;
  host::logging::Capture capture;
  // Each heading directly follows the one before, so a section starts at its heading and ends
  // before the next with nothing in between. The start and the last element of such a section are
  // the same.
  sg.make_graph_by_elements(counts({{"H,14.0", 5}, {"B,10.0", 100}}), nullptr, doc.elements(), doc,
                            800, 50);
  // A refused section is reported at error level, as the test of a refused section further down
  // shows, so an empty list here means that none of the three was refused.
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());
  EXPECT_EQ(out_titled(sg, "3", "hasTitle"), (Keys{"0", "1", "2"}));
}

// A layout layer that refuses one inner section.
class RefusingGraph : public SectionGraph {
 public:
  // Element indexes start at 0, so -1 matches none and the class behaves like its base until a
  // test sets a value. That has to happen before the build, which is when make_section gets
  // called.
  int refuse_start = -1;

 protected:
  layout::Section make_section(const std::string& name, const Element& start, const Element& end,
                               bool include_last_element) override {
    // SectionError is the type the layout layer throws itself, so the build's own handling of a
    // refusal is exercised. Other sections go through the base method unchanged.
    if (start.index() == refuse_start) throw layout::SectionError("refused for the test");
    return SectionGraph::make_section(name, start, end, include_last_element);
  }
};

TEST(SectionGraphFaults, RefusedSectionKeepsItsTextUnderTheParent) {
  layout::Document doc = make_doc({
      {1, "1. Scope", "H,14.0", 72, 150, 760, 774},
      {1, "scope text", "B,10.0", 72, 300, 740, 752},
      {1, "2. Terms", "H,14.0", 72, 150, 700, 714},
      {1, "terms text", "B,10.0", 72, 300, 680, 692},
  });
  RefusingGraph sg;
  sg.refuse_start = 0;
  host::logging::Capture capture;
  sg.make_graph_by_elements(counts({{"H,14.0", 5}, {"B,10.0", 100}}), nullptr, doc.elements(), doc,
                            800, 50);
  const auto errors = capture.messages(host::logging::Level::error);
  // One refusal writes three error messages: the reason, the start element and the end element. A
  // count of three therefore means that one section was refused. rfind with position 0 tests
  // whether a message begins with the given text.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "An error occurred when create section: refused for the test");
  EXPECT_EQ(errors[1].rfind("Start element: ", 0), 0u);
  EXPECT_EQ(errors[2].rfind("End element: ", 0), 0u);
  // The refusal costs the heading its rank but not its text. Rows 0 and 1 become content of the
  // root, in order, and the section that starts at row 2 is made as usual. Were the refused rows
  // dropped instead, text would be missing from the tree with nothing but the log to tell of it.
  EXPECT_EQ(out_titled(sg, "4", "hasTitle"), (Keys{"2"}));
  EXPECT_EQ(out_titled(sg, "4", "hasContent"), (Keys{"0", "1"}));
}

}  // namespace
}  // namespace community::document_loaders::SectionGraph
