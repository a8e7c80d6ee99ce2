// The Word mixed loader: reads a .docx file (or a .doc file after conversion)
// in body order and emits chunks: section texts with their heading paths,
// pictures as base64 JPEG with captions and image tags placed in the text
// that refers to them, and tables as HTML. Chunks longer than 1000 tokens
// ("cl100k_base") are cut into pieces of at most 1000 characters that overlap
// by up to 200.
//
// All parsing happens in the constructor, into a private parse result that
// the accessors read; load() assembles the chunks. A parse failure is logged
// ("Document parsing failed: ...") and kept, and load() raises it again
// (after removing a converted copy), so a failed file is never reported as
// an empty success.
//
// A .doc source is converted into a private working directory owned by the
// loader (never beside the source, so an existing file of the converted
// name is never touched); load() removes the converted copy, and repeated
// load() calls are fine. The source is never deleted.
//
// Every picture reaches exactly one chunk: the section chunk or page carrier
// that holds it, or a picture chunk of its own when no text chunk does.
//
// Threads: a loader is used by one thread. While the constructor walks the
// body, up to four helper threads decode and encode its distinct pictures
// ahead of the walk; they are joined before it returns and change neither
// the results nor the order of log lines. For a document of more than a few
// body elements one more thread loads the tokenizer meanwhile (joined at the
// latest when the loader goes). Decoded pixels are held only from
// decoding to encoding and within the shared pixel budget (image.hpp). Ownership: the loader owns the
// document, its nodes and its working directory; load() returns new records.
#pragma once

#include <exception>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/mixed_loaders/common_node.hpp"
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_prefetch.hpp"
#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"
#include "platform/office/office.hpp"
#include "platform/os/os.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace cn = community::document_loaders::mixed_loaders::common_node;
namespace docx = platform::office::docx;
namespace fw = platform::framework;
using Json = nlohmann::ordered_json;

// The texts that mark a line as referring to a picture.
extern const std::vector<std::string> IMAGE_REFERENCE_KEYWORDS;

class NorvaneDocMixedLoader : public fw::BaseLoader {
 public:
  // `binary`: the file's bytes (an empty value counts as absent). Pages
  // [from_page, to_page) (0-based) keep their text. Other options are
  // accepted and ignored. Never throws for a document problem.
  explicit NorvaneDocMixedLoader(std::string file_path, std::optional<std::string> binary = std::nullopt,
                                 long from_page = 0, long to_page = 100000,
                                 const Json& unstructured_kwargs = Json::object());

  // Text chunks, standalone picture chunks and table chunks ordered by page,
  // long ones split. Raises the construction error, if there was one.
  std::optional<std::vector<fw::Document>> load() override;

  // The parse result, read-only. doc_file_path: the file opened (the
  // converted copy for a .doc source); doc: present once opening succeeded;
  // text_res: set only when the walk completes.
  const std::string& doc_file_path() const { return parsed_.doc_file_path; }
  bool is_doc() const { return parsed_.is_doc; }
  const std::vector<cn::ImageNodePtr>& images() const { return parsed_.images; }
  const std::vector<cn::TableNodePtr>& tables() const { return parsed_.tables; }
  const std::vector<cn::TextNodePtr>& text_res() const { return parsed_.text_res; }
  const std::optional<docx::Document>& doc() const { return parsed_.doc; }
  long image_counter() const { return parsed_.image_counter; }

  // The state of one body-order walk: owned by parser_by_order and handed to
  // parser_paragraph for every paragraph with text.
  struct WalkState {
    long from_page = 0;  // the page window, 0-based, to_page excluded
    long to_page = 100000;
    long pn = 0;  // 0-based page index counted from page marks
    std::vector<std::string> title_stack;  // open headings, with their levels
    std::vector<int> level_stack;
    // Per open heading, its text node and whether a record holds its words.
    std::vector<cn::TextNodePtr> heading_nodes;
    std::vector<bool> heading_told;
    std::vector<cn::TextNodePtr> last_text_nodes;  // text lines of the current section
    std::string last_answer;                       // the current section's text
    cn::ImageNodePtr last_image;                   // the most recent picture
    std::optional<docx::Paragraph> last_line;      // the last text line: a table's caption candidate
    std::vector<cn::TextNodePtr> node_list;        // flushed section leads
    std::string last_paragraph_text;               // a later picture's caption fallback
    long image_count = 0;
    long embedded_count = 0;
    // Every text node the walk made: pictures link back to their text node
    // weakly, and a node gathered into no chunk must still outlive them.
    std::vector<cn::TextNodePtr> walked_nodes;
  };

  // The body-order walk with image reference placement; fills images(),
  // tables() and text_res(). Runs once, from the constructor.
  void parser_by_order(long from_page, long to_page);

  // One paragraph with text: makes its text node, keeps the heading stacks
  // and, at a heading, flushes the section into node_list. Changes only `walk`.
  static void parser_paragraph(const docx::Paragraph& para, WalkState& walk);
  // A heading about to close (or open at the end) whose words no record
  // holds: its node becomes a record of the open headings' titles.
  static void tell_heading(WalkState& walk);

  // Converts the .doc at file_path into the loader's working directory and
  // points doc_file_path at the copy. Throws ValueError-like
  // std::invalid_argument for a missing file, and the conversion's errors.
  void trans_to_docx(const std::string& file_path,
                     const std::optional<std::string>& libre_office_filter = std::string("MS Word 2007 XML"));

  static cn::TableNodePtr parser_table(const docx::Table& table);

  // The paragraph's first readable picture, converted to RGB; never throws
  // for the document's content.
  std::optional<platform::image::Image> get_picture(const docx::Document& document,
                                                    const docx::Paragraph& paragraph) const;

  // img1 above img2 on a black RGB canvas; either alone is returned as is.
  static std::optional<platform::image::Image> concat_img(const std::optional<platform::image::Image>& img1,
                                                          const std::optional<platform::image::Image>& img2);

 private:
  // What the constructor leaves for load() and the accessors.
  struct ParseResult {
    std::string doc_file_path;
    bool is_doc = false;
    std::vector<cn::ImageNodePtr> images;
    std::vector<cn::TableNodePtr> tables;
    std::vector<cn::TextNodePtr> text_res;
    std::optional<docx::Document> doc;
    long image_counter = 0;
    std::vector<cn::TextNodePtr> walked_nodes;  // see WalkState::walked_nodes
  };
  void parse(std::optional<std::string> binary, long from_page, long to_page);
  void walk_paragraph(const std::vector<docx::Block>& blocks, std::size_t index, WalkState& walk);
  void walk_table(const docx::Block& block, WalkState& walk);
  void place_image_references(WalkState& walk);
  void remove_converted_copy();

  // A picture found in a paragraph, with the part it was read from and the
  // element that named the part.
  struct FoundPicture {
    platform::image::Image image;
    std::string part_name;
    platform::office::XmlNode element;
  };
  std::optional<FoundPicture> find_picture(const docx::Document& document, const docx::Paragraph& paragraph) const;
  // The paragraph's first picture, then every other picture of the groups
  // (grouped shapes, canvases) it holds, in order.
  std::vector<FoundPicture> find_pictures(const docx::Document& document, const docx::Paragraph& paragraph) const;
  void add_picture(FoundPicture& found, const std::vector<docx::Block>& blocks, std::size_t index,
                   const std::string& para_text, WalkState& walk);
  platform::image::Image read_picture(const docx::Document& document, const std::string& id,
                                      std::string& part_name) const;
  // The loader's own image parts as read so far, by part name, with their
  // JPEG text once made; a part that failed keeps its error text.
  mutable std::map<std::string, PreparedPicture> pictures_;
  // Pictures prepared ahead of the walk, while it runs.
  PicturePrefetch* prefetch_ = nullptr;

  ParseResult parsed_;
  std::exception_ptr parse_error_;
  std::optional<platform::os::TempDir> work_dir_;
  std::optional<std::string> converted_copy_;
  std::future<void> tokenizer_loading_;
};

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
