// The handbook section tree, graph files and text views.
#include <algorithm>
#include <unordered_set>

#include "community/document_loaders/SectionGraph/sibling_moves.hpp"
#include "community/document_loaders/SectionGraph/section_tree.hpp"
#include "community/document_loaders/marbel.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::marbel {

namespace text = platform::text;
namespace moves = community::document_loaders::SectionGraph::sibling_moves;
namespace section_tree = community::document_loaders::SectionGraph::section_tree;

namespace {

// The HTML view's options, as JSON text.
constexpr const char* kViewOptions = R"({"physics": {"enabled": true}, "barnesHut": {"springLength": 200}})";

// Returns the heads of the edges leaving key whose "title" attribute equals title, in out_edges
// order, and an empty vector when none match. The edge's title is the kind of relation
// ("hasContent", "hasTitle"), not the title of a node.
template <class G>
std::vector<Key> targets(const G& g, Key key, const std::string& title) {
  std::vector<Key> out;
  for (const auto& [u, v] : g.out_edges(key)) {
    if (g.edge(u, v).at("title") == title) out.push_back(v);
  }
  return out;
}

}  // namespace

// ---- section tree -------------------------------------------------------------------------

Json SectionGraph::tree_node(Key key, bool is_title, const std::vector<std::string>& path,
                             std::vector<Key>& ancestors) const {
  // ancestors holds just the keys on the current descent, so a node reached through two different
  // parents is built twice, while one that reaches itself again throws instead of recursing
  // without end.
  if (std::find(ancestors.begin(), ancestors.end(), key) != ancestors.end()) {
    throw MarbelError("the section tree loops back to node " + std::to_string(key));
  }
  const Graph& g = graph();
  const Attrs& attrs = g.node(key);
  const std::string title = text::strip(attrs.at("title").get<std::string>());
  Json node = section_tree::node_head(title, is_title);
  section_tree::put_place(node, attrs);
  std::vector<std::string> own = path;
  // Children receive the path with this title on it, but the title is popped again before "path"
  // is stored. With path {"A"} and title "B", the children get {"A", "B"} and this node stores
  // {"A"}.
  own.push_back(title);
  ancestors.push_back(key);
  const std::vector<Key> content = targets(g, key, "hasContent");
  // Content children go in before title children, whatever order the edges have in the graph.
  for (Key c : content) node["children"].push_back(tree_node(c, false, own, ancestors));
  for (Key h : targets(g, key, "hasTitle")) node["children"].push_back(tree_node(h, true, own, ancestors));
  ancestors.pop_back();
  own.pop_back();
  node["path"] = own;
  // A node that has content counts as a title even when the caller passed is_title as false.
  if (!content.empty()) node["is_title"] = true;
  return node;
}

// Builds one tree per root, in the order given; without a path the roots start from an empty one.
// The roots can share one ancestors vector because each tree_node call pops the key it pushed.
Json SectionGraph::get_graph(const std::vector<Key>& root_nodes, bool is_title,
                             const std::optional<std::vector<std::string>>& path) const {
  Json out = Json::array();
  std::vector<Key> ancestors;
  for (Key k : root_nodes) out.push_back(tree_node(k, is_title, path.value_or(std::vector<std::string>{}), ancestors));
  return out;
}

// ---- files -------------------------------------------------------------------------------------

void SectionGraph::save_graph(const std::string& path) const {
  platform::graph::save_node_link(graph(), path);
  // Called without a path, so the HTML goes to the default place in the declaration and not beside
  // the graph file.
  visualize_to_html();
  host::utils::logger().info("save graph");
}

void SectionGraph::visualize_to_html(const std::string& path) const {
  platform::graph::save_network_html(graph(), kViewOptions, path);
}

SectionGraph SectionGraph::load_graph(const std::string& path) {
  Graph g = platform::graph::load_node_link<Key>(path);
  const std::vector<Key> keys = g.nodes();
  if (keys.empty()) throw MarbelError("graph file " + path + " holds no nodes");
  SectionGraph loaded;
  loaded.G = std::move(g);
  // The root is the first node in the loaded order, so a graph file has to list its root first.
  loaded.root_id = keys.front();
  host::utils::logger().info("load graph");
  return loaded;
}

// ---- text views ---------------------------------------------------------------------------------

std::string SectionGraph::get_subgraph_text_from(const std::vector<Key>& root_nodes, const Graph& g) {
  std::string out;
  for (Key n : root_nodes) {
    out += g.node(n).at("title").get<std::string>() + "\n";
    for (Key head : targets(g, n, "hasContent")) {
      // A content node with a second incoming edge, such as "next" from its predecessor, is left
      // to the walk below. With content a, b, c and "next" edges a to b to c, a has in-degree 1
      // and b and c have 2, so a starts the run and each title is written once.
      if (g.in_degree(head) != 1) continue;
      Key current = head;
      // A run whose "next" edges loop stops at the first node met again.
      std::unordered_set<Key> seen{current};
      // A leaf titled "T" comes back from the recursive call as "T" and two newlines; strip and
      // the added newline leave exactly one line.
      out += text::strip(get_subgraph_text_from({current}, g)) + "\n";
      while (const auto next = moves::first_target_titled(g, current, "next")) {
        if (!seen.insert(*next).second) break;
        current = *next;
        out += text::strip(get_subgraph_text_from({current}, g)) + "\n";
      }
    }
    out += get_subgraph_text_from(targets(g, n, "hasTitle"), g) + "\n";
  }
  return out;
}

// Renders the graph given in Gdata, whose nodes without incoming edges are the starting points.
// Titles and edges come from Gdata, while the loaded graph supplies the distance from its root
// that orders the starting points. If every node has an incoming edge, the result is empty.
std::string SectionGraph::retrieve_paragraph_by_graph(const std::string& Gdata) const {
  const Graph built = platform::graph::node_link_graph<Key>(text::loads(Gdata));
  std::vector<std::pair<std::size_t, Key>> tops;
  for (Key k : built.nodes()) {
    if (built.in_degree(k) == 0) {
      if (!root_id) throw MarbelError("retrieve_paragraph_by_graph: the graph has no root");
      tops.emplace_back(graph().shortest_path_length(*root_id, k), k);
    }
  }
  // The sort is stable, so starting points at equal distance keep their order in Gdata: distances
  // 3, 1, 3 give the second, then the first, then the third.
  std::stable_sort(tops.begin(), tops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Key> ordered;
  for (const auto& t : tops) ordered.push_back(t.second);
  const std::string out = get_subgraph_text_from(ordered, built);
  host::utils::logger().debug(out);
  return out;
}

}  // namespace community::document_loaders::marbel
