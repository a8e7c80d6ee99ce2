// The section-tree node that both section graphs hand out (the general one
// and the handbook's): the keys every node opens with and its place on the
// page, in the order callers see them. Each graph adds its own keys between.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/graph/graph.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph::section_tree {

// A fresh id, `content`, an empty summary, tags, children and path, and
// whether the node is a title.
inline nlohmann::ordered_json node_head(nlohmann::ordered_json content, bool is_title) {
  nlohmann::ordered_json node = nlohmann::ordered_json::object();
  node["id"] = platform::text::uuid4();
  node["content"] = std::move(content);
  node["summary"] = "";
  node["tags"] = nlohmann::ordered_json::array();
  node["children"] = nlohmann::ordered_json::array();
  node["path"] = nlohmann::ordered_json::array();
  node["is_title"] = is_title;
  return node;
}

// The page number and position of the graph node with `attrs`.
inline void put_place(nlohmann::ordered_json& node, const platform::graph::Attrs& attrs) {
  node["page_number"] = attrs.at("page_number");
  node["x"] = attrs.at("x");
  node["y"] = attrs.at("y");
}

}  // namespace community::document_loaders::SectionGraph::section_tree
