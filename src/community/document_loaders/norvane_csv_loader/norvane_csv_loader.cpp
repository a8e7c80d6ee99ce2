#include "community/document_loaders/norvane_csv_loader.hpp"

#include <cstdint>
#include <filesystem>

#include "platform/framework/framework.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_csv_loader {

namespace text = platform::text;

std::string detect_encoding(const std::string& file_path) {
  std::error_code ec;
  if (!std::filesystem::exists(file_path, ec)) {
    throw EncodingError("[Errno 2] No such file or directory: '" + file_path + "'");
  }
  // A directory, FIFO or device is refused before it is opened. The whole
  // file is detected, read in pieces, so a huge file costs time, not memory.
  text::CharsetDetector detector;
  std::uint64_t size = 0;
  platform::os::read_file_chunks(file_path, 1 << 20, [&](std::string_view piece) {
    detector.feed(piece);
    size += piece.size();
    return true;
  });
  if (size == 0) throw EncodingError(file_path + ": the file is empty, there is no encoding to detect");
  const auto detected = detector.finish();
  if (!detected) throw EncodingError(file_path + ": the character encoding could not be detected");
  // GB2312 files often hold GBK characters; GBK reads both.
  if (text::lower(*detected) == "gb2312") return "gbk";
  return *detected;
}

NorvaneCSVLoader::NorvaneCSVLoader(std::string file_path, bool autodetect_encoding)
    : file_path_(std::move(file_path)), encoding_(detect_encoding(file_path_)), autodetect_encoding_(autodetect_encoding) {}

std::optional<std::vector<Document>> NorvaneCSVLoader::load() {
  platform::framework::CSVLoader loader(file_path_, encoding_, autodetect_encoding_);
  return loader.load();
}

bool NorvaneCSVLoader::lazy_load(const platform::framework::RecordSink& sink) {
  platform::framework::CSVLoader loader(file_path_, encoding_, autodetect_encoding_);
  return loader.lazy_load(sink);
}

}  // namespace community::document_loaders::norvane_csv_loader
