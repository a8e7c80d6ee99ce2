// A tolerant reader of table markup that keeps the element tree as written.
//
// Recognisers emit fragments (rows without a table element, unclosed cells,
// stray rows inside cells); a standards-following HTML parser would move such
// rows and cells elsewhere and so change the table. This reader nests each
// element under the one open before it, closes an element at its end tag
// (and everything opened inside it that is still open), ignores end tags of
// elements that are not open, and treats void elements (br, img, ...) and
// "<x/>" as closed at once. Element names are case-insensitive; attributes
// are skipped (quoted values may hold ">"); comments, declarations and
// processing instructions are dropped; character references are decoded;
// script and style text is not table text.
//
// Pure functions; safe from any thread. Never throws for any input text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace community::document_loaders::pipeline_loader::process::table_blocks::html_table {

// Every `tr` element at any depth, in document order; for each, every `td` or
// `th` element below it at any depth, in document order (so a table nested in
// a cell gives its cells to the outer row as well, and its rows follow as rows
// of their own). A cell's text is all text below it run together, with white
// space stripped at both ends.
std::vector<std::vector<std::string>> read_rows(std::string_view html);

}  // namespace community::document_loaders::pipeline_loader::process::table_blocks::html_table
