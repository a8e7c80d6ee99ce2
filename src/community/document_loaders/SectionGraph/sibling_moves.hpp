// Edge moves shared by the section graphs (text keys) and the handbook's
// section graph (integer keys): moving a run of paragraph nodes under a new
// parent, moving un-numbered paragraphs under the numbered one before them,
// and regrouping the "next" chain of numbered siblings under the
// paragraph whose item number they extend. Generic over the node key, so no
// graph converts its keys to text for them.
//
// Edges carry a "title": "hasContent" (parent to paragraph), "next" (sibling
// order). Throws platform::graph::KeyError for a node without an incoming
// "hasContent" edge (the graph is left partly changed).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/SectionGraph.hpp"
#include "platform/graph/graph.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph::sibling_moves {

// The look of a "next" edge where a new paragraph starts, for the HTML view.
inline nlohmann::ordered_json edge_colour() {
  nlohmann::ordered_json c = nlohmann::ordered_json::object();
  c["color"] = "rgb(232,232,232)";
  c["highlight"] = "rgb(0,255,0)";
  return c;
}

// The first target of an out-edge of `key` titled `title`, in out-edge order.
template <class Key>
std::optional<Key> first_target_titled(const platform::graph::DiGraph<Key>& g, const Key& key,
                                       const std::string& title) {
  std::optional<Key> out;
  g.visit_out_edges(key, [&](const Key& v, const platform::graph::Attrs& edge) {
    if (edge.at("title") != title) return false;
    out = v;
    return true;
  });
  return out;
}

// Puts `nodes` (a run of one "next" chain, in chain order) under `new_parent`:
// the parent's edge to the first node goes, the chain's follower after the last
// node is re-linked from the parent, and each node's incoming "hasContent" edge
// comes from the parent. The "next" edges among the nodes stay.
template <class Key>
void move_nodes_to_new_parent(platform::graph::DiGraph<Key>& g, const Key& new_parent,
                              const std::vector<Key>& nodes) {
  using platform::graph::Attrs;
  if (nodes.empty()) return;
  if (g.has_edge(new_parent, nodes.front())) g.remove_edge(new_parent, nodes.front());
  if (const auto follower = first_target_titled(g, nodes.back(), "next")) {
    g.remove_edge(nodes.back(), *follower);
    g.add_edge(new_parent, *follower, Attrs{{"title", "next"}, {"color", edge_colour()}});
  }
  for (const Key& n : nodes) {
    std::optional<Key> holder;
    for (const auto& [u, v] : g.in_edges(n)) {
      if (g.edge(u, v).at("title") == "hasContent") {
        holder = u;
        break;
      }
    }
    if (!holder) {
      throw platform::graph::KeyError("node " + platform::graph::key_text(n) +
                                      " has no incoming \"hasContent\" edge");
    }
    g.remove_edge(*holder, n);
    g.add_edge(new_parent, n, Attrs{{"title", "hasContent"}});
  }
}

// Puts each run of un-numbered paragraphs of `content` (a parent's
// paragraphs in order; `numbers[i]` the item number of content[i], "" for
// none) under the numbered paragraph before it. A run before the first
// numbered paragraph stays where it is.
template <class Key>
void move_under_numbered(platform::graph::DiGraph<Key>& g, const std::vector<Key>& content,
                         const std::vector<std::string>& numbers) {
  std::optional<Key> holder;
  std::vector<Key> run;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (!numbers[i].empty()) {
      if (!run.empty()) {
        move_nodes_to_new_parent(g, *holder, run);
        run.clear();
      }
      holder = content[i];
    } else if (holder) {
      run.push_back(content[i]);
    }
  }
  if (!run.empty()) move_nodes_to_new_parent(g, *holder, run);
}

// For each start node: walks its "next" chain; a successor whose item number
// begins with the current parent's (both non-empty) joins the parent's run,
// any other closes the run (moved under its parent) and becomes the parent.
// The walk stops at the chain's end or where the common-prefix length with the
// parent's number changes from a non-zero value. A run still open is moved
// under its parent, the last visited node appended once more when it extends
// the parent's number (a harmless repeat: its edge is removed and added again).
// `item_number` gives a node's item number ("" for none).
template <class Key>
void find_common_prefix_sibling(platform::graph::DiGraph<Key>& g, const std::vector<Key>& starts,
                                const std::function<std::string(const Key&)>& item_number) {
  namespace text = platform::text;
  for (const Key& start : starts) {
    Key parent = start;
    std::string parent_number = item_number(start);
    std::vector<Key> run;
    Key current = start;
    std::string number;
    std::size_t before = 0;
    bool visited = false;
    while (const auto next = first_target_titled(g, current, "next")) {
      number = item_number(*next);
      const std::size_t len = text::len(longest_common_prefix(number, parent_number));
      if (before != 0 && before != len) break;
      visited = true;
      current = *next;
      if (!number.empty() && !parent_number.empty() && text::startswith(number, parent_number)) {
        run.push_back(current);
      } else {
        move_nodes_to_new_parent(g, parent, run);
        run.clear();
        parent = current;
        parent_number = number;
      }
      before = len;
    }
    if (!run.empty()) {
      const std::string last = visited ? item_number(current) : std::string();
      if (!last.empty() && !parent_number.empty() && text::startswith(last, parent_number)) {
        run.push_back(current);
      }
      move_nodes_to_new_parent(g, parent, run);
    }
  }
}

}  // namespace community::document_loaders::SectionGraph::sibling_moves
