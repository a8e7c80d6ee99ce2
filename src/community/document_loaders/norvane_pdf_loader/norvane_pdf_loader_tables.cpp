/*
 * Turns a grid of optional texts into a tidier grid or into HTML, Markdown or CSV text. The
 * functions do not call one another: each reads its argument and returns a new value, so a caller
 * can chain them, and the only lasting state is one regex built on first use. None and empty text
 * differ in the HTML rendering, where a none extends a span and an empty text ends it. Removing
 * rows or columns first therefore changes the spans written later.
 */
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_tables.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;

namespace {

// Checked access: a bad index raises IndexError, where plain indexing would be undefined
// behaviour.
const Row& row_at(const Table& table, std::size_t i) {
  if (i >= table.size()) throw text::IndexError("list index out of range");
  return table[i];
}

const Cell& cell_at(const Row& row, std::size_t j) {
  if (j >= row.size()) throw text::IndexError("list index out of range");
  return row[j];
}

// The characters at even (0, 2, ...) or odd positions of a text.
std::u32string every_other(const std::u32string& s, std::size_t first) {
  std::u32string out;
  for (std::size_t i = first; i < s.size(); i += 2) out.push_back(s[i]);
  return out;
}

// Lines are joined before the quoting test, so a cell's own "\n" does not force quotes. Inner
// quotes are doubled: say "hi" becomes "say ""hi""".
std::string csv_field(const Cell& cell) {
  if (!cell) return "";
  std::string s = text::join_cell_lines(*cell);
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  return "\"" + text::replace(s, "\"", "\"\"") + "\"";
}

}  // namespace

Table table_data_normalization(const Table& table) {
  const Row& first = row_at(table, 0);

  // A text counts as doubled when its even and odd positions read the same: "AABB" gives "AB"
  // twice, while "AAB" gives "AB" and "A". One text that fails keeps the whole row as it is; none
  // and empty cells have no say.
  bool bold_table_head = true;
  for (const Cell& cell : first) {
    if (!cell || cell->empty()) continue;
    std::u32string cps = text::to_u32(*cell);
    if (every_other(cps, 0) != every_other(cps, 1)) bold_table_head = false;
  }

  // A bold header keeps its none cells as placeholders: dropping them would
  // move every later header text one column to the left of its data.
  Row head;
  // Stays false when the first row has no cells or only nones; the loop below then copies every
  // row, the first included.
  bool has_head = false;
  if (bold_table_head && !first.empty()) {
    for (const Cell& cell : first) {
      if (!cell) {
        head.push_back(std::nullopt);
        continue;
      }
      head.push_back(text::from_u32(every_other(text::to_u32(*cell), 0)));
      has_head = true;
    }
  } else if (!first.empty()) {
    head = first;
    has_head = true;
  }

  Table table_data;
  if (has_head) table_data.push_back(head);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (has_head) {
      // Row 0 is already in the result as `head`.
      if (i == 0 || table[i].empty()) continue;
    }
    table_data.push_back(table[i]);
  }
  return table_data;
}

std::string table_to_html_table(const Table& array) {
  // Marks positions covered by an earlier span cell; it has the shape of `array`, row by row, so
  // short rows are never indexed past their end.
  std::vector<std::vector<bool>> merged;
  merged.reserve(array.size());
  for (const Row& row : array) merged.emplace_back(row.size(), false);

  std::string html = "<table>";
  for (std::size_t i = 0; i < array.size(); ++i) {
    const Row& row = array[i];
    html += "<tr>";
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (merged[i][j]) continue;
      const Cell& cell = row[j];

      std::size_t col_span = 1;
      while (j + col_span < row.size() && !row[j + col_span]) {
        merged[i][j + col_span] = true;
        ++col_span;
      }
      std::size_t row_span = 1;
      // The downward scan needs column j in each row it reaches: a shorter row raises IndexError,
      // but a text met first ends the scan before it.
      while (i + row_span < array.size() && !cell_at(array[i + row_span], j)) {
        merged[i + row_span][j] = true;
        ++row_span;
      }
      // The inside of a merged block (below the first row, right of the first
      // column) is covered by the span cell too; writing it again would add
      // cells that the table does not have.
      for (std::size_t r = 1; r < row_span; ++r) {
        const Row& below = array[i + r];
        for (std::size_t c = 1; c < col_span && j + c < below.size(); ++c) {
          // Only nones are covered; a text inside the block still gets its own cell.
          if (!below[j + c]) merged[i + r][j + c] = true;
        }
      }

      std::string value = cell ? text::html_escape(*cell) : "";
      if (row_span > 1 || col_span > 1) {
        html += "<td rowspan=\"" + std::to_string(row_span) + "\" colspan=\"" +
                std::to_string(col_span) + "\">" + value + "</td>";
      } else {
        html += "<td>" + value + "</td>";
      }
    }
    html += "</tr>";
  }
  html += "</table>";
  return html;
}

std::string table_to_markdown(const Table& table) {
  const Row& first = row_at(table, 0);
  const std::size_t cols = first.size();

  auto cell_text = [](const Cell& cell) -> std::string {
    if (!cell || cell->empty()) return "";
    // The cell's lines run on; Latin words at a line end keep a space.
    std::string out;
    for (const std::string& piece : text::split(*cell, "\n")) {
      out += text::line_join(out, piece);
      out += piece;
    }
    return out;
  };

  std::string separator = "|";
  for (std::size_t c = 0; c < cols; ++c) separator += "---|";

  std::string out = "|";
  for (std::size_t c = 0; c < cols; ++c) out += " " + cell_text(first[c]) + " |";
  out += "\n" + separator + "\n";
  for (std::size_t r = 1; r < table.size(); ++r) {
    out += "|";
    // Width comes from the first row: extra cells are left out, and a shorter row raises
    // IndexError.
    for (std::size_t c = 0; c < cols; ++c) out += " " + cell_text(cell_at(table[r], c)) + " |";
    out += "\n";
  }
  return out;
}

std::string table_to_csv(const Table& array) {
  std::string csv_str;
  for (const Row& row : array) {
    std::string row_str;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j) row_str += ",";
      row_str += csv_field(row[j]);
    }
    csv_str += row_str + "\n";
  }
  return csv_str;
}

Table process_table_invalid_data(const Table& table_data) {
  static const text::Regex invalid_re = [] {
    std::string punct;
    for (char c = 0x21; c < 0x7f; ++c) {
      // Each mark is escaped, since "]", "^" or "-" would otherwise change the character class.
      if (!std::isalnum(static_cast<unsigned char>(c))) punct += "\\" + std::string(1, c);
    }
    return text::Regex("^[\\s" + punct + "，。、]*$");
  }();

  std::size_t width = 0;
  for (const Row& row : table_data) width = std::max(width, row.size());
  auto cell_of = [&](std::size_t i, std::size_t j) -> Cell {
    return j < table_data[i].size() ? table_data[i][j] : std::nullopt;
  };
  auto invalid = [&](std::size_t i, std::size_t j) {
    Cell c = cell_of(i, j);
    return !c || invalid_re.match(text::strip(*c)).has_value();
  };

  // Indexes of columns with at least one valid cell, in ascending order, so the kept columns stay
  // in sequence.
  std::vector<std::size_t> columns;
  for (std::size_t j = 0; j < width; ++j) {
    for (std::size_t i = 0; i < table_data.size(); ++i) {
      if (!invalid(i, j)) {
        columns.push_back(j);
        break;
      }
    }
  }
  Table result;
  for (std::size_t i = 0; i < table_data.size(); ++i) {
    // Checking the kept columns is enough, as a dropped one has no valid cell. With no column
    // kept, every row goes and the result is empty.
    bool keep = std::any_of(columns.begin(), columns.end(), [&](std::size_t j) { return !invalid(i, j); });
    if (!keep) continue;
    Row row;
    for (std::size_t j : columns) row.push_back(cell_of(i, j));
    result.push_back(std::move(row));
  }
  return result;
}

}  // namespace community::document_loaders::norvane_pdf_loader
