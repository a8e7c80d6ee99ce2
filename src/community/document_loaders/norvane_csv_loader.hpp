// community.document_loaders.norvane_csv_loader: CSV files in whatever
// character set they were written, through the framework's CSV loader. The
// encoding is detected over the whole file when the loader is built (a
// detected "gb2312", any letter case, is read as "gbk", its superset); load()
// returns the framework loader's records untouched: one per row, "column:
// value" lines, metadata "source" and "row".
//
// Threads: a loader is used once, on one thread. Errors: EncodingError for a
// missing, unreadable or empty file and for a file whose encoding cannot be
// detected (each naming the file); CSVLoaderError from load().
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"

namespace community::document_loaders::norvane_csv_loader {

using platform::framework::Document;

class EncodingError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The encoding name to read the file with, as the detector reports it.
std::string detect_encoding(const std::string& file_path);

class NorvaneCSVLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvaneCSVLoader(std::string file_path, bool autodetect_encoding = false);

  const std::string& file_path() const { return file_path_; }
  const std::string& encoding() const { return encoding_; }
  bool autodetect_encoding() const { return autodetect_encoding_; }

  std::optional<std::vector<Document>> load() override;
  // load()'s records one by one as the rows are read (a file of millions of
  // rows is never held as records).
  bool lazy_load(const platform::framework::RecordSink& sink) override;

 private:
  std::string file_path_;
  std::string encoding_;
  bool autodetect_encoding_;
};

}  // namespace community::document_loaders::norvane_csv_loader
