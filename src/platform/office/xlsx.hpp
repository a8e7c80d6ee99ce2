// Spreadsheets (.xlsx): a workbook read whole into memory for its values.
// Reads through the package layer (package.hpp), so its zip-bomb, path and XML
// rules hold here too; worksheets and the shared-string table are read as a
// stream, never as a tree.
//
// Reading rules:
//  - Every sheet of the workbook part, in file order, hidden ones included,
//    under its stored name. Chart sheets and other non-worksheets have no
//    cells.
//  - A cell's value is its cached value: a formula cell without one is empty.
//    Numbers with ".", "e" or "E" are floating-point, others integers; an
//    integer past 64 bits is kept exactly as its decimal digits. Shared,
//    inline and rich-text strings are the concatenated runs (phonetic runs
//    left out), with "_xHHHH_" escapes decoded. "b" cells are booleans, "e"
//    cells the error text ("#DIV/0!").
//  - A number whose cell style has a date or time number format becomes a
//    date-time (1900 or 1904 epoch, as the workbook says; serials below 1 are
//    times of day; 1900 serials below 60 move one day for the missing
//    1900-02-29), or a duration for elapsed-time formats ("[h]:mm:ss"). A
//    serial outside the years 1..9999 becomes the error text "#VALUE!".
//    Built-in formats 14-22, 27-36, 45-47 and 50-58 are dates and times.
//  - The used range is computed from the cells present and the merged ranges;
//    the stored <dimension> is never trusted. A merged range keeps its value
//    in its top-left cell; the others are empty. An empty cell (no value) is
//    counted and widens the used range but is not kept in cells().
//  - Row and column numbers are checked as they are read: a row past
//    kMaxRows, a cell past kMaxColumns or a shared-string index that the
//    table does not hold is an XlsxError naming the cell or row.
//  - Limits::max_cells bounds the cells read over the whole workbook, counted
//    as they stream past (empty cells included); the read stops there.
//
// Ownership: Workbook owns its sheets and texts; Sheet references and Value
// texts are valid while the Workbook lives. Threads: a finished Workbook may be
// read from several threads. Errors: XlsxError (an OfficeError) naming the
// file, the part or cell and the reason; PackageError/XmlError from below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/package.hpp"

namespace platform::office::xlsx {

class XlsxError : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

// The workbook holds more cells than Limits::max_cells.
class CellLimitError : public XlsxError {
 public:
  using XlsxError::XlsxError;
};

enum class Kind : std::uint8_t {
  none,         // empty cell
  text,         // Workbook::text(value)
  integer,      // value.integer
  big_integer,  // decimal digits in Workbook::text(value)
  number,       // value.number (may be NaN)
  boolean,      // value.boolean
  date_time,    // value.micros since 0001-01-01 00:00:00
  time,         // value.micros since midnight
  duration,     // value.micros, signed
};

struct Value {
  Kind kind = Kind::none;
  union {
    std::int64_t integer = 0;
    double number;
    bool boolean;
    std::uint32_t text;
    std::int64_t micros;
  };
  static Value of_int(std::int64_t v) {
    Value x;
    x.kind = Kind::integer;
    x.integer = v;
    return x;
  }
  static Value of_number(double v) {
    Value x;
    x.kind = Kind::number;
    x.number = v;
    return x;
  }
  static Value of_bool(bool v) {
    Value x;
    x.kind = Kind::boolean;
    x.boolean = v;
    return x;
  }
  static Value of_micros(Kind kind, std::int64_t v) {
    Value x;
    x.kind = kind;
    x.micros = v;
    return x;
  }
};

// One cell present in the sheet (1-based row and column).
struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  Value value;
};

// The format's bounds: 1,048,576 rows and 16,384 columns (XFD).
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

struct Limits {
  office::Limits package;
  // Cells a workbook may hold, on every road that reads one: the cells read
  // from the file, or the rows times columns of a table rebuilt as a sheet.
  // A cell costs some 24 bytes held and as much again shown, so 20 million
  // keep a load under 1 GB.
  std::uint64_t max_cells = 20'000'000;
};

class Sheet {
 public:
  enum class Type { worksheet, chartsheet, other };

  const std::string& name() const { return name_; }
  Type type() const { return type_; }
  // The used range: 0 and 0 when the sheet has no cells at all.
  std::uint32_t max_row() const { return max_row_; }
  std::uint32_t max_column() const { return max_column_; }
  // The cells present, by row then column (each position at most once).
  const std::vector<Cell>& cells() const { return cells_; }

  // Building (readers and the table layer): cells must come in row-major
  // order; a cell at an earlier or equal position is refused (std::logic_error).
  void append(std::uint32_t row, std::uint32_t column, Value value);

 private:
  friend class Workbook;
  friend struct SheetReader;
  friend struct WorkbookReader;
  std::string name_;
  Type type_ = Type::worksheet;
  std::uint32_t max_row_ = 0;
  std::uint32_t max_column_ = 0;
  std::vector<Cell> cells_;
};

class Workbook {
 public:
  // Throws PackageError (not a zip, limits), XlsxError (no workbook part, a
  // dangling relationship, a missing sheet part, a bad cell), XmlError.
  static Workbook open(const std::string& path, const Limits& limits = {});
  static Workbook open_bytes(std::string bytes, std::string name = "<bytes>",
                             const Limits& limits = {});
  // Only the first sheet of the workbook (the others are not read at all).
  static Workbook open_first_sheet(std::string bytes, std::string name = "<bytes>",
                                   const Limits& limits = {});
  // An empty workbook for building.
  Workbook() = default;

  const std::vector<Sheet>& sheets() const { return sheets_; }
  std::vector<std::string> sheetnames() const;
  // Throws XlsxError("Worksheet X does not exist.") when absent.
  const Sheet& sheet(std::string_view name) const;
  bool date1904() const { return date1904_; }

  // The text of a text or big_integer value.
  std::string_view text(const Value& value) const { return texts_[value.text]; }
  // The plain text form of a value: texts unchanged, integers in decimal,
  // floats in shortest round-trip form ("3.0", "1e+16", "nan"), "True" and
  // "False", "2024-01-31 08:30:00[.ffffff]", "08:30:00", "1 day, 2:03:04",
  // and "None" for an empty cell.
  std::string str(const Value& value) const;

  // Building.
  Sheet& add_sheet(std::string name);
  Value add_text(std::string text);

 private:
  friend struct WorkbookReader;
  friend struct SheetReader;
  std::vector<Sheet> sheets_;
  std::vector<std::string> texts_;
  bool date1904_ = false;
};

// Whether a number format shows a date or time, and whether it shows elapsed
// time ("[h]:mm:ss"); the first section decides, quoted text and bracketed
// parts other than elapsed-time markers are ignored.
bool is_date_format(std::string_view format);
bool is_duration_format(std::string_view format);

// Date-time parts of a micros value, for callers that write their own form.
struct CivilTime {
  int year, month, day, hour, minute, second, microsecond;
};
CivilTime civil_from_micros(std::int64_t micros);
std::int64_t micros_from_civil(const CivilTime& t);

}  // namespace platform::office::xlsx
