// The CSV reader and the CSV frame (read_csv).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "platform/table/table.hpp"
#include "platform/text/text.hpp"

namespace platform::table {

CsvReader::CsvReader(std::string_view text, CsvOptions options) : text_(text), options_(options) {}

namespace {

// Bytes that end an unquoted field.
struct Stops {
  bool stop[256] = {};
  constexpr Stops() {
    stop[static_cast<unsigned char>(',')] = stop[static_cast<unsigned char>('\n')] =
        stop[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr Stops kStops;

std::size_t field_end(const char* data, std::size_t p, std::size_t size) {
  while (p < size && !kStops.stop[static_cast<unsigned char>(data[p])]) ++p;
  return p;
}

// Asks for huge pages behind a large block about to be filled: a frame of
// millions of values otherwise spends much of its time taking one page
// fault per 4 KiB it touches first. Only a hint; nothing changes when the
// system declines.
void prefer_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool CsvReader::next(std::vector<std::string_view>& fields) {
  fields.clear();
  scratch_.clear();
  if (pos_ >= text_.size()) return false;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  ++line_;
  auto check = [&](std::size_t bytes, std::string_view field) {
    // Bytes bound characters from above; count only when the bound is passed.
    if (options_.field_limit != 0 && bytes > options_.field_limit && char_count(field) > options_.field_limit) {
      throw TableError("field larger than field limit (" + std::to_string(options_.field_limit) + ")");
    }
  };
  auto end_line = [&](std::size_t at) {
    // at points at '\r' or '\n'; "\r\n" is one line end.
    if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n') return at + 2;
    return at + 1;
  };
  std::size_t p = pos_;
  if (data[p] == '\n' || data[p] == '\r') {  // an empty line
    pos_ = end_line(p);
    return true;
  }
  while (true) {
    if (p < size && data[p] == '"') {
      // Quoted field: copy pieces between quotes into scratch.
      std::string value;
      ++p;
      while (true) {
        const void* q = std::memchr(data + p, '"', size - p);
        if (q == nullptr) {
          value.append(data + p, size - p);
          p = size;
          break;
        }
        const auto qi = static_cast<std::size_t>(static_cast<const char*>(q) - data);
        for (std::size_t i = p; i < qi; ++i) line_ += data[i] == '\n' || (data[i] == '\r' && data[i + 1] != '\n');
        value.append(data + p, qi - p);
        check(value.size(), value);
        p = qi + 1;
        if (p < size && data[p] == '"') {  // doubled quote
          value += '"';
          ++p;
          continue;
        }
        break;
      }
      // Text after the closing quote joins the field, up to a comma or line end.
      const std::size_t e = field_end(data, p, size);
      value.append(data + p, e - p);
      check(value.size(), value);
      scratch_.push_back(std::move(value));
      fields.push_back(scratch_.back());
      p = e;
    } else {
      const std::size_t e = field_end(data, p, size);
      check(e - p, std::string_view(data + p, e - p));
      fields.emplace_back(data + p, e - p);
      p = e;
    }
    if (p >= size) {
      pos_ = size;
      break;
    }
    if (data[p] == ',') {
      ++p;
      if (p >= size) {  // "a," at the end: a last empty field
        fields.emplace_back();
        pos_ = size;
        break;
      }
      continue;
    }
    pos_ = end_line(p);
    break;
  }
  return true;
}

// ------------------------------------------------------------------ field meter

CsvFieldMeter::CsvFieldMeter(unsigned unit_bytes, bool big_endian)
    : unit_bytes_(unit_bytes == 2 || unit_bytes == 4 ? unit_bytes : 1), big_endian_(big_endian) {}

void CsvFieldMeter::take(std::uint32_t unit) {
  const bool end = unit == ',' || unit == '\n' || unit == '\r';
  switch (state_) {
    case State::start:
      if (end) break;
      state_ = unit == '"' ? State::quoted : State::plain;
      field_ += unit_bytes_;
      return;
    case State::plain:
      if (end) break;
      field_ += unit_bytes_;
      return;
    case State::quoted:
      if (unit == '"') state_ = State::quote_seen;
      field_ += unit_bytes_;
      return;
    case State::quote_seen:
      if (end) break;
      // A doubled quote goes on quoting; other text after the closing quote joins the field.
      state_ = unit == '"' ? State::quoted : State::plain;
      field_ += unit_bytes_;
      return;
  }
  longest_ = std::max(longest_, field_);
  field_ = 0;
  state_ = State::start;
}

void CsvFieldMeter::feed(std::string_view bytes) {
  std::size_t i = 0;
  if (unit_bytes_ == 1) {
    for (; i < bytes.size(); ++i) {
      // Inside a quoted field only a quote matters: skip to it.
      if (state_ == State::quoted) {
        const void* q = std::memchr(bytes.data() + i, '"', bytes.size() - i);
        const std::size_t stop = q == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(q) - bytes.data());
        field_ += stop - i;
        i = stop;
        if (i == bytes.size()) break;
      }
      take(static_cast<unsigned char>(bytes[i]));
    }
    return;
  }
  for (; i < bytes.size(); ++i) {
    partial_[partial_size_++] = static_cast<unsigned char>(bytes[i]);
    if (partial_size_ < unit_bytes_) continue;
    std::uint32_t unit = 0;
    for (unsigned k = 0; k < unit_bytes_; ++k) {
      const unsigned shift = 8 * (big_endian_ ? unit_bytes_ - 1 - k : k);
      unit |= static_cast<std::uint32_t>(partial_[k]) << shift;
    }
    partial_size_ = 0;
    take(unit);
  }
}

// ----------------------------------------------------------------------- frame

Value Frame::add_text(std::string_view s) {
  // Texts live in large blocks, so a frame of millions of fields makes few allocations.
  constexpr std::size_t kBlock = 8 << 20;
  constexpr std::size_t kMaxPrefix = 10;
  if (s.size() + kMaxPrefix > arena_left_) {
    const std::size_t n = std::max(kBlock, s.size() + kMaxPrefix);
    if (arena_.size() >= 0xFFFFFFFFu) throw TableError("too many texts in one table");
    arena_.push_back(std::unique_ptr<char[]>(new char[n]));  // not zeroed: every byte is written before it is read
    prefer_huge_pages(arena_.back().get(), n);
    arena_cursor_ = arena_.back().get();
    arena_left_ = n;
  }
  Value v;
  v.kind = Kind::text;
  v.integer = static_cast<std::int64_t>(((arena_.size() - 1) << 32) |
                                        static_cast<std::size_t>(arena_cursor_ - arena_.back().get()));
  char* p = arena_cursor_;
  std::size_t length = s.size();
  do {
    *p++ = static_cast<char>((length & 0x7F) | (length > 0x7F ? 0x80 : 0));
    length >>= 7;
  } while (length != 0);
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p += s.size();
  arena_left_ -= static_cast<std::size_t>(p - arena_cursor_);
  arena_cursor_ = p;
  return v;
}

std::string_view Frame::text(const Value& value) const {
  const auto at = static_cast<std::uint64_t>(value.integer);
  const char* p = arena_[at >> 32].get() + (at & 0xFFFFFFFFu);
  std::size_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return {p, length};
}

void Frame::set_labels(std::vector<Value> labels) {
  labels_ = std::move(labels);
  columns_.assign(labels_.size(), {});
}

void Frame::append_row(const std::vector<Value>& row) {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    columns_[c].push_back(c < row.size() ? row[c] : Value::of_number(std::nan("")));
  }
}

// -------------------------------------------------------------------- read_csv

namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_int(std::string_view s, std::int64_t& out) {
  s = trim_spaces(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Decimal numbers: [+-]digits[.digits][e[+-]digits], ".5", "5.", and inf/nan words.
bool parse_float(std::string_view s, double& out) {
  s = trim_spaces(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  if (p != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as 0, overflow as infinity, as decimal readers do.
    const bool big = s.find_first_of("eE") != std::string_view::npos && s[s.find_first_of("eE") + 1] != '-';
    out = big ? HUGE_VAL : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  if (negative) out = -out;
  return true;
}

int parse_bool(std::string_view s) {
  static const std::string_view yes[] = {"True", "TRUE", "true"};
  static const std::string_view no[] = {"False", "FALSE", "false"};
  for (auto y : yes)
    if (s == y) return 1;
  for (auto n : no)
    if (s == n) return 0;
  return -1;
}

}  // namespace

namespace {

// What a column's non-empty fields have all been so far.
enum class Type : std::uint8_t { unknown, integer, decimal, boolean, text };

// One column typed as its fields arrive, the values stored as the type is
// known so the fields need not be kept. A column that turns out to be text
// after some numbers or booleans has those rows read again once, at the end
// (`redo`: rows before this one still hold their non-text values).
struct ColumnState {
  Type type = Type::unknown;
  bool missing = false;
  std::size_t redo = 0;
};

void take_field(Frame& frame, ColumnState& col, std::vector<Value>& out, std::string_view f, std::size_t row) {
  if (f.empty()) {
    col.missing = true;
    out.push_back(Value::of_number(std::nan("")));
    return;
  }
  std::int64_t n = 0;
  double d = 0;
  int b = -1;
  switch (col.type) {
    case Type::unknown:
      if (parse_int(f, n)) {
        col.type = Type::integer;
        out.push_back(Value::of_int(n));
      } else if (parse_float(f, d)) {
        col.type = Type::decimal;
        out.push_back(Value::of_number(d));
      } else if ((b = parse_bool(f)) >= 0) {
        col.type = Type::boolean;
        out.push_back(Value::of_bool(b == 1));
      } else {
        col.type = Type::text;  // the rows before were all empty: nothing to read again
        out.push_back(frame.add_text(f));
      }
      return;
    case Type::integer:
      if (parse_int(f, n)) {
        out.push_back(Value::of_int(n));
        return;
      }
      if (parse_float(f, d)) {
        for (Value& v : out) {
          if (v.kind == Kind::integer) v = Value::of_number(static_cast<double>(v.integer));
        }
        col.type = Type::decimal;
        out.push_back(Value::of_number(d));
        return;
      }
      break;
    case Type::decimal:
      if (parse_float(f, d)) {
        out.push_back(Value::of_number(d));
        return;
      }
      break;
    case Type::boolean:
      if ((b = parse_bool(f)) >= 0) {
        out.push_back(Value::of_bool(b == 1));
        return;
      }
      break;
    case Type::text:
      out.push_back(frame.add_text(f));
      return;
  }
  col.type = Type::text;
  col.redo = row;
  out.push_back(frame.add_text(f));
}

}  // namespace

Frame read_csv(std::string_view bytes, const std::string& name) {
  std::string_view text = text::strip_utf8_bom(bytes);
  if (!text::is_valid_utf8(text)) {
    throw text::UnicodeDecodeError(name + ": 'utf-8' codec can't decode the bytes: invalid data");
  }
  CsvReader reader(text);
  std::vector<std::string_view> fields;
  Frame frame;
  // The first record that is not an empty line gives the labels.
  bool have_labels = false;
  while (reader.next(fields)) {
    if (fields.empty()) continue;
    std::vector<Value> labels;
    labels.reserve(fields.size());
    for (std::string_view f : fields) labels.push_back(frame.add_text(f));
    frame.set_labels(std::move(labels));
    have_labels = true;
    break;
  }
  if (!have_labels) throw TableError(name + ": No columns to parse from file");
  const std::size_t ncols = frame.columns();
  const std::size_t labels_end = reader.position();

  std::vector<ColumnState> states(ncols);
  std::size_t row = 0;
  bool reserved = false;
  while (reader.next(fields)) {
    if (fields.empty()) continue;
    if (fields.size() > ncols) {
      throw TableError(name + ": Error tokenizing data: Expected " + std::to_string(ncols) + " fields in line " +
                       std::to_string(reader.line_number()) + ", saw " + std::to_string(fields.size()));
    }
    for (std::size_t c = 0; c < ncols; ++c) {
      take_field(frame, states[c], frame.column(c), c < fields.size() ? fields[c] : std::string_view(), row);
    }
    ++row;
    if (!reserved && row == 64) {
      // The first records size the columns, so they are not copied as they grow.
      const double per_byte = static_cast<double>(row) / static_cast<double>(reader.position() - labels_end);
      const auto expected = static_cast<std::size_t>(per_byte * static_cast<double>(text.size() - labels_end) * 1.1);
      for (std::size_t c = 0; c < ncols; ++c) {
        frame.column(c).reserve(expected + 1);
        prefer_huge_pages(frame.column(c).data(), frame.column(c).capacity() * sizeof(Value));
      }
      reserved = true;
    }
  }

  std::size_t redo_rows = 0;
  for (std::size_t c = 0; c < ncols; ++c) {
    ColumnState& col = states[c];
    if (col.type == Type::integer && col.missing) {
      // Integers with a gap hold floats (the gap is NaN).
      for (Value& v : frame.column(c)) {
        if (v.kind == Kind::integer) v = Value::of_number(static_cast<double>(v.integer));
      }
    }
    if (col.type == Type::text) redo_rows = std::max(redo_rows, col.redo);
  }
  if (redo_rows > 0) {
    // One more read of the first rows gives the text of every column that
    // turned to text late, however many there are.
    CsvReader again(text.substr(labels_end));
    std::size_t r = 0;
    while (r < redo_rows && again.next(fields)) {
      if (fields.empty()) continue;
      for (std::size_t c = 0; c < ncols; ++c) {
        if (states[c].type != Type::text || r >= states[c].redo) continue;
        const std::string_view f = c < fields.size() ? fields[c] : std::string_view();
        if (!f.empty()) frame.column(c)[r] = frame.add_text(f);
      }
      ++r;
    }
  }
  return frame;
}

}  // namespace platform::table
