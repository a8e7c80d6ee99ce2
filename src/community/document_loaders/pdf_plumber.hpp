// The side object the structured PDF loader keeps beside its layout document:
// per page the ruled tables (drawn grids, and rows shaded without column
// lines, their columns taken from the words' alignment), the pictures with their stored bytes and the
// external hyperlinks of one PDF, page boxes with cropped text, and page
// pictures for the debug views.
//
// Everything is read once, at construction; afterwards only the current page
// of `set_page` changes. Boxes named `bbox` and the keys `top`/`bottom` use
// the top-left frame (points, y down); `y0`/`y1` are measured from the page
// bottom.
//
// Ownership: the object shares its open document (text on demand, `preview`)
// with whoever opened it, and owns all lists; callers read them. Threads: one object serves one thread.
// Throws: platform::pdf::PdfError when the file cannot be opened; a page that
// cannot be read is logged (logger "pdf_plumber") and contributes empty lists.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pdf_plumber {

// (x0, top, x1, bottom) in the top-left frame.
using BBox = std::array<double, 4>;
using Row = std::vector<std::optional<std::string>>;

class Table {
 public:
  BBox bbox{};
  std::vector<BBox> cells;  // by top, then x0
  // The direction its text reads in (page space to reading space): upright
  // but for a table set turned a right angle.
  platform::pdf::Turn turn;
  // Rows of equal length over the table's column starts: the text of the
  // cell starting at each position (characters whose centre lies in the
  // cell, lines joined by "\n"; "" for an empty cell), or none where a merged
  // cell covers the position.
  const std::vector<Row>& extract() const { return rows_; }

 private:
  friend class plumberPDF;
  std::vector<Row> rows_;
};

// A picture's stream as stored in the PDF (still encoded, e.g. JPEG bytes),
// shared by every draw of the same picture on its page; never null.
struct Stream {
  std::shared_ptr<const std::vector<unsigned char>> rawdata;
};

struct Picture {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, top = 0, bottom = 0;
  int width = 0, height = 0;  // pixels
  Stream stream;
  std::string format;  // of the stored bytes: "jpeg", "jpx", "flate", "raw", ...
  // The decoded picture as PNG where the stored bytes are no image file of
  // their own (every format but "jpeg" and "jpx"); null otherwise or when
  // the picture cannot be decoded. Shared like the stored bytes.
  std::shared_ptr<const std::vector<unsigned char>> png;
};

struct Hyperlink {
  double x0 = 0, x1 = 0, top = 0, bottom = 0, y0 = 0, y1 = 0;
  std::string uri;
};

// A page cropped to a rectangle.
class CroppedPage {
 public:
  // Text of the characters lying entirely inside the rectangle (edges
  // included), laid out as platform::pdf::lay_out_text does.
  std::string extract_text() const { return text_; }

 private:
  friend class Page;
  std::string text_;
};

// The characters of a page, read when first asked for (most pages are only
// cropped for a link or a caption, some never).
class PageTextSource;

class Page {
 public:
  BBox bbox{};
  double width = 0, height = 0;
  int page_number = 1;  // from 1
  // A rectangle reaching outside the page is cut to the page. Throws
  // platform::pdf::PdfError when the page's text cannot be read.
  CroppedPage within_bbox(const BBox& rect) const;
  // The characters whose box centre lies inside `rect`: a link's anchor text,
  // since link rectangles hug the glyphs and would cut the first or last one.
  CroppedPage centres_within_bbox(const BBox& rect) const;

 private:
  friend class plumberPDF;
  std::shared_ptr<PageTextSource> text_;
};

struct PdfPages {
  std::vector<Page> pages;  // from index 0
};

class plumberPDF {
 public:
  // `datasource_path` and `paser_env` are kept for the loader's sake; reading
  // does not depend on them.
  plumberPDF(const std::string& file_path, std::string datasource_path = "",
             std::optional<std::string> paser_env = std::nullopt);
  // Reads a document its caller opened (and shares: the object keeps it for
  // text on demand and previews); `file_path` names it in records and
  // messages. Throws PdfError as the constructor above does.
  plumberPDF(std::shared_ptr<platform::pdf::Document> document, const std::string& file_path,
             std::string datasource_path = "", std::optional<std::string> paser_env = std::nullopt);

  // One page's lists before assembly. For callers that read each page once
  // for several purposes: `page_from_content` on the worker that read the
  // page, then the assembling constructor. The result equals the reading
  // constructor's on the same file.
  struct PageRead {
    Page page;
    std::vector<Table> tables;
    std::vector<Picture> images;
    std::vector<Hyperlink> links;
    bool has_text = false;
    bool read = false;                   // content read; text available on demand
    // Logged (logger "pdf_plumber") at assembly: why the page was not read,
    // limits it reached, pictures left out.
    std::vector<std::string> warnings;
  };
  // The tables of a page (drawn grids, then tables ruled across), fitted to
  // its text; `content` must hold the page's text and line art.
  static platform::pdf::TableSearch tables_on(const platform::pdf::Rect& bounds,
                                              const platform::pdf::Document::Content& content);
  // `content` must hold the page's text, decoded pictures, line art and
  // links, `search` its tables (tables_on); its text is taken (moved) only
  // where the page has tables.
  static PageRead page_from_content(const std::string& file_path, int page_index,
                                    const platform::pdf::Rect& bounds,
                                    platform::pdf::Document::Content& content,
                                    platform::pdf::TableSearch search);
  // A page that could not be read: sized when its bounds are known.
  static PageRead unread_page(int page_index, const platform::pdf::Rect* bounds, std::string warning);
  // Assembles pages read elsewhere from `document` (one per page of the file,
  // in order); keeps the document for text on demand and previews.
  plumberPDF(std::shared_ptr<platform::pdf::Document> document, const std::string& file_path,
             std::vector<PageRead> pages, std::string datasource_path = "",
             std::optional<std::string> paser_env = std::nullopt);

  // "text" when some page has a text layer, "image" when only pictures,
  // "empty" otherwise.
  std::string pdf_type;
  PdfPages pdf;
  // One entry per page, index = page number - 1.
  std::vector<std::vector<Table>> tables;
  std::vector<std::vector<Picture>> images;
  std::vector<std::vector<Hyperlink>> hyperlinks;  // URI links only

  explicit operator bool() const { return true; }

  const std::string& file_path() const { return file_path_; }
  const std::string& datasource_path() const { return datasource_path_; }
  const std::optional<std::string>& paser_env() const { return paser_env_; }

  // Stored unchecked; `preview()` fails later for a page that does not exist.
  void set_page(int page_index) { current_page_ = page_index; }
  int current_page() const { return current_page_; }
  // RGBA picture of the current page at one pixel per point (72 dpi), the
  // scale the page preview draws point boxes at.
  platform::pdf::Pixmap preview() const;
  // RGBA picture of a page (index from 0) at 100 dpi (100/72 pixels per
  // point), the scale the colour-annotated pages draw at. Throws
  // std::out_of_range for an index outside the document.
  platform::pdf::Pixmap preview(int page_index) const;

 private:
  platform::pdf::Pixmap render(int page_index, double zoom) const;
  static PageRead build_page(const std::string& file_path, int page_index, const platform::pdf::Rect& bounds,
                             platform::pdf::Document::Content& content, platform::pdf::TableSearch search);
  void read_pages();
  void take_pages(std::vector<PageRead> pages);
  static std::vector<Table> tables_of(const platform::pdf::PageText& text,
                                      const platform::pdf::LineArt& art,
                                      const platform::pdf::TableSearch& search, const std::string& where);

  std::string file_path_, datasource_path_;
  std::optional<std::string> paser_env_;
  int current_page_ = 0;
  std::shared_ptr<platform::pdf::Document> doc_;
};

}  // namespace community::document_loaders::pdf_plumber
