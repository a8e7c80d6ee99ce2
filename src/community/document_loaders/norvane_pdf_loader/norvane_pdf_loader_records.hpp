// Element records of the structured PDF loader: the wrappers of the side
// object's tables, pictures and links, and the three per-page passes that turn
// them into records attached to layout elements (a table's caption or first
// inner element, a picture's caption, a link's anchor) while cutting table and
// picture areas out of the page's valid area.
//
// Records are shared maps (`Element::metadata`); the section graph holds the
// same maps. A picture record's "image" is a JSON binary value (the bytes as
// stored when they are a JPEG or JPEG 2000 stream, else a PNG of the decoded
// picture) until the section graph rewrites it as Base64 text.
// Threads: the loader's; picture recognition alone runs on the shared worker
// team (see PictureMemo). Errors of the side object, OCR and geometry pass
// through; nothing is caught here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_pages.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_tables.hpp"
#include "platform/log/log.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pdf_plumber {
class plumberPDF;
}

namespace community::document_loaders::norvane_pdf_loader {

// ---- wrappers ---------------------------------------------------------------

// A table of the side object, with the id its record will bear.
struct TableNode {
  explicit TableNode(TopLeftBox bbox, std::size_t index_on_page);
  TopLeftBox bbox;               // the table's box (x0, top, x1, bottom)
  std::size_t index_on_page;     // position in the side object's page list
  std::vector<TableNode*> children;
  bool is_root = true;
  std::optional<std::string> content;
  std::optional<std::string> markdown;
  std::string id;                // random version-4 UUID
};

struct ImageNode {
  explicit ImageNode(std::size_t index) : index_on_page(index) {}
  std::optional<std::string> file_name;
  std::optional<int> page_number;
  std::size_t index_on_page;
  std::optional<std::string> image_info;
  std::optional<std::string> url;
  std::optional<std::string> id;  // MD5 of the stored bytes, set by the pass
};

struct LinkNode {
  explicit LinkNode(std::size_t index_on_page);
  std::optional<std::string> content;
  std::optional<std::string> file_name;
  std::optional<int> page_number;
  std::size_t index_on_page;
  std::optional<std::string> url;
  std::string id;                 // random version-4 UUID
};

// Inclusive containment of one table box in another.
bool is_table_nested(const TableNode& outer_table, const TableNode& inner_table);
// Makes every table the child of each table that contains it; returns the
// tables inside no other, in list order.
std::vector<TableNode*> build_table_tree(const std::vector<TableNode*>& table_nodes);

// MD5 of a picture's bytes as stored, 32 lower-case hex digits: equal pictures
// get equal ids.
std::string calculate_hash(std::string_view image_data);

// ---- the passes -------------------------------------------------------------

// What a picture costs once however often it is drawn: its id, keyed by its
// shared stored bytes, and the bytes handed on with their OCR text, keyed by
// the id (so a picture on several pages is recognised once too).
//
// A pass asks for a picture's recognition at its first draw (ask()), and the
// recognition starts at once on the process's shared worker team while the
// walk goes on; recognise_pictures() waits for them all and then writes each
// text into the records that wait for it. The walk's log is held meanwhile
// (`walk_log`), so that each recognition's messages come out where the walk
// asked for it.
struct PictureMemo {
  struct Recognised {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  // A recognition asked for at a picture's first draw: its id and how many
  // of the walk's held log records came before it.
  struct Pending {
    std::string id;
    std::size_t log_mark = 0;
  };
  struct Readings;  // the recognitions under way, shared with the team's threads

  PictureMemo();
  // Readings not yet begun are dropped; the memo waits for those running.
  ~PictureMemo();
  PictureMemo(const PictureMemo&) = delete;
  PictureMemo& operator=(const PictureMemo&) = delete;

  // Starts recognising `bytes` for the picture `id` (first draw only).
  void ask(const std::string& id, std::size_t log_mark, const std::vector<unsigned char>& bytes);

  std::unordered_map<const void*, std::string> ids;
  std::unordered_map<std::string, Recognised> by_id;
  std::vector<Pending> pending;  // in the order the walk asked
  // Records whose "content" is the text of the picture of the id.
  std::vector<std::pair<std::shared_ptr<Json>, std::string>> waiting;
  const platform::log::Hold* walk_log = nullptr;
  std::shared_ptr<Readings> readings;
};

// Waits for the recognitions the passes asked for (at most a few at once:
// each thread that recognises keeps an engine of its own), writes their texts
// into the waiting records, and writes the walk's held records with each
// recognition's own messages placed where the walk asked for it. The first
// OCR error (an engine that cannot start) is raised after the work stops.
void recognise_pictures(PictureMemo& memo, const std::vector<platform::log::Record>& walk_log);

// What the passes read of the loader.
struct PassContext {
  const platform::layout::Document& document;
  pdf_plumber::plumberPDF& side;
  const Json& font_count_map;
  std::string file_name;  // last path component of the PDF's path
  const platform::pdf::Document& reader;  // renders pictures that need decoding
  const std::vector<Elements>& page_elements;  // per page, index = page number - 1
  PictureMemo& pictures;
  // Per page, index = page number - 1: the elements of its body (running
  // heads and feet left out), for a caption set on the page next to its
  // table; empty for a page not walked and for a contents page.
  const std::vector<Elements>& bodies;
};

// Tables of page n: records on captions (tags "table", "valid") or on the
// first inner element of a captionless table ("table_no_info", "valid", and
// the table id on every inner element); rendered tables are cut out of
// `valid_area`. A table its own page gives no labelled caption takes one that
// a page break parted from it (caption_across_page_break), from the page
// before or after: that line then carries the record where it stands.
void table_pass(const PassContext& ctx, int n, const Elements& working, Area& valid_area);
// Pictures of page n: a captioned picture gets a record whose OCR text
// recognise_pictures() fills in; every picture's box joins `pictures` (in the
// top-left frame). A picture covering half the page or more (a scan under
// its text layer, a page background) is the page itself: no record, no box.
void picture_pass(const PassContext& ctx, int n, Area& pictures);
// The elements not wholly inside `pictures`, in input order: text inside a
// figure belongs to the figure, but a line that only runs over a picture (a
// watermark, a picture set behind the text) is the page's own.
Elements outside_pictures(const platform::layout::Document& document, const Elements& elements,
                          const Area& pictures);
// Links of page n: the record goes to the working element under the link
// (the first of several whose text holds the link text). An anchor outside
// `valid_area` (inside a table cut from the page) or wholly inside `pictures`
// gets none: the table's or picture's record holds that text, which must not
// come out twice.
void link_pass(const PassContext& ctx, int n, const Elements& working, const Area& valid_area,
               const Area& pictures);

}  // namespace community::document_loaders::norvane_pdf_loader
