#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_chunks.hpp"

#include <unordered_set>
#include <utility>

namespace community::document_loaders::norvane_pdf_loader {
using platform::framework::truthy;


namespace {

// A key missing from a node or record reads as the empty text.
Json get_or_empty(const Json& map, const char* key) {
  if (!map.is_object()) return "";
  auto it = map.find(key);
  return it == map.end() ? Json("") : *it;
}

// Texts are compared by their value; other JSON values by their JSON text.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

const Json& record_of(const Json& node) {
  auto it = node.find("metadata");
  if (it == node.end() || !it->is_object()) {
    throw ChunkError("section tree node " + text_of(get_or_empty(node, "id")) + " of type " +
                     text_of(node.at("type")) + " has no metadata map");
  }
  return *it;
}

Json chunk_record(const Json& node) {
  auto type_it = node.find("type");
  if (type_it == node.end()) {
    throw ChunkError("section tree node " + text_of(get_or_empty(node, "id")) + " has no type");
  }
  const Json& type = *type_it;
  Json path = node.contains("path") ? node["path"] : Json::array();

  Json rec = Json::object();
  rec["id"] = get_or_empty(node, "id");
  rec["data_type"] = "doc-chunk";
  if (type == "table") {
    const Json& meta = record_of(node);
    rec["show_content"] = get_or_empty(meta, "csv");
    rec["path"] = path;
    rec["doc_content"] = get_or_empty(meta, "csv");
    rec["doc_content_type"] = "table";
    rec["summary"] = get_or_empty(meta, "content");
  } else if (type == "image") {
    const Json& meta = record_of(node);
    rec["show_content"] = get_or_empty(meta, "caption");
    rec["path"] = path;
    rec["doc_content"] = get_or_empty(meta, "content");
    rec["doc_content_type"] = "image";
    Json caption = get_or_empty(meta, "caption");
    rec["summary"] = "<图片>" + (caption.is_null() ? std::string() : text_of(caption)) + "</图片>";
    rec["image"] = get_or_empty(meta, "image");
  } else if (type == "link") {
    const Json& meta = record_of(node);
    rec["show_content"] = get_or_empty(meta, "content");
    rec["path"] = path;
    rec["doc_content"] = get_or_empty(meta, "content");
    rec["doc_content_type"] = "link";
    rec["summary"] = get_or_empty(meta, "content");
  } else {
    rec["show_content"] = get_or_empty(node, "content");
    rec["path"] = path;
    rec["doc_content"] = get_or_empty(node, "content");
    rec["doc_content_type"] = "text";
    rec["summary"] = get_or_empty(node, "summary");
  }
  return rec;
}

bool keep(const Json& node) {
  auto title = node.find("is_title");
  if (title != node.end() && truthy(*title)) return false;
  auto content = node.find("content");
  if (content == node.end() || content->is_null()) return false;
  return !(content->is_string() && content->get<std::string>().empty());
}

}  // namespace

std::vector<Json> process_graph_structure(const Json& graph_structures) {
  std::vector<Json> result_list;
  std::unordered_set<std::string> seen;

  // Explicit stack: a deeply nested tree must not exhaust the call stack.
  std::vector<const Json*> stack;
  for (auto it = graph_structures.rbegin(); it != graph_structures.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    Json rec = chunk_record(node);
    if (keep(node)) {
      std::string combo = text_of(rec["doc_content_type"]) + '\0' + text_of(rec["doc_content"]);
      if (seen.insert(std::move(combo)).second) result_list.push_back(std::move(rec));
    }
    const Json& children = node.at("children");
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
  }
  return result_list;
}

std::string chunk_page_content(const Json& record) {
  std::string content = text_of(record.at("doc_content"));
  const Json& kind = record.at("doc_content_type");
  if (kind == "text") {
    const Json& path = record.at("path");
    if (path.is_array() && !path.empty()) {
      std::string joined;
      for (const Json& p : path) joined += text_of(p) + ":";
      return joined + content;
    }
  } else if (kind == "table" || kind == "image") {
    const Json& summary = record.at("summary");
    if (!summary.is_null() && !(summary.is_string() && summary.get<std::string>().empty())) {
      return text_of(summary) + ":\n" + content;
    }
  }
  return content;
}

std::vector<platform::framework::Document> chunk_documents(const Json& graph_structures,
                                                           const std::string& file_path) {
  std::vector<platform::framework::Document> docs;
  for (const Json& rec : process_graph_structure(graph_structures)) {
    platform::framework::Document doc;
    doc.page_content = chunk_page_content(rec);
    doc.metadata = Json::object();
    doc.metadata["source"] = file_path;
    for (auto it = rec.begin(); it != rec.end(); ++it) doc.metadata[it.key()] = it.value();
    docs.push_back(std::move(doc));
  }
  return docs;
}

}  // namespace community::document_loaders::norvane_pdf_loader
