#include "community/document_loaders/norvane_xlsx_loader.hpp"

#include <filesystem>

#include "host/utils.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_xlsx_loader {

namespace text = platform::text;
namespace table = platform::table;
using xlsx::Kind;
using xlsx::Value;

namespace {

std::string read_path(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw XlsxLoaderError("****tlk: File not found: " + path);
  // A directory, FIFO or device is refused before it is opened.
  return platform::os::read_file(path);
}

// The truth of a cell value: empty, "", zero numbers, a zero duration and
// False are false; everything else (NaN included) is true.
bool truthy(const xlsx::Workbook& book, const Value& v) {
  switch (v.kind) {
    case Kind::none: return false;
    case Kind::text: return !book.text(v).empty();
    case Kind::integer: return v.integer != 0;
    case Kind::number: return v.number != 0.0;
    case Kind::boolean: return v.boolean;
    case Kind::duration: return v.micros != 0;
    default: return true;
  }
}

// Walks a sheet's rows 1..max_row over the cells present: `row_cells` gets the
// cells of one row (empty for a row without cells).
struct RowCursor {
  const std::vector<xlsx::Cell>& cells;
  std::size_t i = 0;
  // The cells of row r (rows must be asked in ascending order).
  std::pair<const xlsx::Cell*, const xlsx::Cell*> row(std::uint32_t r) {
    while (i < cells.size() && cells[i].row < r) ++i;
    const std::size_t begin = i;
    std::size_t end = i;
    while (end < cells.size() && cells[end].row == r) ++end;
    return {cells.data() + begin, cells.data() + end};
  }
  // The next row at or after r that has cells, or 0.
  std::uint32_t next_row(std::uint32_t r) {
    while (i < cells.size() && cells[i].row < r) ++i;
    return i < cells.size() ? cells[i].row : 0;
  }
};

bool blank(const xlsx::Cell* b, const xlsx::Cell* e) {
  for (; b != e; ++b) {
    if (b->value.kind != Kind::none) return false;
  }
  return true;
}

// Cells the display tables of a sheet write: every non-blank data row across
// all columns.
std::uint64_t display_cells(const xlsx::Sheet& sheet) {
  std::uint64_t written_rows = 0;
  RowCursor cur{sheet.cells()};
  for (std::uint32_t r = 2; r != 0 && (r = cur.next_row(r)) != 0; ++r) {
    auto [b, e] = cur.row(r);
    written_rows += !blank(b, e);
  }
  return written_rows * sheet.max_column();
}

std::vector<std::string> sheet_tables(const xlsx::Workbook& book, const xlsx::Sheet& sheet, long chunk_rows) {
  std::vector<std::string> tables;
  const std::uint32_t nrows = sheet.max_row();
  if (nrows == 0) return tables;
  const std::uint32_t ncols = sheet.max_column();
  const std::string caption = "<table><caption>" + text::html_escape(sheet.name()) + "</caption>";

  RowCursor cur{sheet.cells()};
  std::string header = "<tr>";
  {
    auto [b, e] = cur.row(1);
    for (std::uint32_t c = 1; c <= ncols; ++c) {
      while (b != e && b->column < c) ++b;
      const bool present = b != e && b->column == c;
      header += "<th>" + (present ? text::html_escape(book.str(b->value)) : std::string(text::kNoneText)) + "</th>";
    }
  }
  header += "</tr>";

  const auto size = static_cast<std::uint64_t>(chunk_rows);
  const std::uint64_t chunks = (nrows - 1) / size + 1;
  std::string table;
  for (std::uint64_t k = 0; k < chunks; ++k) {
    const std::uint64_t first = k * size + 2;  // sheet row numbers of the chunk
    const std::uint64_t last = std::min<std::uint64_t>((k + 1) * size + 1, nrows);
    table = caption + header;
    bool any = false;
    for (std::uint64_t r = first; r <= last; ++r) {
      const std::uint32_t next = cur.next_row(static_cast<std::uint32_t>(r));
      if (next == 0 || next > last) break;
      r = next;
      auto [b, e] = cur.row(next);
      if (blank(b, e)) continue;
      any = true;
      table += "<tr>";
      for (std::uint32_t c = 1; c <= ncols; ++c) {
        while (b != e && b->column < c) ++b;
        if (b != e && b->column == c && b->value.kind != Kind::none) {
          table += "<td>" + text::html_escape(book.str(b->value)) + "</td>";
        } else {
          table += "<td></td>";
        }
      }
      table += "</tr>";
    }
    if (any) tables.push_back(table + "</table>\n");
  }
  return tables;
}

// The CSV road fills every record to the width of the first: its records
// times that width are bounded before the table is built.
void check_csv_size(std::string_view bytes, const std::string& name) {
  table::CsvReader reader(bytes);
  std::vector<std::string_view> fields;
  std::uint64_t columns = 0, records = 0;
  while (reader.next(fields)) {
    if (fields.empty()) continue;  // a blank line is no record
    if (records++ == 0) columns = fields.size();
    if (records * columns > kMaxCells) {
      throw XlsxLoaderError(name + ": the table of " + std::to_string(columns) + " columns passes the limit of " +
                            std::to_string(kMaxCells) + " cells at line " + std::to_string(reader.line_number()));
    }
  }
}

}  // namespace

std::vector<std::vector<std::string>> display_tables(const xlsx::Workbook& book, long chunk_rows) {
  if (chunk_rows < 1) throw std::invalid_argument("chunk_rows must be a positive number, not " + std::to_string(chunk_rows));
  // The tables share the workbook's cell budget with the cells it holds: all
  // sheets are counted before anything is written.
  std::uint64_t cells = 0;
  for (const xlsx::Sheet& sheet : book.sheets()) cells += sheet.cells().size() + display_cells(sheet);
  if (cells > kMaxCells) {
    throw XlsxLoaderError("the workbook and its display tables hold " + std::to_string(cells) +
                          " cells, past the limit of " + std::to_string(kMaxCells) + " cells");
  }
  std::vector<std::vector<std::string>> out;
  for (const xlsx::Sheet& sheet : book.sheets()) out.push_back(sheet_tables(book, sheet, chunk_rows));
  return out;
}

std::optional<std::string> sheet_text(const xlsx::Workbook& book, const xlsx::Sheet& sheet) {
  if (sheet.max_row() == 0) return std::nullopt;
  RowCursor cur{sheet.cells()};
  std::vector<std::string> names(sheet.max_column(), std::string(text::kNoneText));
  {
    auto [b, e] = cur.row(1);
    for (; b != e; ++b) names[b->column - 1] = book.str(b->value);
  }
  const bool suffix = !text::contains(text::lower(sheet.name()), "sheet");
  std::string out;
  bool first_row = true;
  for (std::uint32_t r = 2; r != 0 && (r = cur.next_row(r)) != 0; ++r) {
    auto [b, e] = cur.row(r);
    std::string row;
    for (; b != e; ++b) {
      if (!truthy(book, b->value)) continue;
      if (!row.empty()) row += "; ";
      const std::string& name = names[b->column - 1];
      if (!name.empty()) row += name + "：";
      row += book.str(b->value);
    }
    if (row.empty()) continue;
    if (suffix) row += " ——" + sheet.name();
    if (!first_row) out += "\n";
    out += row;
    first_row = false;
  }
  return out;
}

xlsx::Workbook NorvaneXlsxLoader::_dataframe_to_workbook(const table::Frame& df) {
  xlsx::Workbook book;
  xlsx::Sheet& sheet = book.add_sheet("Data");
  auto copy = [&](const Value& v) {
    if (v.kind != Kind::text && v.kind != Kind::big_integer) return v;
    Value t = book.add_text(std::string(df.text(v)));
    t.kind = v.kind;
    return t;
  };
  for (std::size_t c = 0; c < df.columns(); ++c) {
    sheet.append(1, static_cast<std::uint32_t>(c + 1), copy(df.labels()[c]));
  }
  for (std::size_t r = 0; r < df.rows(); ++r) {
    for (std::size_t c = 0; c < df.columns(); ++c) {
      sheet.append(static_cast<std::uint32_t>(r + 2), static_cast<std::uint32_t>(c + 1), copy(df.at(r, c)));
    }
  }
  return book;
}

xlsx::Workbook NorvaneXlsxLoader::_load_excel_to_workbook(const Input& input) const {
  auto& logger = host::utils::logger();
  const std::string bytes = input.is_bytes ? input.data : read_path(input.data);
  const std::string name = input.is_bytes ? "<bytes>" : input.data;
  const std::string_view head = std::string_view(bytes).substr(0, 4);
  const bool zip = head == std::string_view("PK\x03\x04", 4);
  const bool ole2 = head == std::string_view("\xD0\xCF\x11\xE0", 4);
  if (!zip && !ole2) {
    logger.info("****tlk: Not an Excel file, converting CSV to Excel Workbook");
    try {
      check_csv_size(bytes, name);
      return _dataframe_to_workbook(table::read_csv(bytes, name));
    } catch (const std::exception& e) {
      throw XlsxLoaderError(std::string("****tlk: Failed to parse CSV and convert to Excel Workbook: ") + e.what());
    }
  }
  std::string first;
  try {
    return xlsx::Workbook::open_bytes(bytes, name);
  } catch (const xlsx::CellLimitError& e) {
    // Past the budget: the first sheet's road would read the same cells again
    // only to be refused.
    throw XlsxLoaderError(std::string("****tlk: ") + e.what());
  } catch (const std::exception& e) {
    first = e.what();
  }
  logger.info("****tlk: openpyxl load error: " + first + ", try pandas instead");
  try {
    return _dataframe_to_workbook(table::read_excel(bytes, name));
  } catch (const std::exception& e) {
    throw XlsxLoaderError(std::string("****tlk: pandas.read_excel error: ") + e.what() +
                          ", original openpyxl error: " + first);
  }
}

std::vector<std::string> NorvaneXlsxLoader::html(const Input& fnm, long chunk_rows) const {
  if (chunk_rows < 1) throw std::invalid_argument("chunk_rows must be a positive number, not " + std::to_string(chunk_rows));
  const xlsx::Workbook book = _load_excel_to_workbook(fnm);
  std::vector<std::string> flat;
  for (auto& tables : display_tables(book, chunk_rows)) {
    for (auto& t : tables) flat.push_back(std::move(t));
  }
  return flat;
}

std::optional<std::vector<Document>> NorvaneXlsxLoader::load() {
  // Display tables come from their own read of the input, as html() does, so a
  // failure surfaces from that step first.
  std::vector<std::vector<std::string>> tables;
  if (trans_to_html_) tables = display_tables(_load_excel_to_workbook(file_path_), 256);
  const xlsx::Workbook book = _load_excel_to_workbook(file_path_);
  std::vector<Document> docs;
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const auto content = sheet_text(book, book.sheets()[i]);
    if (!content) continue;
    Document doc;
    doc.page_content = *content;
    if (i < tables.size() && !tables[i].empty()) doc.metadata["show_content"] = tables[i].front();
    docs.push_back(std::move(doc));
  }
  return docs;
}

}  // namespace community::document_loaders::norvane_xlsx_loader
