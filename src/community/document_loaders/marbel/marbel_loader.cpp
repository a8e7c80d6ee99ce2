// The handbook loader: settings, flattening of the section tree, the
// contained-item filter.
#include <algorithm>

#include "community/document_loaders/marbel.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::marbel {

namespace text = platform::text;
using platform::framework::Document;

std::vector<std::string> handbook_patterns() {
  return {R"(^\d+(\.\d+)*(?![年月日时分秒元]))", "^[①②③④⑤⑥⑦⑧⑨⑩]"};
}

LevelTable handbook_section_patterns() {
  return {{"title_level_1", "^第[一二三四五六七八九十千百万亿零〇]+[章]"},
          {"title_level_2", "^第[一二三四五六七八九十千百万亿零〇]+[节]"},
          {"title_level_3", "一二三四五六七八九十千百万亿零〇"}};
}

std::string root_name(const std::string& file_path) {
  std::vector<std::string> pieces = text::split(platform::os::basename(file_path), ".");
  pieces.pop_back();
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

void recurison_parse_tree(const Json& obj, std::vector<Json>& result) {
  Json item = Json::object();
  for (const auto& [k, v] : obj.items()) {
    if (k != "children") item[k] = v;
  }
  if (item.contains("path")) item["tree_path"] = item["path"];
  if (item.contains("path") && item["path"].is_array() && !item["path"].empty() && item.contains("content") &&
      item["content"].is_string() && !item["content"].get_ref<const std::string&>().empty()) {
    item["content"] = item["path"].back().get<std::string>() + " " + item["content"].get<std::string>();
    item["path"].erase(item["path"].size() - 1);
  }
  // A missing is_title counts as false; true and null leave the item out.
  if (!item.contains("is_title") || item["is_title"] == false) result.push_back(item);
  if (obj.contains("children")) {
    for (const Json& child : obj["children"]) recurison_parse_tree(child, result);
  }
}

namespace {

std::string line_of(const Json& item) {
  std::string line;
  if (item.contains("path")) {
    for (const Json& p : item["path"]) line += p.get<std::string>();
  }
  if (item.contains("content") && item["content"].is_string()) line += item["content"].get<std::string>();
  return line;
}

// `later` lies in `item`'s part of the tree: its whole path starts with the item's.
bool lies_under(const Json& later, const Json& item) {
  const Json empty = Json::array();
  const Json& a = item.contains("tree_path") ? item["tree_path"] : empty;
  const Json& b = later.contains("tree_path") ? later["tree_path"] : empty;
  if (b.size() < a.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<Json> drop_contained_items(const std::vector<Json>& items) {
  std::vector<Json> kept;
  std::string last;
  const Json* last_item = nullptr;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const std::string line = line_of(*it);
    // An empty line is contained in anything; otherwise an unrelated chunk
    // that merely holds the same text does not swallow this one.
    const bool contained = text::contains(last, line) &&
                           (line.empty() || line == last || (last_item && lies_under(*last_item, *it)));
    if (contained) continue;
    kept.push_back(*it);
    last = line;
    last_item = &*it;
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

MarbelPdfLoader::MarbelPdfLoader(const std::string& path, const Json& headers_arg)
    : BasePDFLoader(path), headers(headers_arg) {
  if (!headers.is_null() && !headers.is_object()) {
    throw MarbelError("MarbelPdfLoader(): headers must be a map or none");
  }
}

namespace {

// A file cut short or damaged can open, its page tree repaired, with no page
// at all; a PDF of fewer pages than the handbook skips has none the loader
// reads. Either gives no records, which would read as a handbook without
// text: refused instead, as the other PDF loaders refuse a PDF of no pages.
void require_pages_to_read(const platform::layout::Document& document, const std::string& file_path) {
  const std::size_t pages = document.pages().size();
  if (pages == 0) throw MarbelError(file_path + ": the PDF has no pages (empty, cut short or damaged)");
  if (pages < static_cast<std::size_t>(kSkip)) {
    throw MarbelError(file_path + ": the PDF has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                      "; the handbook's text begins on page " + std::to_string(kSkip));
  }
}

}  // namespace

std::optional<std::vector<Document>> MarbelPdfLoader::load() {
  platform::os::require_regular_file(file_path);
  parserPDF parser(file_path);
  require_pages_to_read(parser.document(), file_path);
  parser.skip = kSkip;
  parser.canvas = kCanvas;
  parser.graph.patterns = handbook_patterns();
  parser.graph.section_patterns = handbook_section_patterns();
  std::map<std::string, std::string> font_mapping;
  SectionGraph& graph = parser.make_graph(font_mapping, root_name(file_path));
  const Json tree = graph.get_graph({*graph.root_id}).at(0);
  std::vector<Json> items;
  recurison_parse_tree(tree, items);
  std::vector<Document> out;
  for (const Json& item : drop_contained_items(items)) {
    Document d;
    d.page_content = item.contains("content") && item["content"].is_string() ? item["content"].get<std::string>() : "";
    d.metadata = Json::object();
    d.metadata["source"] = file_path;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace community::document_loaders::marbel
