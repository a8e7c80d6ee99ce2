#include "community/document_loaders/norvane_pdf_loader.hpp"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/pdf_plumber.hpp"
#include "host/progress.hpp"
#include "host/logging.hpp"
#include "host/utils.hpp"
#include "platform/error/error.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;
namespace layout = platform::layout;
namespace os = platform::os;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The error's formatted trace, as far as C++ keeps one: its type and message.
std::string format_trace(const std::exception& e) {
  return "Traceback (most recent call last):\n" + platform::error::type_name(e) + ": " + e.what() + "\n";
}

// One pass over the pages for both readers: each page is interpreted once
// (text, pictures, rules and links together) and split into the layout
// document's page and the side object's page on the worker that read it.
struct JointRead {
  layout::Document document;
  std::vector<pdf_plumber::plumberPDF::PageRead> side_pages;
};

struct JointPage {
  layout::ArrangedPage layout;
  pdf_plumber::plumberPDF::PageRead side;
};

JointPage read_joint_page(const platform::pdf::Document& doc, const std::string& file_path, int p,
                          double line_margin) {
  using pdf_plumber::plumberPDF;
  JointPage out;
  platform::pdf::Document::Content content;
  try {
    platform::pdf::Document::ContentRequest request{.decode_images = true, .gap_spaces = false};
    // Pictures the image layer would refuse are left out before decoding.
    request.limits.max_picture_pixels = platform::image::max_open_pixels().value_or(UINT64_MAX);
    content = doc.content(p, request);
  } catch (const platform::pdf::PdfError& e) {
    // Sized when only reading its content failed, as the two readers do it.
    const std::string why = e.what();
    platform::pdf::Rect bounds;
    try {
      bounds = doc.page_bounds(p);
    } catch (const platform::pdf::PdfError& unloaded) {
      out.layout.warning = unloaded.what();
      out.side = plumberPDF::unread_page(p, nullptr, unloaded.what());
      return out;
    }
    out.layout = layout::ArrangedPage{bounds.width(), bounds.height(), {}, why};
    out.side = plumberPDF::unread_page(p, &bounds, why);
    return out;
  }
  // The text's bounds are the page's: one page load serves both.
  const platform::pdf::Rect bounds = content.text.bounds;
  // Tables are found first: their edges part the text's boxes.
  platform::pdf::TableSearch search = plumberPDF::tables_on(bounds, content);
  std::vector<platform::pdf::Rect> table_boxes;
  for (const platform::pdf::FoundTable& t : search.tables) table_boxes.push_back(t.bbox);
  out.layout = layout::arrange_page(bounds.width(), bounds.height(), content.text, line_margin, table_boxes);
  out.side = plumberPDF::page_from_content(file_path, p, bounds, content, std::move(search));
  return out;
}

// The pages of `first` on up to `options.max_workers` threads: the first
// worker reads with `first`, the others with handles of their own on the same
// bytes (map_pages).
JointRead read_pages(platform::pdf::Document& first, const std::string& file_path,
                     const layout::LoadOptions& options) {
  if (first.needs_password())
    throw platform::pdf::PdfError(first.name() + ": cannot read: the document needs a password");
  std::vector<JointPage> pages =
      platform::pdf::map_pages(first, first.page_count(), options.max_workers,
                               [&](platform::pdf::Document& doc, int p) {
                                 return read_joint_page(doc, file_path, p, options.line_margin);
                               });
  std::vector<layout::ArrangedPage> arranged;
  JointRead out;
  arranged.reserve(pages.size());
  out.side_pages.reserve(pages.size());
  for (JointPage& page : pages) {
    arranged.push_back(std::move(page.layout));
    out.side_pages.push_back(std::move(page.side));
  }
  out.document = layout::assemble(std::move(arranged), options);
  return out;
}

}  // namespace

// The body reads the path from the base's member, set first.
NorvanePDFLoader::NorvanePDFLoader(const std::string& path, const std::string& encoding_arg)
    : BasePDFLoader(path) {
  encoding_ = encoding_arg;
  file_name_ = os::basename(file_path);
  datasource_path_ = env("DATA_RESOURCES_PATH").value_or(kDefaultDataResourcesPath);
  paser_env_ = env("PARSER_ENV");

  if (dev_mode()) {
    for (const char* dir : {"image", "html", "color"}) os::make_dirs(os::join(result_dir(), dir));
  }

  open_file();
  if (parsed_.isEncrypted) return;
  if (!make_side_object(read_document())) return;
  make_tree();
}

// The file's one open: every later reader (page workers, side object,
// picture rendering) works on this document or on handles the PDF layer
// opens on the bytes it read.
void NorvanePDFLoader::open_file() {
  // The file must be a regular, readable file before any reader looks at it
  // (a FIFO would block the first open for good); an unreadable one is
  // reported with the system's reason.
  os::require_regular_file(file_path);
  std::vector<unsigned char> bytes;
  {
    std::ifstream in(file_path, std::ios::binary);
    if (!in) {
      throw os::OsError("[Errno " + std::to_string(errno) + "] " + std::strerror(errno) + ": '" + file_path + "'");
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    if (!in) throw os::OsError("cannot read '" + file_path + "': the file could not be read whole");
  }
  host::utils::logger().info("load_file  is " + file_path);

  parsed_.pdf_reader = std::make_shared<platform::pdf::Document>(
      platform::pdf::Document::open_bytes(std::move(bytes), "pdf", file_path));
  // Refused only when it needs a password to open: a file encrypted with an
  // empty user password (one that merely restricts printing or copying)
  // opens for every reader and loads like any other.
  if (parsed_.pdf_reader->needs_password()) {
    host::logging::root().error(file_path + " file is encrypted and requires a password!");
    parsed_.isEncrypted = true;
  }
}

// The layout document and the side object's pages, read in one pass; a
// failure is logged and leaves both unread.
std::optional<std::vector<pdf_plumber::plumberPDF::PageRead>> NorvanePDFLoader::read_document() {
  try {
    auto start = std::chrono::steady_clock::now();
    layout::LoadOptions options;
    options.line_margin = 0.1;
    JointRead read = read_pages(*parsed_.pdf_reader, file_path, options);
    parsed_.document.emplace(std::move(read.document));
    host::utils::logger().info("pdf document load finish , Spend time: " + text::float_repr(seconds_since(start)));
    return std::move(read.side_pages);
  } catch (const platform::pdf::DocumentLimitError&) {
    throw;  // reading it again would cost as much
  } catch (const std::exception& e) {
    host::logging::root().error(std::string("An error occurred: ") + e.what());
    host::logging::root().error("file name: " + file_path);
    return std::nullopt;
  }
}

// Font statistics and the side object (read again from the open document when
// the joint pass failed); false, logged, when either fails.
bool NorvanePDFLoader::make_side_object(std::optional<std::vector<pdf_plumber::plumberPDF::PageRead>> side_pages) {
  auto& log = host::utils::logger();
  try {
    auto start = std::chrono::steady_clock::now();
    parsed_.font_count_map = get_count_fonts();
    log.info("font map is finish , Spend time: " + text::float_repr(seconds_since(start)));
    parsed_.plumber_obj =
        side_pages ? std::make_shared<pdf_plumber::plumberPDF>(parsed_.pdf_reader, file_path, std::move(*side_pages),
                                                               datasource_path_, paser_env_)
                   : std::make_shared<pdf_plumber::plumberPDF>(parsed_.pdf_reader, file_path, datasource_path_,
                                                               paser_env_);
    log.info("pdf type is: " + parsed_.plumber_obj->pdf_type);
  } catch (const std::exception& e) {
    host::logging::root().error(std::string("An error occurred while parsing the pdf element (pdfplumber object): ") +
                                e.what());
    host::logging::root().error("file name: " + file_path);
    log.error(format_trace(e));
    return false;
  }
  if (!parsed_.plumber_obj) {
    log.info("PDF parsing object(plumber) is none, please confirm the content and format of pdf: " + file_path);
    return false;
  }
  return true;
}

// The section graph and its tree (and the development outputs).
void NorvanePDFLoader::make_tree() {
  auto start = std::chrono::steady_clock::now();
  SectionGraphPtr graph = make_graph(os::basename(file_name_));
  host::utils::logger().info("graph structure is finish, Spend time: " + text::float_repr(seconds_since(start)));
  if (!graph) return;

  if (dev_mode()) graph->save_graph(datasource_path_, stem());
  Json tree = graph->get_graph({graph->root_key()});
  if (dev_mode()) {
    std::string tree_path = os::join(result_dir(), "json_" + stem() + ".json");
    std::ofstream out(tree_path, std::ios::binary | std::ios::trunc);
    out << text::dumps(tree, text::indented(4, false));
    out.close();
    if (!out) throw os::OsError("cannot write the result tree " + tree_path);
  }
  parsed_.json_result = std::move(tree);
}

NorvanePDFLoader::~NorvanePDFLoader() = default;

std::string NorvanePDFLoader::result_dir() const {
  return os::join(os::join(datasource_path_, "pdf"), "result");
}

std::string NorvanePDFLoader::stem() const { return os::splitext(file_name_).first; }

const layout::Document& NorvanePDFLoader::doc() const {
  if (!parsed_.document) throw NorvanePDFLoaderError(file_path + ": the loader has no layout document");
  return *parsed_.document;
}

const Json& NorvanePDFLoader::fonts() const {
  if (!parsed_.font_count_map) throw NorvanePDFLoaderError(file_path + ": the loader has no font statistics");
  return *parsed_.font_count_map;
}

std::optional<std::vector<platform::framework::Document>> NorvanePDFLoader::load() {
  if (!parsed_.plumber_obj) return std::nullopt;
  if (!parsed_.json_result) throw ChunkError(file_path + ": the loader has no section tree");
  return chunk_documents(*parsed_.json_result, file_path);
}

Json NorvanePDFLoader::get_count_fonts() const { return count_fonts(doc()); }

Area NorvanePDFLoader::bbox_to_rect(const layout::BoundingBox& bbox, std::optional<int> page_number) const {
  return norvane_pdf_loader::bbox_to_rect(bbox, doc().get_page(page_number.value_or(current_page_)).height());
}

layout::BoundingBox NorvanePDFLoader::rect_to_bbox(const TopLeftBox& rect, std::optional<int> page_number) const {
  return norvane_pdf_loader::rect_to_bbox(rect, doc().get_page(page_number.value_or(current_page_)).height());
}

void NorvanePDFLoader::detect_page_header_footer(const layout::Document& document_arg) {
  norvane_pdf_loader::detect_page_header_footer(document_arg, fonts(), parsed_.header_info_box, parsed_.footer_info_box,
                                                parsed_.band_texts);
}

bool NorvanePDFLoader::check_element_is_header_footer(Element& element) {
  return norvane_pdf_loader::check_element_is_header_footer(element, parsed_.header_info_box, parsed_.footer_info_box,
                                                            parsed_.band_texts);
}

Elements NorvanePDFLoader::filter_entirely_within_valid_area(const Elements& elements, const Area& valid_area,
                                                             const std::vector<std::string>& tags) const {
  return norvane_pdf_loader::filter_entirely_within_valid_area(doc(), elements, valid_area, tags);
}

Elements NorvanePDFLoader::filter_intersects_within_area(const Elements& elements, const Area& valid_area) const {
  return norvane_pdf_loader::filter_intersects_within_area(doc(), elements, valid_area);
}

SectionGraphPtr NorvanePDFLoader::make_graph(const std::string& root_node_name) {
  const layout::Document& d = doc();
  const pdf_plumber::plumberPDF* side = parsed_.plumber_obj.get();
  if (!side) throw NorvanePDFLoaderError(file_path + ": the loader has no side object");
  // Pictures or ruled tables without a single character: a scan, or text
  // drawn as outlines, which only the OCR loaders can read (pages that are
  // merely blank give no records instead).
  auto any = [](const auto& pages) {
    return std::any_of(pages.begin(), pages.end(), [](const auto& page) { return !page.empty(); });
  };
  if (fonts().empty() && (any(side->images) || any(side->tables)))
    throw NorvanePDFLoaderError(file_path +
                                ": no text layer: the PDF holds no text; a scanned document is read by OCR with "
                                "--module community.document_loaders.norvane_general_pdf_loader or "
                                "community.document_loaders.pipeline_loader");
  const std::vector<Elements> by_page = elements_by_page(d);
  PictureMemo pictures;
  const auto& pages = d.pages();
  const std::size_t first_page = static_cast<std::size_t>(std::max(skip_page_, 0));
  // What each page walked keeps (nullopt: nothing), and its body for captions
  // on the page next to their tables: every page's is known before any
  // page's tables take captions, since a page break may part the two. What
  // finding them logs is written at the page's turn of the walk.
  std::vector<std::optional<Elements>> kept(pages.size());
  std::vector<std::vector<platform::log::Record>> page_logs(pages.size());
  std::vector<Elements> bodies(pages.size());
  std::vector<char> contents_pages(pages.size(), 0);
  PassContext ctx{d, *parsed_.plumber_obj, fonts(), os::basename(file_path), *parsed_.pdf_reader, by_page, pictures,
                  bodies};

  detect_page_header_footer(d);

  // The walk's log is held while pictures wait for their OCR text, so that
  // recognising them all at once still logs in page order.
  std::vector<platform::log::Record> walk_log;
  {
    platform::log::Hold hold;
    pictures.walk_log = &hold;
    for (std::size_t pi = first_page; pi < pages.size(); ++pi) {
      const int n = pages[pi].page_number();
      const Elements& elements = by_page.at(static_cast<std::size_t>(n - 1));
      platform::log::Hold page_hold;

      // A contents page gives nothing of its heading and entries, nor
      // tables, pictures or links; the title page's text set above them
      // (title, authors, abstract) and the body starting below them are text
      // as on any page. On every page headers and footers leave the working
      // list.
      const auto& found = ctx.side.tables;
      const bool gridded = static_cast<std::size_t>(n) <= found.size() && !found[static_cast<std::size_t>(n - 1)].empty();
      const bool contents = is_contents_page(elements, static_cast<int>(pages.size()), gridded);
      Elements working = contents ? outside_contents(elements, static_cast<int>(pages.size())) : elements;
      if (contents && working.empty()) {
        page_logs[pi] = page_hold.take();
        continue;
      }
      if (contents) {
        host::utils::logger().info("page " + std::to_string(n) + " is a contents page; the " +
                                   std::to_string(working.size()) + " elements outside its contents stay");
      }
      for (Element* e : elements) {
        if (check_element_is_header_footer(*e)) std::erase(working, e);
      }
      contents_pages[pi] = contents;
      if (!contents) bodies[static_cast<std::size_t>(n - 1)] = working;
      kept[pi] = std::move(working);
      page_logs[pi] = page_hold.take();
    }

    for (std::size_t pi = first_page; pi < pages.size(); ++pi) {
      const layout::Page& page = pages[pi];
      const int n = page.page_number();
      host::progress::report("pages", pi + 1, pages.size());
      platform::log::replay(page_logs[pi]);
      if (!kept[pi]) continue;
      const Elements& working = *kept[pi];
      const bool contents = contents_pages[pi];

      Area valid_area = canvas_ ? box_area(*canvas_) : Area::box(0, 0, page.width(), page.height());
      Area picture_boxes;
      if (!contents) {
        if (!is_skip_table_) table_pass(ctx, n, working, valid_area);
        picture_pass(ctx, n, picture_boxes);
        link_pass(ctx, n, working, valid_area, picture_boxes);
      }
      Elements shown =
          outside_pictures(d, norvane_pdf_loader::filter_intersects_within_area(d, working, valid_area), picture_boxes);
      attach_list_markers(shown);
      for (Element* e : shown) e->add_tag("valid");
    }
    pictures.walk_log = nullptr;
    walk_log = hold.take();
  }
  recognise_pictures(pictures, walk_log);

  auto valid_elements = d.elements().filter_by_tag("valid");
  double max_element_y1 = 0;
  if (side->pdf.pages.empty()) throw NorvanePDFLoaderError(file_path + ": the PDF has no pages");
  double min_element_y0 = side->pdf.pages.front().height;
  for (const Element& e : valid_elements) {
    if (e.bounding_box.y1 > max_element_y1) max_element_y1 = e.bounding_box.y1;
    if (e.bounding_box.y0 < min_element_y0) min_element_y0 = e.bounding_box.y0;
  }
  parsed_.margin_top = max_element_y1;
  parsed_.margin_bottom = min_element_y0;

  auto graph = std::make_unique<SectionGraph::SectionGraph>();
  graph->make_graph_by_elements(fonts(), parsed_.plumber_obj.get(), valid_elements, d, max_element_y1, min_element_y0,
                                root_node_name);
  if (dev_mode()) write_color_pdf(*graph);
  return graph;
}

}  // namespace community::document_loaders::norvane_pdf_loader
