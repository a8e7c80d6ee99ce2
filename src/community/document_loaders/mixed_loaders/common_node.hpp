// The mixed loaders' shared node module: the text, picture and table nodes the
// Word and PowerPoint mixed loaders build, heading and caption tests, and the
// office conversion call every office loader uses.
//
// Nodes are plain records with writable fields. Pictures are shared on
// purpose: one ImageNode is held by the loader's picture list and by the
// text node(s) that carry it, so nodes travel as shared pointers; a picture's
// link back to its text node is weak (no ownership cycle).
//
// Heading rule (docx_question_level): the paragraph's own outline level, else
// a "Heading N" / "标题 N" style name (any letter case) in its style chain,
// else the chain's outline level; outline level k (0-based) is level k + 1,
// and body text (outline level 9, or none) is level 0. The text is the
// paragraph's text without surrounding white space.
// Caption rule: after leading white space, "图", "Figure" or "Fig." (pictures)
// or "表" or "Table" (tables), optional white space, then a number in digits
// (ASCII or full-width) or Chinese numerals; English words in any letter case.
//
// Conversion settings (environment):
//   NORVANE_OFFICE_CONVERTER        the converter program (default "soffice",
//                                   looked up on PATH)
//   NORVANE_OFFICE_CONVERT_TIMEOUT  time limit in seconds (default 300)
//
// Threads: nodes belong to one loader; the functions are thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/image/image.hpp"
#include "platform/office/office.hpp"
#include "platform/os/os.hpp"

namespace community::document_loaders::mixed_loaders::common_node {

namespace docx = platform::office::docx;

struct TextNode;
struct ImageNode;
struct TableNode;
using TextNodePtr = std::shared_ptr<TextNode>;
using ImageNodePtr = std::shared_ptr<ImageNode>;
using TableNodePtr = std::shared_ptr<TableNode>;

// An entry of a node's merged_items: another text node or a picture.
using Item = std::variant<TextNodePtr, ImageNodePtr>;

struct ImageNode {
  explicit ImageNode(platform::image::Image image_in) : image(std::move(image_in)) {}

  platform::image::Image image;
  std::string content_text;
  std::vector<Item> content_items;
  std::vector<docx::Paragraph> caption_items;
  std::string caption_text;
  std::optional<std::vector<double>> box;
  int page_number = 0;
  std::string base64;
  std::optional<platform::office::XmlNode> element;
  std::optional<long> doc_position;
  bool embedded = false;
  bool is_image = true;
  std::weak_ptr<TextNode> associated_text_node;
  std::string description;
};

struct TextNode {
  // content_text and text start as the paragraph's text.
  explicit TextNode(const docx::Paragraph& paragraph);

  docx::Paragraph paragraph;
  std::string content_text;
  int page_number = 0;
  std::vector<std::string> path;
  int title_level = 0;
  std::vector<Item> merged_items;
  std::string caption_text;
  bool embedded = false;
  std::string text;
};

struct TableNode {
  explicit TableNode(const docx::Table& table_in) : table(table_in) {}

  docx::Table table;
  std::string html_content;
  std::string csv_content;
  std::string caption_text;
  std::vector<docx::Paragraph> caption_items;
  std::string description;
  int page_number = 0;
};

// (level, text): level 1..9 for headings by the rule above, 0 for body text.
std::pair<int, std::string> docx_question_level(const docx::Paragraph& paragraph);
bool is_table_caption(std::string_view text);
bool is_image_caption(std::string_view text);

// The converter program could not be found. The message tells how to install it.
class FileNotFoundError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The converter's output was not valid UTF-8.
class UnicodeDecodeError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// NORVANE_OFFICE_CONVERTER, else "soffice".
std::string office_converter_program();
// NORVANE_OFFICE_CONVERT_TIMEOUT in seconds (a positive number; at most 1e9,
// longer counts as 1e9), else 300 seconds.
std::chrono::milliseconds office_convert_timeout();

// Runs the converter headless: "--headless", "--convert-to", the target
// (target_format, or target_format ":" target_filter when a filter is given),
// "--outdir", output_directory, input_filename, from an argument vector. A
// relative path beginning with "-" is passed as "./" + path so it cannot read
// as an option. The converter gets a private profile directory (HOME), so
// conversions never collide with another running instance. Logs its standard
// output at info level and its error output, when there is any, at error
// level. The exit status is not judged here: callers that care read it from
// the result. Throws FileNotFoundError when the program is missing,
// platform::os::ProcessTimeout past the time limit, UnicodeDecodeError for
// output that is not UTF-8, platform::os::OsError for other start failures.
platform::os::RunResult convert_office_doc(const std::string& input_filename,
                                           const std::string& output_directory,
                                           const std::string& target_format = "pdf",
                                           const std::optional<std::string>& target_filter = std::nullopt);

}  // namespace community::document_loaders::mixed_loaders::common_node
