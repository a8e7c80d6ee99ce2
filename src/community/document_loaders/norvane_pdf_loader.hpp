// community.document_loaders.norvane_pdf_loader: the structured PDF loader.
//
// `NorvanePDFLoader` reads a PDF's text layer as positioned layout elements and
// turns it into `Document` records that keep headings, tables, pictures and
// links. Construction does all the parsing: it refuses encrypted files, loads
// the elements (line margin 0.1), measures fonts, builds the side object that
// lists tables, pictures and links per page, drops repeating headers, footers
// and contents pages, attaches table/picture/link records to the elements that
// carry them, cuts table and picture areas out of the page and hands the rest
// to the section graph, whose section tree it keeps. `load()` flattens that
// tree (see norvane_pdf_loader_chunks.hpp).
//
// Settings: PARSER_ENV ("dev" exactly turns on development outputs under
// DATA_RESOURCES_PATH/pdf/result) and DATA_RESOURCES_PATH (the data directory;
// default kDefaultDataResourcesPath).
//
// Ownership: the loader owns its layout document, side object and section
// tree; element records are shared maps between elements and graph nodes.
// Threads: a loader belongs to one thread. Throws: argument errors
// (std::invalid_argument), a file that cannot be opened or is no PDF
// (platform::pdf::PdfError / platform::os::OsError), and every error of graph
// building; failures of the two guarded phases are logged and end construction
// early, after which load() returns nullopt.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_chunks.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_colors.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_fonts.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_pages.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_records.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_tables.hpp"
#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"
#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::SectionGraph {
class SectionGraph;
}

namespace community::document_loaders::norvane_pdf_loader {

using SectionGraphPtr = std::unique_ptr<SectionGraph::SectionGraph>;

// The data directory when DATA_RESOURCES_PATH is unset (a deployment setting).
inline constexpr const char* kDefaultDataResourcesPath = "/var/lib/norvane/data";

// The loader's own failures: a step run without what an earlier step makes,
// a PDF without pages.
class NorvanePDFLoaderError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The page colouring's result: the annotated page image and the colour state
// to hand to the next page.
struct ColoredPage {
  platform::image::Image image;
  std::int64_t last_position;
  Color last_color;
};

class NorvanePDFLoader : public platform::framework::BasePDFLoader {
 public:
  // Parses the whole PDF (see the file comment).
  explicit NorvanePDFLoader(const std::string& file_path, const std::string& encoding = "utf-8");
  ~NorvanePDFLoader() override;

  // The chunks as Documents; nullopt when construction ended without side
  // object. Throws ChunkError when the loader has a side object but no tree.
  std::optional<std::vector<platform::framework::Document>> load() override;

  Json get_count_fonts() const;

  // Layout box <-> top-left rectangle of a page; the page's own height is
  // used (page_number from 1; by default the current page).
  Area bbox_to_rect(const platform::layout::BoundingBox& bbox, std::optional<int> page_number = {}) const;
  platform::layout::BoundingBox rect_to_bbox(const TopLeftBox& rect, std::optional<int> page_number = {}) const;

  // Chooses the page that preview() shows (index from 0).
  void set_page(int page_number);
  // Keys of the font at sizes within font_size_tolerance tenths of a point.
  std::vector<std::string> get_tolerance_font(const std::string& font) const;

  // The element graph building; nullptr never (the graph is always built).
  SectionGraphPtr make_graph(const std::string& root_node_name = "Root");

  void detect_page_header_footer(const platform::layout::Document& document);
  bool check_element_is_header_footer(Element& element);

  // The current page with its elements (blue), table cells and the elements
  // of `font` or a near size (red).
  platform::image::Image preview(const std::string& font = "");
  ColoredPage colorize_page(const platform::layout::Document& document, int page_index,
                            const std::vector<std::vector<std::string>>& node_in_same_section,
                            const Color& last_color, std::int64_t last_position);

  Elements filter_entirely_within_valid_area(const Elements& elements, const Area& valid_area,
                                             const std::vector<std::string>& tags = {}) const;
  Elements filter_intersects_within_area(const Elements& elements, const Area& valid_area) const;

  std::string table_to_html_table(const Table& array) const { return norvane_pdf_loader::table_to_html_table(array); }
  std::string table_to_csv(const Table& array) const { return norvane_pdf_loader::table_to_csv(array); }
  std::string table_to_markdown(const Table& table) const { return norvane_pdf_loader::table_to_markdown(table); }

  // ---- state set by construction ----
  bool is_skip_table = false;
  std::optional<TopLeftBox> canvas;
  int current_page = 1;
  std::string encoding;
  int skip_page = 0;
  std::string file_name;
  std::optional<Json> json_result;
  bool isEncrypted = false;
  std::shared_ptr<pdf_plumber::plumberPDF> plumber_obj;
  std::string datasource_path;
  std::optional<Band> header_info_box;
  std::optional<Band> footer_info_box;
  std::optional<double> margin_bottom;
  std::optional<double> margin_top;
  std::optional<platform::pdf::Document> pdf_reader;
  std::optional<std::string> paser_env;  // so spelled
  std::optional<platform::layout::Document> document;
  std::optional<Json> font_count_map;
  // Tenths of a point on either side that get_tolerance_font lists.
  int font_size_tolerance = 2;

 private:
  bool dev_mode() const { return paser_env && *paser_env == "dev"; }
  std::string result_dir() const;
  std::string stem() const;
  void write_color_pdf(const SectionGraph::SectionGraph& graph);
  const platform::layout::Document& doc() const;
  const Json& fonts() const;
};

// Binds the coloured page images into one PDF, one pixel per point.
void create_pdf(const std::vector<platform::image::Image>& images, const std::string& pdf_path);

}  // namespace community::document_loaders::norvane_pdf_loader
