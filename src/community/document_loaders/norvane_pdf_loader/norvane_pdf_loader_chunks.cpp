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

// Where a record node's chunk takes its texts from, by node type: the keys of
// its element record for the shown text, the content and the summary.
struct RecordShape {
  const char* type;   // the node's type
  const char* kind;   // the chunk's "doc_content_type"
  const char* show;
  const char* content;
  const char* summary;  // null: the picture's summary is built from its caption; "": none
};
// A table without caption is a table all the same: its record's "content" is
// its HTML (no caption to sum it up), so its chunk has no summary.
constexpr RecordShape kRecordShapes[] = {
    {"table", "table", "csv", "csv", "content"},
    {"table_no_info", "table", "csv", "csv", ""},
    {"image", "image", "caption", "content", nullptr},
    {"link", "link", "content", "content", "content"},
};

Json chunk_record(const Json& node) {
  auto type_it = node.find("type");
  if (type_it == node.end()) {
    throw ChunkError("section tree node " + text_of(get_or_empty(node, "id")) + " has no type");
  }
  const Json& type = *type_it;
  // Every other node (text, title) reads its own fields.
  static constexpr RecordShape kText{"", "text", "content", "content", "summary"};
  const RecordShape* shape = &kText;
  for (const RecordShape& s : kRecordShapes)
    if (type == s.type) shape = &s;
  const Json& source = shape == &kText ? node : record_of(node);

  Json rec = Json::object();
  rec["id"] = get_or_empty(node, "id");
  rec["data_type"] = "doc-chunk";
  rec["show_content"] = get_or_empty(source, shape->show);
  rec["path"] = node.contains("path") ? node["path"] : Json::array();
  rec["doc_content"] = get_or_empty(source, shape->content);
  rec["doc_content_type"] = shape->kind;
  if (shape->summary) {
    rec["summary"] = *shape->summary ? get_or_empty(source, shape->summary) : Json("");
  } else {
    Json caption = get_or_empty(source, "caption");
    rec["summary"] = "<图片>" + (caption.is_null() ? std::string() : text_of(caption)) + "</图片>";
    rec["image"] = get_or_empty(source, "image");
  }
  return rec;
}

bool has_content(const Json& node) {
  auto content = node.find("content");
  if (content == node.end() || content->is_null()) return false;
  return !(content->is_string() && content->get<std::string>().empty());
}

bool has_children(const Json& node) {
  auto children = node.find("children");
  return children != node.end() && children->is_array() && !children->empty();
}

// A title gives no chunk of its own: its text is the path of what lies under
// it. A heading with nothing under it (not the tree's root) would then be
// lost, so it becomes a chunk of its own.
bool keep(const Json& node, bool root) {
  if (!has_content(node)) return false;
  auto title = node.find("is_title");
  if (title == node.end() || !truthy(*title)) return true;
  return !root && !has_children(node);
}

}  // namespace

std::vector<Json> process_graph_structure(const Json& graph_structures) {
  std::vector<Json> result_list;
  std::unordered_set<std::string> seen;

  // Explicit stack: a deeply nested tree must not exhaust the call stack.
  std::vector<std::pair<const Json*, bool>> stack;  // node, whether it is a root
  for (auto it = graph_structures.rbegin(); it != graph_structures.rend(); ++it) stack.emplace_back(&*it, true);
  while (!stack.empty()) {
    const auto [node, root] = stack.back();
    stack.pop_back();
    Json rec = chunk_record(*node);
    if (keep(*node, root)) {
      std::string combo = text_of(rec["doc_content_type"]) + '\0' + text_of(rec["doc_content"]);
      if (seen.insert(std::move(combo)).second) result_list.push_back(std::move(rec));
    }
    const Json& children = node->at("children");
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(&*it, false);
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
