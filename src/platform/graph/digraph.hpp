// A directed graph with attribute maps, generic over the node key type (text
// keys for the section graph, integer keys for the handbook's).
//
// Rules callers rely on:
// - at most one edge per ordered pair of nodes;
// - adding a node or edge that exists merges the given attributes into its map
//   and keeps its place; adding an edge adds its missing end nodes (source
//   first) without attributes;
// - nodes, and the out-edges and in-edges of each node, are listed in
//   insertion order; an edge removed and added again counts from its new
//   addition; removing a node removes its edges;
// - an edge's attribute map is one map, seen alike from its source and target.
//
// Lookups of absent nodes or edges throw NodeNotFound / EdgeNotFound (both
// KeyError). Listing functions return copies of the keys, so a caller may change
// the graph while walking a list. Not thread-safe.
#pragma once

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/graph/attrs.hpp"

namespace platform::graph {

struct NodeNotFound : KeyError {
  using KeyError::KeyError;
};
struct EdgeNotFound : KeyError {
  using KeyError::KeyError;
};
// No path between two nodes that exist.
struct NoPath : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class Key>
std::string key_text(const Key& key) {
  if constexpr (std::is_convertible_v<Key, std::string>) {
    return std::string(key);
  } else {
    return std::to_string(key);
  }
}

namespace detail {

// Insertion-ordered map with O(1) lookup and removal.
template <class K, class V>
class OrderedMap {
 public:
  using Item = std::pair<K, V>;
  using List = std::list<Item>;

  OrderedMap() = default;
  OrderedMap(const OrderedMap&) = delete;
  OrderedMap& operator=(const OrderedMap&) = delete;
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  V* find(const K& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const K& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  // Appends when absent; returns the value and whether it was appended.
  std::pair<V*, bool> emplace_back(const K& k, V v) {
    if (V* existing = find(k)) return {existing, false};
    items_.emplace_back(k, std::move(v));
    auto it = std::prev(items_.end());
    index_.emplace(k, it);
    return {&it->second, true};
  }
  bool erase(const K& k) {
    auto it = index_.find(k);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
  }
  std::size_t size() const { return items_.size(); }
  typename List::const_iterator begin() const { return items_.begin(); }
  typename List::const_iterator end() const { return items_.end(); }
  typename List::iterator begin() { return items_.begin(); }
  typename List::iterator end() { return items_.end(); }

 private:
  List items_;
  std::unordered_map<K, typename List::iterator> index_;
};

}  // namespace detail

template <class Key>
class SubgraphView;

template <class Key>
class DiGraph {
 public:
  using Edge = std::pair<Key, Key>;

  DiGraph() = default;
  explicit DiGraph(Attrs graph_attrs) : graph_(std::move(graph_attrs)) {}
  // A copy has its own maps holding the same attribute values (a shallow copy
  // of each map, as the graph library's copy does).
  DiGraph(const DiGraph& other) { copy_from(other); }
  DiGraph& operator=(const DiGraph& other) {
    if (this != &other) {
      DiGraph tmp(other);
      *this = std::move(tmp);
    }
    return *this;
  }
  DiGraph(DiGraph&&) noexcept = default;
  DiGraph& operator=(DiGraph&&) noexcept = default;

  // Graph-level attributes.
  Attrs& graph() { return graph_; }
  const Attrs& graph() const { return graph_; }

  // ---- nodes -----------------------------------------------------------
  void add_node(const Key& k, const Attrs& attrs = {}) {
    auto [node, added] = nodes_.emplace_back(k, Node{});
    (void)added;
    node->attrs.merge(attrs);
  }
  bool has_node(const Key& k) const { return nodes_.find(k) != nullptr; }
  Attrs& node(const Key& k) { return get(k).attrs; }
  const Attrs& node(const Key& k) const { return get(k).attrs; }
  std::vector<Key> nodes() const {
    std::vector<Key> out;
    out.reserve(nodes_.size());
    for (const auto& item : nodes_) out.push_back(item.first);
    return out;
  }
  std::size_t number_of_nodes() const { return nodes_.size(); }
  void remove_node(const Key& k) {
    Node& n = get(k);
    for (const auto& item : n.out) {
      if (!(item.first == k)) get(item.first).in.erase(k);
    }
    for (const auto& item : n.in) {
      if (!(item.first == k)) get(item.first).out.erase(k);
    }
    nodes_.erase(k);
  }
  // (key, value) of every node that has attribute `name`, in node order.
  std::vector<std::pair<Key, Json>> get_node_attributes(std::string_view name) const {
    std::vector<std::pair<Key, Json>> out;
    for (const auto& item : nodes_) {
      if (const Json* v = item.second.attrs.find(name)) out.emplace_back(item.first, *v);
    }
    return out;
  }

  // ---- edges -----------------------------------------------------------
  void add_edge(const Key& u, const Key& v, const Attrs& attrs = {}) {
    nodes_.emplace_back(u, Node{});
    nodes_.emplace_back(v, Node{});
    Node& src = get(u);
    if (auto* existing = src.out.find(v)) {
      (*existing)->merge(attrs);
      return;
    }
    auto data = std::make_shared<Attrs>(attrs);
    src.out.emplace_back(v, data);
    get(v).in.emplace_back(u, data);
  }
  bool has_edge(const Key& u, const Key& v) const {
    const Node* n = nodes_.find(u);
    return n != nullptr && n->out.find(v) != nullptr;
  }
  Attrs& edge(const Key& u, const Key& v) { return *edge_ptr(u, v); }
  const Attrs& edge(const Key& u, const Key& v) const { return *edge_ptr(u, v); }
  void remove_edge(const Key& u, const Key& v) {
    if (!has_edge(u, v)) throw EdgeNotFound(edge_missing(u, v));
    get(u).out.erase(v);
    get(v).in.erase(u);
  }
  // Every edge, by source in node order and by out-edge order within a source.
  std::vector<Edge> edges() const {
    std::vector<Edge> out;
    for (const auto& item : nodes_) {
      for (const auto& e : item.second.out) out.emplace_back(item.first, e.first);
    }
    return out;
  }
  std::size_t number_of_edges() const {
    std::size_t n = 0;
    for (const auto& item : nodes_) n += item.second.out.size();
    return n;
  }
  std::vector<Edge> out_edges(const Key& k) const {
    std::vector<Edge> out;
    for (const auto& e : get(k).out) out.emplace_back(k, e.first);
    return out;
  }
  std::vector<Edge> in_edges(const Key& k) const {
    std::vector<Edge> out;
    for (const auto& e : get(k).in) out.emplace_back(e.first, k);
    return out;
  }
  // Calls f(target, edge attributes) for each out-edge of `k` in order until
  // f returns true, without copying keys: for hot walks. The graph must not
  // change during the walk.
  template <class F>
  void visit_out_edges(const Key& k, F&& f) const {
    for (const auto& e : get(k).out) {
      if (f(e.first, static_cast<const Attrs&>(*e.second))) return;
    }
  }
  // Successors in out-edge order (the graph library's `neighbors`).
  std::vector<Key> successors(const Key& k) const {
    std::vector<Key> out;
    for (const auto& e : get(k).out) out.push_back(e.first);
    return out;
  }
  std::vector<Key> neighbors(const Key& k) const { return successors(k); }
  std::vector<Key> predecessors(const Key& k) const {
    std::vector<Key> out;
    for (const auto& e : get(k).in) out.push_back(e.first);
    return out;
  }
  std::size_t in_degree(const Key& k) const { return get(k).in.size(); }
  std::size_t out_degree(const Key& k) const { return get(k).out.size(); }

  // Number of edges on a shortest directed path (breadth first). Throws
  // NodeNotFound for an absent end and NoPath when `target` is unreachable.
  std::size_t shortest_path_length(const Key& source, const Key& target) const {
    get(source);
    get(target);
    std::unordered_map<Key, std::size_t> dist{{source, 0}};
    std::deque<Key> queue{source};
    while (!queue.empty()) {
      Key cur = queue.front();
      queue.pop_front();
      if (cur == target) return dist.at(cur);
      for (const auto& e : get(cur).out) {
        if (dist.emplace(e.first, dist.at(cur) + 1).second) queue.push_back(e.first);
      }
    }
    throw NoPath("no path from " + key_text(source) + " to " + key_text(target));
  }

  // The induced subgraph over `keep` (keys that are not nodes are left out):
  // a view onto this graph that shares its attribute maps. The view must not
  // outlive the graph.
  SubgraphView<Key> subgraph(const std::vector<Key>& keep) const {
    return SubgraphView<Key>(*this, keep);
  }

 private:
  struct Node {
    Attrs attrs;
    detail::OrderedMap<Key, std::shared_ptr<Attrs>> out;
    detail::OrderedMap<Key, std::shared_ptr<Attrs>> in;
  };

  Node& get(const Key& k) {
    if (Node* n = nodes_.find(k)) return *n;
    throw NodeNotFound("node " + key_text(k) + " is not in the graph");
  }
  const Node& get(const Key& k) const {
    if (const Node* n = nodes_.find(k)) return *n;
    throw NodeNotFound("node " + key_text(k) + " is not in the graph");
  }
  static std::string edge_missing(const Key& u, const Key& v) {
    return "edge " + key_text(u) + " -> " + key_text(v) + " is not in the graph";
  }
  const std::shared_ptr<Attrs>& edge_ptr(const Key& u, const Key& v) const {
    const Node* n = nodes_.find(u);
    const std::shared_ptr<Attrs>* e = n ? n->out.find(v) : nullptr;
    if (!e) throw EdgeNotFound(edge_missing(u, v));
    return *e;
  }
  void copy_from(const DiGraph& other) {
    graph_ = other.graph_;
    for (const auto& item : other.nodes_) add_node(item.first, item.second.attrs);
    for (const auto& item : other.nodes_) {
      for (const auto& e : item.second.out) add_edge(item.first, e.first, *e.second);
    }
  }

  Attrs graph_;
  detail::OrderedMap<Key, Node> nodes_;
};

// Read-only induced subgraph of a DiGraph: the kept nodes in the graph's node
// order and every edge of the graph between two kept nodes. Attribute maps are
// the graph's own, so later changes in the graph show through.
template <class Key>
class SubgraphView {
 public:
  using Edge = std::pair<Key, Key>;

  SubgraphView(const DiGraph<Key>& g, const std::vector<Key>& keep) : g_(&g) {
    for (const Key& k : keep) {
      if (g.has_node(k)) keep_.insert(k);
    }
  }

  const DiGraph<Key>& graph() const { return *g_; }
  bool has_node(const Key& k) const { return keep_.count(k) != 0; }
  std::size_t number_of_nodes() const { return keep_.size(); }
  std::vector<Key> nodes() const {
    std::vector<Key> out;
    for (const Key& k : g_->nodes()) {
      if (has_node(k)) out.push_back(k);
    }
    return out;
  }
  const Attrs& node(const Key& k) const {
    require(k);
    return g_->node(k);
  }
  bool has_edge(const Key& u, const Key& v) const {
    return has_node(u) && has_node(v) && g_->has_edge(u, v);
  }
  const Attrs& edge(const Key& u, const Key& v) const {
    if (!has_edge(u, v)) {
      throw EdgeNotFound("edge " + key_text(u) + " -> " + key_text(v) + " is not in the subgraph");
    }
    return g_->edge(u, v);
  }
  std::vector<Edge> out_edges(const Key& k) const {
    require(k);
    std::vector<Edge> out;
    for (const auto& e : g_->out_edges(k)) {
      if (has_node(e.second)) out.push_back(e);
    }
    return out;
  }
  std::vector<Edge> in_edges(const Key& k) const {
    require(k);
    std::vector<Edge> out;
    for (const auto& e : g_->in_edges(k)) {
      if (has_node(e.first)) out.push_back(e);
    }
    return out;
  }
  std::vector<Edge> edges() const {
    std::vector<Edge> out;
    for (const Key& k : nodes()) {
      for (const auto& e : g_->out_edges(k)) {
        if (has_node(e.second)) out.push_back(e);
      }
    }
    return out;
  }
  std::size_t number_of_edges() const { return edges().size(); }

 private:
  void require(const Key& k) const {
    if (!has_node(k)) throw NodeNotFound("node " + key_text(k) + " is not in the subgraph");
  }
  const DiGraph<Key>* g_;
  std::unordered_set<Key> keep_;
};

}  // namespace platform::graph
