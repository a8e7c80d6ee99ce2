// Extracted tables of the structured PDF loader: the header normalization, the
// three renderings (HTML with spans, Markdown, CSV) and the clean-up of rows and
// columns that hold only blanks and punctuation.
//
// A table is rows of cells, a cell being a text or none (nullopt). The side
// object's extraction gives none at every grid position without a cell of its
// own, so a merged cell is its text at the top-left position followed by nones.
// All functions are pure, thread-safe and leave their argument unchanged.
// Tables outside that shape (a row too short for a column that a rendering
// reaches) raise platform::text::IndexError.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace community::document_loaders::norvane_pdf_loader {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Table = std::vector<Row>;

// Settles the header row: a bold header extracted with every character doubled
// ("名名称称") is read back at half length, none cells kept in place so the
// header columns stay over their data. Rows without cells are dropped when
// there is a header. Throws IndexError for a table without rows.
Table table_data_normalization(const Table& table);

// "<table><tr><td>..</td></tr></table>" on one line; a cell followed by nones
// to its right or below gets colspan/rowspan. Cell text is HTML-escaped and a
// none cell is written empty.
std::string table_to_html_table(const Table& array);

// A header line, a "|---|" separator, then one line per further row; as many
// columns as the first row has. Line breaks inside cells are deleted.
std::string table_to_markdown(const Table& table);

// One line per row, cells joined by ","; a line break inside a cell becomes a
// blank, and a field holding a comma, a double quote or a carriage return is
// quoted (RFC 4180), so ordinary tables come out unquoted.
std::string table_to_csv(const Table& array);

// Drops the columns, then the rows, whose cells are all none, blank or made
// only of white space, ASCII punctuation and "，。、". Rows of unequal length
// are filled with none up to the longest.
Table process_table_invalid_data(const Table& table_data);

}  // namespace community::document_loaders::norvane_pdf_loader
