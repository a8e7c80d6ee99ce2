// community.document_loaders.norvane_xlsx_loader: spreadsheets (and delimited
// text) as one Document per sheet. A record's text gives each data row as
// "column：value" fields joined by "; " (with " ——" and the sheet name after
// rows of sheets whose name does not contain "sheet"); with trans_to_html its
// metadata carries the sheet's first display table under "show_content".
// Display tables are HTML of up to chunk_rows data rows, captioned with the
// sheet name and repeating the header row; sheet names and cell texts are
// HTML-escaped in them.
//
// Reading: input that starts with the zip or compound-file signature is read
// as a workbook, every sheet kept; when that fails (logged at info level) the
// first sheet is read as a table, unless the workbook was refused for passing
// kMaxCells. Anything else is read as UTF-8 CSV into one
// sheet "Data", the first line naming the columns and empty fields NaN.
// Nothing happens at construction; load() and html() read the input anew.
//
// Threads: a loader is used once, on one thread. Errors: XlsxLoaderError with
// the messages "****tlk: File not found: <path>", "****tlk: Failed to parse
// CSV and convert to Excel Workbook: <reason>", "****tlk: pandas.read_excel
// error: <reason>, original openpyxl error: <reason>"; std::invalid_argument
// for a chunk_rows below 1; XlsxLoaderError for a workbook past kMaxCells
// (the reading step's errors name the file, the roads' limits and the cell).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/office/office.hpp"
#include "platform/table/table.hpp"

namespace community::document_loaders::norvane_xlsx_loader {

using platform::framework::Document;
namespace xlsx = platform::office::xlsx;

class XlsxLoaderError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The cell budget of one workbook read, on every road (a workbook, its first
// sheet, a CSV table): the cells it holds plus the cells its display tables
// write (non-blank data rows times columns, all sheets together).
inline constexpr std::uint64_t kMaxCells = xlsx::Limits{}.max_cells;

// The loader's input: a file path, or the file's bytes.
struct Input {
  static Input path(std::string p) { return {false, std::move(p)}; }
  static Input bytes(std::string b) { return {true, std::move(b)}; }
  bool is_bytes = false;
  std::string data;
};

class NorvaneXlsxLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvaneXlsxLoader(std::string file_path, bool trans_to_html = true)
      : NorvaneXlsxLoader(Input::path(std::move(file_path)), trans_to_html) {}
  NorvaneXlsxLoader(Input input, bool trans_to_html) : file_path_(std::move(input)), trans_to_html_(trans_to_html) {}

  const Input& file_path() const { return file_path_; }
  bool trans_to_html() const { return trans_to_html_; }

  // The reading step: a workbook of every sheet, or one sheet "Data".
  xlsx::Workbook _load_excel_to_workbook(const Input& input) const;
  // One sheet "Data": the labels in row 1, each record in the rows after.
  static xlsx::Workbook _dataframe_to_workbook(const platform::table::Frame& df);

  // The display tables of every sheet, in workbook and row order.
  std::vector<std::string> html(const Input& fnm, long chunk_rows = 256) const;
  std::optional<std::vector<Document>> load() override;

 private:
  Input file_path_;
  bool trans_to_html_;
};

// The display tables of each sheet, one list per sheet in workbook order.
std::vector<std::vector<std::string>> display_tables(const xlsx::Workbook& book, long chunk_rows);
// The sheet text of one sheet (nullopt for a sheet without rows).
std::optional<std::string> sheet_text(const xlsx::Workbook& book, const xlsx::Sheet& sheet);

}  // namespace community::document_loaders::norvane_xlsx_loader
