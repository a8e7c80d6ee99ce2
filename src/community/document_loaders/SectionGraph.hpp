// community.document_loaders.SectionGraph: turns the prepared layout elements
// of one PDF into a directed graph of its logical structure (a root, numbered
// headings, paragraphs merged from lines, table, picture and link record
// nodes), regroups numbered paragraphs, hands the structure out as a nested
// section tree, and saves/loads the graph as node-link JSON with an HTML view.
//
// Use: construct, call make_graph_by_elements once, then only read
// (get_graph, save_graph, ...): what the build found is a private parse result
// read through accessors of the same names (G(), root_id(), tables(), ...).
// The object owns its graph, its registries and a
// deep copy of the layout document (taken before any node is placed); the
// caller keeps owning the elements, its document and the side object, which the
// object only stores (plumber_obj is a non-owning pointer). Element records are
// shared, not copied: a record node's `metadata` is the very map the element
// carries, and the build rewrites a picture record's bytes into Base64 text in
// that map.
//
// Node keys are texts: an element's `_index` in decimal, the root's key the
// decimal text of root_id (the number of elements of the layout document), a
// record node's key "<element key>_<table|image|link>_<record id>".
//
// Threads: none; an object is built and read on one thread.
// Throws: errors of the steps propagate (std::exception subclasses of the
// graph, layout and text layers, KeyError for missing attributes,
// std::invalid_argument for bad arguments); what the build logs and passes over
// is listed at each operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graph/graph.hpp"
#include "platform/layout/layout.hpp"

namespace community::document_loaders::pdf_plumber {
class plumberPDF;
}

namespace community::document_loaders::SectionGraph {

using Json = nlohmann::ordered_json;
using Graph = platform::graph::DiGraph<std::string>;
using GraphView = platform::graph::SubgraphView<std::string>;
using Attrs = platform::graph::Attrs;
using Element = platform::layout::Element;
using ElementList = platform::layout::ElementList;
// Heading lists and other plain lists of elements, in ascending `_index`.
using Elements = std::vector<Element*>;

// The longest text both begin with, compared code point by code point.
std::string longest_common_prefix(const std::string& s1, const std::string& s2);

// A structural walk met a node again on its own ancestor chain (only a loaded,
// hand-made graph can hold such a cycle).
struct GraphCycleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SectionGraph {
 public:
  // Class-level tables (read only).
  // Article marks ("第…条" and one white-space character) and circled digits.
  static const std::vector<std::string>& patterns();
  // {"title_level_1", "^第[…]+[章节]"}, {"title_level_2", "<the 16 numerals>"}.
  static const std::vector<std::pair<std::string, std::string>>& section_patterns();
  // The 16 heading patterns of find_titles, highest priority first.
  static const std::vector<std::string>& regex_list();
  // The 10 sub-heading patterns of find_sub_titles.
  static const std::vector<std::string>& sub_title_patterns();

  SectionGraph() = default;
  virtual ~SectionGraph() = default;
  SectionGraph(SectionGraph&&) = default;
  SectionGraph& operator=(SectionGraph&&) = default;

  // ---- parse result (none until a build or load_graph sets it) ------------
  // Read-only views under the names callers know; the build alone writes them.
  const std::optional<double>& margin_bottom() const { return parsed_.margin_bottom; }
  const std::optional<double>& margin_top() const { return parsed_.margin_top; }
  pdf_plumber::plumberPDF* plumber_obj() const { return parsed_.plumber_obj; }  // stored only
  const std::optional<Attrs>& links() const { return parsed_.links; }    // record id -> link record
  const std::optional<Attrs>& images() const { return parsed_.images; }  // record id -> picture record
  const std::optional<platform::layout::Sectioning>& secitoning() const {  // spelled so
    return parsed_.secitoning;
  }
  // The build's own deep copy of the layout document.
  const std::optional<platform::layout::Document>& document() const { return parsed_.document; }
  const std::optional<Json>& font_count_map() const { return parsed_.font_count_map; }
  const std::optional<Graph>& G() const { return parsed_.G; }
  // The root's number after a build; after load_graph the first node's key
  // (a text). null before either.
  const Json& root_id() const { return parsed_.root_id; }
  const std::optional<Attrs>& tables() const { return parsed_.tables; }  // record id -> table record

  // The root's node key: root_id as decimal text (or as is, when a text).
  std::string root_key() const;

  // ---- build ------------------------------------------------------------
  // Builds the graph: root, heading detection, section splitting, paragraph
  // merging, numbered-sibling regrouping. `elements` belong to `document`;
  // `font_count_map` maps "font name,size" to a character count.
  SectionGraph& make_graph_by_elements(const Json& font_count_map,
                                       pdf_plumber::plumberPDF* plumber_obj,
                                       const ElementList& elements,
                                       const platform::layout::Document& document,
                                       double margin_top, double margin_bottom,
                                       const std::string& root_node_name = "Root");

  // Places one element (and its record node, if it carries a record).
  // `kwargs` are extra attributes for both nodes; a name the operation sets
  // itself throws std::invalid_argument.
  void add_node(const Element& element, const Attrs& kwargs = {});

  // Heading detection and its helpers.
  Elements find_titles(const ElementList& elements) const;
  std::optional<std::int64_t> match_and_get_number(const std::string& element,
                                                   const std::string& regex) const;
  // The page at 0-based position `page_number` of the document copy.
  Element& get_page_standard_line(int page_number) const;
  // The next element of the document copy tagged neither "header" nor
  // "footer", or nullptr.
  Element* find_next_text_element_row(const Element& element) const;
  // Sub-headings among `elements` in fonts no larger than the smallest of
  // `ignore_font`. Under a `parent` heading whose text opens with a section
  // number ("2 Usage", "2.1 Options"), a dotted sub-heading number opens with
  // that number ("2.1", "2.1.3").
  Elements find_sub_titles(const std::vector<std::string>& ignore_font,
                           const ElementList& elements, const Element* parent = nullptr) const;

  // Section splitting.
  std::vector<platform::layout::Section> create_sections(const Elements& titles,
                                                         const Element& lastElement);

  // Paragraph merging and the line tests. `body_size` is the body font's
  // size (points) from the build's font statistics, the unit of every
  // distance the tests weigh.
  void merge_leaf(const std::string& root_id, double body_size);
  void unlink_edge_visualization(const std::string& p1, const std::string& p2);
  // {matched prefix or "", pattern index or -1}.
  std::pair<std::string, int> check_prefix(const std::string& line) const;
  bool is_first_row(const Element& element) const;
  // The boxes the paragraph walk weighs: the paragraph's so far, its last
  // line's and the next line's.
  struct Lines {
    const platform::layout::BoundingBox& paragraph;
    const platform::layout::BoundingBox& above;
    const platform::layout::BoundingBox& below;
  };
  // Whether `below` (its stripped text `line`) continues the paragraph whose
  // first line is `opening` and last line `above` although the two lines
  // open in different fonts, or although a line carrying a record opened
  // their run (see SectionGraph_paragraphs.cpp); `body_size` in points.
  bool runs_on_across_faces(const Element& opening, const Element& above, const Element& below,
                            const std::string& line, const Lines& boxes, double body_size) const;
  // True when the next line starts a new paragraph; widens `box_former` when
  // it continues it. With `turned`, the boxes are reading boxes of lines on
  // turned pages (layout::kOnTurnedPage), and the text area is theirs.
  // `former_lines` and `latter_lines` are the lines of prose each box's
  // element holds (lines set close together, by raised letters, come as one
  // element): heights are compared per line.
  bool bounding_box_check(platform::layout::BoundingBox& box_former,
                          const platform::layout::BoundingBox& box_latter, double body_size,
                          bool is_first_row, bool turned = false, int former_lines = 1,
                          int latter_lines = 1) const;

  // Numbered-sibling regrouping.
  void find_common_prefix_section(const std::vector<std::string>& root_nodes);
  void find_common_prefix_sibling(const std::vector<std::string>& content_start_nodes);
  void move_nodes_to_new_parent(const std::string& new_parent,
                                const std::vector<std::string>& nodes);

  // ---- read-outs ------------------------------------------------------------
  // The section tree: one `graph_structure` map per key of `root_nodes`.
  Json get_graph(const std::vector<std::string>& root_nodes, bool is_title = true,
                 const std::optional<std::vector<std::string>>& path = std::nullopt) const;
  Json get_graph_recursion(const std::vector<std::string>& root_nodes, bool is_title = true,
                           const std::optional<std::vector<std::string>>& path =
                               std::nullopt) const;

  // D/pdf/result/graph_N.json and D/pdf/result/html/N.html; logs "save graph".
  void save_graph(const std::string& DATA_RESOURCES_PATH,
                  const std::string& file_name = "default.html") const;
  void visualize_to_html(const std::string& path = "example.html") const;
  // A new object holding the graph of a node-link file; logs "load graph".
  static SectionGraph load_graph(const std::string& path = "graph.json");

  // ---- further operations (not used by the build) -------------------------
  Elements merge_close_element(const Elements& elements);
  std::pair<std::optional<std::string>, std::string> check_section_prefix(
      const std::string& line) const;
  std::string get_parent_path(const std::string& node) const;
  // Exactly one of `query` (a title) and `nodes` is to be given.
  std::vector<GraphView> subgraph(
      const std::optional<std::string>& query = std::nullopt,
      const std::optional<std::vector<std::string>>& nodes = std::nullopt) const;
  void insert_link_data(const std::vector<std::string>& root_nodes);

 protected:
  // Everything a build (or load_graph) sets; none of it before.
  struct ParseResult {
    std::optional<double> margin_bottom;
    std::optional<double> margin_top;
    // The text area of the lines on turned pages, over their reading boxes.
    std::optional<double> turned_margin_bottom;
    std::optional<double> turned_margin_top;
    pdf_plumber::plumberPDF* plumber_obj = nullptr;
    std::optional<Attrs> links;
    std::optional<Attrs> images;
    std::optional<platform::layout::Sectioning> secitoning;
    std::optional<platform::layout::Document> document;
    std::optional<Json> font_count_map;
    std::optional<Graph> G;
    Json root_id;
    std::optional<Attrs> tables;
  };
  // Write access for subclasses that set up a hand-made graph (tests).
  ParseResult& parsed() { return parsed_; }

  // The one place a layout section is made (a seam for tests).
  virtual platform::layout::Section make_section(const std::string& name, const Element& start,
                                                 const Element& end, bool include_last_element);

 private:
  // State of one section-splitting walk: the heading fonts met on the way
  // down (shared and changed in place by the nested levels).
  struct Walk {
    std::vector<std::string> ignore_font;
  };
  void split_sub_section(std::int64_t root_id, const Elements& titles,
                         const ElementList& elements, Walk& walk);
  void process_subsection_elements(const Elements& subtitles, std::int64_t first_element_index,
                                   const ElementList& nodes, Walk& walk, bool is_in_section);

  ParseResult parsed_;
  struct SectionCut {
    std::optional<platform::layout::Section> section;
    Element* start = nullptr;
    Element* end = nullptr;
  };
  std::vector<SectionCut> cut_sections(const Elements& titles, const Element& lastElement);
  void attach_content_run(const std::string& parent, const ElementList& nodes,
                          std::optional<int> skip_index);
  Graph& graph();
  const Graph& graph() const;
  const platform::layout::Document& doc() const;
  Element& element_of(const std::string& key) const;
  const std::string& title_of(const std::string& key) const;
  // strip(title of `node`) + `line`, for a merge that removes `node`; a word
  // broken between them is joined unless `node` ends a paragraph
  // (`paragraph_end`), where a hyphen ends its word; an `address` in
  // typewriter type broken between them closes up where broken inside.
  std::string merged_title(const std::string& node, const std::string& line, bool paragraph_end, bool address);
  // Whether the document sets `word` (small letters) whole somewhere, as a
  // word or as a compound's part: its lines' runs of letters and digits,
  // gathered on first need.
  bool set_whole(const std::string& word);
  std::optional<std::unordered_set<std::string>> whole_words_;
  Json tree_node(const std::string& key, bool is_title, const std::vector<std::string>& path,
                 std::vector<std::string>& ancestors) const;
  void insert_link_data(const std::vector<std::string>& root_nodes,
                        std::vector<std::string>& ancestors);
};

}  // namespace community::document_loaders::SectionGraph
