// The document framework's CSV loader: one Document per record of a CSV file,
// the first record naming the columns.
//
// A record's page_content is one "column: value" line per column, joined by
// "\n", names and values stripped of surrounding white space; a record with
// fewer fields than names gives "column: None" for the rest, and one with
// more gives a last line "None: " followed by the extra fields joined by ","
// (a column named twice keeps its place and its last value). Empty lines are
// skipped and are not counted. metadata is {"source": file path, "row":
// 0-based record number}. A field may hold at most 131072 characters.
//
// The file is decoded from `encoding` (UTF-8 when none is given; a leading
// byte-order mark is dropped). When decoding fails and autodetect_encoding is
// set, the charset the detector names is tried before giving up.
//
// lazy_load() hands the records out one by one as their rows are read: the
// file's text is held, its records are not. Every error is found before the
// first record goes out.
//
// Threads: a loader is used once, on one thread. Errors: CSVLoaderError
// ("Error loading <path>: <reason>") for a file that cannot be read, decoded
// or parsed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/document.hpp"

namespace platform::framework {

class CSVLoaderError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class CSVLoader : public BaseLoader {
 public:
  explicit CSVLoader(std::string file_path, std::optional<std::string> encoding = std::nullopt,
                     bool autodetect_encoding = false);
  std::optional<std::vector<Document>> load() override;
  bool lazy_load(const RecordSink& sink) override;

  // The records of already decoded text (what load() does after decoding).
  std::vector<Document> records(std::string_view text) const;

 private:
  std::string decoded_text() const;
  void each_record(std::string_view text, const RecordSink& sink) const;

  std::string file_path_;
  std::optional<std::string> encoding_;
  bool autodetect_encoding_;
};

}  // namespace platform::framework
