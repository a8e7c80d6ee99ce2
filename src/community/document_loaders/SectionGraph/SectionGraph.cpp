// SectionGraph: construction, record nodes, the build driver, the section tree,
// graph files and the read-only extras (parent path, subgraphs, table links).
// Heading detection, section splitting and paragraph work live in the
// SectionGraph_*.cpp files beside this one.
#include "community/document_loaders/SectionGraph.hpp"

#include <algorithm>
#include <unordered_set>

#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"
#include "community/document_loaders/SectionGraph/graph_reads.hpp"
#include "community/document_loaders/SectionGraph/section_tree.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/utils.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph {

namespace text = platform::text;
namespace layout = platform::layout;
using platform::graph::KeyError;
using internal::targets_titled;

namespace {

// The returned reference points into `record`, so that record must outlive its use. The membership
// check has to come first, because the const operator[] of nlohmann::json may not be called with a
// key that is absent. A record that is no object at all ends in the same KeyError as a missing
// field, and `where` names the element or table it belongs to.
const Json& record_field(const Json& record, const char* name, const std::string& where) {
  if (!record.is_object() || !record.contains(name)) {
    throw KeyError(where + ": record has no '" + name + "'");
  }
  return record[name];
}


// add_node merges kwargs after it has set its own attributes, so a clash is refused here before
// the merge instead of being settled by it. The list depends on the node: "type" and "metadata"
// are reserved for record nodes, so kwargs may carry them for an element without a record.
void reject_reserved(const Attrs& kwargs, std::initializer_list<const char*> names,
                     const std::string& key) {
  for (const char* name : names) {
    if (kwargs.contains(name)) {
      throw std::invalid_argument("add_node for node " + key + " got multiple values for '" +
                                  name + "'");
    }
  }
}

const char* const kViewOptions = R"({"physics": {"enabled": true}, "barnesHut": {"springLength": 200}})";

}  // namespace

// ---- small accessors ------------------------------------------------------------

std::string SectionGraph::root_key() const {
  // After a build root_id is a number and dump() gives its decimal text, 10 giving "10". After
  // load_graph it is a text, which is read with get because dump() would put it in quotes. While
  // it is null neither case applies and the call throws.
  if (parsed_.root_id.is_string()) return parsed_.root_id.get<std::string>();
  if (parsed_.root_id.is_number_integer()) return parsed_.root_id.dump();
  throw std::logic_error("SectionGraph has no root: build or load a graph first");
}

Graph& SectionGraph::graph() {
  if (!parsed_.G) throw std::logic_error("SectionGraph has no graph: build or load one first");
  return *parsed_.G;
}

const Graph& SectionGraph::graph() const {
  if (!parsed_.G) throw std::logic_error("SectionGraph has no graph: build or load one first");
  return *parsed_.G;
}

// load_graph sets no document, so on a loaded object whatever goes through doc() or element_of
// ends in this error, while reads of the graph alone still work.
const layout::Document& SectionGraph::doc() const {
  if (!parsed_.document) throw std::logic_error("SectionGraph has no document: build the graph first");
  return *parsed_.document;
}

// Takes the key of an element node. The root's key is the element count, one past the last index,
// and so names no element. The reference can be written through although the method is const, and
// what is written lands in the build's own copy of the document, not in the caller's.
Element& SectionGraph::element_of(const std::string& key) const {
  return doc().element(static_cast<int>(text::py_int(key)));
}

// The reference is into the node's stored title, so it must not be kept across a change of that
// title or the removal of the node. A title that is not a text, possible in a hand-made file,
// throws instead of being converted.
const std::string& SectionGraph::title_of(const std::string& key) const {
  const Json& t = graph().node(key).at("title");
  if (!t.is_string()) throw std::invalid_argument("title of node " + key + " is not a text");
  return t.get_ref<const std::string&>();
}

// ---- element and record nodes -----------------------------------------------------

void SectionGraph::add_node(const Element& element, const Attrs& kwargs) {
  Graph& g = graph();
  const std::string key = std::to_string(element.index());
  const Json page_number = element.page_number();
  const Json x = element.bounding_box.x0;
  const Json y = element.bounding_box.y0;

  // Places the record node, links it from the element and registers the record under its bare id.
  // Element 9 with prefix "table_" and id "r1" gives the key "9_table_r1". The edge names the
  // element's node before the g.add_node call at the end of add_node gives that node its
  // attributes, which is why a record node comes before its element in the node order.
  auto add_record = [&](const char* tag, const char* prefix, std::optional<Attrs>& registry) {
    const std::string where = "element " + key + " tagged '" + tag + "'";
    if (!element.metadata) throw KeyError(where + " carries no record");
    Json& record = *element.metadata;
    // The id's display text (py_str), for keys and registries.
    const std::string id = text::py_str(record_field(record, "id", where));
    const Json& content = record_field(record, "content", where);
    if (!content.is_string()) throw std::invalid_argument(where + ": record content is not a text");
    const std::string record_key = key + "_" + prefix + id;
    reject_reserved(kwargs, {"title", "type", "metadata", "page_number", "x", "y"}, record_key);
    Attrs attrs;
    attrs.set("title", page_tools::process_continuous_double_chars(content.get<std::string>()));
    attrs.set("type", tag);
    // Node, registry and element hold one and the same map from here on, so a change made through
    // one of them shows in the others.
    attrs.set_shared("metadata", element.metadata);
    attrs.set("page_number", page_number);
    attrs.set("x", x);
    attrs.set("y", y);
    attrs.merge(kwargs);
    g.add_node(record_key, attrs);
    g.add_edge(key, record_key, Attrs{{"title", "hasLink"}});
    if (!registry) throw std::logic_error("SectionGraph registries are missing: build the graph first");
    registry->set_shared(id, element.metadata);
  };

  // This test stands apart from the chain below it, so an element tagged both "table" and "link"
  // gets two record nodes from its one record. Within the chain the first match wins:
  // "table_no_info" before "image", "image" before "link".
  if (element.has_tag("table")) add_record("table", "table_", parsed_.tables);
  if (element.has_tag("table_no_info")) {
    add_record("table_no_info", "table_", parsed_.tables);
  } else if (element.has_tag("image")) {
    if (!element.metadata) throw KeyError("element " + key + " tagged 'image' carries no record");
    Json& record = *element.metadata;
    record_field(record, "image", "element " + key + " tagged 'image'");
    // The conversion goes through a mutable reference into the shared record and comes before
    // add_record. The bytes A, B, C become the text "QUJD". Since the value is then no longer
    // binary, placing the same record again does not encode it twice.
    Json& image = record["image"];
    // The loader attaches the picture's bytes; the record carries Base64 text
    // from here on, for the loader and the graph files alike.
    if (image.is_binary()) {
      const auto& bytes = image.get_binary();
      image = text::base64_encode(std::string(bytes.begin(), bytes.end()));
    }
    add_record("image", "image_", parsed_.images);
  } else if (element.has_tag("link")) {
    add_record("link", "link_", parsed_.links);
  }

  reject_reserved(kwargs, {"title", "page_number", "x", "y"}, key);
  Attrs attrs;
  // A table without caption hangs from its first cell, whose text the
  // table's record holds: the cell gives no text of its own.
  // Lines set closer than a line apart share one element: a word broken
  // between them is joined as between the lines of a paragraph (a listing's
  // lines, and an element carrying a table's or picture's record, as they stand).
  std::string title;
  if (!element.has_tag("table_no_info")) {
    title = element.text();
    if (!element.metadata && !platform::pdf::typewriter_face(element.font_name()))
      title = text::join_broken_words(std::move(title));
    title = page_tools::process_continuous_double_chars(title);
  }
  attrs.set("title", std::move(title));
  attrs.set("page_number", page_number);
  attrs.set("x", x);
  attrs.set("y", y);
  attrs.merge(kwargs);
  g.add_node(key, attrs);
}

// ---- build driver -------------------------------------------------------------------

SectionGraph& SectionGraph::make_graph_by_elements(const Json& font_count_map_arg,
                                                   pdf_plumber::plumberPDF* plumber_obj_arg,
                                                   const ElementList& elements,
                                                   const layout::Document& document_arg,
                                                   double margin_top_arg, double margin_bottom_arg,
                                                   const std::string& root_node_name) {
  parsed_.G.emplace(Attrs{{"node_key", "element_id"}});
  // The root's number is taken from the whole document, not from `elements`, so it stays clear of
  // the element indexes even when just a slice of the document is built.
  const std::int64_t n = static_cast<std::int64_t>(document_arg.elements().size());
  parsed_.font_count_map = font_count_map_arg;
  parsed_.root_id = n;
  parsed_.margin_top = margin_top_arg;
  parsed_.margin_bottom = margin_bottom_arg;
  // Gathers the text area of turned pages as the highest y1 and the lowest y0 of their reading
  // boxes: boxes spanning 80 to 500 and 100 to 540 give a top of 540 and a bottom of 80. These
  // values are kept apart from the caller's margins because reading boxes are not the boxes on the
  // page.
  for (const Element& e : elements) {
    if (!e.has_tag(layout::kOnTurnedPage)) continue;
    const layout::BoundingBox& r = e.reading_box;
    if (!parsed_.turned_margin_top || r.y1 > *parsed_.turned_margin_top) parsed_.turned_margin_top = r.y1;
    if (!parsed_.turned_margin_bottom || r.y0 < *parsed_.turned_margin_bottom) parsed_.turned_margin_bottom = r.y0;
  }
  parsed_.secitoning.emplace(document_arg);
  parsed_.tables.emplace();
  parsed_.images.emplace();
  parsed_.links.emplace();
  // kCopy duplicates the records as well. With shared records, the Base64 rewriting in add_node
  // would also reach this copy, which is meant to keep the picture bytes.
  parsed_.document = document_arg.deep_copy(layout::RecordCopy::kCopy);
  const std::string root = std::to_string(n);
  parsed_.G->add_node(root, Attrs{{"title", root_node_name},
                                  {"label", root_node_name},
                                  {"is_section_title", true},
                                  {"page_number", 1},
                                  {"x", 0},
                                  {"y", 0}});
  parsed_.plumber_obj = plumber_obj_arg;
  // By now the root, the registries and the document copy are in place, so the accessors work and
  // find_titles can be called on its own after a build with an empty list. The finishing log
  // message is not written on this path.
  if (elements.empty()) return *this;

  Elements titles = find_titles(elements);
  // The first cell of a captionless table stands for the table, not a heading.
  std::erase_if(titles, [](const Element* e) { return e->has_tag("table_no_info"); });
  Walk walk;
  // The three steps build on each other: the split places the element nodes and their runs,
  // merge_leaf joins the lines of those runs into paragraphs of body-size text, and the regrouping
  // then compares the openings of whole paragraphs instead of single lines.
  split_sub_section(n, titles, elements, walk);
  merge_leaf(root, internal::split_font_key(internal::body_font(*parsed_.font_count_map)).size);
  find_common_prefix_section({root});
  host::utils::logger().info("graph build finished.");
  return *this;
}

// ---- section tree output ------------------------------------------------------------

Json SectionGraph::get_graph(const std::vector<std::string>& root_nodes, bool is_title,
                             const std::optional<std::vector<std::string>>& path) const {
  return get_graph_recursion(root_nodes, is_title, path);
}

Json SectionGraph::get_graph_recursion(const std::vector<std::string>& root_nodes, bool is_title,
                                       const std::optional<std::vector<std::string>>& path) const {
  Json result = Json::array();
  // One chain serves all the roots in turn, because tree_node removes its own key again before it
  // returns.
  std::vector<std::string> ancestors;
  for (const std::string& key : root_nodes) {
    result.push_back(tree_node(key, is_title, path.value_or(std::vector<std::string>{}), ancestors));
  }
  return result;
}

Json SectionGraph::tree_node(const std::string& key, bool is_title,
                             const std::vector<std::string>& path,
                             std::vector<std::string>& ancestors) const {
  const Graph& g = graph();
  const Attrs& attrs = g.node(key);
  // The build makes a tree along structural edges; a loaded file might not.
  for (const std::string& a : ancestors) {
    if (a == key) throw GraphCycleError("section tree: node " + key + " is its own ancestor");
  }

  // A title that is no text is passed on as it stands for the node's content, but counts as empty
  // text in the paths.
  const Json& title = attrs.at("title");
  const std::string stripped = title.is_string() ? text::strip(title.get<std::string>()) : "";
  Json node = section_tree::node_head(title.is_string() ? Json(stripped) : title, is_title);
  const Json* metadata = attrs.find("metadata");
  node["metadata"] = metadata ? *metadata : Json::object();
  const Json* type = attrs.find("type");
  node["type"] = type ? *type : Json("");
  section_tree::put_place(node, attrs);

  // `working` is the path handed to the children, while this node reports `path` without its first
  // entry. The root passes ["Root"] down, so "1. Scope" reports [] and its children, given
  // ["Root", "1. Scope"], report ["1. Scope"]. A root with an empty title is still added, because
  // the first entry is dropped further down and would otherwise cost a real heading its place.
  std::vector<std::string> working = path;
  // A node without text of its own (a captionless table's first cell) names
  // nothing in the paths below it; the first entry, the root's, is left out
  // of every path.
  if (!(stripped.empty() && !path.empty())) working.push_back(stripped);

  struct Child {
    std::string key;
    bool is_title;
  };
  // The order of collection is the order of the output: content, then record nodes, then
  // sub-headings. Whether a child is a heading is decided by the edge that leads to it, not by an
  // attribute of the child.
  std::vector<Child> children;
  for (const char* edge : {"hasContent", "hasLink"}) {
    for (std::string& child : targets_titled(g, key, edge)) children.push_back({std::move(child), false});
  }
  for (std::string& child : targets_titled(g, key, "hasTitle")) children.push_back({std::move(child), true});

  ancestors.push_back(key);
  // The chain has length one just at a root, so the pool is used for that level alone. Deeper
  // calls, which already run on a worker, take the serial branch and do not wait for the pool from
  // inside it.
  if (ancestors.size() == 1 && children.size() > 1) {
    // The subtrees below a root only read the graph and come back in child
    // order, so they are built on the shared workers.
    std::vector<Json> built = platform::pool::Workers::shared().map(
        [&](const Child& child) {
          // tree_node pushes to and pops from this vector, so tasks running side by side each need
          // a copy of their own.
          std::vector<std::string> own_ancestors = ancestors;
          return tree_node(child.key, child.is_title, working, own_ancestors);
        },
        children);
    for (Json& subtree : built) node["children"].push_back(std::move(subtree));
  } else {
    for (const Child& child : children) {
      node["children"].push_back(tree_node(child.key, child.is_title, working, ancestors));
    }
  }
  ancestors.pop_back();

  std::vector<std::string> own = path;
  if (!own.empty()) own.erase(own.begin());
  node["path"] = own;
  return node;
}

// ---- graph files and HTML view ------------------------------------------------------

void SectionGraph::save_graph(const std::string& DATA_RESOURCES_PATH,
                              const std::string& file_name) const {
  // An empty data directory is the working directory, never the file system's root.
  const std::string base = DATA_RESOURCES_PATH.empty() ? std::string(".") : DATA_RESOURCES_PATH;
  // `file_name` goes in unchanged and gets its extension here: directory "D" and name "report"
  // give D/pdf/result/graph_report.json and D/pdf/result/html/report.html.
  const std::string result_dir = base + "/pdf/result";
  platform::graph::save_node_link(graph(), result_dir + "/graph_" + file_name + ".json");
  visualize_to_html(result_dir + "/html/" + file_name + ".html");
  host::utils::logger().info("save graph");
}

void SectionGraph::visualize_to_html(const std::string& path) const {
  platform::graph::save_network_html(graph(), kViewOptions, path);
}

SectionGraph SectionGraph::load_graph(const std::string& path) {
  Graph g = platform::graph::load_node_link<std::string>(path);
  // The keys are read before the graph is moved into the result. The first one becomes the root,
  // which relies on the build placing the root before the other nodes and on the file keeping that
  // order. Nothing but the graph and root_id is set, so the registries, margins and document of a
  // loaded object stay none.
  const std::vector<std::string> keys = g.nodes();
  if (keys.empty()) throw std::invalid_argument("graph file " + path + " holds no nodes");
  SectionGraph loaded;
  loaded.parsed_.G = std::move(g);
  loaded.parsed_.root_id = keys.front();
  host::utils::logger().info("load graph");
  return loaded;
}

// ---- parent path --------------------------------------------------------------------

std::string SectionGraph::get_parent_path(const std::string& node) const {
  return graph_reads::parent_path(graph(), node);
}

// ---- subgraph extraction ------------------------------------------------------------

std::vector<GraphView> SectionGraph::subgraph(
    const std::optional<std::string>& query,
    const std::optional<std::vector<std::string>>& nodes) const {
  return graph_reads::subgraph(graph(), query, nodes);
}

// ---- table link insertion -----------------------------------------------------------

void SectionGraph::insert_link_data(const std::vector<std::string>& root_nodes) {
  std::vector<std::string> ancestors;
  insert_link_data(root_nodes, ancestors);
}

void SectionGraph::insert_link_data(const std::vector<std::string>& root_nodes,
                                    std::vector<std::string>& ancestors) {
  static const text::Regex pattern(
      R"(\{table_[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\})");
  for (const std::string& root_node : root_nodes) {
    Graph& g = graph();
    // A loaded file may hold a loop of "hasTitle" edges; descending it would
    // never end.
    if (std::find(ancestors.begin(), ancestors.end(), root_node) != ancestors.end()) {
      throw GraphCycleError("table links: node " + root_node + " is its own ancestor");
    }
    // Sub-headings are handled before this node's own scan, so the table nodes of the deepest
    // sections are placed first. The list is taken before the descent and used again for the scan,
    // which covers the headings as well as the content below this node.
    const std::vector<std::string> title_nodes = targets_titled(g, root_node, "hasTitle");
    ancestors.push_back(root_node);
    insert_link_data(title_nodes, ancestors);
    ancestors.pop_back();
    std::vector<std::string> scan = title_nodes;
    for (const std::string& c : targets_titled(g, root_node, "hasContent")) scan.push_back(c);
    for (const std::string& node : scan) {
      const std::vector<text::Match> matched = pattern.finditer(title_of(node));
      if (matched.empty()) continue;
      // One placeholder per node is handled, the first in its title. The slice drops the 7
      // characters of "{table_" and the closing brace, leaving the 36-character id.
      const std::string placeholder = *matched.front().group(0);
      const std::string table_id = text::slice(placeholder, 7, -1);
      // The new node starts from a copy of the attributes of the node that mentions the table and
      // so takes over its page and position. Its key is the bare table id, unlike the "<element
      // key>_table_<id>" of the record nodes from add_node.
      g.add_node(table_id, Attrs(g.node(node)));
      Attrs& table_node = g.node(table_id);
      table_node.set("title", placeholder);
      table_node.set("content", placeholder);
      const std::string where = "table " + table_id;
      if (!parsed_.tables) throw KeyError(where + " not registered");
      const Json& record = parsed_.tables->at(table_id);
      // The node gets an object of its own with three fields of the record, not the shared record
      // itself. A registered record that lacks one of the three throws a KeyError.
      Json metadata = Json::object();
      for (const char* field : {"table", "markdown", "html"}) {
        metadata[field] = record_field(record, field, where);
      }
      table_node.set("metadata", std::move(metadata));
      g.add_edge(node, table_id, Attrs{{"title", "hasLink"}});
    }
  }
}

}  // namespace community::document_loaders::SectionGraph
