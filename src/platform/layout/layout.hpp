// Positioned text elements of a PDF: the document model the structured PDF
// road works on (elements with fonts, boxes, tags and attached records; lists
// of elements with filters; named sections).
//
// Model. A `Document` owns its elements and pages. It is a handle: copying a
// `Document` shares the same elements; `deep_copy()` makes an independent one.
// `Element&` references, `ElementList`s and `Section`s keep the document's
// storage alive, so they stay valid while any of them exists.
//
// Coordinates are PDF user space: points, origin at the page's bottom-left
// corner, y growing upwards (x0 left, x1 right, y0 bottom, y1 top).
//
// Ignore marks. `Element::ignore()` records the element's index in the
// document's ignored set. An `ElementList` is a snapshot: it keeps the
// elements it was built with, while every list built afterwards (by a filter,
// a slice, `before`/`between`, `&`, `Document::elements()`, a section) leaves
// out the elements marked ignored by then.
//
// Threads: a document and everything built from it belong to one thread.
// Throws: `LayoutError` and its subclasses (bad index, unknown page or
// section, a section that cannot be made); `load` throws the PDF layer's
// `platform::pdf::PdfError` for a file that cannot be opened.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/pool/pool.hpp"

namespace platform::layout {

class LayoutError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};
// A section whose end lies before its start, or that would hold no element.
class SectionError : public LayoutError {
 public:
  using LayoutError::LayoutError;
};
class SectionNotFoundError : public LayoutError {
 public:
  using LayoutError::LayoutError;
};
class PageNotFoundError : public LayoutError {
 public:
  using LayoutError::LayoutError;
};

// A box in PDF user space. `width` and `height` are recorded when the box is
// made and are NOT recomputed when x0/x1/y0/y1 are changed in place (callers
// widen a paragraph's box and keep reading its first line's height).
struct BoundingBox {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double width = 0, height = 0;

  BoundingBox() = default;
  // Argument order x0, x1, y0, y1. Throws LayoutError when x1 < x0 or y1 < y0.
  BoundingBox(double x0, double x1, double y0, double y1);

  // Closed-interval overlap on both axes: boxes that only touch count.
  bool partially_within(const BoundingBox& other) const;
  bool operator==(const BoundingBox&) const = default;
};

// A run of characters set in one font name and size (size as the PDF gives
// it, not rounded). Kept so font statistics can be taken per character.
struct FontRun {
  std::string font_name;
  double size = 0;
  std::size_t chars = 0;  // code points, spaces included
};

// The underlying layout object of an element: its text lines and the box
// they cover. `add` folds another object into this one (its lines are
// appended and the object's box grows); the element's own `bounding_box` and
// `font` stay as they were when the element was made.
struct LayoutObject {
  std::vector<std::string> lines;  // without line ends
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;

  void add(const LayoutObject& other);
  // Every line followed by "\n".
  std::string get_text() const;
};

struct DocumentState;
class Document;
class ElementList;

// One text element. Owned by its document; refer to it by reference or by
// its index.
class Element {
 public:
  // The element's position in its document (`_index`), from 0.
  int index() const { return index_; }
  // 1-based.
  int page_number() const { return page_number_; }
  // The element's text, its lines joined by "\n". Stripped of white
  // space (platform::text::isspace) by default; `text(false)` gives every line followed by "\n".
  std::string text(bool stripped = true) const;
  // Font name + "," + size rounded half-even to one decimal, written as the
  // shortest text that reads back ("SimSun,12.0", "Arial,10.5"); or the label
  // a font map gave it at load time.
  const std::string& font() const { return font_; }
  // The font name and rounded size of the element's first character.
  const std::string& font_name() const { return font_name_; }
  double font_size() const { return font_size_; }
  // Per-character font information, in text order.
  const std::vector<FontRun>& font_runs() const { return font_runs_; }

  BoundingBox bounding_box;
  // On a page that stands turned (most of its text reads turned a right
  // angle, as platform::pdf::upright_quarters tells), for the lines read in
  // that direction: the box the element would have on the page turned
  // upright, in the same frame (y up from that page's bottom edge). The
  // bounding box itself otherwise (upright text, turned labels of a figure
  // on an upright page). Lines are joined into paragraphs by these boxes.
  // Elements that have one of their own carry the tag kOnTurnedPage.
  BoundingBox reading_box;
  std::set<std::string> tags;
  // A record the loader attaches (table/image/link metadata). Shared on
  // purpose: graph nodes hold the very same map.
  std::shared_ptr<nlohmann::ordered_json> metadata;

  void add_tag(const std::string& tag) { tags.insert(tag); }
  bool has_tag(const std::string& tag) const { return tags.count(tag) != 0; }

  LayoutObject& original_element() { return original_; }
  const LayoutObject& original_element() const { return original_; }

  // Marks the element ignored in its document (see the file comment).
  void ignore();
  bool ignored() const;

  // A short printable form for logs: index, page, font and the text's start.
  std::string repr() const;

 private:
  friend struct DocumentState;
  friend class Document;
  friend class DocumentBuilder;
  friend class ElementList;
  friend class Sectioning;
  friend class Section;
  DocumentState* doc_ = nullptr;  // the owning document's storage
  int index_ = 0;
  int page_number_ = 1;
  std::string font_;
  std::string font_name_;
  double font_size_ = 0;
  std::vector<FontRun> font_runs_;
  LayoutObject original_;
};

// A snapshot of element indexes of one document, in document order.
class ElementList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;
    iterator(const ElementList* list, std::size_t pos) : list_(list), pos_(pos) {}
    Element& operator*() const;
    Element* operator->() const { return &**this; }
    iterator& operator++() { ++pos_; return *this; }
    iterator operator++(int) { iterator t = *this; ++pos_; return t; }
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }
   private:
    const ElementList* list_;
    std::size_t pos_;
  };

  ElementList() = default;

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, indexes_.size()); }
  std::size_t size() const { return indexes_.size(); }
  bool empty() const { return indexes_.empty(); }
  explicit operator bool() const { return !indexes_.empty(); }

  // Negative indices count from the end (-1 is the last). Throws LayoutError when
  // out of range.
  Element& operator[](long i) const;
  // Elements start..stop-1; negatives count from the end, out-of-range
  // bounds are clamped. Leaves out elements ignored by now.
  ElementList slice(long start) const;
  ElementList slice(long start, long stop) const;

  // Elements present in both lists, in document order.
  ElementList operator&(const ElementList& other) const;
  // Elements with index < element's (<= when inclusive).
  ElementList before(const Element& element, bool inclusive = false) const;
  ElementList after(const Element& element, bool inclusive = false) const;
  // Elements strictly between the two (both ends included when inclusive).
  ElementList between(const Element& start, const Element& end, bool inclusive = false) const;

  ElementList filter_by_tag(const std::string& tag) const;
  ElementList filter_by_font(const std::string& font) const;
  ElementList filter_by_fonts(const std::vector<std::string>& fonts) const;
  ElementList filter_by_fonts(std::initializer_list<std::string> fonts) const {
    return filter_by_fonts(std::vector<std::string>(fonts));
  }
  ElementList filter_by_page(int page_number) const;
  ElementList filter_by_pages(const std::vector<int>& page_numbers) const;
  // Elements whose stripped text contains `text` (case-sensitive).
  ElementList filter_by_text_contains(const std::string& text) const;
  // Elements of the section registered under `unique_name` in the document's
  // sectioning. Throws SectionNotFoundError.
  ElementList filter_by_section(const std::string& unique_name) const;
  // Elements on `page_number` whose box overlaps `box`; boxes that only
  // touch `box` (share an edge or a corner) count as overlapping.
  ElementList filter_partially_within_bounding_box(const BoundingBox& box,
                                                   int page_number) const;

  bool contains(const Element& element) const;
  const std::vector<int>& indexes() const { return indexes_; }
  Document document() const;

 private:
  friend class Document;
  friend struct DocumentState;
  friend class Section;
  friend class Page;
  ElementList(std::shared_ptr<DocumentState> doc, std::vector<int> indexes);
  // A new list over `indexes` (sorted, unique) without ignored elements.
  ElementList derived(std::vector<int> indexes) const;
  template <class Pred> ElementList filtered(Pred pred) const;

  std::shared_ptr<DocumentState> doc_;
  std::vector<int> indexes_;  // ascending
};

class Page {
 public:
  int page_number() const { return page_number_; }  // 1-based
  double width() const { return width_; }
  double height() const { return height_; }
  // The page's elements now (ignored ones left out), in document order.
  ElementList elements() const;
  // The page's first element as loaded; nullptr for a page without text.
  Element* start_element() const;

 private:
  friend struct DocumentState;
  friend class Document;
  friend class DocumentBuilder;
  DocumentState* doc_ = nullptr;
  int page_number_ = 1;
  double width_ = 0, height_ = 0;
  int start_index_ = -1;  // elements of a page are contiguous
  int count_ = 0;
};

// A named, contiguous run of a document's elements.
class Section {
 public:
  const std::string& name() const { return name_; }
  // name + "_" + how many sections of that name the sectioning made before.
  const std::string& unique_name() const { return unique_name_; }
  Element& start_element() const;
  Element& end_element() const;  // last element inside the section
  // From start to end element, both included, ignored ones left out.
  ElementList elements() const;
  bool contains(const Element& element) const;

 private:
  friend class Sectioning;
  std::shared_ptr<DocumentState> doc_;
  std::string name_, unique_name_;
  int start_ = 0, end_ = 0;
};

// Makes named sections of one document. Every Sectioning of a document shares
// the document's section registry and per-name counters, so
// `filter_by_section` finds sections made through any of them.
class Sectioning {
 public:
  explicit Sectioning(const Document& document);
  // A section from `start_element` to `end_element` (to the element before
  // it when `include_last_element` is false; to the document's last element
  // when `end_element` is null). The per-name counter advances even when the
  // section is refused. Throws SectionError when the end lies before the start
  // (which includes an excluded end equal to the start).
  Section create_section(const std::string& name, const Element& start_element,
                         const Element* end_element, bool include_last_element = true);
  Section create_section(const std::string& name, const Element& start_element,
                         const Element& end_element, bool include_last_element = true) {
    return create_section(name, start_element, &end_element, include_last_element);
  }
  // Throws SectionNotFoundError.
  Section get_section(const std::string& unique_name) const;

 private:
  std::shared_ptr<DocumentState> doc_;
};

enum class RecordCopy {
  kShare,  // the copy's elements point at the same metadata maps
  kCopy,   // the copy gets its own copies of the maps
};

class Document {
 public:
  Document();  // an empty document without pages

  // Every element not marked ignored, in document order.
  ElementList elements() const;
  // Element by index (ignored ones included). Throws LayoutError.
  Element& element(int index) const;
  // Number of elements, ignored ones included.
  std::size_t element_count() const;

  // All pages of the file, in order (pages without text included, so page n
  // is at position n - 1).
  const std::vector<Page>& pages() const;
  // 1-based. Throws PageNotFoundError.
  const Page& get_page(int page_number) const;
  std::vector<int> page_numbers() const;

  const std::set<int>& ignored_indexes() const;
  Sectioning sectioning() const { return Sectioning(*this); }

  // An independent document: elements, boxes, tags, pages, ignore marks and
  // sections are copied; metadata maps are shared or copied as asked.
  Document deep_copy(RecordCopy records = RecordCopy::kShare) const;

  // Two handles on the same storage.
  bool same_as(const Document& other) const { return state_ == other.state_; }

 private:
  friend class ElementList;
  friend class Sectioning;
  friend class Section;
  friend class DocumentBuilder;
  explicit Document(std::shared_ptr<DocumentState> state) : state_(std::move(state)) {}
  std::shared_ptr<DocumentState> state_;
};

// ---- Building documents -------------------------------------------------

// Font text of a name and size: "Name," + size rounded to one decimal.
std::string font_text(const std::string& font_name, double size);

// Assembles a document element by element (used by the PDF loader and by
// tests). Elements must be added in document order.
class DocumentBuilder {
 public:
  // Pages must be added before their elements, in page order from 1.
  void add_page(double width, double height);
  // `runs` describe the characters of `lines` in order; the element's font is
  // the font name and the rounded size of its first character. A font map,
  // when given, replaces a font text found in it by its label.
  Element& add_element(int page_number, std::vector<std::string> lines,
                       std::vector<FontRun> runs, const BoundingBox& box);
  void set_font_mapping(std::map<std::string, std::string> mapping) {
    font_mapping_ = std::move(mapping);
  }
  Document finish();

 private:
  std::shared_ptr<DocumentState> state_ = nullptr;
  std::map<std::string, std::string> font_mapping_;
  std::map<double, double> rounded_;  // exact rounding is slow; sizes repeat
  void ensure_state();
  double round_size(double size);
};

// ---- Loading PDFs ---------------------------------------------------------

struct LoadOptions {
  // Text lines become one element while a line lies within line_margin x its
  // height of the next one, the two heights differ by no more than that and
  // their left edges, right edges or centres are that close. A line's height
  // is its font size (boxes run from the font's descent below the baseline up
  // one font size), so with 0.1 only lines set closer than 1.1 x their size
  // join. The other rules of the analysis are fixed: characters join a line
  // across gaps below 2 x the wider character's width when they overlap
  // vertically by more than half the smaller height, and a word space goes in
  // where a gap exceeds 0.1 x the character's larger side.
  double line_margin = 0.1;
  // Font text -> label: an element whose font text is a key gets the label
  // as its font.
  std::map<std::string, std::string> font_mapping;
  // Pages are read on up to this many threads.
  platform::pool::WorkerCount max_workers = platform::pool::one_per_core();
};

// The text elements of a PDF in reading order: page by page, and on a page
// by grouping elements pairwise, nearest first, and reading each group's
// upper-left member before the other, so columns are read one after another
// (a page of over 1500 elements is read by top edge, then x0). Every page of
// the file becomes a page of the document, pages without text included. A
// page MuPDF cannot read is logged (logger "layout") and left without
// elements. Throws platform::pdf::PdfError when the file cannot be opened.
Document load(const std::string& path, const LoadOptions& options = {});
Document load_bytes(const std::vector<unsigned char>& bytes, const LoadOptions& options = {},
                    const std::string& name = "<memory>");

// One page as load() arranges it, before elements are numbered. For callers
// that read each page once for several purposes (the structured loader reads
// text, pictures and rules in one pass): arrange every page where it was read,
// then assemble the document; the result equals load() on the same file.
struct ArrangedPage {
  struct Pending {
    std::vector<std::string> lines;
    std::vector<FontRun> runs;
    pdf::Rect box;  // top-left page space
    // Read in a turned direction (a turned page, a landscape table): the
    // element gets the tag kTurned.
    bool turned = false;
    // Read in the direction its page stands turned: its reading box is
    // `reading`, the box on the page turned upright (top-left frame, that
    // page `reading_height` high). 0 high: none.
    pdf::Rect reading;
    double reading_height = 0;
  };
  double width = 0, height = 0;
  std::vector<Pending> elements;  // in reading order
  // Why the page could not be read; logged (logger "layout") by assemble().
  std::optional<std::string> warning;
};
// `tables` (page space, top-left frame) are the page's tables where the
// caller knows them: their edges part text boxes (no box holds a line inside
// a table and one outside it).
ArrangedPage arrange_page(double width, double height, const pdf::PageText& text,
                          double line_margin, const std::vector<pdf::Rect>& tables = {});
// The tag of elements whose text reads in a turned direction: their boxes
// are in page space, so page rows (running heads, feet) say nothing of them.
inline constexpr const char* kTurned = "turned";
// The tag of elements read in the direction their page stands turned: their
// reading box is their box on the page turned upright.
inline constexpr const char* kOnTurnedPage = "on_turned_page";
// Pages in order from page 1; warnings are logged in page order.
Document assemble(std::vector<ArrangedPage> pages, const LoadOptions& options);

// In-memory documents for tests: one element per ElementSpec, `font` given as a font
// text ("Name,12.0", split at its last comma), `text` split into lines at
// "\n". Pages not named in `page_sizes` get 595 x 842; pages up to the highest
// page number used exist.
struct ElementSpec {
  int page = 1;
  std::string text;
  std::string font = "Body,10.0";
  BoundingBox box;
};
struct PageSize {
  double width = 595, height = 842;
};
Document make_document(const std::vector<ElementSpec>& elements,
                       const std::vector<PageSize>& page_sizes = {});

}  // namespace platform::layout
