// The table layer: delimited text and first-sheet spreadsheet reading into a
// Frame (column labels plus records of typed values), for the loaders that
// read CSV files and for the spreadsheet loader's fallbacks.
//
// CSV rules (CsvReader): comma-separated records ended by "\n", "\r" or
// "\r\n"; a field opened by '"' runs to the next lone '"' and may hold commas,
// line breaks and doubled quotes ("" for "); text after a closing quote joins
// the field; a quote inside an unquoted field is literal; an unterminated
// quoted field ends with the input. An empty line is a record of no fields.
//
// Frame rules (read_csv, read_excel): the first record or row gives the
// labels; blank lines and blank rows are skipped; a missing or empty field is
// NaN. read_csv types each column by its non-empty fields: all integers
// (64-bit) -> integers, all decimal numbers -> floats, all True/False (any of
// "True", "TRUE", "true", ...) -> booleans, else texts; an integer or boolean
// column with an empty field holds floats (NaN) or mixed values. A record with
// more fields than labels is refused; one with fewer is padded with NaN.
// read_excel reads the first sheet of an .xlsx (spreadsheet model) or of a
// legacy .xls (FreeXL); on the .xlsx road a column of numbers with a float or
// NaN among its integers holds floats only. A legacy sheet's cells keep their
// own values: an empty cell stays empty (Kind::none), a number that holds a
// whole value is an integer. Its rows times columns (every row filled to the
// widest) may not pass Limits::max_cells: that is checked before any row is
// filled.
//
// Ownership: a Frame owns its texts. Threads: everything is reentrant; a
// Frame may be read from several threads. Errors: TableError naming the
// input and the reason; text::UnicodeDecodeError for CSV that is not UTF-8;
// office errors from the spreadsheet model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/office/office.hpp"

namespace platform::table {

class TableError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

using Value = office::xlsx::Value;
using Kind = office::xlsx::Kind;

struct CsvOptions {
  // A field longer than this many characters is refused; 0 = no limit.
  std::size_t field_limit = 0;
};

// Reads records from UTF-8 text (see the rules above). Field views are valid
// until the next call of next().
class CsvReader {
 public:
  explicit CsvReader(std::string_view text, CsvOptions options = {});
  // The next record; false at the end of the input. Throws TableError
  // ("field larger than field limit (N)").
  bool next(std::vector<std::string_view>& fields);
  // 1-based number of the line where the last record ended.
  std::size_t line_number() const { return line_; }
  // Bytes of the text read so far.
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  CsvOptions options_;
  std::deque<std::string> scratch_;  // quoted fields, unescaped (a deque: views stay valid)
};

// The longest field of CSV text that arrives in pieces, in bytes, without
// keeping the text: how a reader refuses a file holding a field past its
// limit before it reads the file whole. Fields follow CsvReader's rules.
// Text in UTF-16 or UTF-32 is measured by code units of `unit_bytes` (2 or
// 4) in the given byte order; any other text byte by byte, which holds for
// UTF-8 and the legacy CJK charsets (no byte of their multi-byte characters
// is a quote, comma or line end). Owned by one thread.
class CsvFieldMeter {
 public:
  explicit CsvFieldMeter(unsigned unit_bytes = 1, bool big_endian = false);
  void feed(std::string_view bytes);
  // Bytes of the longest field so far, the unfinished last one included.
  std::uint64_t longest() const { return std::max(longest_, field_); }

 private:
  enum class State : std::uint8_t { start, plain, quoted, quote_seen };
  void take(std::uint32_t unit);
  unsigned unit_bytes_;
  bool big_endian_;
  unsigned char partial_[4] = {};
  unsigned partial_size_ = 0;
  State state_ = State::start;
  std::uint64_t field_ = 0;
  std::uint64_t longest_ = 0;
};

// Values are kept column by column: a column is typed, converted and read
// in one sweep of memory.
class Frame {
 public:
  std::size_t columns() const { return labels_.size(); }
  std::size_t rows() const { return columns_.empty() ? 0 : columns_.front().size(); }
  const std::vector<Value>& labels() const { return labels_; }
  const Value& at(std::size_t row, std::size_t column) const { return columns_[column][row]; }
  // The text of a text or big_integer value.
  std::string_view text(const Value& value) const;

  // Building. Every column holds one value per row: set_labels makes the
  // columns, append_row adds to each, and a builder that fills column()
  // directly keeps them of one length.
  Value add_text(std::string_view text);
  void set_labels(std::vector<Value> labels);
  void append_row(const std::vector<Value>& row);
  std::vector<Value>& column(std::size_t c) { return columns_[c]; }

 private:
  std::vector<Value> labels_;
  std::vector<std::vector<Value>> columns_;
  // Texts, each its length (7 bits a byte, low bits first) and its bytes, in
  // large blocks; a text value holds its block (high 32 bits of `integer`)
  // and its place in the block (low 32 bits), so no list of texts is kept.
  std::vector<std::unique_ptr<char[]>> arena_;
  char* arena_cursor_ = nullptr;
  std::size_t arena_left_ = 0;
};

// `name` stands for the input in messages. Throws TableError ("No columns to
// parse from file" for input without a first record; "Expected N fields in
// line L, saw M"), text::UnicodeDecodeError for bytes that are not UTF-8.
// A leading byte-order mark is dropped.
Frame read_csv(std::string_view bytes, const std::string& name = "<bytes>");

// The first sheet of a spreadsheet: .xlsx by its zip signature, legacy .xls
// by its compound-file signature. Throws TableError (not a spreadsheet it
// reads, a password-protected or encrypted file, a broken .xls) and the
// spreadsheet model's errors.
Frame read_excel(std::string_view bytes, const std::string& name = "<bytes>",
                 const office::xlsx::Limits& limits = {});

}  // namespace platform::table
