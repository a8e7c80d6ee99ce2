// Test helpers for the section graph: small in-memory documents and graph
// read-outs. Used by the SectionGraph tests only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "community/document_loaders/SectionGraph.hpp"

namespace community::document_loaders::SectionGraph::testing {

namespace layout = platform::layout;

// A graph object whose parse result a test may set up by hand.
struct Handmade : SectionGraph {
  using SectionGraph::parsed;
};

// One line of a test document. Boxes are x0, x1, y0, y1 in points.
struct Line {
  int page;
  std::string text;
  std::string font;
  double x0, x1, y0, y1;
  std::set<std::string> tags = {};
};

inline layout::Document make_doc(const std::vector<Line>& lines, int pages = 0) {
  std::vector<layout::ElementSpec> specs;
  for (const Line& l : lines) {
    specs.push_back({l.page, l.text, l.font, layout::BoundingBox(l.x0, l.x1, l.y0, l.y1)});
  }
  std::vector<layout::PageSize> sizes(static_cast<std::size_t>(pages));
  layout::Document doc = layout::make_document(specs, sizes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& t : lines[i].tags) doc.element(static_cast<int>(i)).add_tag(t);
  }
  return doc;
}

// Statistics in the loader's order (largest size first); the body font is the
// one with the largest count.
inline Json counts(std::initializer_list<std::pair<std::string, int>> items) {
  Json j = Json::object();
  for (const auto& [k, v] : items) j[k] = v;
  return j;
}

// Targets of a node's out-edges with a given title.
inline std::vector<std::string> out_titled(const SectionGraph& sg, const std::string& key,
                                           const std::string& title) {
  std::vector<std::string> out;
  for (const auto& [u, v] : sg.G()->out_edges(key)) {
    if (sg.G()->edge(u, v).at("title") == title) out.push_back(v);
  }
  return out;
}

// A tree with every "id" blanked, for comparisons across calls.
inline Json without_ids(Json tree) {
  if (tree.is_array()) {
    for (auto& n : tree) n = without_ids(n);
  } else if (tree.is_object()) {
    if (tree.contains("id")) tree["id"] = "";
    if (tree.contains("children")) tree["children"] = without_ids(tree["children"]);
  }
  return tree;
}

}  // namespace community::document_loaders::SectionGraph::testing
