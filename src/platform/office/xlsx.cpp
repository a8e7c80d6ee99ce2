/*
 * Reads a spreadsheet package into a Workbook of typed cell values and turns those values back
 * into text. The open functions lead to WorkbookReader::read, which loads shared strings and
 * styles before any sheet, because cells refer to both by index. Each worksheet is then streamed
 * through a SheetReader, which converts cells as they close and settles order, used range and
 * merges in finish(). Text is held by the workbook and a text value carries only its slot number,
 * so a value can be read only together with the workbook that made it.
 */
#include "platform/office/xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/text/text.hpp"

namespace platform::office::xlsx {

namespace {

namespace text = platform::text;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days since 0001-01-01 of a proleptic Gregorian date (and back).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end, where it shifts no other month.
  y -= m <= 2;
  // Integer division truncates toward zero; taking 399 off a negative year first makes it round
  // down, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080. Then
  // 584388 + 135080 - 719468 + 719162 gives 719162, and 0001-01-01 gives 0.
  return era * 146097 + doe - 719468 + 719162;  // 719162: 0001-01-01 .. 1970-01-01
}

void civil_from_days(std::int64_t days, int& y, int& m, int& d) {
  // Reverses the steps of days_from_civil, beginning with the shift to a day count that starts on
  // a 1 March.
  std::int64_t z = days - 719162 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365; otherwise the last day of a leap year
  // would be counted into the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 were counted with the March-based year before, so they get their calendar year
  // back here.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::string two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Expects a time within one day, zero or more. The fraction appears only when it is not zero, and
// then with six digits: 3,661,001,500 gives "01:01:01.001500".
std::string hms(std::int64_t micros_of_day) {
  const std::int64_t secs = micros_of_day / kMicrosPerSecond;
  std::string out = two(static_cast<int>(secs / 3600)) + ":" + two(static_cast<int>(secs / 60 % 60)) +
                    ":" + two(static_cast<int>(secs % 60));
  const std::int64_t us = micros_of_day % kMicrosPerSecond;
  if (us != 0) {
    std::string f = std::to_string(us);
    out += "." + std::string(6 - f.size(), '0') + f;
  }
  return out;
}

// Elapsed time as "[D day[s], ]H:MM:SS[.ffffff]", days floored so that the
// time part is never negative ("-1 day, 23:59:59").
std::string duration_text(std::int64_t micros) {
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t rest = micros % kMicrosPerDay;
  // The remainder takes the sign of the dividend. For -1,000,000 the division gives day 0 and rest
  // -1,000,000; borrowing a day turns that into day -1 and 86,399 seconds.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  const std::int64_t secs = rest / kMicrosPerSecond;
  // Hours are not padded here, unlike in hms: 26 hours read "1 day, 2:00:00".
  std::string out = std::to_string(secs / 3600) + ":" + two(static_cast<int>(secs / 60 % 60)) + ":" +
                    two(static_cast<int>(secs % 60));
  if (rest % kMicrosPerSecond != 0) {
    std::string f = std::to_string(rest % kMicrosPerSecond);
    out += "." + std::string(6 - f.size(), '0') + f;
  }
  if (days != 0) out = std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ") + out;
  return out;
}

// Round half to even of a double to an integer.
double round_even(double x) { return std::nearbyint(x); }

// Built-in number formats that show dates and times (ECMA-376 18.8.30; the
// 27-36 and 50-58 ids are the East Asian locales' date formats).
bool builtin_is_date(int id) {
  // Id 46 is inside these ranges although it shows elapsed time, so read_styles tests for it
  // before calling this.
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// How a cell style shows its number: plain leaves the number as it is, the other two send it
// through date_value.
enum class Display : std::uint8_t { plain, date, duration };

const std::string kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const std::string kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rel_kind(const std::string& type) {
  // A type under another base comes back whole, so it does not match a short kind name such as
  // "styles".
  return type.rfind(kRelBase, 0) == 0 ? type.substr(kRelBase.size()) : type;
}

// "_xHHHH_" escapes of characters XML cannot carry (and "_x005F_" for "_").
std::string decode_escapes(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  // Matches one seven-character escape at `at`. The length test comes first, so the call may probe
  // past the end of the string, as the search for a second surrogate does.
  auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
    v = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = s[i];
      unsigned d = 0;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      v = v * 16 + d;
    }
    return true;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned v = 0;
    if (hex4(i, v)) {
      unsigned low = 0;
      // Characters above U+FFFF are written as two escapes in a row. "_xD83D__xDE00_" gives
      // 0x10000 + (0x3D << 10) + 0x200, which is U+1F600, and uses up 14 characters.
      if (v >= 0xD800 && v <= 0xDBFF && hex4(i + 7, low) && low >= 0xDC00 && low <= 0xDFFF) {
        text::append_utf8(out, static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)));
        i += 14;
        continue;
      }
      // A surrogate without its partner has no UTF-8 form, so its escape is left in the text as
      // written.
      if (v < 0xD800 || v > 0xDFFF) {
        // The text is decoded in a single pass: "_x005F_x0041_" becomes "_x0041_", because the
        // underscore just produced is not looked at again.
        text::append_utf8(out, static_cast<char32_t>(v));
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::uint32_t parse_u32(std::string_view s) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Malformed or empty input counts as 0, which for a cell's style index means the first style.
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// A decimal number of at most `limit` (a sign, blanks or anything past the
// limit give nullopt, so a huge number never wraps into a small one).
std::optional<std::uint64_t> parse_bounded(std::string_view s, std::uint64_t limit) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > limit) return std::nullopt;
  return v;
}

// "BC12" -> column 55, row 12; a missing part is 0. False when a part is
// malformed or past the sheet's last row or column.
bool parse_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  row = column = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Letters are digits from 1 to 26, without a zero: "BC" is 2, then 2 * 26 + 3. Setting bit
    // 0x20 lowers the letter first.
    col = col * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    // Checked after each letter, so a long run of letters is refused before the number could
    // overflow.
    if (col > kMaxColumns) return false;
    ++i;
  }
  while (i < ref.size() && ref[i] == '$') ++i;
  column = static_cast<std::uint32_t>(col);
  // Letters alone are accepted with row 0; the callers decide what a missing part means.
  if (i == ref.size()) return true;
  const auto r = parse_bounded(ref.substr(i), kMaxRows);
  if (!r) return false;
  row = static_cast<std::uint32_t>(*r);
  return true;
}

}  // namespace

// ------------------------------------------------------------------ civil time

CivilTime civil_from_micros(std::int64_t micros) {
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t rest = micros % kMicrosPerDay;
  // Rounds the day down for moments before 0001-01-01, so the time of day stays positive.
  if (rest < 0) rest += kMicrosPerDay, --days;
  CivilTime t{};
  civil_from_days(days, t.year, t.month, t.day);
  const std::int64_t secs = rest / kMicrosPerSecond;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  t.microsecond = static_cast<int>(rest % kMicrosPerSecond);
  return t;
}

// The inverse of civil_from_micros for valid dates, counting from 0001-01-01 00:00. The fields are
// not checked here.
std::int64_t micros_from_civil(const CivilTime& t) {
  return days_from_civil(t.year, t.month, t.day) * kMicrosPerDay +
         ((t.hour * 60 + t.minute) * 60 + t.second) * kMicrosPerSecond + t.microsecond;
}

// ------------------------------------------------------------- number formats

namespace {

// The first section without quoted text, escaped characters and bracketed
// parts other than elapsed-time markers.
std::string format_core(std::string_view format, bool keep_elapsed) {
  // Sections after the first semicolon (negative numbers, zero, text) have no say in whether the
  // format is a date.
  format = format.substr(0, format.find(';'));
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"') {
      const std::size_t end = format.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped or padding character is shown, not interpreted
    } else if (c == '[') {
      const std::size_t end = format.find(']', i + 1);
      if (end == std::string_view::npos) break;
      // Colours, conditions and locale marks are dropped, while one or two equal letters h, m or s
      // mark elapsed time. "[$-409]d\-mmm;@" comes down to "dmmm".
      const std::string inner = text::lower(format.substr(i + 1, end - i - 1));
      const bool elapsed = !inner.empty() && inner.size() <= 2 &&
                           std::all_of(inner.begin(), inner.end(), [&](char x) { return x == inner[0]; }) &&
                           (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's');
      // With the brackets kept, "[h]:mm" can be told from "h:mm"; without them its letter counts
      // like any other date letter.
      if (elapsed) out += keep_elapsed ? "[" + inner + "]" : inner;
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool is_date_format(std::string_view format) {
  const std::string core = format_core(format, false);
  // "[Red]0.00" is no date, because format_core has removed the d of the colour name. Elapsed-time
  // formats do pass this test.
  return core.find_first_of("dmhysDMHYS") != std::string::npos;
}

bool is_duration_format(std::string_view format) {
  const std::string core = format_core(format, true);
  // format_core lets an opening bracket through only for elapsed-time markers, so finding one with
  // its letter is enough.
  return core.find("[h") != std::string::npos || core.find("[m") != std::string::npos ||
         core.find("[s") != std::string::npos;
}

// ----------------------------------------------------------------------- sheet

void Sheet::append(std::uint32_t row, std::uint32_t column, Value value) {
  // Positions must rise strictly in row-major order, so duplicates are refused too. SheetReader
  // does not come through here: it pushes cells directly and puts them in order in finish().
  if (row == 0 || column == 0) throw std::logic_error("cell positions count from 1");
  if (!cells_.empty()) {
    const Cell& last = cells_.back();
    if (row < last.row || (row == last.row && column <= last.column)) {
      throw std::logic_error("cells must be appended in row-major order");
    }
  }
  cells_.push_back({row, column, value});
  max_row_ = std::max(max_row_, row);
  max_column_ = std::max(max_column_, column);
}

// -------------------------------------------------------------------- workbook

std::vector<std::string> Workbook::sheetnames() const {
  std::vector<std::string> names;
  names.reserve(sheets_.size());
  for (const Sheet& s : sheets_) names.push_back(s.name());
  return names;
}

// The comparison is exact, including case, and the first of several sheets with the same name
// wins.
const Sheet& Workbook::sheet(std::string_view name) const {
  for (const Sheet& s : sheets_) {
    if (s.name() == name) return s;
  }
  throw XlsxError("Worksheet " + std::string(name) + " does not exist.");
}

Sheet& Workbook::add_sheet(std::string name) {
  sheets_.emplace_back();
  sheets_.back().name_ = std::move(name);
  return sheets_.back();
}

Value Workbook::add_text(std::string s) {
  // A value refers to its text by a 32-bit index, so the table must not outgrow that. Equal texts
  // are not merged; each call takes a new slot.
  if (texts_.size() >= std::numeric_limits<std::uint32_t>::max()) throw XlsxError("too many texts");
  texts_.push_back(std::move(s));
  Value v;
  v.kind = Kind::text;
  v.text = static_cast<std::uint32_t>(texts_.size() - 1);
  return v;
}

std::string Workbook::str(const Value& value) const {
  switch (value.kind) {
    case Kind::none:
      return std::string(text::kNoneText);
    case Kind::text:
    // An integer too large for 64 bits is held as its digits in the text table, so it prints
    // without loss.
    case Kind::big_integer:
      return texts_[value.text];
    case Kind::integer:
      return std::to_string(value.integer);
    case Kind::number:
      return text::float_repr(value.number);
    case Kind::boolean:
      return value.boolean ? "True" : "False";
    case Kind::date_time: {
      const CivilTime t = civil_from_micros(value.micros);
      std::string y = std::to_string(t.year);
      // Years below 1000 are padded to four digits, so year 33 reads "0033".
      y = std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
      // Subtracting midnight of the same date leaves the time of day that hms expects, also for
      // negative moments.
      return y + "-" + two(t.month) + "-" + two(t.day) + " " +
             hms(value.micros - days_from_civil(t.year, t.month, t.day) * kMicrosPerDay);
    }
    case Kind::time:
      return hms(value.micros);
    case Kind::duration:
      return duration_text(value.micros);
  }
  return {};
}

// ---------------------------------------------------------------------- reader

struct WorkbookReader {
  // State shared by all parts of one reading. The references are not owned, so workbook, package
  // and limits must outlive the reader.
  Workbook& book;
  const Package& package;
  const Limits& limits;
  std::vector<Display> xf_display;  // by cell style index
  // Runs on across the sheets, because the cell limit applies to the whole workbook.
  std::uint64_t cells = 0;
  bool first_sheet_only = false;

  // Names a place for error messages as package name, "!" and part name.
  std::string where(std::string_view part) const { return package.name() + "!" + std::string(part); }

  void read();
  void read_shared_strings(const std::string& part);
  void read_styles(const std::string& part);
};

namespace {

// Collects the text runs of <si> (shared strings) or <is> (inline strings):
// <t> directly inside or inside <r>; phonetic runs <rPh> are left out.
struct RunText {
  // Stays 0 while the reader is directly inside the string element. The owning handler relies on
  // this to recognise the closing tag of its own element.
  int depth = 0;          // depth inside the string element
  int phonetic_depth = 0;  // > 0 inside <rPh>
  bool in_t = false;
  std::string value;

  void start(std::string_view local) {
    ++depth;
    if (local == "rPh") ++phonetic_depth;
    else if (local == "t" && phonetic_depth == 0) in_t = true;
  }
  void end(std::string_view local) {
    --depth;
    if (local == "rPh") --phonetic_depth;
    else if (local == "t") in_t = false;
  }
};

// Adds one entry for each <si>, also when it holds no text, because cells find their string by its
// position in this list.
struct SharedStringReader : XmlEventHandler {
  Workbook& book;
  std::vector<std::string>& out;
  bool in_si = false;
  RunText run;
  SharedStringReader(Workbook& b, std::vector<std::string>& o) : book(b), out(o) {}

  void start_element(std::string_view local, std::string_view, const std::vector<XmlAttribute>&) override {
    if (in_si) run.start(local);
    else if (local == "si") in_si = true, run = RunText();
  }
  void end_element(std::string_view local, std::string_view) override {
    if (!in_si) return;
    // The depth is examined before run.end lowers it, so 0 here means that the closing tag belongs
    // to the <si> itself.
    if (run.depth == 0 && local == "si") {
      in_si = false;
      out.push_back(decode_escapes(std::move(run.value)));
      run.value = std::string();
    } else {
      run.end(local);
    }
  }
  void text(std::string_view piece) override {
    // Appended, not assigned, because one string may arrive in several runs and pieces.
    if (in_si && run.in_t) run.value.append(piece);
  }
};

}  // namespace

// Turns the event stream of one worksheet into cells. The flags nest: sheet data, then a cell,
// then its <v> or <is>, and the handlers test the innermost state first. The sheet is complete
// only after finish() has run at the end of the stream.
struct SheetReader : XmlEventHandler {
  WorkbookReader& reader;
  Workbook& book;
  Sheet& sheet;
  std::string part;
  // Number of shared strings, the upper bound for a cell's string index. It must not include texts
  // that the sheets add themselves.
  std::uint32_t shared_count;
  bool sorted = true;

  std::uint32_t row = 0;     // current row (1-based)
  std::uint32_t column = 0;  // last cell's column in the row
  bool in_sheet_data = false;
  bool in_cell = false;
  bool in_v = false;
  bool in_is = false;
  std::string type;
  std::uint32_t style = 0;
  std::uint32_t cell_row = 0, cell_column = 0;
  std::string v;
  bool has_v = false;
  RunText inline_run;
  // First corner and last corner, each as row and column.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>>
      merges;
  std::uint32_t empty_rows = 0, empty_columns = 0;  // used range of the empty cells not kept

  SheetReader(WorkbookReader& r, Sheet& s, std::string p, std::uint32_t shared)
      : reader(r), book(r.book), sheet(s), part(std::move(p)), shared_count(shared) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw XlsxError(reader.where(part) + ": " + why);
  }

  static std::string_view attr(const std::vector<XmlAttribute>& attributes, std::string_view local) {
    for (const XmlAttribute& a : attributes) {
      // Only attributes without a namespace match. A missing attribute and an empty one both come
      // back empty, and the callers treat them alike.
      if (a.local == local && a.ns_uri.empty()) return a.value;
    }
    return {};
  }

  void start_element(std::string_view local, std::string_view,
                     const std::vector<XmlAttribute>& attributes) override {
    if (in_is) {
      inline_run.start(local);
      return;
    }
    // Other elements inside a cell, such as its formula, are passed over; only the stored value is
    // read.
    if (in_cell) {
      if (local == "v") in_v = true, has_v = true;
      else if (local == "is") in_is = true, inline_run = RunText();
      return;
    }
    if (local == "sheetData") {
      in_sheet_data = true;
    } else if (in_sheet_data && local == "row") {
      const std::string_view r = attr(attributes, "r");
      if (r.empty()) {
        if (row >= kMaxRows) fail("a row after row " + std::to_string(row) + " is past the last row (" +
                                  std::to_string(kMaxRows) + ")");
        // A row without a number follows the one before it.
        ++row;
      } else {
        const auto n = parse_bounded(r, kMaxRows);
        if (!n || *n == 0) fail("row '" + std::string(r) + "' is outside rows 1 to " + std::to_string(kMaxRows));
        row = static_cast<std::uint32_t>(*n);
      }
      column = 0;
    } else if (in_sheet_data && local == "c") {
      in_cell = true;
      has_v = false;
      v.clear();
      type.assign(attr(attributes, "t"));
      style = parse_u32(attr(attributes, "s"));
      const std::string_view ref = attr(attributes, "r");
      std::uint32_t r = 0, c = 0;
      if (!ref.empty() && !parse_ref(ref, r, c)) {
        fail("cell '" + std::string(ref) + "' is outside the sheet's " + std::to_string(kMaxRows) + " rows and " +
             std::to_string(kMaxColumns) + " columns");
      }
      // The cell's own reference outranks the enclosing row element. Missing parts are filled in
      // from the running position: after a cell in column 3, one without a reference lands in
      // column 4.
      cell_row = r != 0 ? r : std::max<std::uint32_t>(row, 1);
      cell_column = c != 0 ? c : column + 1;
      // A written column was already bounded by parse_ref, so only a counted one can run over
      // here.
      if (cell_column > kMaxColumns) {
        fail("a cell after column " + std::to_string(column) + " of row " + std::to_string(cell_row) +
             " is past the last column (" + std::to_string(kMaxColumns) + ")");
      }
      // The running position follows the cell, so later cells without a reference continue from
      // it.
      row = cell_row;
      column = cell_column;
    } else if (local == "mergeCell") {
      const std::string_view ref = attr(attributes, "ref");
      const std::size_t colon = ref.find(':');
      std::uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      // A reference without a colon is taken whole, and both corners become that one cell. "B2:D4"
      // gives (2, 2) and (4, 4); "A:C" has no rows and is left out. Merges are only collected here
      // and applied in finish().
      bool ok = parse_ref(ref.substr(0, colon), r1, c1);
      if (colon != std::string_view::npos) ok = parse_ref(ref.substr(colon + 1), r2, c2) && ok;
      else r2 = r1, c2 = c1;
      // A range reaching past the sheet's bounds is left out like a malformed one.
      if (ok && r1 != 0 && c1 != 0 && r2 >= r1 && c2 >= c1) merges.push_back({{r1, c1}, {r2, c2}});
    }
  }

  void end_element(std::string_view local, std::string_view) override {
    if (in_is) {
      // Only the flag is cleared; the collected text stays in inline_run until finish_cell() takes
      // it.
      if (inline_run.depth == 0 && local == "is") in_is = false;
      else inline_run.end(local);
      return;
    }
    if (in_cell) {
      if (local == "v") in_v = false;
      else if (local == "c") finish_cell();
      return;
    }
    if (local == "sheetData") in_sheet_data = false;
  }

  void text(std::string_view piece) override {
    if (in_v) v.append(piece);
    else if (in_is && inline_run.in_t) inline_run.value.append(piece);
  }

  Value number_value(std::string_view s) {
    const std::string_view t = s;
    // The spelling decides the kind: "1E3" becomes the floating number 1000.0, while "1000"
    // becomes an integer.
    if (t.find_first_of(".eE") != std::string_view::npos) {
      double d = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec == std::errc() && p == t.data() + t.size()) return Value::of_number(d);
      // std::from_chars accepts neither a leading plus sign nor blanks, so such spellings get a
      // second try with the text layer's parser.
      if (auto f = text::try_py_float(t)) return Value::of_number(*f);
      fail("cell " + ref_text() + ": '" + std::string(s) + "' is not a number");
    }
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
    if (ec == std::errc() && p == t.data() + t.size()) return Value::of_int(i);
    if (auto n = text::try_py_int(t)) return Value::of_int(*n);
    // An integer past 64 bits keeps its digits exactly.
    std::string digits = text::strip(t);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.erase(0, 1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      fail("cell " + ref_text() + ": '" + std::string(s) + "' is not a number");
    }
    // Leading zeros go, but one digit stays even if all are zero: the search then yields npos, and
    // the minimum limits the cut to size - 1.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // add_text stores the digits and labels the value as text; the next line changes only the
    // label, and the slot stays the same.
    Value big = book.add_text((negative ? "-" : "") + digits);
    big.kind = Kind::big_integer;
    return big;
  }

  std::string ref_text() const {
    std::string col;
    // The inverse of parse_ref. Column 55 gives (54 % 26) = 2, "C", and goes on with 54 / 26 = 2,
    // which gives "B", so the result is "BC".
    for (std::uint32_t c = cell_column; c > 0; c = (c - 1) / 26) {
      col.insert(col.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return col + std::to_string(cell_row);
  }

  // A serial date number as a date-time, time of day or duration.
  Value date_value(double serial, Display display) {
    if (!std::isfinite(serial)) return book.add_text("#VALUE!");
    if (display == Display::duration) {
      double us = round_even(serial * static_cast<double>(kMicrosPerDay));
      // Larger values come close to the end of the 64-bit range, where converting the double would
      // be undefined.
      if (std::fabs(us) > 9.0e18) return book.add_text("#VALUE!");
      auto micros = static_cast<std::int64_t>(us);
      if (micros % kMicrosPerSecond != 0) {
        // Elapsed times keep millisecond precision.
        std::int64_t secs = micros / kMicrosPerSecond;
        std::int64_t rest = micros % kMicrosPerSecond;
        if (rest < 0) rest += kMicrosPerSecond, --secs;
        // The rest is rounded to whole milliseconds, half to even. When it rounds up to 1000 ms,
        // the sum carries it into the next second.
        micros = secs * kMicrosPerSecond +
                 static_cast<std::int64_t>(round_even(static_cast<double>(rest) / 1000.0)) * 1000;
      }
      return Value::of_micros(Kind::duration, micros);
    }
    double day = std::floor(serial);
    const double fraction = serial - day;
    const auto ms = static_cast<std::int64_t>(round_even(fraction * 86'400'000.0));
    // A serial below 1 is a bare time of day: 0.5 is 12:00:00. One so close to 1 that it rounds to
    // a full day goes on below and becomes midnight of the next day.
    if (serial >= 0 && serial < 1 && ms < 86'400'000) return Value::of_micros(Kind::time, ms * 1000);
    const bool w1900 = !book.date1904_;
    // The 1900 system counts a 29 February 1900 that did not exist, as serial 60. The epoch
    // 1899-12-30 fits the serials after it, and earlier ones need one more day: serial 1 becomes
    // day 2, 1900-01-01, and serial 61 is 1900-03-01.
    if (w1900 && serial > 0 && serial < 60) day += 1;
    const std::int64_t epoch_days = w1900 ? days_from_civil(1899, 12, 30) : days_from_civil(1904, 1, 1);
    const double total_days = static_cast<double>(epoch_days) + day;
    const double max_days = static_cast<double>(days_from_civil(9999, 12, 31));
    // Date-times must lie within the years 1 to 9999. The rounded milliseconds count too, since
    // they may push the last day over its end.
    if (total_days < 0 || total_days + static_cast<double>(ms) / 86'400'000.0 >= max_days + 1) {
      return book.add_text("#VALUE!");
    }
    return Value::of_micros(Kind::date_time,
                            static_cast<std::int64_t>(total_days) * kMicrosPerDay + ms * 1000);
  }

  Value iso_value(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    const int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
    // Three matched fields are enough: "2024-05-01" is midnight, as the time fields keep their
    // zeros. Text that does not match is kept as text.
    if (n >= 3 && y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 &&
        sec < 60) {
      return Value::of_micros(Kind::date_time, micros_from_civil({y, mo, d, h, mi, sec, 0}));
    }
    return book.add_text(s);
  }

  void finish_cell() {
    in_cell = false;
    Value value;
    if (in_is || type == "inlineStr") {
      value = book.add_text(decode_escapes(std::move(inline_run.value)));
      // The old run was moved from; a fresh one lets a following inlineStr cell without <is> read
      // as empty text.
      inline_run = RunText();
    } else if (has_v && !v.empty()) {
      if (type.empty() || type == "n") {
        value = number_value(v);
        // A style index past the table falls back to showing the plain number.
        const Display display = style < reader.xf_display.size() ? reader.xf_display[style] : Display::plain;
        if (display != Display::plain) {
          // date_value takes a double, so integers are converted and a big integer is parsed from
          // its digits.
          value = date_value(value.kind == Kind::integer ? static_cast<double>(value.integer)
                             : value.kind == Kind::number ? value.number
                                                          : text::py_float(book.text(value)),
                             display);
        }
      } else if (type == "s") {
        const auto index = parse_bounded(text::strip(v), std::numeric_limits<std::uint32_t>::max());
        if (!index || *index >= shared_count) {
          fail("cell " + ref_text() + ": shared string " + v + " does not exist (the table holds " +
               std::to_string(shared_count) + ")");
        }
        value.kind = Kind::text;
        // The index can be used directly as the text slot, because read_shared_strings puts the
        // table at the front of the workbook's texts.
        value.text = static_cast<std::uint32_t>(*index);
      } else if (type == "b") {
        value = Value::of_bool(text::strip(v) != "0" && !text::strip(v).empty());
      } else if (type == "d") {
        value = iso_value(text::strip(v));
      } else {  // "str" (formula text), "e" (error text), anything else as text
        value = book.add_text(decode_escapes(v));
      }
    }
    // Empty cells count as well, although most are not kept, so the limit bounds the cells
    // processed and not just those stored.
    if (++reader.cells > reader.limits.max_cells) {
      throw CellLimitError(reader.where(part) + ": more than " + std::to_string(reader.limits.max_cells) +
                           " cells in the workbook");
    }
    bool in_order = true;
    if (!sheet.cells_.empty()) {
      const Cell& last = sheet.cells_.back();
      // The comparison is with the last cell kept, and an equal position counts as out of order,
      // so duplicates also lead to the sort in finish().
      in_order = cell_row > last.row || (cell_row == last.row && cell_column > last.column);
    }
    if (value.kind == Kind::none && in_order) {
      // An empty cell reads as an absent one; only the used range keeps it. (One
      // out of order is kept: it may blank an earlier value at its position.)
      empty_rows = std::max(empty_rows, cell_row);
      empty_columns = std::max(empty_columns, cell_column);
      return;
    }
    sorted = sorted && in_order;
    sheet.cells_.push_back({cell_row, cell_column, value});
  }

  // Cells out of order are sorted; a position written twice keeps its last value.
  void finish() {
    auto& cells = sheet.cells_;
    if (!sorted) {
      // The sort must be stable: cells at the same position stay in file order, so the last one
      // written overwrites the others below.
      std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
      });
      std::vector<Cell> unique;
      unique.reserve(cells.size());
      for (const Cell& c : cells) {
        if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column) unique.back() = c;
        else unique.push_back(c);
      }
      cells.swap(unique);
    }
    // The range starts from the empty cells that were not stored, then grows over stored cells and
    // merges.
    sheet.max_row_ = empty_rows;
    sheet.max_column_ = empty_columns;
    for (const Cell& c : cells) {
      sheet.max_row_ = std::max(sheet.max_row_, c.row);
      sheet.max_column_ = std::max(sheet.max_column_, c.column);
    }
    for (const auto& [from, to] : merges) {
      sheet.max_row_ = std::max(sheet.max_row_, to.first);
      sheet.max_column_ = std::max(sheet.max_column_, to.second);
      // Only the cells present in the range are visited, never the range itself.
      auto it = std::lower_bound(cells.begin(), cells.end(), from.first,
                                 [](const Cell& c, std::uint32_t r) { return c.row < r; });
      // For B2:D4 the walk starts at the first cell of row 2, passes over columns outside 2 to 4,
      // leaves B2 alone and blanks the rest. The search for the start needs the cells sorted, so
      // this must come after the sort.
      for (; it != cells.end() && it->row <= to.first; ++it) {
        if (it->column < from.second || it->column > to.second) continue;
        if (it->row == from.first && it->column == from.second) continue;
        it->value = Value();
      }
    }
  }
};

void WorkbookReader::read_shared_strings(const std::string& part) {
  // Collected apart from the workbook's texts and then inserted in one step at the front.
  std::vector<std::string> strings;
  SharedStringReader handler(book, strings);
  const std::string bytes = package.read(part);
  stream_xml(bytes, where(part), handler);
  // Shared strings take the first text slots, so a cell's index is its slot.
  book.texts_.insert(book.texts_.begin(), std::make_move_iterator(strings.begin()),
                     std::make_move_iterator(strings.end()));
}

void WorkbookReader::read_styles(const std::string& part) {
  const XmlDocument doc = package.read_xml(part);
  std::map<int, std::string> custom;
  for (const XmlNode& fmt : doc.root().select("x:numFmts/x:numFmt")) {
    const auto id = fmt.attr("numFmtId");
    const auto code = fmt.attr("formatCode");
    if (id && code) {
      // Formats are kept by id and looked up before the built-in ones, so a file's own definition
      // wins.
      if (auto n = text::try_py_int(*id)) custom[static_cast<int>(*n)] = *code;
    }
  }
  for (const XmlNode& xf : doc.root().select("x:cellXfs/x:xf")) {
    const auto id_text = xf.attr("numFmtId");
    // A style with a missing or unreadable format id counts as id 0, which shows plain numbers.
    const int id = id_text ? static_cast<int>(text::try_py_int(*id_text).value_or(0)) : 0;
    Display display = Display::plain;
    if (auto it = custom.find(id); it != custom.end()) {
      // Duration is tested first, because "[h]:mm" would pass the date test as well.
      if (is_duration_format(it->second)) display = Display::duration;
      else if (is_date_format(it->second)) display = Display::date;
    } else if (id == 46) {
      display = Display::duration;
    } else if (builtin_is_date(id)) {
      display = Display::date;
    }
    // Plain styles are added too, since a cell's style number is an index into this list.
    xf_display.push_back(display);
  }
}

void WorkbookReader::read() {
  const Relationships package_rels = package.relationships("");
  std::string workbook_part;
  // The first internal main document relationship decides which part is the workbook.
  for (const Relationship& rel : package_rels.items()) {
    if (rel.type == kRelOfficeDocument && !rel.external) {
      workbook_part = rel.target_part;
      break;
    }
  }
  if (workbook_part.empty()) throw XlsxError(package.name() + ": not a workbook: no main document part");
  if (!package.has(workbook_part)) {
    throw XlsxError(package.name() + ": the workbook part " + workbook_part + " is missing");
  }
  const XmlDocument workbook = package.read_xml(workbook_part);
  if (!workbook.root().is(ns::x, "workbook")) {
    throw XlsxError(where(workbook_part) + ": not a workbook (root element " + workbook.root().name() + ")");
  }
  if (const XmlNode pr = workbook.root().first_child(ns::x, "workbookPr")) {
    // Without this attribute the dates count in the 1900 system.
    const std::string d = text::lower(pr.attr("date1904").value_or("0"));
    book.date1904_ = d == "1" || d == "true";
  }
  const Relationships rels = package.relationships(workbook_part);
  // Goes through the whole list before any sheet is read, so the order of the relationships does
  // not decide whether strings and styles are ready. A workbook without either part is accepted.
  for (const Relationship& rel : rels.items()) {
    const std::string kind = rel_kind(rel.type);
    if (kind == "sharedStrings" && !rel.external && package.has(rel.target_part)) {
      read_shared_strings(rel.target_part);
    } else if (kind == "styles" && !rel.external && package.has(rel.target_part)) {
      read_styles(rel.target_part);
    }
  }
  // Taken before the sheets add their own texts, so it counts shared strings only.
  const auto shared = static_cast<std::uint32_t>(book.texts_.size());

  const XmlNode sheets = workbook.root().first_child(ns::x, "sheets");
  for (const XmlNode& entry : sheets ? sheets.children(ns::x, "sheet") : std::vector<XmlNode>{}) {
    const std::string name = entry.attr("name").value_or("");
    const std::string rid = entry.attr("id", ns::r).value_or("");
    const Relationship* rel = rels.find(rid);
    if (rel == nullptr) {
      throw XlsxError(where(workbook_part) + ": sheet '" + name + "' names relationship '" + rid +
                      "', which does not exist");
    }
    // Added before its kind is looked at, so chart sheets keep their name and place in the list,
    // without cells.
    Sheet& sheet = book.add_sheet(name);
    const std::string kind = rel_kind(rel->type);
    if (kind != "worksheet") {
      sheet.type_ = kind == "chartsheet" ? Sheet::Type::chartsheet : Sheet::Type::other;
      continue;
    }
    if (rel->external || rel->target_part.empty() || !package.has(rel->target_part)) {
      throw XlsxError(where(workbook_part) + ": the part of sheet '" + name + "' (" + rel->target +
                      ") is missing");
    }
    const std::string bytes = package.read(rel->target_part);
    SheetReader handler(*this, sheet, rel->target_part, shared);
    // A cell takes at least ~20 bytes of markup; sizing the list from the part
    // keeps it from being copied as it grows.
    sheet.cells_.reserve(bytes.size() / 48);
    stream_xml(bytes, where(rel->target_part), handler);
    handler.finish();
    // Sheets that are not worksheets left the loop body earlier, so this stops after the first
    // real worksheet, even when a chart sheet stands before it.
    if (first_sheet_only) break;
  }
}

namespace {

Workbook read_package(const Package& package, const Limits& limits, bool first_sheet_only) {
  Workbook book;
  // The reader refers to `book` and fills it in place; the workbook is returned once reading has
  // ended.
  WorkbookReader reader{book, package, limits, {}, 0};
  reader.first_sheet_only = first_sheet_only;
  reader.read();
  return book;
}

}  // namespace

Workbook Workbook::open(const std::string& path, const Limits& limits) {
  // The temporary package lives until read_package returns, so the reader's reference to it holds
  // for the whole reading.
  return read_package(Package::open(path, limits.package), limits, false);
}

Workbook Workbook::open_bytes(std::string bytes, std::string name, const Limits& limits) {
  return read_package(Package::open_bytes(std::move(bytes), std::move(name), limits.package), limits, false);
}

Workbook Workbook::open_first_sheet(std::string bytes, std::string name, const Limits& limits) {
  return read_package(Package::open_bytes(std::move(bytes), std::move(name), limits.package), limits, true);
}

}  // namespace platform::office::xlsx
