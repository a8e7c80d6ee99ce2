#include "community/document_loaders/page_tools.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::page_tools {

namespace text = platform::text;

std::string process_continuous_double_chars(const std::string& s) {
  const std::u32string cps = text::to_u32(s);
  if (cps.size() < 4 || cps.size() % 2 != 0) return s;
  bool only_digits = true;
  std::u32string halved;
  for (std::size_t i = 0; i < cps.size(); i += 2) {
    if (cps[i] != cps[i + 1]) return s;
    if (!text::isdecimal(cps[i])) only_digits = false;
    halved.push_back(cps[i]);
  }
  if (only_digits) return s;
  if (std::all_of(halved.begin(), halved.end(), [&](char32_t c) { return c == halved.front(); })) return s;
  return text::from_u32(halved);
}

std::optional<std::int64_t> letter_to_number(const std::string& letter) {
  const std::u32string cps = text::to_u32(letter);
  if (cps.size() != 1) {
    throw std::invalid_argument("letter_to_number expects one character, got '" + letter + "'");
  }
  const char32_t c = cps[0];
  if (text::isupper(c)) return static_cast<std::int64_t>(c) - 64;
  if (text::islower(c)) return static_cast<std::int64_t>(c) - 70;
  return std::nullopt;
}

std::string get_filename_without_extension(const std::string& path) {
  return platform::os::splitext(platform::os::basename(path)).first;
}

namespace {

// Label words of a table's (or a figure's) caption, each with whether a
// space must follow it before the number (an ideographic label takes its
// number close) and whether roman numerals number it (a label set in
// capitals: "TABLE IV").
struct TableLabel {
  std::string_view word;
  bool spaced, roman;
};
constexpr TableLabel kTableLabels[] = {
    {"Table", true, false},   {"TABLE", true, true},    {"Tab.", false, false},   {"TAB.", false, true},
    {"Tabelle", true, false}, {"Tableau", true, false}, {"Tabla", true, false},   {"Tabella", true, false},
    {"Tabela", true, false},  {"Tabel", true, false},   {"Таблица", true, false}, {"表", false, false},
};
constexpr TableLabel kFigureLabels[] = {
    {"Figure", true, false},    {"FIGURE", true, true},  {"Fig.", false, false},   {"FIG.", false, true},
    {"Abbildung", true, false}, {"Abb.", false, false},  {"Figura", true, false},  {"Рисунок", true, false},
    {"Рис.", false, false},     {"图", false, false},
};

// Blanks between a label and its number: spaces, no-break and ideographic.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
  for (;;) {
    if (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    else if (s.substr(i, 2) == "\xc2\xa0") i += 2;
    else if (s.substr(i, 3) == "\xe3\x80\x80") i += 3;
    else return i;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a table's number at i: "3", "1.13", "A.2", "2-1", or, when
// `roman`, a roman numeral in capitals ("IV"); npos when none starts there.
std::size_t number_end(std::string_view s, std::size_t i, bool roman) {
  std::size_t j = i;
  if (j + 1 < s.size() && s[j] >= 'A' && s[j] <= 'Z' && (s[j + 1] == '.' || s[j + 1] == '-') && j + 2 < s.size() &&
      is_digit(s[j + 2]))
    j += 2;
  if (j < s.size() && is_digit(s[j])) {
    while (j < s.size() && is_digit(s[j])) ++j;
    while (j + 1 < s.size() && (s[j] == '.' || s[j] == '-') && is_digit(s[j + 1])) {
      ++j;
      while (j < s.size() && is_digit(s[j])) ++j;
    }
    return j;
  }
  if (j != i || !roman) return std::string_view::npos;
  while (j < s.size() && std::string_view("IVXLC").find(s[j]) != std::string_view::npos) ++j;
  return j > i ? j : std::string_view::npos;
}

}  // namespace

namespace {

// Whether `text` opens with one of `labels` and its number, then the end, a
// colon, a full stop or a blank.
template <std::size_t N>
bool opens_with_label(const std::string& text, const TableLabel (&labels)[N]) {
  const std::string_view s = text;
  const std::size_t start = skip_blanks(s, 0);
  for (const TableLabel& label : labels) {
    if (s.substr(start, label.word.size()) != label.word) continue;
    const std::size_t after = start + label.word.size();
    const std::size_t at = skip_blanks(s, after);
    if (label.spaced && at == after) continue;
    const std::size_t end = number_end(s, at, label.roman);
    if (end == std::string_view::npos) continue;
    if (end == s.size()) return true;
    const std::string_view rest = s.substr(end);
    if (rest[0] == ':' || rest[0] == '.' || rest[0] == '\n' || skip_blanks(rest, 0) > 0) return true;
    // A full-width colon or full stop, an en or em dash.
    for (std::string_view mark : {"\xef\xbc\x9a", "\xef\xbc\x8e", "\xe2\x80\x93", "\xe2\x80\x94"})
      if (rest.starts_with(mark)) return true;
  }
  return false;
}

}  // namespace

bool opens_as_table_caption(const std::string& text) { return opens_with_label(text, kTableLabels); }

bool opens_as_figure_caption(const std::string& text) { return opens_with_label(text, kFigureLabels); }

bool ends_sentence(const std::string& line, bool code) {
  std::u32string s = text::to_u32(text::strip(line));
  while (!code && !s.empty() && std::u32string_view(U"\"')]}»”’").find(s.back()) != std::u32string_view::npos)
    s.pop_back();
  return !s.empty() && std::u32string_view(U".!?:;\u061F\u06D4。！？：；").find(s.back()) != std::u32string_view::npos;
}

bool runs_on_in_prose(const std::string& line) { return text::split(line).size() >= 4 && !ends_sentence(line); }

bool continues_sentence(const std::string& above, const std::string& line) {
  if (text::word_runs_on(text::rstrip(above), line) > 0) return true;
  const std::u32string start = text::to_u32(text::strip(line));
  return runs_on_in_prose(above) && !start.empty() && text::islower(start.front());
}

namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The line goes on with an address's next piece: a path's "/" or a name's
// "." before a letter or digit (".org", not an ellipsis).
bool opens_address_piece(std::string_view line) {
  return line.starts_with('/') || (line.size() > 1 && line[0] == '.' && ascii_alnum(line[1]));
}

}  // namespace

bool address_pieces(std::string_view above_text, std::string_view line_text) {
  const std::string above = text::strip(above_text), line = text::strip(line_text);
  const std::size_t blank = above.find_last_of(" \t");
  const std::string_view word = std::string_view(above).substr(blank == std::string::npos ? 0 : blank + 1);
  return (word.find_first_of("/.@") != std::string_view::npos && std::any_of(word.begin(), word.end(), ascii_alnum)) ||
         opens_address_piece(line);
}

bool address_closes_up(std::string_view above_text, std::string_view line_text) {
  const std::string above = text::strip(above_text), line = text::strip(line_text);
  if (above.empty() || line.empty()) return false;
  const char end = above.back();
  if (std::string_view("/-_?&=#~").find(end) != std::string_view::npos) return true;
  // A stop after a name's letter ("CRAN." + "R-project"), not an ellipsis;
  // a scheme's colon before its slashes ("CTAN:" + "//info").
  if (end == '.' && above.size() > 1 && ascii_alnum(above[above.size() - 2])) return true;
  if (end == ':' && line.starts_with('/')) return true;
  return opens_address_piece(line) || std::string_view("?&=#_~").find(line.front()) != std::string_view::npos;
}

bool bracket_closes_address(std::string_view above, std::string_view line) {
  line = line.substr(0, std::min(line.find(' '), line.size()));
  const auto open = std::count(above.begin(), above.end(), '(') - std::count(above.begin(), above.end(), ')');
  return open > 0 && std::count(line.begin(), line.end(), ')') > std::count(line.begin(), line.end(), '(');
}

namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.page_tools";
  host::module_loader::register_function(module, "process_continuous_double_chars");
  host::module_loader::register_function(module, "letter_to_number");
  host::module_loader::register_function(module, "get_filename_without_extension");
});
}  // namespace

}  // namespace community::document_loaders::page_tools
