#include "platform/framework/csv_loader.hpp"


#include "platform/os/os.hpp"
#include "platform/table/table.hpp"
#include "platform/text/text.hpp"

namespace platform::framework {

namespace {

constexpr std::size_t kFieldLimit = 131072;

std::string read_bytes(const std::string& path) {
  try {
    return platform::os::read_file(path);
  } catch (const std::exception& e) {
    throw CSVLoaderError("Error loading " + path + ": " + e.what());
  }
}

}  // namespace

CSVLoader::CSVLoader(std::string file_path, std::optional<std::string> encoding, bool autodetect_encoding)
    : file_path_(std::move(file_path)), encoding_(std::move(encoding)), autodetect_encoding_(autodetect_encoding) {}

std::vector<Document> CSVLoader::records(std::string_view text) const {
  table::CsvOptions options;
  options.field_limit = kFieldLimit;
  table::CsvReader reader(text, options);
  std::vector<std::string_view> fields;
  std::vector<std::string> names;
  bool have_names = false;
  std::vector<Document> docs;
  // Column name (nullopt: the extra fields' entry) and value (nullopt: missing).
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> row;
  auto set = [&row](const std::optional<std::string>& key, std::optional<std::string> value) {
    for (auto& entry : row) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    row.emplace_back(key, std::move(value));
  };
  while (reader.next(fields)) {
    if (!have_names) {
      // The first record names the columns, even when it is an empty line.
      names.assign(fields.begin(), fields.end());
      have_names = true;
      continue;
    }
    if (fields.empty()) continue;
    row.clear();
    const std::size_t n = std::min(names.size(), fields.size());
    for (std::size_t i = 0; i < n; ++i) set(names[i], text::strip(fields[i]));
    if (fields.size() > names.size()) {
      std::vector<std::string> rest;
      for (std::size_t i = names.size(); i < fields.size(); ++i) rest.push_back(text::strip(fields[i]));
      set(std::nullopt, text::join(",", rest));
    } else {
      for (std::size_t i = fields.size(); i < names.size(); ++i) set(names[i], std::nullopt);
    }
    std::string content;
    for (const auto& [key, value] : row) {
      if (!content.empty()) content += "\n";
      content += key ? text::strip(*key) : std::string(text::kNoneText);
      content += ": ";
      content += value ? *value : std::string(text::kNoneText);
    }
    Document doc;
    doc.page_content = std::move(content);
    doc.metadata["source"] = file_path_;
    doc.metadata["row"] = docs.size();
    docs.push_back(std::move(doc));
  }
  return docs;
}

std::optional<std::vector<Document>> CSVLoader::load() {
  const std::string bytes = read_bytes(file_path_);
  const std::string charset = encoding_.value_or("utf-8");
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
  try {
    return records(decoded);
  } catch (const table::TableError& e) {
    throw CSVLoaderError("Error loading " + file_path_ + ": " + e.what());
  }
}

}  // namespace platform::framework
