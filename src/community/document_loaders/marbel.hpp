// community.document_loaders.marbel: the client handbook loader. One
// customer's employee handbook, a PDF with a fixed page layout, becomes
// `Document` records: pages from the fifth on, elements inside a fixed page
// area (less every table of a page but the first), chapter and section
// headings found by fixed patterns, lines merged into paragraphs, numbered
// items regrouped under their parents, and every chunk's text opened by the
// title of the node above it. Records carry only "source" as metadata.
//
// Pieces: `MarbelPdfLoader` (the entry), `parserPDF` (reads the PDF, tags the
// valid elements), `plumberPDF` (the per-page table lists and page pictures)
// and `SectionGraph` (the handbook's own section graph, integer node keys:
// element nodes by their `_index`, the root by the document's element count).
//
// Files: the parser reads the input itself; nothing is written to the working
// directory. Graph files and page pictures are developer facilities.
//
// Ownership: `load()` owns its parser; the parser owns its layout document,
// its wrapper and its graph. Threads: every object belongs to one thread.
// Throws: MarbelError for bad arguments and a graph walk that loops; a file
// that cannot be opened or is no readable PDF gives the PDF layer's
// platform::pdf::PdfError naming it; graph and layout errors propagate.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/SectionGraph/section_prefix.hpp"
#include "community/document_loaders/pdf_plumber.hpp"
#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/geometry/geometry.hpp"
#include "platform/graph/graph.hpp"
#include "platform/image/image.hpp"
#include "platform/layout/layout.hpp"

namespace community::document_loaders::marbel {

using Json = nlohmann::ordered_json;
using Key = int;
using Graph = platform::graph::DiGraph<Key>;
using Attrs = platform::graph::Attrs;
using LevelTable = ::community::document_loaders::SectionGraph::LevelTable;

class MarbelError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// ---- the handbook section graph ---------------------------------------------

class SectionGraph {
 public:
  // Item-number patterns and heading levels (name -> pattern, in order). The
  // defaults are the class's; the loader sets its own.
  std::vector<std::string> patterns = {
      "^第[一二三四五六七八九十千百万亿零〇]+[条]",
      R"(^\d+(\.\d+)*(?![年月日时分秒元]))",
      "^[①②③④⑤⑥⑦⑧⑨⑩]"};
  LevelTable section_patterns = {
      {"title_level_1", "^第[一二三四五六七八九十千百万亿零〇]+[章节]"},
      {"title_level_2", "一二三四五六七八九十千百万亿零〇"}};

  std::optional<Graph> G;
  std::optional<Key> root_id;
  // The build's own copy of the layout document, taken before it tags or
  // ignores anything; paragraph merging reads fonts from it.
  std::optional<platform::layout::Document> document;

  // Builds the graph from the valid `elements` of `document`: headings, content
  // lines, paragraph merging, sibling regrouping. Extends `titles` with the
  // level names. Logs "graph build finished." after a build with elements
  // (progress goes to the log: standard output carries records only).
  SectionGraph& make_graph(std::vector<std::string>& titles,
                           const platform::layout::ElementList& elements,
                           const platform::layout::Document& document,
                           const std::string& root_node_name = "Root");
  void find_section(const platform::layout::ElementList& elements);
  void split_section(Key root_id, const std::vector<std::string>& keys,
                     const platform::layout::ElementList& elements,
                     const platform::layout::Document& document);

  // {item number or "", pattern index or -1}. A number cleared for a date
  // ("%Y.%m.%d") or one followed by a unit ("2023年" is no item "202").
  // Throws MarbelError when `patterns` is empty.
  std::pair<std::string, int> check_prefix(const std::string& line) const;
  std::pair<std::optional<std::string>, std::string> check_section_prefix(
      const std::string& line) const;

  void merge_leaf(Key root_id);
  void find_common_prefix_section(const std::vector<Key>& root_nodes);
  void find_common_prefix_sibling(const std::vector<Key>& content_start_nodes);
  void move_nodes_to_new_parent(Key new_parent, const std::vector<Key>& nodes);

  // The handbook section tree: one map per key (id, content, summary, tags,
  // children, path, is_title, page_number, x, y). Throws MarbelError for a
  // loop along "hasTitle"/"hasContent" edges.
  Json get_graph(const std::vector<Key>& root_nodes, bool is_title = true,
                 const std::optional<std::vector<std::string>>& path = std::nullopt) const;

  // Developer facilities: graph files and text views. Their progress and
  // the retrieved text go to the log.
  // Operations of the section graph class the build does not call, shared
  // with it: the titles above `node` ("A--B--"; KeyError for a node not in
  // G), the piece of G around each start node (the nodes titled `query`, or
  // `nodes`), and the merge of vertically close elements.
  std::string get_parent_path(Key node) const;
  std::vector<platform::graph::SubgraphView<Key>> subgraph(
      const std::optional<std::string>& query = std::nullopt,
      const std::optional<std::vector<Key>>& nodes = std::nullopt) const;
  std::vector<platform::layout::Element*> merge_close_element(
      const std::vector<platform::layout::Element*>& elements);

  void save_graph(const std::string& path = "graph.json") const;
  void visualize_to_html(const std::string& path = "example.html") const;
  static SectionGraph load_graph(const std::string& path = "graph.json");
  static std::string get_subgraph_text_from(const std::vector<Key>& root_nodes, const Graph& G);
  std::string retrieve_paragraph_by_graph(const std::string& Gdata) const;

 private:
  Graph& graph();
  const Graph& graph() const;
  const std::string& title_of(Key key) const;
  Json tree_node(Key key, bool is_title, const std::vector<std::string>& path,
                 std::vector<Key>& ancestors) const;
};

// ---- the pdfplumber wrapper ----------------------------------------------------

class plumberPDF {
 public:
  // Throws platform::pdf::PdfError for a file that cannot be opened.
  explicit plumberPDF(const std::string& pdf_path);

  int current_page = 0;  // from 0
  // One list per page, index = page number - 1; boxes (x0, top, x1, bottom).
  std::vector<std::vector<pdf_plumber::Table>> tables;
  std::size_t image_count = 0;  // pictures of all pages

  std::vector<std::vector<pdf_plumber::Table>> find_table_layouts() const;
  void set_page(int page_number) { current_page = page_number; }
  // The page (from 0; the current page when none) as RGB at one pixel per
  // point. Throws std::out_of_range for a page the document lacks.
  platform::image::PixelArray preview(std::optional<int> page_id = std::nullopt) const;

 private:
  // Mutable: a preview selects the page on the side object and puts its own
  // page back, so the wrapper's state is unchanged.
  mutable pdf_plumber::plumberPDF pdf_;
};

// ---- the PDF parser ---------------------------------------------------------------

// (x0, top, x1, bottom) in points from the page's top-left corner.
using Canvas = std::array<double, 4>;

class parserPDF {
 public:
  // Reads the layout elements (line margin 0.1) and the tables of `path`.
  explicit parserPDF(const std::string& path);

  const std::string& file() const { return path_; }
  const platform::layout::Document& document() const { return document_; }
  plumberPDF& plumber_obj() { return plumber_; }

  int current_page = 1;  // from 1
  int skip = 1;          // the first page whose elements can be valid, from 1
  double font_size_tolerance = 0.1;
  std::optional<Canvas> canvas;
  SectionGraph graph;

  platform::geometry::Geometry bbox_to_rect(const platform::layout::BoundingBox& bbox,
                                            int page_number) const;
  platform::layout::BoundingBox rect_to_bbox(const std::vector<double>& rect) const;
  // (x0, y0, x1, y1), y growing downwards, moved up by half its height;
  // MarbelError unless `rect` is four numbers.
  static Canvas move_rect_up(const std::vector<double>& rect);
  std::string get_font_by_click(const std::optional<std::pair<double, double>>& coords) const;
  void set_page(int page_number);
  // Font keys 0.1 point above and below per whole tenth of the tolerance
  // (the parser's 0.1 is one step).
  std::vector<std::string> get_tolerance_font(const std::string& font) const;
  std::vector<platform::layout::Element*> filter_entirely_within_valid_area(
      const platform::layout::ElementList& elements, const platform::geometry::Geometry& valid_area,
      const std::vector<std::string>& tags = {});
  // Tags "valid" the elements inside each page's valid area and builds the
  // graph from them. `font_mapping` is extended with the tolerance keys.
  SectionGraph& make_graph(std::map<std::string, std::string>& font_mapping,
                           const std::string& root_node_name = "Root");

  // Page pictures for a developer (RGBA, one pixel per point).
  platform::image::PixelArray preview(const std::string& font = "") const;
  platform::image::PixelArray colorize_page(const platform::layout::Document& document, int page_number,
                                            const std::vector<std::vector<int>>& node_in_same_section) const;

 private:
  std::string path_;
  platform::layout::Document document_;
  plumberPDF plumber_;
};

// ---- the loader ----------------------------------------------------------------------

class MarbelPdfLoader : public platform::framework::BasePDFLoader {
 public:
  // `headers` must be a map or null (MarbelError otherwise); it is not read.
  explicit MarbelPdfLoader(const std::string& path, const Json& headers = nullptr);
  std::optional<std::vector<platform::framework::Document>> load() override;

  Json headers;
};

// The handbook settings `load()` puts on its parser and graph.
inline constexpr int kSkip = 5;
inline constexpr Canvas kCanvas = {35, 153, 578, 750};
std::vector<std::string> handbook_patterns();
LevelTable handbook_section_patterns();

// The file's base name split at every ".", the last piece dropped, the rest
// joined ("a.b.pdf" -> "ab", "name" -> "").
std::string root_name(const std::string& file_path);
// Appends the chunk items of `obj` and its descendants (pre-order) to `result`:
// each non-heading node's item, its content opened by its parent's title. An
// item also keeps the node's whole path as "tree_path" for the filter below.
void recurison_parse_tree(const Json& obj, std::vector<Json>& result);
// Drops an item whose line is contained in the next retained item's line when
// the two lines are equal or the next item lies in the item's part of the tree.
std::vector<Json> drop_contained_items(const std::vector<Json>& items);

// Colours of groups on page pictures: a "tab10" palette entry chosen by a
// draw seeded with `value` (the same value, the same colour).
platform::image::Rgb get_color(double value);
double map_to_random(double a);

}  // namespace community::document_loaders::marbel
