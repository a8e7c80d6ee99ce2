// community.document_loaders.page_tools: small text helpers the PDF roads
// share (heading titles, letter numbering, file names, table labels).
//
// Pure functions, safe from any thread; nothing here throws except as noted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace community::document_loaders::page_tools {

// Some PDFs fake bold type by setting every character twice, so their text
// reads "标标题题". A text in which every character is doubled (at least two
// pairs, and not only digits, since "1100" is a real number) is returned with
// one of each pair; any other text comes back unchanged. So does a run of one
// character ("ffff", "----", "......"): it reads the same whether set once or
// twice, and halving it would corrupt a real value or rule.
std::string process_continuous_double_chars(const std::string& text);

// Letter numbering: A-Z give 1-26, a-z give 27-52 (by Unicode case, so other
// cased letters count from their code point). nullopt for a character that is
// neither upper- nor lower-case (digits, punctuation, CJK). Throws
// std::invalid_argument for a text that is not exactly one character.
std::optional<std::int64_t> letter_to_number(const std::string& letter);

// "/a/b/report.v2.pdf" gives "report.v2": the last path component without its
// last extension (a leading dot does not start an extension).
std::string get_filename_without_extension(const std::string& path);

// Whether a line opens as a table's caption: a table's label word
// ("Table", "Tab.", "TABLE", "Tabelle", "表", ...) and its number, then the
// end, a colon, a full stop or a space ("Table 1.13: List of ...",
// "TABLE IV", "表 2 ..."). A sentence naming a table further on
// ("see Table 2") does not open with it.
bool opens_as_table_caption(const std::string& text);
// The same for a figure's caption ("Figure 3:", "Fig. 2.1", "FIGURE IV",
// "Abb. 4", "图 1").
bool opens_as_figure_caption(const std::string& text);

// The last character of `line` that is not a closing quote or bracket ends a
// sentence (a full stop, a question or exclamation mark, a colon or
// semicolon, in Latin, Arabic or CJK punctuation). In `code` the last
// character itself must (a bracket after a stop, "\title{...}", ends none).
bool ends_sentence(const std::string& line, bool code = false);

// A line of prose (four words or more) whose sentence runs on past its end.
bool runs_on_in_prose(const std::string& line);

// `line` goes on with the sentence of `above`, the line set right over it:
// `above` ends in a word broken at a hyphen that `line` goes on after, or
// `above` runs on in prose and `line` goes on in a small letter.
bool continues_sentence(const std::string& above, const std::string& line);

// Two lines whose faces say an address in typewriter type runs across the
// line end between them (the line above ends in that face, the next opens
// in it) meet inside the address: the piece above is an address's (its
// last word holds a "/", "." or "@"), or the line goes on with a "/" or a
// "." before a letter or digit.
bool address_pieces(std::string_view above, std::string_view line);

// The pieces of such an address close up where one of them meets the break
// with a mark an address breaks at ("comp." + "text.tex", "…/acom" +
// "/en/…", "CTAN:" + "//info/…"); two words of code ("git" + "commit"),
// a label's colon ("Pin:" + "release") and an ellipsis keep their blank.
bool address_closes_up(std::string_view above, std::string_view line);

// An address broken inside brackets that the next line's first word closes
// ("name (https://host/" + "path):"): the address ends there, so the two
// lines are one however short the line above stops.
bool bracket_closes_address(std::string_view above, std::string_view line);

}  // namespace community::document_loaders::page_tools
