// Private to the Word mixed loader: small questions about a node's items and
// the image tag, shared by the walk, the image reference placement and load().
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "community/document_loaders/mixed_loaders/common_node.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace cn = community::document_loaders::mixed_loaders::common_node;

// The pictures among the node's direct items, in order.
inline std::vector<cn::ImageNodePtr> pictures_of(const cn::TextNode& node) {
  std::vector<cn::ImageNodePtr> out;
  for (const cn::Item& item : node.merged_items) {
    if (const auto* image = std::get_if<cn::ImageNodePtr>(&item)) out.push_back(*image);
  }
  return out;
}

// Whether the picture (this very object) is among the node's direct items.
inline bool holds(const cn::TextNode& node, const cn::ImageNodePtr& image) {
  return std::any_of(node.merged_items.begin(), node.merged_items.end(), [&](const cn::Item& item) {
    const auto* held = std::get_if<cn::ImageNodePtr>(&item);
    return held != nullptr && *held == image;
  });
}

inline void add_once(cn::TextNode& node, const cn::ImageNodePtr& image) {
  if (!holds(node, image)) node.merged_items.emplace_back(image);
}

// The mark that stands for a picture in chunk text.
inline std::string image_tag(const cn::ImageNode& image) { return "<图片>" + image.caption_text + "</图片>"; }

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
