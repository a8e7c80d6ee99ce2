// community.document_loaders.norvane_pdf_loader: the structured PDF loader.
//
// `NorvanePDFLoader` reads a PDF's text layer as positioned layout elements and
// turns it into `Document` records that keep headings, tables, pictures and
// links. Construction does all the parsing: it opens the file once, refuses
// encrypted files, loads the elements (line margin 0.1), measures fonts,
// builds the side object that lists tables, pictures and links per page,
// drops repeating headers, footers and contents pages, attaches
// table/picture/link records to the elements that carry them, cuts table and
// picture areas out of the page and hands the rest to the section graph,
// whose section tree it keeps. What it finds is private and read through the
// accessors below. `load()` flattens that tree (see
// norvane_pdf_loader_chunks.hpp).
//
// Settings: PARSER_ENV ("dev" exactly turns on development outputs under
// DATA_RESOURCES_PATH/pdf/result) and DATA_RESOURCES_PATH (the data directory;
// default kDefaultDataResourcesPath).
//
// Ownership: the loader owns its layout document and section tree; the open
// PDF is shared by the loader and its side object (page workers that read
// pages in parallel open further handles on the same bytes inside the PDF
// layer); element records are shared maps between elements and graph nodes.
// Threads: a loader belongs to one thread. Throws: argument errors
// (std::invalid_argument), a file that cannot be opened or is no PDF
// (platform::pdf::PdfError / platform::os::OsError), one past the PDF layer's
// DocumentLimits (platform::pdf::DocumentLimitError), and every error of graph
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
#include "community/document_loaders/pdf_plumber.hpp"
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

  // ---- what construction found, under the names callers read ----
  bool isEncrypted() const { return parsed_.isEncrypted; }
  // The section tree; empty when construction ended early.
  const std::optional<Json>& json_result() const { return parsed_.json_result; }
  // The side object; null when construction ended before it was made.
  const std::shared_ptr<pdf_plumber::plumberPDF>& plumber_obj() const { return parsed_.plumber_obj; }
  // The layout document; empty when the file could not be read.
  const std::optional<platform::layout::Document>& document() const { return parsed_.document; }
  const std::optional<Json>& font_count_map() const { return parsed_.font_count_map; }
  // The open PDF (renders pictures that need decoding); null when encrypted.
  const std::shared_ptr<platform::pdf::Document>& pdf_reader() const { return parsed_.pdf_reader; }
  const std::optional<Band>& header_info_box() const { return parsed_.header_info_box; }
  const std::optional<Band>& footer_info_box() const { return parsed_.footer_info_box; }
  // Highest top and lowest bottom of the valid elements (layout frame).
  std::optional<double> margin_top() const { return parsed_.margin_top; }
  std::optional<double> margin_bottom() const { return parsed_.margin_bottom; }

  // ---- settings, fixed at construction ----
  const std::string& encoding() const { return encoding_; }
  const std::string& file_name() const { return file_name_; }
  const std::string& datasource_path() const { return datasource_path_; }
  const std::optional<std::string>& paser_env() const { return paser_env_; }  // so spelled
  bool is_skip_table() const { return is_skip_table_; }
  const std::optional<TopLeftBox>& canvas() const { return canvas_; }
  int skip_page() const { return skip_page_; }
  // Tenths of a point on either side that get_tolerance_font lists.
  int font_size_tolerance() const { return font_size_tolerance_; }
  void set_font_size_tolerance(int tenths) { font_size_tolerance_ = tenths; }
  // The page bbox_to_rect, rect_to_bbox and preview use (from 1; set_page).
  int current_page() const { return current_page_; }

 private:
  // What the constructor and make_graph work out.
  struct Parse {
    bool isEncrypted = false;
    std::shared_ptr<platform::pdf::Document> pdf_reader;  // the one open of the file
    std::optional<platform::layout::Document> document;
    std::optional<Json> font_count_map;
    std::shared_ptr<pdf_plumber::plumberPDF> plumber_obj;
    std::optional<Band> header_info_box;
    std::optional<Band> footer_info_box;
    BandTexts band_texts;
    std::optional<double> margin_bottom;
    std::optional<double> margin_top;
    std::optional<Json> json_result;
  };

  void open_file();
  std::optional<std::vector<pdf_plumber::plumberPDF::PageRead>> read_document();
  bool make_side_object(std::optional<std::vector<pdf_plumber::plumberPDF::PageRead>> side_pages);
  void make_tree();

  bool dev_mode() const { return paser_env_ && *paser_env_ == "dev"; }
  std::string result_dir() const;
  std::string stem() const;
  void write_color_pdf(const SectionGraph::SectionGraph& graph);
  const platform::layout::Document& doc() const;
  const Json& fonts() const;

  std::string encoding_;
  std::string file_name_;
  std::string datasource_path_;
  std::optional<std::string> paser_env_;
  bool is_skip_table_ = false;
  std::optional<TopLeftBox> canvas_;
  int skip_page_ = 0;
  int font_size_tolerance_ = 2;
  int current_page_ = 1;
  Parse parsed_;
};

// Binds the coloured page images into one PDF, one pixel per point.
void create_pdf(const std::vector<platform::image::Image>& images, const std::string& pdf_path);

}  // namespace community::document_loaders::norvane_pdf_loader
