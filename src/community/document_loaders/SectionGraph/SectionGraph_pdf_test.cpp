// The section graph on a real PDF: elements loaded by the layout layer, page
// headers and the table's cells set aside and the caption given a table record
// as the structured PDF loader does, font statistics ordered by size.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_testing.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph {
namespace {

using namespace testing;

std::string dump(const layout::Document& doc) {
  std::string out;
  for (const Element& e : doc.elements()) {
    const auto& b = e.bounding_box;
    out += std::to_string(e.index()) + " p" + std::to_string(e.page_number()) + " [" + e.font() +
           "] " + std::to_string(b.x0) + "," + std::to_string(b.x1) + "," + std::to_string(b.y0) +
           "," + std::to_string(b.y1) + " | " + e.text() + "\n";
  }
  return out;
}

// Character counts per font text of the given elements, largest size first
// (the loader's order); the body font is the one with the most characters.
Json size_ordered_counts(const std::vector<Element*>& elements) {
  std::map<std::string, int> count;
  for (const Element* e : elements) {
    int n = 0;
    const std::string text = e->text();
    for (char32_t c : platform::text::code_points(text)) n += platform::text::isspace(c) ? 0 : 1;
    count[e->font()] += n;
  }
  std::vector<std::pair<std::string, int>> items(count.begin(), count.end());
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return std::stod(a.first.substr(a.first.rfind(',') + 1)) >
           std::stod(b.first.substr(b.first.rfind(',') + 1));
  });
  Json out = Json::object();
  for (const auto& [k, v] : items) out[k] = v;
  return out;
}

TEST(SectionGraphPdf, NumberedHeadingsPageBreakAndCaptionedTable) {
  layout::Document doc = layout::load(std::string(NORVANE_FIXTURES_DIR) + "/sectiongraph/numbered.pdf");
  SCOPED_TRACE(dump(doc));

  // What the loader does before the build: headers out, table cells cut out,
  // the caption carries the table record.
  std::vector<Element*> valid;
  for (Element& e : doc.elements()) {
    const auto& b = e.bounding_box;
    if (e.text() == "Staff Manual") {
      e.add_tag("header");
      continue;
    }
    if (e.page_number() == 2 && b.y1 <= 842 - 188 && b.y0 >= 842 - 242) continue;  // table cells
    if (platform::text::startswith(e.text(), "表1")) {
      e.add_tag("table");
      auto record = std::make_shared<Json>(Json::object());
      (*record)["id"] = "5f0c1e2a-1111-4222-8333-444455556666";
      (*record)["type"] = "table";
      (*record)["content"] = e.text();
      (*record)["csv"] = "Class,Rate\nA,0.5\n";
      e.metadata = record;
    }
    e.add_tag("valid");
    valid.push_back(&e);
  }
  double top = 0, bottom = 1e9;
  for (const Element* e : valid) {
    top = std::max(top, e->bounding_box.y1);
    bottom = std::min(bottom, e->bounding_box.y0);
  }

  SectionGraph sg;
  sg.make_graph_by_elements(size_ordered_counts(valid), nullptr, doc.elements().filter_by_tag("valid"),
                            doc, top, bottom, "numbered");
  const Json tree = sg.get_graph({sg.root_key()});
  SCOPED_TRACE(platform::text::dumps(tree, platform::text::indented(1, false)));

  const Json& root = tree[0];
  EXPECT_EQ(root["content"], "numbered");
  ASSERT_EQ(root["children"].size(), 2u);
  const Json& scope = root["children"][0];
  const Json& terms = root["children"][1];
  EXPECT_EQ(scope["content"], "1. Scope");
  EXPECT_EQ(scope["is_title"], true);
  EXPECT_EQ(terms["content"], "2. Terms");

  // Two lines of one paragraph, then the sub-heading.
  ASSERT_EQ(scope["children"].size(), 2u);
  EXPECT_EQ(scope["children"][0]["content"],
            "本标准规定了员工手册的适用范围、基本原则和管理要求，各部门应当遵照执行。");
  const Json& sub = scope["children"][1];
  EXPECT_TRUE(platform::text::startswith(sub["content"].get<std::string>(), "一 "));
  EXPECT_EQ(sub["is_title"], true);

  // Circled items are paragraphs of their own; the long paragraph continues
  // over the page break and ends on page 2 (it hangs under ② as unnumbered
  // text that follows a numbered item).
  ASSERT_EQ(sub["children"].size(), 2u);
  EXPECT_EQ(sub["children"][0]["content"], "① 员工：与公司订立劳动合同的人员。");
  const Json& second = sub["children"][1];
  EXPECT_EQ(second["content"], "② 部门：公司内设的职能机构。");
  ASSERT_EQ(second["children"].size(), 1u);
  const Json& long_para = second["children"][0];
  EXPECT_EQ(long_para["page_number"], 2);
  EXPECT_TRUE(platform::text::endswith(long_para["content"].get<std::string>(), "违反规定的按制度处理。"));
  EXPECT_EQ(platform::text::count(long_para["content"].get<std::string>(), "本手册自发布之日起施行"), 5u);
  EXPECT_EQ(long_para["path"],
            Json::array({"1. Scope", sub["content"], "② 部门：公司内设的职能机构。"}));

  // The caption keeps its table record as a child.
  ASSERT_EQ(terms["children"].size(), 3u);
  EXPECT_EQ(terms["children"][0]["content"], "费率按下表执行。");
  const Json& caption = terms["children"][1];
  EXPECT_TRUE(platform::text::startswith(caption["content"].get<std::string>(), "表1"));
  ASSERT_EQ(caption["children"].size(), 1u);
  EXPECT_EQ(caption["children"][0]["type"], "table");
  EXPECT_EQ(caption["children"][0]["metadata"]["csv"], "Class,Rate\nA,0.5\n");
  EXPECT_EQ(terms["children"][2]["content"], "以上费率每年调整一次。");
}

}  // namespace
}  // namespace community::document_loaders::SectionGraph
