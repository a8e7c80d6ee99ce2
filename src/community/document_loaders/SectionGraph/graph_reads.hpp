// Operations shared by the section graph (text keys) and the handbook's
// section graph (integer keys) that the builds themselves do not call: the
// titles above a node, the piece of the graph around a node, and the merge of
// vertically close elements. Generic over the node key, so neither graph
// converts its keys.
//
// Edges carry a "title": "hasTitle" (heading to sub-heading), "hasContent"
// (heading to paragraph), "hasLink", "next" (sibling order). Nodes carry a
// text "title". The reads throw what the graph throws for a missing node
// (platform::graph::KeyError) or attribute.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/graph/graph.hpp"
#include "platform/layout/layout.hpp"

namespace community::document_loaders::SectionGraph::graph_reads {

// Targets of `key`'s out-edges whose "title" is `title`, in out-edge order.
template <class Key>
std::vector<Key> targets_titled(const platform::graph::DiGraph<Key>& g, const Key& key, const std::string& title) {
  std::vector<Key> out;
  g.visit_out_edges(key, [&](const Key& v, const platform::graph::Attrs& edge) {
    if (edge.at("title") == title) out.push_back(v);
    return false;
  });
  return out;
}

// The titles of `node`'s ancestors, top first, each followed by "--"; a
// parent is the source of the first incoming edge not titled "next". The
// node's own title is not part of it.
template <class Key>
std::string parent_path(const platform::graph::DiGraph<Key>& g, const Key& node) {
  std::vector<Key> chain;  // direct parent first
  std::unordered_set<Key> seen{node};
  Key cur = node;
  while (true) {
    std::optional<Key> parent;
    for (const auto& [u, v] : g.in_edges(cur)) {
      if (g.edge(u, v).at("title") != "next") {
        parent = u;
        break;
      }
    }
    // A cycle of non-"next" edges would climb for ever; stop where it closes.
    if (!parent || !seen.insert(*parent).second) break;
    chain.push_back(*parent);
    cur = *parent;
  }
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    out += g.node(*it).at("title").template get_ref<const std::string&>() + "--";
  return out;
}

// One induced subgraph view per start node: the start nodes are `nodes`, or
// the nodes titled `query` (in node order); both or neither give none. Each
// view holds the node, the headings holding it as content, its sub-headings,
// its content and theirs; a node with neither sub-headings nor content takes
// the whole content of the headings that hold it.
template <class Key>
std::vector<platform::graph::SubgraphView<Key>> subgraph(const platform::graph::DiGraph<Key>& g,
                                                         const std::optional<std::string>& query,
                                                         const std::optional<std::vector<Key>>& nodes) {
  std::vector<Key> query_nodes;
  if (query && !nodes) {
    for (const auto& [key, title] : g.get_node_attributes("title")) {
      if (title == *query) query_nodes.push_back(key);
    }
  } else if (nodes && !query) {
    query_nodes = *nodes;
  }
  std::vector<platform::graph::SubgraphView<Key>> out;
  for (const Key& node : query_nodes) {
    std::vector<Key> title_nodes;
    for (const auto& [u, v] : g.in_edges(node)) {
      if (g.edge(u, v).at("title") == "hasContent") title_nodes.push_back(u);
    }
    const std::vector<Key> leaf_nodes = targets_titled(g, node, "hasTitle");
    std::vector<Key> content_nodes = targets_titled(g, node, "hasContent");
    if (leaf_nodes.empty() && content_nodes.empty()) {
      for (const Key& t : title_nodes) {
        for (const Key& c : targets_titled(g, t, "hasContent")) content_nodes.push_back(c);
      }
    }
    for (const Key& l : leaf_nodes) {
      for (const Key& c : targets_titled(g, l, "hasContent")) content_nodes.push_back(c);
    }
    std::vector<Key> keep = title_nodes;
    keep.insert(keep.end(), content_nodes.begin(), content_nodes.end());
    keep.insert(keep.end(), leaf_nodes.begin(), leaf_nodes.end());
    keep.push_back(node);
    out.push_back(g.subgraph(keep));
  }
  return out;
}

// Groups runs of elements on one page whose vertical gap is less than the
// next element's height, joins each later member's layout object into the
// first one's, and returns the first elements.
inline std::vector<platform::layout::Element*> merge_close_element(
    const std::vector<platform::layout::Element*>& elements) {
  using Elements = std::vector<platform::layout::Element*>;
  if (elements.empty()) return {};
  std::vector<Elements> groups;
  Elements current{elements.front()};
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    const platform::layout::Element& a = *elements[i];
    platform::layout::Element* b = elements[i + 1];
    if (a.page_number() == b->page_number()) {
      const double height = b->bounding_box.y1 - b->bounding_box.y0;
      const double distance = std::fabs(a.bounding_box.y0 - b->bounding_box.y1);
      if (distance < height) {
        current.push_back(b);
        continue;
      }
    }
    groups.push_back(std::move(current));
    current = Elements{b};
  }
  groups.push_back(std::move(current));

  Elements result;
  for (const Elements& group : groups) {
    for (std::size_t i = 1; i < group.size(); ++i) group.front()->original_element().add(group[i]->original_element());
    result.push_back(group.front());
  }
  return result;
}

}  // namespace community::document_loaders::SectionGraph::graph_reads
