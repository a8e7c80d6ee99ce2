// read_excel: the first sheet of an .xlsx (spreadsheet model) or of a legacy
// .xls (FreeXL, which reads only from a file: bytes go through a private
// temporary file).
#include <freexl.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/os/os.hpp"
#include "platform/table/table.hpp"
#include "platform/text/text.hpp"

namespace platform::table {

namespace xlsx = office::xlsx;

namespace {

Value nan_value() { return Value::of_number(std::nan("")); }

// A legacy workbook stores every number as a double: one that holds a whole
// number (exactly, within the doubles' integer range) is that integer.
Value number_value(double d) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExact) {
    return Value::of_int(static_cast<std::int64_t>(d));
  }
  return Value::of_number(d);
}

// Rows of typed cells (labels first) into a frame: blank rows are skipped, a
// missing cell is NaN, and a column of numbers with a float or a NaN among
// its integers holds floats only. With `cells_as_stored` (the legacy
// workbook road) a missing cell stays empty and each value keeps its own
// kind, as the workbook reader gives them.
class FrameBuilder {
 public:
  explicit FrameBuilder(Frame& frame, bool cells_as_stored = false) : frame_(frame), as_stored_(cells_as_stored) {}

  // `row` holds one value per column (Kind::none for a missing cell).
  void add(std::vector<Value>& row) {
    const bool blank = std::all_of(row.begin(), row.end(), [](const Value& v) { return v.kind == Kind::none; });
    if (!labels_done_) {
      for (Value& v : row) {
        if (v.kind == Kind::none) v = frame_.add_text("");
      }
      frame_.set_labels(row);
      labels_done_ = true;
      return;
    }
    if (blank) return;
    for (Value& v : row) {
      if (v.kind == Kind::none && !as_stored_) v = nan_value();
    }
    frame_.append_row(row);
  }

  void finish() {
    if (as_stored_) return;
    for (std::size_t c = 0; c < frame_.columns(); ++c) {
      auto& values = frame_.column(c);
      bool numeric = true, floats = false;
      for (std::size_t r = 0; r < values.size() && numeric; ++r) {
        const Value& v = values[r];
        if (v.kind == Kind::number) floats = true;
        else if (v.kind != Kind::integer) numeric = false;
      }
      if (!numeric || !floats) continue;
      for (Value& v : values) {
        if (v.kind == Kind::integer) v = Value::of_number(static_cast<double>(v.integer));
      }
    }
  }

 private:
  Frame& frame_;
  bool as_stored_;
  bool labels_done_ = false;
};

void check_table_size(const std::string& name, std::uint64_t rows, std::uint64_t columns,
                      const xlsx::Limits& limits) {
  if (rows * columns > limits.max_cells) {
    throw TableError(name + ": a table of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                     " columns is past the limit of " + std::to_string(limits.max_cells) + " cells");
  }
}

Frame frame_from_xlsx(std::string_view bytes, const std::string& name, const xlsx::Limits& limits) {
  const xlsx::Workbook book = xlsx::Workbook::open_first_sheet(std::string(bytes), name, limits);
  Frame frame;
  if (book.sheets().empty()) throw TableError(name + ": Worksheet index 0 is invalid, 0 worksheets found");
  const xlsx::Sheet& sheet = book.sheets().front();
  FrameBuilder builder(frame);
  const auto& cells = sheet.cells();
  {
    // Every row that has cells is filled to the full width: bound that first.
    std::uint64_t rows = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) rows += k == 0 || cells[k].row != cells[k - 1].row;
    check_table_size(name, std::max<std::uint64_t>(rows, 1), sheet.max_column(), limits);
  }
  std::vector<Value> row;
  std::size_t i = 0;
  for (std::uint32_t r = 1; r <= sheet.max_row() && i <= cells.size(); ++r) {
    if (r > 1 && (i == cells.size() || cells[i].row > r)) {
      // A row without cells is blank; jump to the next row that has some.
      if (i == cells.size()) break;
      r = cells[i].row;
    }
    row.assign(sheet.max_column(), Value());
    for (; i < cells.size() && cells[i].row == r; ++i) {
      const Value& v = cells[i].value;
      Value& out = row[cells[i].column - 1];
      out = (v.kind == Kind::text || v.kind == Kind::big_integer) ? frame.add_text(book.text(v)) : v;
      if (v.kind == Kind::big_integer) out.kind = Kind::big_integer;
    }
    builder.add(row);
  }
  builder.finish();
  return frame;
}

const char* freexl_reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "file not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "broken compound-file header";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the compound file holds no workbook stream (an encrypted workbook holds an encrypted package "
             "instead)";
    case FREEXL_CRAFTED_FILE: return "a severely corrupted file";
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET: return "text in an unsupported character set";
    default: return "a corrupt or unsupported legacy workbook";
  }
}

struct FreexlHandle {
  const void* handle = nullptr;
  ~FreexlHandle() {
    if (handle != nullptr) freexl_close(handle);
  }
};

std::int64_t micros_from_text(const char* s, Kind& kind) {
  int y = 1, mo = 1, d = 1, h = 0, mi = 0, sec = 0;
  if (std::sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) >= 3) {
    kind = Kind::date_time;
    return xlsx::micros_from_civil({y, mo, d, h, mi, sec, 0});
  }
  std::sscanf(s, "%d:%d:%d", &h, &mi, &sec);
  kind = Kind::time;
  return ((h * 60LL + mi) * 60 + sec) * 1'000'000;
}

Frame frame_from_xls(std::string_view bytes, const std::string& name, const xlsx::Limits& limits) {
  platform::os::TempDir dir("norvane-xls-");
  const std::string path = (dir.path() / "book.xls").string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw TableError(name + ": cannot write a temporary copy");
  }
  FreexlHandle xls;
  int rc = freexl_open(path.c_str(), &xls.handle);
  if (rc != FREEXL_OK) throw TableError(name + ": cannot read the legacy workbook: " + freexl_reason(rc));
  unsigned int info = 0;
  if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
    throw TableError(name + ": the workbook is password-protected");
  }
  unsigned int sheets = 0;
  freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
  if (sheets == 0) throw TableError(name + ": Worksheet index 0 is invalid, 0 worksheets found");
  rc = freexl_select_active_worksheet(xls.handle, 0);
  if (rc != FREEXL_OK) throw TableError(name + ": cannot select the first sheet: " + freexl_reason(rc));
  unsigned int rows = 0;
  unsigned short columns = 0;
  rc = freexl_worksheet_dimensions(xls.handle, &rows, &columns);
  if (rc != FREEXL_OK) throw TableError(name + ": cannot read the sheet size: " + freexl_reason(rc));
  check_table_size(name, rows, columns, limits);

  Frame frame;
  FrameBuilder builder(frame, true);
  std::vector<Value> row;
  for (unsigned int r = 0; r < rows; ++r) {
    row.assign(columns, Value());
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell{};
      if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) continue;
      Value& v = row[c];
      switch (cell.type) {
        case FREEXL_CELL_INT: v = Value::of_int(cell.value.int_value); break;
        case FREEXL_CELL_DOUBLE: v = number_value(cell.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: v = frame.add_text(cell.value.text_value ? cell.value.text_value : ""); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
          Kind kind = Kind::none;
          const std::int64_t micros = micros_from_text(cell.value.text_value ? cell.value.text_value : "", kind);
          v = Value::of_micros(kind, micros);
          break;
        }
        default: break;
      }
    }
    builder.add(row);
  }
  builder.finish();
  return frame;
}

}  // namespace

Frame read_excel(std::string_view bytes, const std::string& name, const xlsx::Limits& limits) {
  if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
    {
      // What the workbook reader would say of an OpenDocument file is less telling than this.
      const office::Package package = office::Package::open_bytes(std::string(bytes), name, limits.package);
      if (!package.has("xl/workbook.xml") && package.has("content.xml")) {
        throw TableError(name + ": OpenDocument spreadsheets are not read");
      }
    }
    return frame_from_xlsx(bytes, name, limits);
  }
  if (bytes.substr(0, 4) == std::string_view("\xD0\xCF\x11\xE0", 4)) return frame_from_xls(bytes, name, limits);
  throw TableError(name + ": Excel file format cannot be determined, you must specify an engine manually.");
}

}  // namespace platform::table
