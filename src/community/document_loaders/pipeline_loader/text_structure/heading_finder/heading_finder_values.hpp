// Truth tests and typed reads of block fields for heading detection
// (internal to the heading_finder module).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {

// none, false, 0, "" and empty lists/maps are false; everything else true.
inline bool truthy(const nlohmann::ordered_json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return true;
}

// The block's font size when it tests true; throws for one that is not a number.
inline std::optional<double> font_size(const document::BlockData& block) {
  const auto& v = block.fontsize();
  if (!truthy(v)) return std::nullopt;
  if (!v.is_number()) throw std::invalid_argument("block font size is not a number: " + v.dump());
  return v.get<double>();
}

// The block's content, which heading detection requires to be text.
inline const std::string& content_text(const document::BlockData& block) {
  const auto& content = block.content();
  if (!content) throw std::invalid_argument("block content is not text");
  return *content;
}

// A text field that is set: present and non-empty.
inline bool is_set(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
