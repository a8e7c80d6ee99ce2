// Chunk assembly of the structured PDF loader: the section tree that the
// section graph hands out becomes chunk records (depth first, each node before
// its children), and each record becomes one `Document`.
//
// A section tree node is an ordered JSON map with at least "id", "content",
// "summary", "path", "is_title", "type", "metadata" and "children". Pure
// functions; a node without "type" (or a table/picture/link node without a
// "metadata" map) raises ChunkError.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"

namespace community::document_loaders::norvane_pdf_loader {

using Json = nlohmann::ordered_json;

class ChunkError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// One record per non-title node with non-empty content; a record whose
// ("doc_content_type", "doc_content") pair was emitted before is dropped.
// Record keys, in order: "id", "data_type", "show_content", "path",
// "doc_content", "doc_content_type", "summary", and "image" for pictures.
std::vector<Json> process_graph_structure(const Json& graph_structures);

// The page content of one record: the heading path joined by ":" in front of a
// text, the summary and ":\n" in front of a table or picture, a link as is.
std::string chunk_page_content(const Json& record);

// The records of a section tree as Documents whose metadata is "source"
// (`file_path`) followed by the record's keys.
std::vector<platform::framework::Document> chunk_documents(const Json& graph_structures,
                                                           const std::string& file_path);

}  // namespace community::document_loaders::norvane_pdf_loader
