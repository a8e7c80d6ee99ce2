/*
 * Checks the rules callers of the graph layer depend on: listing order, merging on repeated adds,
 * which values are shared or separate, and the exception type for each kind of failure. The tests
 * build small graphs by hand and compare whole key lists, so a change of order fails as surely as
 * a missing item. The node-link tests go on to exact file bytes and a round trip through JSON, and
 * the HTML tests inspect the page text and then load it in a real browser. sample_graph supplies
 * the graph for the file, round-trip and HTML tests.
 */
#include "platform/graph/graph.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace platform::graph {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;
using Edges = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps the bytes as written, so the comparison also covers line breaks and encoding.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DiGraph, AddingAgainMergesAttributesAndKeepsPlace) {
  DiGraph<std::string> g;
  g.add_node("a", {{"title", "A"}, {"x", 1}});
  g.add_node("b");
  // The second add of "a" goes through Attrs::merge: x changes from 1 to 2 in its old position,
  // extra is appended, and title, which is not given again, stays.
  g.add_node("a", {{"x", 2}, {"extra", true}});
  EXPECT_EQ(g.nodes(), (Keys{"a", "b"}));
  EXPECT_EQ(g.node("a").to_json().dump(), R"({"title":"A","x":2,"extra":true})");

  g.add_edge("a", "b", {{"title", "next"}});
  // add_edge finds "b" among the out-edges of "a" and merges into that map, so the count stays 1
  // and the title survives.
  g.add_edge("a", "b", {{"weight", 1}});
  EXPECT_EQ(g.number_of_edges(), 1u);
  EXPECT_EQ(g.edge("a", "b").to_json().dump(), R"({"title":"next","weight":1})");
}

TEST(DiGraph, EdgeAddsMissingEndsSourceFirst) {
  DiGraph<std::string> g;
  g.add_node("r");
  // Neither end exists yet; add_edge inserts the source before the target, which puts "e" ahead of
  // "r2".
  g.add_edge("e", "r2");
  EXPECT_EQ(g.nodes(), (Keys{"r", "e", "r2"}));
  EXPECT_TRUE(g.node("e").empty());
}

TEST(DiGraph, EdgeListsKeepInsertionOrderAndReAddedEdgesGoLast) {
  DiGraph<std::string> g;
  g.add_edge("p", "a");
  g.add_edge("p", "b");
  g.add_edge("p", "c");
  g.add_edge("x", "b");
  EXPECT_EQ(g.successors("p"), (Keys{"a", "b", "c"}));
  EXPECT_EQ(g.in_edges("b"), (Edges{{"p", "b"}, {"x", "b"}}));

  // Removal drops the list item, so the edge added again is appended: a, b, c becomes b, c, then
  // b, c, a.
  g.remove_edge("p", "a");
  g.add_edge("p", "a", {{"title", "again"}});
  EXPECT_EQ(g.successors("p"), (Keys{"b", "c", "a"}));
  EXPECT_EQ(g.edge("p", "a").at("title"), "again");

  // The in-list of "b" is reordered independently of the out-list of "p": p, x becomes x, then x,
  // p.
  g.remove_edge("p", "b");
  g.add_edge("p", "b");
  EXPECT_EQ(g.in_edges("b"), (Edges{{"x", "b"}, {"p", "b"}}));
  EXPECT_EQ(g.in_degree("b"), 2u);
  // Sources follow node order, p before x, and within p the out-edges now stand as c, a, b after
  // the two removals.
  EXPECT_EQ(g.edges(), (Edges{{"p", "c"}, {"p", "a"}, {"p", "b"}, {"x", "b"}}));

  // The copy-free walk sees the same order with each edge's map and stops
  // when asked to.
  Keys seen;
  g.visit_out_edges("p", [&](const std::string& v, const Attrs& e) {
    seen.push_back(v + (e.contains("title") ? ":" + e.at("title").get<std::string>() : ""));
    // Returning true at "a" ends the walk, so "b", the last out-edge, is never recorded.
    return v == "a";
  });
  EXPECT_EQ(seen, (Keys{"c", "a:again"}));
  // The source node is looked up before the first callback, so an absent key throws even though
  // the callback does nothing.
  EXPECT_THROW(g.visit_out_edges("nope", [](const std::string&, const Attrs&) { return false; }), NodeNotFound);
}

TEST(DiGraph, RemovingANodeTakesItsEdgesAndItsPlace) {
  DiGraph<std::string> g;
  g.add_edge("a", "b");
  g.add_edge("b", "c");
  g.add_edge("c", "b");
  // "b" has edges in both directions, and with "c" a pair of opposite ones, so remove_node must
  // clean the lists of its neighbours on both sides.
  g.remove_node("b");
  EXPECT_EQ(g.nodes(), (Keys{"a", "c"}));
  EXPECT_EQ(g.number_of_edges(), 0u);
  // A leftover entry in the out-list of "a" would show here, as number_of_edges counts out-lists
  // too.
  EXPECT_TRUE(g.successors("a").empty());
  g.add_node("b");
  EXPECT_EQ(g.nodes(), (Keys{"a", "c", "b"}));
  EXPECT_THROW(g.remove_node("zz"), NodeNotFound);
  // Both nodes exist, so only the missing edge can be the cause.
  EXPECT_THROW(g.remove_edge("a", "c"), EdgeNotFound);
  // NodeNotFound derives from KeyError, so one handler can catch a missing node and a missing
  // attribute.
  EXPECT_THROW(g.node("zz"), KeyError);
  EXPECT_THROW(g.node("a").at("nothing"), KeyError);
}

TEST(DiGraph, EdgeAttributesAreOneMapSeenFromBothEnds) {
  DiGraph<std::string> g;
  g.add_edge("a", "b", {{"title", "next"}});
  g.edge("a", "b").set("weight", 1);
  EXPECT_EQ(g.edge("a", "b").at("weight"), 1);
  // Copies get their own maps.
  DiGraph<std::string> copy = g;
  // Copying the graph builds a new Attrs for each edge but shares the values inside. set then
  // replaces the holder in the copy's map only, so the original still reads 1.
  copy.edge("a", "b").set("weight", 7);
  EXPECT_EQ(g.edge("a", "b").at("weight"), 1);
}

TEST(DiGraph, SharedValuesAreTheCallersObject) {
  auto record = std::make_shared<Json>(Json{{"id", "r1"}, {"image", "bytes"}});
  DiGraph<std::string> g;
  Attrs attrs;
  // add_node merges attrs by copying the pointer, so the node and the caller end up holding the
  // same Json, and the later change of "image" through record shows in the graph.
  attrs.set_shared("metadata", record);
  g.add_node("n", attrs);
  (*record)["image"] = "QUJD";
  EXPECT_EQ(g.node("n").at("metadata")["image"], "QUJD");
  // Compares addresses, since equal contents alone would also pass for a copy.
  EXPECT_EQ(g.node("n").shared("metadata").get(), record.get());
}

TEST(DiGraph, NodeAttributesInNodeOrder) {
  DiGraph<std::string> g;
  g.add_node("1", {{"title", "one"}});
  g.add_node("2");
  g.add_node("3", {{"title", "three"}});
  const auto titles = g.get_node_attributes("title");
  // Node "2" has no title and is skipped, so a result's index is not the node's index.
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].first, "1");
  EXPECT_EQ(titles[1].second, "three");
}

TEST(DiGraph, IntegerKeysAndShortestPathLength) {
  DiGraph<long> g;
  g.add_edge(10, 1);
  g.add_edge(1, 2);
  g.add_edge(2, 3);
  g.add_edge(10, 3);
  g.add_node(99);
  // The direct edge 10 to 3 beats the three-edge route through 1 and 2.
  EXPECT_EQ(g.shortest_path_length(10, 3), 1u);
  EXPECT_EQ(g.shortest_path_length(1, 3), 2u);
  // The source is the first key taken from the queue, at distance 0, so no edge is needed.
  EXPECT_EQ(g.shortest_path_length(2, 2), 0u);
  // Edges are followed from source to target only, and 3 has no out-edges.
  EXPECT_THROW(g.shortest_path_length(3, 1), NoPath);
  // 99 is a node without edges, hence NoPath; 5 below is no node at all, which is checked before
  // the search starts, hence NodeNotFound.
  EXPECT_THROW(g.shortest_path_length(10, 99), NoPath);
  EXPECT_THROW(g.shortest_path_length(10, 5), NodeNotFound);
}

TEST(SubgraphView, InducedEdgesAndSharedAttributes) {
  DiGraph<std::string> g;
  g.add_edge("h", "a", {{"title", "hasContent"}});
  g.add_edge("h", "b", {{"title", "hasContent"}});
  g.add_edge("a", "b", {{"title", "next"}});
  g.add_edge("b", "t", {{"title", "hasLink"}});
  g.node("a").set("title", "first");
  // The keep list is out of order, repeats "a" and names an absent key. The view stores it as a
  // set of existing nodes and takes the order from the graph: h, a, b.
  const auto view = g.subgraph({"b", "a", "h", "missing", "a"});
  EXPECT_EQ(view.nodes(), (Keys{"h", "a", "b"}));
  EXPECT_EQ(view.edges(), (Edges{{"h", "a"}, {"h", "b"}, {"a", "b"}}));
  EXPECT_FALSE(view.has_node("t"));
  // The graph has an edge from "b" to "t", but "t" was not kept, so the view leaves it out.
  EXPECT_EQ(view.out_edges("b"), Edges{});
  // The view points at the graph rather than copying it, so this change made after its creation is
  // visible.
  g.node("a").set("title", "changed");
  EXPECT_EQ(view.node("a").at("title"), "changed");
  // "t" is still in the graph; the view applies its own membership check first.
  EXPECT_THROW(view.node("t"), NodeNotFound);
}

// Mixes the cases the JSON form must preserve: integer and floating coordinates, non-ASCII titles,
// a nested object as an attribute, and two edges in opposite directions. Changing it means
// changing the expected text in the file test.
DiGraph<std::string> sample_graph() {
  DiGraph<std::string> g(Attrs{{"node_key", "element_id"}});
  g.add_node("3", {{"title", "根"}, {"page_number", 1}, {"x", 0}, {"y", 0}});
  g.add_node("0", {{"title", "第一章 总则"}, {"page_number", 1}, {"x", 72.0}, {"y", 700.5}});
  g.add_edge("3", "0", {{"title", "hasTitle"}, {"weight", 5}});
  Json colour = Json::object();
  colour["color"] = "rgb(232,232,232)";
  colour["highlight"] = "rgb(0,255,0)";
  g.add_edge("0", "3", {{"title", "next"}, {"color", colour}});
  return g;
}

TEST(NodeLink, FileIsOneLineWithSpacedSeparators) {
  const auto dir = platform::os::TempDir("graph-test-");
  const std::string path = (fs::path(dir.path()) / "g.json").string();
  save_node_link(sample_graph(), path);
  // The key fields come after the attributes, 72.0 keeps its decimal part, and the text ends at
  // the closing brace without a line break.
  EXPECT_EQ(read_file(path),
            R"J({"directed": true, "multigraph": false, "graph": {"node_key": "element_id"}, )J"
            R"J("nodes": [{"title": "根", "page_number": 1, "x": 0, "y": 0, "id": "3"}, )J"
            R"J({"title": "第一章 总则", "page_number": 1, "x": 72.0, "y": 700.5, "id": "0"}], )J"
            R"J("links": [{"title": "hasTitle", "weight": 5, "source": "3", "target": "0"}, )J"
            R"J({"title": "next", "color": {"color": "rgb(232,232,232)", "highlight": "rgb(0,255,0)"}, )J"
            R"J("source": "0", "target": "3"}]})J");
}

TEST(NodeLink, RoundTripKeepsNodesAttributesAndEdgeOrder) {
  const auto g = sample_graph();
  const auto back = node_link_graph<std::string>(node_link_data(g));
  EXPECT_EQ(back.nodes(), g.nodes());
  EXPECT_EQ(back.edges(), g.edges());
  EXPECT_EQ(back.graph(), g.graph());
  for (const auto& k : g.nodes()) EXPECT_EQ(back.node(k), g.node(k));
  for (const auto& [u, v] : g.edges()) EXPECT_EQ(back.edge(u, v), g.edge(u, v));
  // JSON equality treats 72 and 72.0 as equal, so the comparisons above would miss a changed
  // number type; these two checks catch it.
  EXPECT_EQ(back.node("0").at("x").is_number_float(), true);
  EXPECT_EQ(back.node("3").at("x").is_number_integer(), true);
}

TEST(NodeLink, IntegerKeysStayIntegers) {
  DiGraph<long> g;
  g.add_edge(5, 0, {{"title", "hasContent"}});
  const Json data = node_link_data(g);
  // The id must be the number 5, not the text "5", because key_from_json refuses a string for an
  // integer key.
  EXPECT_EQ(data["nodes"][0]["id"], 5);
  const auto back = node_link_graph<long>(data);
  EXPECT_TRUE(back.has_edge(5, 0));
}

TEST(NodeLink, RejectsWhatIsNotNodeLinkData) {
  EXPECT_THROW(node_link_graph<std::string>(Json::array()), std::invalid_argument);
  EXPECT_THROW(node_link_graph<std::string>(Json{{"directed", true}}), std::invalid_argument);
  EXPECT_THROW(node_link_graph<std::string>(Json::parse(R"({"nodes": [{"title": "x"}]})")),
               std::invalid_argument);
  // Ids are not converted: a number is refused for text keys, and below a text is refused for
  // integer keys.
  EXPECT_THROW(node_link_graph<std::string>(Json::parse(R"({"nodes": [{"id": 3}]})")),
               std::invalid_argument);
  EXPECT_THROW(node_link_graph<long>(Json::parse(R"({"nodes": [{"id": "3"}]})")),
               std::invalid_argument);
  EXPECT_THROW(read_json_file("/nonexistent/graph.json"), GraphFileError);
}

TEST(NodeLink, FileErrorsNameTheFile) {
  const auto dir = platform::os::TempDir("graph-test-");
  const std::string not_json = (fs::path(dir.path()) / "broken.json").string();
  const std::string not_graph = (fs::path(dir.path()) / "list.json").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(not_json) << "{\"nodes\": [";
  std::ofstream(not_graph) << "[1, 2]";
  // Each path fails at a different stage: parsing, the node-link form check, and opening the file.
  for (const std::string& path : {not_json, not_graph, std::string("/nonexistent/graph.json")}) {
    SCOPED_TRACE(path);
    try {
      load_node_link<std::string>(path);
      // Records the failure without leaving the loop, so the remaining paths are still tested.
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      // The exception types differ between the stages, so the test catches their common base and
      // looks only for the path in the message.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(HtmlView, PageIsSelfContainedAndCannotBeClosedByATitle) {
  auto g = sample_graph();
  // An HTML parser ends a script element at the first closing script tag, even inside a string
  // literal, so a title copied in unchanged would cut the inlined data short.
  g.node("0").set("title", "a </script><script>alert(1)</script>");
  const std::string page = network_html(node_link_data(g), R"({"physics": {"enabled": true}})");
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(page.find("根"), std::string::npos);
  EXPECT_THROW(network_html(node_link_data(g), "{not json"), std::exception);
}

// Opens the page in headless Chromium with no network and reads back the mark
// the renderer sets once it has drawn the graph.
TEST(HtmlView, RendersOfflineInHeadlessChromium) {
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  const auto dir = platform::os::TempDir("graph-html-");
  const std::string page = (fs::path(dir.path()) / "view.html").string();
  // barnesHut is given beside physics, not inside it, to cover options in that shape.
  save_network_html(sample_graph(), R"({"physics": {"enabled": true}, "barnesHut": {"springLength": 200}})",
                    page);
  const std::string profile = (fs::path(dir.path()) / "profile").string();
  const std::string shot = (fs::path(dir.path()) / "shot.png").string();
  // Both browser runs start from these arguments and share a profile folder inside the test's own
  // temporary directory.
  const std::vector<std::string> base = {
      chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run",
      "--user-data-dir=" + profile, "--virtual-time-budget=3000"};
  auto dom_args = base;
  dom_args.push_back("--dump-dom");
  dom_args.push_back("file://" + page);
  platform::os::RunOptions opts;
  opts.timeout = std::chrono::seconds(120);
  // On a loaded machine the browser may dump the page before its first
  // frame; a fresh browser gets up to three tries to draw it.
  platform::os::RunResult dom;
  for (int attempt = 0; attempt < 3; ++attempt) {
    dom = platform::os::run(dom_args, opts);
    // A browser that exits with an error fails the test at once; only a missing mark leads to
    // another try.
    ASSERT_EQ(dom.returncode, 0) << dom.err;
    if (dom.out.find(R"(data-rendered="2 2")") != std::string::npos) break;
  }
  // Decides on the last attempt and prints the first 2000 characters of its page on failure.
  EXPECT_NE(dom.out.find(R"(data-rendered="2 2")"), std::string::npos) << dom.out.substr(0, 2000);

  auto shot_args = base;
  shot_args.push_back("--screenshot=" + shot);
  shot_args.push_back("--window-size=800,600");
  shot_args.push_back("file://" + page);
  const auto r = platform::os::run(shot_args, opts);
  ASSERT_EQ(r.returncode, 0) << r.err;
  // The size is a rough lower bound that shows an image was written; its contents are not
  // compared.
  EXPECT_GT(fs::file_size(shot), 1000u);
}

}  // namespace
}  // namespace platform::graph
