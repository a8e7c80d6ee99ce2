// The handbook loader: root names, flattening, the contained-item filter, and
// whole loads of generated handbooks (tests/fixtures/make_handbook.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "community/document_loaders/marbel.hpp"
#include "platform/os/os.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/geometry/geometry.hpp"

namespace marbel = community::document_loaders::marbel;
using marbel::Json;

namespace {

using pdf_plumber_box = community::document_loaders::pdf_plumber::BBox;
const std::string kHandbook = std::string(NORVANE_FIXTURES_DIR) + "/handbook/handbook.pdf";

std::vector<std::string> contents(const std::vector<platform::framework::Document>& docs) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(d.page_content);
  return out;
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

Json item(std::vector<std::string> path, const std::string& content, bool is_title = false) {
  Json node = Json::object();
  node["content"] = content;
  node["path"] = path;
  node["is_title"] = is_title;
  node["children"] = Json::array();
  return node;
}

}  // namespace

TEST(MarbelRootName, DotsAndExtensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/x/name.pdf", "name"}, {"a.b.pdf", "ab"}, {"name", ""}, {"/d/.pdf", ""}};
  for (const auto& [path, want] : cases) EXPECT_EQ(marbel::root_name(path), want) << path;
}

TEST(MarbelFlatten, TitlesPrefixAndHeadingsYieldNothing) {
  Json root = item({}, "R", true);
  Json chapter = item({"R"}, "C", true);
  chapter["children"].push_back(item({"R", "C"}, "P"));
  chapter["children"].push_back(item({"R", "C"}, ""));
  root["children"].push_back(item({"R"}, "T"));
  root["children"].push_back(chapter);
  std::vector<Json> items;
  marbel::recurison_parse_tree(root, items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["content"], "R T");
  EXPECT_EQ(items[0]["path"], Json::array());
  EXPECT_EQ(items[1]["content"], "C P");
  EXPECT_EQ(items[1]["path"], Json::array({"R"}));
  // An empty content keeps its path and gets no prefix.
  EXPECT_EQ(items[2]["content"], "");
  EXPECT_EQ(items[2]["path"], Json::array({"R", "C"}));
  // The tree is not changed by flattening.
  EXPECT_EQ(root["children"][0]["content"], "T");
}

TEST(MarbelFilter, ContainedItemsOnlyWithinTheirPartOfTheTree) {
  std::vector<Json> items;
  Json root = item({}, "R", true);
  Json a = item({"R"}, "A", true);
  a["children"].push_back(item({"R", "A"}, "x"));     // line "R" + "A x": equal to the next
  a["children"].push_back(item({"R", "A"}, "x"));
  a["children"].push_back(item({"R", "A"}, "规"));    // contained in its sibling below
  a["children"].push_back(item({"R", "A"}, "规定"));
  Json b = item({"R"}, "B", true);
  b["children"].push_back(item({"R", "B"}, "休"));    // contained in an unrelated chunk: kept
  Json c = item({"R"}, "C", true);
  c["children"].push_back(item({"R", "C"}, ""));      // an empty line: always dropped
  c["children"].push_back(item({"R", "C"}, "B 休假"));
  root["children"] = Json::array({a, b, c});
  marbel::recurison_parse_tree(root, items);
  std::vector<std::string> kept;
  for (const Json& i : marbel::drop_contained_items(items)) kept.push_back(i["content"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"A x", "A 规定", "B 休", "C B 休假"}));
}

TEST(MarbelLoader, GeneratedHandbook) {
  std::size_t entries_before = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path())) {
    (void)e;
    ++entries_before;
  }
  marbel::MarbelPdfLoader loader(kHandbook);
  const auto docs = loader.load();
  ASSERT_TRUE(docs);
  const std::vector<std::string> texts = contents(*docs);
  ASSERT_FALSE(texts.empty());
  for (const auto& d : *docs) EXPECT_EQ(d.metadata, Json({{"source", kHandbook}}));
  // Chapters open their first chunk; items carry their parent's title.
  EXPECT_EQ(texts[0], "第一章 制度一 本章规定员工在工作中应当遵守的基本要求，各部门应当结合实际情况认真执行。");
  EXPECT_EQ(texts[1], "第一节 规定一之一 第一条 员工应当遵守下列规定：");
  EXPECT_EQ(texts[2], "1. 按时上下班，不得迟到早退。 1.1 迟到三次以上的，予以书面警告。1.2 早退的，按旷工半日处理。");
  EXPECT_EQ(texts[3], "第一节 规定一之一 2. 请假应当提前申请。3天内的假期由部门经理批准，超过3天的由总经理批准。");
  // Headers and footers lie outside the body area; pages 1 to 4 are skipped
  // (the contents page with its leader dots among them).
  EXPECT_FALSE(any_contains(texts, "员工手册"));
  EXPECT_FALSE(any_contains(texts, "第 5 页"));
  EXPECT_FALSE(any_contains(texts, "……"));
  EXPECT_FALSE(any_contains(texts, "人力资源部"));
  // The first table of a page stays; a second table on the same page is cut out.
  EXPECT_TRUE(any_contains(texts, "扣除全天工资"));
  // Nothing written to the working directory.
  std::size_t entries_after = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path())) {
    (void)e;
    ++entries_after;
  }
  EXPECT_EQ(entries_before, entries_after);
  EXPECT_FALSE(std::filesystem::exists("uploads"));
}

TEST(MarbelLoader, ValidAreaCutsTablesAfterTheFirst) {
  marbel::parserPDF parser(kHandbook);
  parser.skip = marbel::kSkip;
  parser.canvas = marbel::kCanvas;
  std::map<std::string, std::string> fonts;
  parser.make_graph(fonts, "hb");
  // On a page with two tables no node lies inside the second; the first
  // table's cells are content.
  bool checked = false;
  bool first_seen = false;
  const marbel::Graph& g = *parser.graph.G;
  for (std::size_t p = 0; p < parser.plumber_obj().tables.size(); ++p) {
    const auto& tables = parser.plumber_obj().tables[p];
    if (tables.size() < 2 || p + 1 < static_cast<std::size_t>(marbel::kSkip)) continue;
    const int page = static_cast<int>(p) + 1;
    const double h = parser.document().get_page(page).height();
    auto inside = [&](const pdf_plumber_box& b, double x, double y) {
      return x >= b[0] && x <= b[2] && h - y >= b[1] && h - y <= b[3];
    };
    for (const int key : g.nodes()) {
      const auto& attrs = g.node(key);
      if (key == *parser.graph.root_id || attrs.at("page_number") != page) continue;
      const double x = attrs.at("x").get<double>(), y = attrs.at("y").get<double>();
      EXPECT_FALSE(inside(tables[1].bbox, x, y)) << attrs.at("title");
      first_seen = first_seen || inside(tables[0].bbox, x, y);
    }
    checked = true;
  }
  EXPECT_TRUE(first_seen);
  EXPECT_TRUE(checked) << "the fixture has a page with two tables";
  EXPECT_EQ(parser.graph.G->node(*parser.graph.root_id).at("title"), "hb");
}

TEST(MarbelLoader, BadInput) {
  const std::string fx = NORVANE_FIXTURES_DIR;
  EXPECT_THROW(marbel::MarbelPdfLoader("/nonexistent/handbook.pdf").load(), std::exception);
  for (const std::string& f : {fx + "/pdf/not_a_pdf.pdf", fx + "/pdf/damaged.pdf", fx + "/pdf/encrypted_password.pdf"}) {
    EXPECT_THROW(marbel::MarbelPdfLoader(f).load(), platform::pdf::PdfError) << f;
  }
  // Opened, but no page to read: a file cut short, a page tree of no pages,
  // fewer pages than the handbook skips. Refused, never an empty handbook.
  const std::vector<std::pair<std::string, std::string>> no_pages = {
      {fx + "/pdfloader/truncated.pdf", "the PDF has no pages"},
      {fx + "/pdfloader/zero_pages.pdf", "the PDF has no pages"},
      {fx + "/pdf/structured.pdf", "the PDF has 3 pages; the handbook's text begins on page 5"},
      {fx + "/hostile/blank_pages.pdf", "the PDF has 2 pages; the handbook's text begins on page 5"},
      {fx + "/hostile/claimed_count_max.pdf", "the PDF has 1 page; the handbook's text begins on page 5"}};
  for (const auto& [f, why] : no_pages) {
    try {
      marbel::MarbelPdfLoader(f).load();
      ADD_FAILURE() << f << " loaded";
    } catch (const marbel::MarbelError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(f + ": " + why, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(marbel::MarbelPdfLoader(kHandbook, Json::array()), marbel::MarbelError);
}

// A 500-page handbook loads in one piece (generated here; skipped where the
// generator cannot run).
TEST(MarbelLoader, FiveHundredPages) {
  // A private folder: runs side by side must not write over each other's file.
  const platform::os::TempDir dir("marbel-500-");
  const std::string out = (dir.path() / "marbel_500.pdf").string();
  const auto run = platform::os::run(
      {"/usr/bin/python3", std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/make_handbook.py", "--pages", "500", out});
  if (run.returncode != 0) GTEST_SKIP() << "the handbook generator needs python3-reportlab";
  const auto docs = marbel::MarbelPdfLoader(out).load();
  ASSERT_TRUE(docs);
  EXPECT_GT(docs->size(), 4000u);
}

TEST(MarbelParser, PageHelpers) {
  marbel::parserPDF parser(kHandbook);
  EXPECT_EQ(parser.get_tolerance_font("Song,12.0"), (std::vector<std::string>{"Song,12.1", "Song,11.9"}));
  EXPECT_TRUE(parser.get_tolerance_font("").empty());
  EXPECT_THROW(parser.get_tolerance_font("Song"), marbel::MarbelError);
  // Top-left rectangles and bottom-left boxes convert both ways.
  const auto box = parser.rect_to_bbox({35, 153, 578, 750});
  const auto rect = parser.bbox_to_rect(box, 1).bounds();
  EXPECT_DOUBLE_EQ(rect.minx, 35);
  EXPECT_DOUBLE_EQ(rect.miny, 153);
  EXPECT_DOUBLE_EQ(rect.maxy, 750);
  EXPECT_THROW(parser.rect_to_bbox({1, 2, 3}), marbel::MarbelError);
  // The font under a point of the current page; none on a border or outside.
  EXPECT_EQ(parser.get_font_by_click(std::nullopt), "");
  parser.set_page(4);
  EXPECT_EQ(parser.current_page, 5);
  EXPECT_EQ(parser.plumber_obj().current_page, 4);
  const auto& first = parser.document().elements().filter_by_page(5)[0];
  const auto r = parser.bbox_to_rect(first.bounding_box, 5).bounds();
  EXPECT_EQ(parser.get_font_by_click(std::pair{(r.minx + r.maxx) / 2, (r.miny + r.maxy) / 2}), first.font());
  EXPECT_EQ(parser.get_font_by_click(std::pair{r.minx, (r.miny + r.maxy) / 2}), "");
  EXPECT_EQ(parser.get_font_by_click(std::pair{1.0, 1.0}), "");
  // Two tags return each element twice; no tags tag nothing.
  const auto page = parser.document().elements().filter_by_page(5);
  const auto whole = platform::geometry::Geometry::box(0, 0, 1000, 1000);
  EXPECT_TRUE(parser.filter_entirely_within_valid_area(page, whole).empty());
  EXPECT_EQ(parser.filter_entirely_within_valid_area(page, whole, {"a", "b"}).size(), 2 * page.size());
  EXPECT_TRUE(page[0].has_tag("b"));
}

TEST(MarbelParser, PagePictures) {
  marbel::parserPDF parser(kHandbook);
  parser.set_page(4);
  const auto plain = parser.plumber_obj().preview(4);
  const auto marked = parser.preview();
  EXPECT_EQ(marked.channels, 4);
  EXPECT_EQ(marked.width, plain.width);
  EXPECT_NEAR(plain.width, 595, 1);  // one pixel per point
  EXPECT_NE(marked.data, parser.colorize_page(parser.document(), 5, {}).data);
  // No group: the page itself, as RGBA.
  const auto unchanged = parser.colorize_page(parser.document(), 5, {});
  for (int y = 0; y < plain.height; y += 97) {
    for (int x = 0; x < plain.width; x += 89) {
      EXPECT_EQ(unchanged.row(y)[4 * x], plain.row(y)[3 * x]);
    }
  }
  EXPECT_THROW(parser.plumber_obj().preview(99), std::out_of_range);
}

TEST(MarbelGraphFiles, SaveLoadAndTextOfTheTopNodes) {
  platform::os::TempDir dir("marbel-");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  marbel::MarbelPdfLoader(kHandbook).load();
  marbel::parserPDF parser(kHandbook);
  parser.skip = marbel::kSkip;
  parser.canvas = marbel::kCanvas;
  parser.graph.patterns = marbel::handbook_patterns();
  parser.graph.section_patterns = marbel::handbook_section_patterns();
  std::map<std::string, std::string> fonts;
  auto& g = parser.make_graph(fonts, "hb");
  g.save_graph("sub_graph.json");
  EXPECT_TRUE(std::filesystem::exists("example.html"));
  const std::string file = platform::os::read_file("sub_graph.json");
  EXPECT_NE(file.find("第一章"), std::string::npos);  // not escaped
  const auto loaded = marbel::SectionGraph::load_graph("sub_graph.json");
  EXPECT_EQ(*loaded.root_id, *g.root_id);
  EXPECT_EQ(loaded.G->number_of_edges(), g.G->number_of_edges());
  const std::string text = g.retrieve_paragraph_by_graph(file);
  EXPECT_TRUE(text.starts_with("hb\n"));
  EXPECT_NE(text.find("第一章 制度一\n"), std::string::npos);
  std::filesystem::current_path(cwd);
}
