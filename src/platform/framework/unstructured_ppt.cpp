/*
 * Turns a presentation file into one Document per slide. load() opens the package, takes each
 * slide's shapes in reading order and has collect() flatten them into text pieces, which are
 * joined by blank lines. slide_metadata() then records where the text came from; the file type in
 * it is judged by the path's suffix, not by the content.
 */
#include "platform/framework/unstructured_ppt.hpp"

#include <map>

#include "platform/office/office.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace platform::framework {

namespace pptx = platform::office::pptx;

namespace {

std::string filetype_of(const std::string& file_path) {
  static const std::map<std::string, std::string> kTypes = {
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12"},
      {".ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
      {".ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12"},
      {".potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
      {".potm", "application/vnd.ms-powerpoint.template.macroEnabled.12"}};
  // The suffix is lowered before the lookup, so ".PPTX" and ".pptx" give the same type.
  auto found = kTypes.find(platform::text::lower(platform::os::suffix(file_path)));
  return found != kTypes.end() ? found->second : kTypes.begin()->second;
}

// Text frames, table cells and group members, each a piece of its own.
void collect(const pptx::Shape& shape, std::vector<std::string>& pieces) {
  // A shape without text, or with white space only, adds no piece, so the join leaves no run of
  // blank lines for it.
  if (auto t = shape.text(); t && !platform::text::strip(*t).empty()) pieces.push_back(platform::text::strip(*t));
  auto type = shape.shape_type();
  if (type == pptx::ShapeType::TABLE) {
    // Each row becomes one piece. An empty cell inside a row keeps its place as a doubled space
    // ("a", "", "b" gives "a  b"), and a row of blank cells strips to nothing and is dropped.
    for (const auto& row : shape.table_rows()) {
      std::vector<std::string> cells;
      for (const auto& c : row) cells.push_back(platform::text::strip(c));
      std::string line = platform::text::strip(platform::text::join(" ", cells));
      if (!line.empty()) pieces.push_back(line);
    }
  } else if (type == pptx::ShapeType::GROUP) {
    // Groups may nest, hence the recursion. Members come in the order shapes() gives;
    // reading_order is applied only to the slide's top level.
    for (const auto& member : shape.shapes()) collect(*member, pieces);
  }
}

}  // namespace

Json slide_metadata(const std::string& file_path, const std::string& filetype, int page_number) {
  const std::string dir = platform::os::dirname(file_path);
  Json metadata = Json::object();
  metadata["source"] = file_path;
  metadata["file_directory"] = dir.empty() ? "." : dir;
  metadata["filename"] = platform::os::name(file_path);
  metadata["filetype"] = filetype;
  metadata["page_number"] = page_number;
  return metadata;
}

UnstructuredPowerPointLoader::UnstructuredPowerPointLoader(std::string file_path_in, std::string mode_in,
                                                           std::string strategy_in)
    : file_path(std::move(file_path_in)), mode(std::move(mode_in)), strategy(std::move(strategy_in)) {
  // Tests the member, not mode_in, which has already been moved from.
  if (mode != "paged")
    throw std::invalid_argument("UnstructuredPowerPointLoader: only the paged mode is provided, not " + mode);
}

std::optional<std::vector<Document>> UnstructuredPowerPointLoader::load() {
  // Optional so that the deck can be built inside the try block and still be used after it. Only
  // OfficeError is translated; other exceptions pass through unchanged.
  std::optional<pptx::Presentation> deck;
  try {
    deck.emplace(pptx::Presentation::open(file_path));
  } catch (const platform::office::OfficeError& e) {
    throw UnsupportedFormatError(file_path + ": unsupported format: not a presentation package (" + e.what() + ")");
  }
  const std::string filetype = filetype_of(file_path);
  std::vector<Document> out;
  int number = 0;
  for (const auto& slide : deck->slides()) {
    // Counts every slide from 1. A slide without text still gets a record with empty content, so
    // page_number stays the slide's position in the deck.
    ++number;
    std::vector<std::string> pieces;
    for (const auto& shape : pptx::reading_order(slide.shapes())) collect(*shape, pieces);
    out.push_back(Document{platform::text::join("\n\n", pieces), slide_metadata(file_path, filetype, number)});
  }
  // A deck without slides gives an empty vector, not an empty optional.
  return out;
}

}  // namespace platform::framework
