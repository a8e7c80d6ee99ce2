/*
 * Works out heading levels and caption matches for office paragraphs, and runs the external office
 * converter. A heading level comes from the first source that answers: the paragraph's own outline
 * level, the style names, then the inherited outline level. Captions are matched by two patterns
 * that share one number part. A conversion reads its program and time limit from the environment
 * on each call, hands the run to the platform layer, then checks and logs the output before
 * returning the result.
 */
#include "community/document_loaders/mixed_loaders/common_node.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "host/utils.hpp"
#include "platform/convert/convert.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::common_node {

namespace text = platform::text;
namespace os = platform::os;

TextNode::TextNode(const docx::Paragraph& p) : paragraph(p) {
  // Inside the constructor, text means the member, which hides the namespace alias of the same
  // name.
  text = p.text();
  content_text = text;
}

namespace {

// Maps 0 to 1 and 8 to 9; 9, negative and larger values become 0, body text.
int level_from_outline(int outline) { return (outline >= 0 && outline <= 8) ? outline + 1 : 0; }

// "Heading N" / "标题 N" -> N (1..9), else 0. Names repeat on every
// paragraph, so answers are kept per thread.
int heading_level_of_style_name(const std::string& name) {
  // The pattern spans the whole name, so "heading 2" gives 2 but "Heading 1 Char" gives 0.
  static const text::Regex re(R"(^\s*(?:heading|标题)\s*([0-9]+)\s*$)", text::re::IGNORECASE);
  thread_local std::unordered_map<std::string, int> known;
  if (auto it = known.find(name); it != known.end()) return it->second;
  int level = 0;
  if (auto m = re.match(name)) {
    const auto n = text::try_py_int(m->group_or(1));
    // A number outside 1 to 9, as in "Heading 12", leaves the level at 0, and that answer is
    // cached too.
    if (n && *n >= 1 && *n <= 9) level = static_cast<int>(*n);
  }
  // Keeps the cache bounded: once it holds more than 4096 names it is emptied before the next one
  // goes in.
  if (known.size() > 4096) known.clear();
  known.emplace(name, level);
  return level;
}

}  // namespace

std::pair<int, std::string> docx_question_level(const docx::Paragraph& paragraph) {
  const std::string p_text = text::strip(paragraph.text());
  const auto own = paragraph.element()
                       .first_child(platform::office::ns::w, "pPr")
                       .first_child(platform::office::ns::w, "outlineLvl");
  if (own) {
    // An own level that parses ends the search even when it means body text: 9 returns 0 although
    // a style might say "Heading 1". A value that is no integer falls through to the styles.
    if (auto v = text::try_py_int(own.attr("val", platform::office::ns::w).value_or(""))) {
      return {level_from_outline(static_cast<int>(*v)), p_text};
    }
  }
  // The first style in the chain with a heading name decides, ahead of any outline level the chain
  // carries.
  for (const docx::Style* s : paragraph.style_chain()) {
    if (const int level = heading_level_of_style_name(s->name); level > 0) return {level, p_text};
  }
  if (auto outline = paragraph.outline_level()) return {level_from_outline(*outline), p_text};
  return {0, p_text};
}

// A caption word, optional white space, then a number.
constexpr std::string_view kCaptionNumber = R"(\s*(?:[0-9０-９]+|[一二三四五六七八九十百零〇]+))";

bool is_image_caption(std::string_view s) {
  // The dot belongs to the short form, so "fig. 4" matches and "fig 4" does not. The match is
  // anchored at the start, so a figure mentioned inside a sentence is no caption.
  static const text::Regex re(std::string(R"(^\s*(?:图|figure|fig\.))") + std::string(kCaptionNumber), text::re::IGNORECASE);
  return re.match(s).has_value();
}

bool is_table_caption(std::string_view s) {
  // The number must follow the word directly or after white space, which keeps out ordinary words
  // that merely begin with 表.
  static const text::Regex re(std::string(R"(^\s*(?:表|table))") + std::string(kCaptionNumber), text::re::IGNORECASE);
  return re.match(s).has_value();
}

// ------------------------------------------------------------------ conversion

std::string office_converter_program() {
  const char* env = std::getenv("NORVANE_OFFICE_CONVERTER");
  return (env != nullptr && *env != '\0') ? env : "soffice";
}

std::chrono::milliseconds office_convert_timeout() {
  constexpr std::chrono::milliseconds kDefault = std::chrono::seconds(300);
  const char* env = std::getenv("NORVANE_OFFICE_CONVERT_TIMEOUT");
  if (env == nullptr || *env == '\0') return kDefault;
  // Text that is no number gives the default here; time_limit gets the same default for numbers it
  // cannot use, such as 0 or -5.
  const auto v = text::try_py_float(env);
  return v ? platform::convert::time_limit(*v, kDefault) : kDefault;
}

namespace {

// The tests check the leading space, the indented lines and the missing final newline, so changes
// to the layout have to be made there as well.
const char* const kNotFound =
    " soffice command was not found. Please install libreoffice on your system and try again.\n"
    "                    - Install instructions: https://www.libreoffice.org/get-help/install-howto/\n"
    "                    - Mac: https://formulae.brew.sh/cask/libreoffice\n"
    "                    - Debian: https://wiki.debian.org/LibreOffice";

// Checks the raw bytes before stripping them; stream names the output in the error message.
std::string decoded(const std::string& bytes, const char* stream) {
  if (!text::is_valid_utf8(bytes)) {
    throw UnicodeDecodeError(std::string("'utf-8' codec can't decode the converter's ") + stream);
  }
  return text::strip(bytes);
}

}  // namespace

os::RunResult convert_office_doc(const std::string& input_filename, const std::string& output_directory,
                                 const std::string& target_format,
                                 const std::optional<std::string>& target_filter) {
  os::RunResult result;
  try {
    result = platform::convert::run({.program = office_converter_program(),
                                     .input = input_filename,
                                     .output_directory = output_directory,
                                     .format = target_format,
                                     .filter = target_filter,
                                     .time_limit = office_convert_timeout(),
                                     .profile_prefix = "norvane-office-"});
  } catch (const os::ProgramNotFound&) {
    // Just the missing program is translated; a timeout or another start failure reaches the
    // caller unchanged.
    throw FileNotFoundError(kNotFound);
  }
  // Logged even when empty. If these bytes are not UTF-8 the call throws here, before the error
  // output is logged.
  host::utils::logger().info(decoded(result.out, "standard output"));
  // The test is on the unstripped bytes, so error output of white space alone still logs an error
  // line, with an empty message.
  if (!result.err.empty()) host::utils::logger().error(decoded(result.err, "error output"));
  return result;
}

}  // namespace community::document_loaders::mixed_loaders::common_node
