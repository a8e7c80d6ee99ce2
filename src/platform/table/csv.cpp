// The CSV reader and the CSV frame (read_csv).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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

// ----------------------------------------------------------------------- frame

Value Frame::add_text(std::string_view s) {
  // Texts live in large blocks, so a frame of millions of fields makes few allocations.
  constexpr std::size_t kBlock = 1 << 20;
  if (s.size() > arena_left_) {
    const std::size_t n = std::max(kBlock, s.size());
    arena_.push_back(std::make_unique<char[]>(n));
    arena_cursor_ = arena_.back().get();
    arena_left_ = n;
  }
  if (!s.empty()) std::memcpy(arena_cursor_, s.data(), s.size());
  texts_.emplace_back(arena_cursor_, s.size());
  arena_cursor_ += s.size();
  arena_left_ -= s.size();
  if (texts_.size() > 0xFFFFFFFFu) throw TableError("too many texts in one table");
  Value v;
  v.kind = Kind::text;
  v.text = static_cast<std::uint32_t>(texts_.size() - 1);
  return v;
}

void Frame::append_row(const std::vector<Value>& row) {
  values_.insert(values_.end(), row.begin(), row.end());
  values_.resize(values_.size() + columns() - std::min(columns(), row.size()), Value::of_number(std::nan("")));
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

  // Fields are kept as views first (an empty view is a missing field); the
  // size of the first records sizes the list, so it is not copied as it grows.
  std::vector<std::string_view> cells;
  const std::size_t labels_end = reader.position();
  bool reserved = false;
  while (reader.next(fields)) {
    if (fields.empty()) continue;
    if (fields.size() > ncols) {
      throw TableError(name + ": Error tokenizing data: Expected " + std::to_string(ncols) + " fields in line " +
                       std::to_string(reader.line_number()) + ", saw " + std::to_string(fields.size()));
    }
    for (std::size_t c = 0; c < ncols; ++c) {
      // Quoted fields live in the reader's scratch; keep them in the frame.
      std::string_view f = c < fields.size() ? fields[c] : std::string_view();
      const bool inside = f.data() >= text.data() && f.data() < text.data() + text.size();
      if (!f.empty() && !inside) f = frame.text(frame.add_text(f));
      cells.push_back(f);
    }
    if (!reserved && cells.size() >= 64 * ncols) {
      const double per_byte =
          static_cast<double>(cells.size()) / static_cast<double>(reader.position() - labels_end);
      cells.reserve(static_cast<std::size_t>(per_byte * static_cast<double>(text.size() - labels_end) * 1.1) + ncols);
      reserved = true;
    }
  }
  const std::size_t nrows = ncols == 0 ? 0 : cells.size() / ncols;
  auto& values = frame.values();
  values.assign(cells.size(), Value::of_number(std::nan("")));
  frame.reserve_texts(cells.size() + ncols);
  for (std::size_t c = 0; c < ncols; ++c) {
    bool all_int = true, all_float = true, all_bool = true, any_missing = false;
    for (std::size_t r = 0; r < nrows; ++r) {
      const std::size_t i = r * ncols + c;
      if (cells[i].empty()) {
        any_missing = true;
        continue;
      }
      // A column keeps a type only while every field so far has it.
      if (all_int) {
        std::int64_t n = 0;
        all_int = parse_int(cells[i], n);
        if (all_int) values[i] = Value::of_int(n);
      }
      if (!all_int && all_float) {
        double d = 0;
        all_float = parse_float(cells[i], d);
      }
      if (all_bool) all_bool = parse_bool(cells[i]) >= 0;
      if (!all_int && !all_float && !all_bool) break;
    }
    for (std::size_t r = 0; r < nrows; ++r) {
      const std::size_t i = r * ncols + c;
      if (cells[i].empty()) continue;
      Value& v = values[i];
      if (all_int) {
        if (any_missing) v = Value::of_number(static_cast<double>(v.integer));
      } else if (all_float) {
        if (v.kind == Kind::integer) {
          v = Value::of_number(static_cast<double>(v.integer));
        } else {
          double d = 0;
          parse_float(cells[i], d);
          v = Value::of_number(d);
        }
      } else if (all_bool) {
        const int b = parse_bool(cells[i]);
        if (b >= 0) v = Value::of_bool(b == 1);
      } else {
        v = frame.add_text(cells[i]);
      }
    }
  }
  return frame;
}

}  // namespace platform::table
