// The graph layer: a directed graph with attribute maps (digraph.hpp), its
// node-link JSON form in and out, and a self-contained HTML page that draws it.
//
// Node-link form: {"directed": true, "multigraph": false, "graph": {...},
// "nodes": [{<attrs>..., "id": key}], "links": [{<attrs>..., "source": u,
// "target": v}]}, nodes in node order, links by source node and out-edge order.
// Files are written as one line of UTF-8 JSON (", " and ": " separators,
// non-ASCII characters unescaped, no final line break), so the same graph
// always gives the same bytes.
//
// Failures: file errors throw GraphFileError naming the path and reason; JSON
// that is not in the node-link form throws std::invalid_argument; absent nodes
// or edges throw NodeNotFound / EdgeNotFound. Functions are re-entrant; a graph
// itself must be used by one thread at a time.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/graph/attrs.hpp"
#include "platform/graph/digraph.hpp"

namespace platform::graph {

struct GraphFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- keys in JSON ------------------------------------------------------------
template <class Key>
Json key_to_json(const Key& k) {
  return Json(k);
}

// Text keys must be JSON strings and integer keys JSON integers; anything else
// throws std::invalid_argument.
template <class Key>
Key key_from_json(const Json& j) {
  if constexpr (std::is_convertible_v<Key, std::string>) {
    if (!j.is_string()) throw std::invalid_argument("node key is not a text: " + j.dump());
    return j.get<std::string>();
  } else {
    static_assert(std::is_integral_v<Key>, "graph keys are texts or integers");
    if (!j.is_number_integer()) {
      throw std::invalid_argument("node key is not an integer: " + j.dump());
    }
    return j.get<Key>();
  }
}

// ---- node-link form ----------------------------------------------------------
template <class Key>
Json node_link_data(const DiGraph<Key>& g) {
  Json out = Json::object();
  out["directed"] = true;
  out["multigraph"] = false;
  out["graph"] = g.graph().to_json();
  Json nodes = Json::array();
  for (const Key& k : g.nodes()) {
    Json n = g.node(k).to_json();
    n["id"] = key_to_json(k);
    nodes.push_back(std::move(n));
  }
  out["nodes"] = std::move(nodes);
  Json links = Json::array();
  for (const auto& [u, v] : g.edges()) {
    Json e = g.edge(u, v).to_json();
    e["source"] = key_to_json(u);
    e["target"] = key_to_json(v);
    links.push_back(std::move(e));
  }
  out["links"] = std::move(links);
  return out;
}

// Rebuilds a graph: nodes in the order of "nodes" (every key but "id" an
// attribute), then edges in the order of "links" (every key but "source" and
// "target" an attribute). The in-edges of a node therefore come back ordered by
// their place in "links".
template <class Key>
DiGraph<Key> node_link_graph(const Json& data) {
  if (!data.is_object()) throw std::invalid_argument("node-link data is not a JSON object");
  if (data.contains("directed") && data["directed"] != true) {
    throw std::invalid_argument("node-link data is not a directed graph");
  }
  if (data.contains("multigraph") && data["multigraph"] == true) {
    throw std::invalid_argument("node-link data is a multigraph");
  }
  if (!data.contains("nodes") || !data["nodes"].is_array()) {
    throw std::invalid_argument("node-link data has no \"nodes\" array");
  }
  DiGraph<Key> g;
  if (data.contains("graph")) g.graph() = Attrs::from_json(data["graph"]);
  for (const Json& n : data["nodes"]) {
    if (!n.is_object() || !n.contains("id")) {
      throw std::invalid_argument("node-link node without \"id\": " + n.dump());
    }
    Attrs attrs;
    for (const auto& [name, value] : n.items()) {
      if (name != "id") attrs.set(name, value);
    }
    g.add_node(key_from_json<Key>(n["id"]), attrs);
  }
  const char* links_key = data.contains("links") ? "links" : "edges";
  if (data.contains(links_key)) {
    if (!data[links_key].is_array()) throw std::invalid_argument("node-link links are not an array");
    for (const Json& e : data[links_key]) {
      if (!e.is_object() || !e.contains("source") || !e.contains("target")) {
        throw std::invalid_argument("node-link link without source or target: " + e.dump());
      }
      Attrs attrs;
      for (const auto& [name, value] : e.items()) {
        if (name != "source" && name != "target") attrs.set(name, value);
      }
      g.add_edge(key_from_json<Key>(e["source"]), key_from_json<Key>(e["target"]), attrs);
    }
  }
  return g;
}

// ---- files -------------------------------------------------------------------
// Writes `value` as one line of JSON in the form above (the file is created
// or emptied). Does not create folders.
void write_json_file(const std::string& path, const Json& value);
// Reads and parses a UTF-8 JSON file.
Json read_json_file(const std::string& path);

template <class Key>
void save_node_link(const DiGraph<Key>& g, const std::string& path) {
  write_json_file(path, node_link_data(g));
}

// Data that is not in the node-link form throws std::invalid_argument naming
// the file.
template <class Key>
DiGraph<Key> load_node_link(const std::string& path) {
  const Json data = read_json_file(path);
  try {
    return node_link_graph<Key>(data);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("graph file " + path + ": " + e.what());
  }
}

// ---- HTML view ---------------------------------------------------------------
// A self-contained page (no network, no further files) that draws the graph of
// `node_link` 100% wide and high with the vis-network library, inlined: nodes
// labelled by their "label" (else their "title", else their id; cut to 40
// characters) with the title as hover text, edges with their "title" as hover
// text, "weight" as width and "color" ({"color", "highlight"}
// or a colour text). `options_text` is the view's options as JSON text, handed
// to the library as its network options; a top-level "barnesHut" is moved into
// "physics".
std::string network_html(const Json& node_link, const std::string& options_text);
void write_network_html(const Json& node_link, const std::string& options_text,
                        const std::string& path);

template <class Key>
void save_network_html(const DiGraph<Key>& g, const std::string& options_text,
                       const std::string& path) {
  write_network_html(node_link_data(g), options_text, path);
}

}  // namespace platform::graph
