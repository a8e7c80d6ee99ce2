#include "platform/framework/csv_loader.hpp"

#include <cstdint>
#include <filesystem>
#include <unordered_map>

#include "platform/os/os.hpp"
#include "platform/table/table.hpp"
#include "platform/text/text.hpp"

namespace platform::framework {

namespace {

constexpr std::size_t kFieldLimit = 131072;

// Code unit width and byte order of a charset, for measuring fields before decoding.
table::CsvFieldMeter meter_for(const std::string& charset, std::string_view head) {
  const std::string name = text::lower(charset);
  const unsigned width = name.rfind("utf-16", 0) == 0 || name.rfind("utf16", 0) == 0   ? 2
                         : name.rfind("utf-32", 0) == 0 || name.rfind("utf32", 0) == 0 ? 4
                                                                                        : 1;
  bool big_endian = true;  // no byte order named and no mark: big-endian, as iconv reads it
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "le") == 0) big_endian = false;
  else if (name.size() > 2 && name.compare(name.size() - 2, 2, "be") == 0) big_endian = true;
  else if (head.substr(0, 2) == "\xFF\xFE") big_endian = false;
  return table::CsvFieldMeter(width, big_endian);
}

// The whole file, refused as soon as a field is longer than the field limit
// can hold in any charset (four bytes a character): a file of one huge field
// costs memory for the limit's bytes, not for the file.
std::string read_bytes(const std::string& path, const std::string& charset) {
  constexpr std::uint64_t kMostBytes = 4 * kFieldLimit + 8;  // the quotes around a field
  std::string bytes;
  try {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Pages of the reserve are touched only as the file fills them.
    if (!ec) bytes.reserve(static_cast<std::size_t>(size));
    std::optional<table::CsvFieldMeter> meter;
    platform::os::read_file_chunks(path, 1 << 20, [&](std::string_view piece) {
      if (!meter) meter = meter_for(charset, piece);
      meter->feed(piece);
      if (meter->longest() > kMostBytes) throw table::TableError("field larger than field limit (" + std::to_string(kFieldLimit) + ")");
      bytes.append(piece);
      return true;
    });
  } catch (const std::exception& e) {
    throw CSVLoaderError("Error loading " + path + ": " + e.what());
  }
  return bytes;
}

}  // namespace

CSVLoader::CSVLoader(std::string file_path, std::optional<std::string> encoding, bool autodetect_encoding)
    : file_path_(std::move(file_path)), encoding_(std::move(encoding)), autodetect_encoding_(autodetect_encoding) {}

std::vector<Document> CSVLoader::records(std::string_view text) const {
  std::vector<Document> docs;
  each_record(text, [&](Document&& doc) { docs.push_back(std::move(doc)); });
  return docs;
}

void CSVLoader::each_record(std::string_view text, const RecordSink& sink) const {
  table::CsvOptions options;
  options.field_limit = kFieldLimit;
  std::vector<std::string_view> fields;
  {
    // A field over the limit is refused before any record goes out.
    table::CsvReader check(text, options);
    while (check.next(fields)) {
    }
  }
  table::CsvReader reader(text, options);
  bool have_names = false;
  // A record's lines follow the columns' first appearances; a name given
  // twice takes one line, holding the later column's value. Each column's
  // line is found once from the names, not searched for on every record.
  std::vector<std::string> line_names;  // stripped, in line order
  std::vector<std::size_t> line_of;     // column -> its line
  std::vector<std::optional<std::string>> values;  // per line; nullopt: missing
  std::size_t row = 0;
  // Every record's metadata but its row, made once: a file of millions of
  // short rows spends its time on such small allocations.
  const Json metadata = {{"source", file_path_}, {"row", 0}};
  while (reader.next(fields)) {
    if (!have_names) {
      // The first record names the columns, even when it is an empty line.
      std::unordered_map<std::string_view, std::size_t> seen;
      line_of.reserve(fields.size());
      for (std::string_view name : fields) {
        const auto [it, fresh] = seen.emplace(name, line_names.size());
        if (fresh) line_names.push_back(text::strip(name));
        line_of.push_back(it->second);
      }
      have_names = true;
      continue;
    }
    if (fields.empty()) continue;
    values.assign(line_names.size(), std::nullopt);
    const std::size_t n = std::min(line_of.size(), fields.size());
    for (std::size_t i = 0; i < n; ++i) values[line_of[i]] = text::strip(fields[i]);
    for (std::size_t i = n; i < line_of.size(); ++i) values[line_of[i]] = std::nullopt;
    std::string content;
    for (std::size_t k = 0; k < line_names.size(); ++k) {
      if (k > 0) content += "\n";
      content += line_names[k];
      content += ": ";
      content += values[k] ? *values[k] : std::string(text::kNoneText);
    }
    if (fields.size() > line_of.size()) {
      // Extra fields: one last line without a column name.
      std::vector<std::string> rest;
      for (std::size_t i = line_of.size(); i < fields.size(); ++i) rest.push_back(text::strip(fields[i]));
      if (!content.empty()) content += "\n";
      content += text::kNoneText;
      content += ": ";
      content += text::join(",", rest);
    }
    Document doc{std::move(content), metadata};
    doc.metadata["row"] = row++;
    sink(std::move(doc));
  }
}

std::string CSVLoader::decoded_text() const {
  const std::string charset = encoding_.value_or("utf-8");
  const std::string bytes = read_bytes(file_path_, charset);
  std::string decoded;
  try {
    decoded = text::decode_to_utf8(bytes, charset);
  } catch (const text::UnicodeDecodeError& first) {
    const auto detected = autodetect_encoding_ ? text::detect_charset(bytes) : std::nullopt;
    if (!detected || text::lower(*detected) == text::lower(charset)) {
      throw CSVLoaderError("Error loading " + file_path_ + ": " + first.what());
    }
    try {
      decoded = text::decode_to_utf8(bytes, *detected);
    } catch (const std::exception& second) {
      throw CSVLoaderError("Error loading " + file_path_ + ": " + second.what());
    }
  } catch (const text::LookupError& e) {
    throw CSVLoaderError("Error loading " + file_path_ + ": " + e.what());
  }
  return decoded;
}

std::optional<std::vector<Document>> CSVLoader::load() {
  std::vector<Document> docs;
  lazy_load([&](Document&& doc) { docs.push_back(std::move(doc)); });
  return docs;
}

bool CSVLoader::lazy_load(const RecordSink& sink) {
  const std::string text = decoded_text();
  try {
    each_record(text, sink);
  } catch (const table::TableError& e) {
    throw CSVLoaderError("Error loading " + file_path_ + ": " + e.what());
  }
  return true;
}

}  // namespace platform::framework
