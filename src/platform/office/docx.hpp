// Word documents (.docx): the main document part's body in order, paragraphs
// with their text and runs, tables with rows and cells laid out on the grid,
// styles with outline levels, and the parts related to the main part (image
// bytes among them). Reads through the package layer (package.hpp), so its
// zip-bomb, path and XML rules hold here too.
//
// Text rules: a run's text is its w:t texts, "\t" for w:tab and w:ptab, "\n"
// for w:br and w:cr, "-" for w:noBreakHyphen (deleted text is left out). A
// paragraph's runs are its own w:r children and those inside hyperlinks,
// inserted text, smart tags, fields, content controls and alternate content,
// in order. An equation among them reads as its LaTeX between "$" and "$";
// one standing alone in its paragraph (or piece), and each of a display block
// (m:oMathPara), between "$$" and "$$", a line each. A table row lists one
// cell per grid column: a cell spanning columns is repeated for each, and a
// vertically merged continuation is its start cell.
//
// Stories: the body, a table cell and a text box each hold blocks (paragraphs
// and tables) in reading order. Content controls (w:sdt) and custom XML
// around blocks, rows or cells are read through as if absent. Of alternate
// content (mc:AlternateContent) one branch is read, the first mc:Choice, else
// mc:Fallback: both hold the same content, so reading both would double it.
// A text box (w:txbxContent, in a drawing or a VML shape) is a story of its
// own, read at the place of the run that anchors it: its paragraph is read in
// pieces, the runs up to and including the anchor, then the box's blocks,
// then the runs after it. A cell's text is its blocks' texts joined by "\n",
// a table inside it written as its rows, one line each, cells joined by
// "\t", each cell once.
//
// Ownership: Document owns the package and the parsed main part; Paragraph,
// Run, Table, Row and Cell are cheap handles valid while their Document lives.
// Threads: reads only; a Document may be read from several threads.
// Errors: DocxError (an OfficeError) naming the file and the reason, e.g. for
// a file that is not a Word package or a relationship that does not exist;
// DocumentTooLargeError (package.hpp) for a main part past the XML part limit.
// Documents in the Strict form read as transitional ones (package.hpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/package.hpp"

namespace platform::office::ns {
// Drawing kinds a Word body holds beside pictures: shapes, groups and canvases.
inline constexpr const char* wps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
inline constexpr const char* wpg = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
inline constexpr const char* wpc = "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas";
}  // namespace platform::office::ns

namespace platform::office::docx {

class DocxError : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

class Document;

struct Style {
  std::string id;
  std::string name;
  std::string type;      // "paragraph", "character", "table", "numbering"
  std::string based_on;  // style id, or ""
  std::optional<int> outline_level;  // w:outlineLvl, 0-based (9 = body text)
  bool is_default = false;
};

class Run {
 public:
  Run(XmlNode element) : element_(element) {}
  XmlNode element() const { return element_; }
  std::string text() const;
  std::string xml() const { return element_.xml(); }

 private:
  XmlNode element_;
};

// The elements of `root`'s own story, `root` first, in document order: text
// box contents are left out (collected into `boxes` when given) and of
// alternate content only the branch read is entered.
std::vector<XmlNode> story_elements(const XmlNode& root, std::vector<XmlNode>* boxes = nullptr);

class Paragraph {
 public:
  static constexpr std::size_t kAllRuns = static_cast<std::size_t>(-1);
  Paragraph(XmlNode element, const Document& document) : element_(element), doc_(&document) {}
  // The runs [first_run, end_run) only: a piece of a paragraph that anchors
  // text boxes (see Stories above).
  Paragraph(XmlNode element, const Document& document, std::size_t first_run, std::size_t end_run)
      : element_(element), doc_(&document), first_run_(first_run), end_run_(end_run) {}
  XmlNode element() const { return element_; }
  const Document& document() const { return *doc_; }
  bool is_piece() const { return end_run_ != kAllRuns || first_run_ != 0; }
  std::string text() const;
  std::vector<Run> runs() const;
  // The paragraph's XML; for a piece, its runs' XML.
  std::string xml() const;
  // story_elements() of the paragraph, or of a piece's runs.
  std::vector<XmlNode> own_elements() const;

  // The paragraph's style (w:pStyle), else the document's default paragraph
  // style; nullptr when neither exists.
  const Style* style() const;
  // The style and the styles it is based on, nearest first (cycles cut).
  std::vector<const Style*> style_chain() const;
  // w:outlineLvl of the paragraph's own properties, else of its style chain.
  std::optional<int> outline_level() const;

  bool operator==(const Paragraph& other) const {
    return element_ == other.element_ && first_run_ == other.first_run_ && end_run_ == other.end_run_;
  }

 private:
  XmlNode element_;
  const Document* doc_;
  std::size_t first_run_ = 0;
  std::size_t end_run_ = kAllRuns;
};

// One block of a story in reading order. `other` is any other element met
// among the blocks (section properties, bookmarks), kept so that positions
// count them as the body's children.
struct Block {
  enum class Kind { paragraph, table, other };
  Kind kind = Kind::other;
  XmlNode element;
  std::optional<Paragraph> paragraph;  // set for a paragraph: the whole or a piece
  bool in_text_box = false;            // laid out apart from the story's flow
};

class Cell {
 public:
  Cell(XmlNode element, const Document& document) : element_(element), doc_(&document) {}
  XmlNode element() const { return element_; }
  const Document& document() const { return *doc_; }
  std::vector<Block> blocks() const;
  // The paragraph blocks, text boxes' included, in reading order.
  std::vector<Paragraph> paragraphs() const;
  std::string text() const;

 private:
  XmlNode element_;
  const Document* doc_;
};

class Row {
 public:
  Row(XmlNode element, std::vector<Cell> cells) : element_(element), cells_(std::move(cells)) {}
  XmlNode element() const { return element_; }
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  XmlNode element_;
  std::vector<Cell> cells_;
};

class Table {
 public:
  Table(XmlNode element, const Document& document) : element_(element), doc_(&document) {}
  XmlNode element() const { return element_; }
  // Rows with their cells on the grid (see the text rules above).
  std::vector<Row> rows() const;
  std::string xml() const { return element_.xml(); }
  // Every cell's text once, rows in order, one line each, cells joined by "\t".
  std::string text() const;

 private:
  XmlNode element_;
  const Document* doc_;
};

// A part that a relationship of the main document part targets inside the
// package.
struct RelatedPart {
  std::string id;
  std::string part_name;
  std::string content_type;  // "" when the package names none
  std::string relationship_type;
  // An image part: an image content type or an image relationship.
  bool is_image() const;
};

class Document {
 public:
  // Throws DocxError: not a zip, no main document part, main part not XML or
  // not a w:document with a w:body.
  static Document open(const std::string& path, Limits limits = {});
  static Document open_bytes(std::string bytes, std::string name = "<bytes>", Limits limits = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const std::string& name() const;
  const Package& package() const;
  const std::string& main_part() const;  // e.g. "word/document.xml"
  XmlNode element() const;               // w:document
  XmlNode body() const;                  // w:body
  std::vector<XmlNode> body_children() const;
  // The body's blocks (see Stories above).
  std::vector<Block> blocks() const;
  static bool is_paragraph(const XmlNode& node);
  static bool is_table(const XmlNode& node);

  const Relationships& relationships() const;  // the main part's
  // Ids of relationships whose targets are parts present in the package, in
  // the order of the relationship file.
  const std::vector<std::string>& related_part_ids() const;
  bool has_related_part(std::string_view id) const;
  // Throws DocxError naming the id when it is not a related part.
  const RelatedPart& related_part(std::string_view id) const;
  // The part's bytes; throws DocxError when it is not an image part, and the
  // package layer's errors when it cannot be read.
  std::string image_blob(std::string_view id) const;

  const Style* style(std::string_view id) const;
  const Style* default_paragraph_style() const;
  // What was passed over while opening (a missing or unreadable styles
  // part), for the caller to log; the document is readable without it.
  const std::vector<std::string>& warnings() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  static Document from_package(Package package);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::office::docx
