// Page analysis of the structured PDF loader: the repeating header and footer
// bands, the bridge between layout boxes (bottom-left frame) and page areas
// (top-left frame), the element filters by area, and the caption searches for
// tables and pictures.
//
// Elements are the layout document's own (`platform::layout::Element*`);
// working lists are plain vectors of them in page order. Everything here runs
// on the loader's thread. Errors of the layout and geometry layers pass
// through; an empty font statistics map raises platform::text::IndexError.
#pragma once

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry/geometry.hpp"
#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::norvane_pdf_loader {

using Json = nlohmann::ordered_json;
using Element = platform::layout::Element;
using Elements = std::vector<Element*>;
using Area = platform::geometry::Geometry;
// (y0, y1) of an element box, bottom-left frame.
using Band = std::pair<double, double>;
// (x0, top, x1, bottom), top-left frame.
using TopLeftBox = std::array<double, 4>;

// The elements of every page (ignored ones left out), index = page number - 1,
// in one pass over the document.
std::vector<Elements> elements_by_page(const platform::layout::Document& document);

// ---- header and footer ----------------------------------------------------

// Both edges closer than 8 points and heights closer than 1 point.
bool is_box_similar(double first_y0, double first_y1, double other_y0, double other_y1);

// The texts seen in the header and footer bands, digit runs folded to "#"
// and blanks dropped, with the number of pages each appears on there.
struct BandTexts {
  std::map<std::string, int> header, footer;
  // Lower-case roman numerals standing alone in each band, by page number.
  std::map<int, std::set<int>> header_numerals, footer_numerals;
  // Set for a band that running heads and page numbers do not fill (the
  // pages' own first or last lines line up there): the offsets (number less
  // page position) of the bare page numbers it holds, each with the count of
  // pages showing it. In such a band only a number in step with another
  // page's goes, and no repeated text.
  std::optional<std::map<long, int>> header_offsets, footer_offsets;
  // Pages whose band row is a row of a table (three or more cells of figures
  // side by side, or a column of them; a running head or foot holds a page
  // number or two, apart from the body): nothing there goes, and such a row
  // neither proposes a band nor counts for what a band holds. A table's
  // first or last row, or a row standing where a shorter page of the same
  // table ends, so stays.
  std::set<int> header_table_rows, footer_table_rows;
  // Pages of another height than most (a landscape page among portrait
  // ones), each with how far the header band stands lower there: a running
  // head keeps its distance from the page's top edge, as a foot keeps its
  // own from the bottom edge the bands are measured from.
  std::map<int, double> header_drop;
};

// Finds the bands of the repeating page header and footer: a first (last)
// element set smaller than the body font, or one at any size whose row holds
// a bare page number (a head at the left, the number at the right) or that is
// a short line numbered differently at the same end of another page ("Page
// 3", "Page 4") or standing there with the very same text on more than half
// the pages (a word processor's title over every page, at the body's size),
// matched on
// more than 40% of the pages by the first (last) element of other pages.
// Pages without elements (blank or scanned) are neither candidates nor
// comparison pages; contents pages propose no band (their entries' page
// numbers stand where body lines stand on other pages). Sets a band only when
// one is found; logs "header_info_box is empty" / "footer_info_box is empty"
// otherwise. `texts` receives what the chosen bands hold on the pages that
// are not contents pages.
void detect_page_header_footer(const platform::layout::Document& document,
                               const Json& font_count_map, std::optional<Band>& header_info_box,
                               std::optional<Band>& footer_info_box, BandTexts& texts);

// Tags `element` "header" or "footer" (and logs it) when its box fits a band
// (a bare page number's box may be up to a quarter taller or shorter)
// and it reads as a page number or its text stands in that band on at least
// two pages: a body line or footnote that merely sits at the band's height
// stays. A band that running text fills on no more than 40% of the pages and
// that stands among the body's lines (no gap of 1.5 body sizes parts it from
// them) is the body's own first or last line: there only page numbers in step
// with another page's go (see BandTexts).
bool check_element_is_header_footer(Element& element, const std::optional<Band>& header_info_box,
                                    const std::optional<Band>& footer_info_box, const BandTexts& texts);

// ---- contents pages -----------------------------------------------------------

// Points an element adds to its page's contents score (a page of 10 or more is
// a table of contents): 8 for the word "目录" (also with doubled characters),
// 2 for a run of five full stops, 0.5 for a text that ends a line with a
// number from 1 to `page_count` that is not below the last number scored on
// the page (`last_number`, updated; empty at the start of each page) and
// follows title text: words in the element itself, or in the element before
// it on the same line (`previous`, null for none) when the element is the
// bare number. A number after code (brackets, operators, backslashes) or
// after nothing but other numbers scores nothing: listings number their
// lines too. `next` is the element after it on the page, null for the page's
// last.
double contents_points(const Element& element, const Element* previous, const Element* next, int page_count,
                       std::optional<long>& last_number);

// Whether the page (its elements in page order) is a table of contents.
// `gridded`: a table was found on the page. A grid of cells is no contents
// page, however many of its cells end in small numbers, unless the page has
// what only contents have: a dot leader or a contents heading.
bool is_contents_page(const Elements& page, int page_count, bool gridded = false);

// A stretch of a contents page's contents (bottom-left frame): from the top
// of its highest row to the bottom of its lowest, and from the left edge of
// its leftmost column to the right edge of its rightmost (unbounded when its
// rows hold nothing but contents).
struct ContentsBlock {
  double top = 0, bottom = 0;
  double left = -std::numeric_limits<double>::infinity(), right = std::numeric_limits<double>::infinity();
};

// The contents of a contents page, top to bottom. A block holds rows
// (elements side by side, any column) grown up and down from the first
// element that scores contents points and, with the three after it, scores
// at least 2 (a run of entries, not a lone date or version line ending in a
// number). A row joins while it is an entry row: a dot leader, a bare page
// number, title text ending in a number from 1 to `page_count`, an index
// entry with its list of numbers ("\def 3, 14, 16–19") or that list's
// wrapped rest, or an index letter. Going up, the row of a contents heading
// ("Contents", "Table of Contents", an index's heading, their words in other
// languages) joins and ends the block. Other rows within two of their
// heights of the block are passed over and join when an entry row follows
// them (columns set side by side keep no common rhythm); going down, a row
// also joins when an entry row follows it within one and a half of its
// heights (a title wrapped over two lines). Where the block's rows cross
// columns (widths no element bridges) and a column holds no contents (no
// dot leader and few entries: the body or a title block set beside the
// contents), the block is only the columns that do, and its rows are grown
// again from theirs (unless they then reach a dot leader beside them).
// The search goes on below each block (an index after a change history);
// two blocks with a dot leader between them, or a short one leading to a
// number ("[JP] . . . 1", "[PS] . . 1": a change history's wrapped entry),
// or whose lines run on from the one to the other at their leading (the
// wrapped start of such an entry), are one. A change history is contents
// whole, as an index is: its versions ("v0.3.18") are entry rows, and a
// block takes in the stretch above, below or beside it that holds a leader
// to a number. A paragraph (lines of eight words or more with no page
// numbers, such as the note under an index's heading) is never contents: it
// ends a block's growth, and a block that holds one is cut around it.
// Empty when no run is found: the whole page is contents.
std::vector<ContentsBlock> contents_blocks(const Elements& page, int page_count);

// What a contents page keeps, in page order: the elements outside its
// blocks (title, authors, abstract above them, the body that starts below
// them or runs in a column beside them), less a bare page number alone in
// the page's first or last row. A stretch above, below or beside the blocks
// that holds a dot leader (or a short one leading to a number) is dropped
// whole: the block was misjudged, and entries must not become records. A
// paragraph stays wherever it stands. Empty when the page has no block.
Elements outside_contents(const Elements& page, int page_count);

// List markers ("•", "–", "▪", ...) that the layout set apart from their item
// (a symbol font's tall glyph box keeps the marker off the item's line): each
// is put in front of the text of the item that starts just right of it on its
// line, and leaves `working`. Elements carrying a record are left alone.
void attach_list_markers(Elements& working);

// ---- frames and filters -----------------------------------------------------

// A layout box as a rectangle of the top-left frame of a page of the height.
Area bbox_to_rect(const platform::layout::BoundingBox& bbox, double page_height);
// (minx, top, maxx, bottom) back to a layout box of a page of the height.
platform::layout::BoundingBox rect_to_bbox(const TopLeftBox& rect, double page_height);
Area box_area(const TopLeftBox& box);

// The rectangle of an element, flipped with the height of its own page.
Area element_rect(const platform::layout::Document& document, const Element& element);

// The elements whose rectangle lies within the area, in input order.
// Containment, not intersection.
Elements filter_intersects_within_area(const platform::layout::Document& document,
                                       const Elements& elements, const Area& valid_area);
// As above; each element returned also receives every tag given, and is listed
// once per tag.
Elements filter_entirely_within_valid_area(const platform::layout::Document& document,
                                           const Elements& elements, const Area& valid_area,
                                           const std::vector<std::string>& tags = {});

// ---- caption searches -------------------------------------------------------

// The geometry of a side-object page: its box (top-left frame), size, number.
struct PageGeometry {
  TopLeftBox bbox{0, 0, 0, 0};
  double width = 0, height = 0;
  int page_number = 1;
};

// The caption of a table: a band over the page's whole width, outside every
// table, widened above and below by `increment` per pass until it holds
// elements starting in the left half of the page; the highest of them. The
// increment is the smallest font size of the statistics; one that is not
// positive takes the band to the page limits at once.
Element* get_table_metadata_info(const platform::layout::Document& document,
                                 const PageGeometry& page, const std::vector<TopLeftBox>& page_tables,
                                 const Elements& target_elements, const TopLeftBox& target_table,
                                 const Json& font_count_map);

// The caption a table's own label marks: of the elements of `target_elements`
// whose width meets the table's, the nearest under the table and the nearest
// over it, each when it opens as a table's caption, stands within four of its
// lines' heights of the table and nearer to it than to any other table of
// `page_tables` on that side; of the two the nearer, the one above on a tie.
// None when neither qualifies. The band search takes the highest line near
// the table, which is the prose over it when the caption is set under it.
// For a table whose text reads turned (`turn`, page space to reading space:
// a table set sideways) over and under are taken as its text reads, among
// the elements read turned (layout::kTurned): its caption stands beside it
// on the page.
Element* labelled_table_caption(const platform::layout::Document& document, const Elements& target_elements,
                                const std::vector<TopLeftBox>& page_tables, const TopLeftBox& target_table,
                                const platform::pdf::Turn& turn = {});

// A labelled caption that a page break parted from its table: the last text
// of the page before (nothing but a running foot or page number under it)
// when the table is the first thing on its page (nothing but a running head
// over it), else the first text of the page after when the table is the last
// thing on its page. `own` are the body elements of the table's page
// (running heads and feet left out), `own_tables` the boxes of its tables;
// `other` and `other_tables` the same of the neighbouring page, which is the
// next one when `next` is set. A label on the table's own page, on the side
// away from the break within four of its lines of the table, is the table's
// own: then none. The caption opens as a table's caption, holds
// at most three lines, stands alone in its row, meets the table's width and
// carries no record yet; a
// line that a table of the next page would take as its own labelled caption
// (labelled_table_caption) stays there. None when any of this fails: a line
// without a label never travels.
Element* caption_across_page_break(const platform::layout::Document& document, const Elements& own,
                                   const std::vector<TopLeftBox>& own_tables, const TopLeftBox& target_table,
                                   const Elements& other, const std::vector<TopLeftBox>& other_tables, bool next);

// Whether the table is the first thing on its page: nothing but a running
// head over it (`own` are the page's body elements, `own_tables` the boxes
// of its tables).
bool opens_its_page(const platform::layout::Document& document, const Elements& own,
                    const std::vector<TopLeftBox>& own_tables, const TopLeftBox& target_table);

// The caption of a picture (box in the bottom-left frame): the picture's box
// widened down and up by `step` per pass until elements of its page overlap
// it; of several, the one whose centre lies nearest the page's centre line.
// The step is the smallest font size of the statistics. A step that is not
// positive takes the box to the page limits at once.
// `page_elements` are the elements of the picture's page.
Element* get_image_metadata_info(const Elements& page_elements, const PageGeometry& page,
                                 const platform::layout::BoundingBox& picture,
                                 const Json& font_count_map);

}  // namespace community::document_loaders::norvane_pdf_loader
