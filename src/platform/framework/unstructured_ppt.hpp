// The document framework's loader for presentation packages other than the
// PowerPoint loaders' own road (.pptm, .ppsx, .potx and the rest of the
// presentation family): one record per slide ("paged" mode) with the slide's
// text. Anything that is not a presentation package is refused with
// UnsupportedFormatError.
//
// Single use, like every loader; load() reads the file afresh each call and
// the records belong to the caller. Errors: UnsupportedFormatError naming the
// file and the reason; std::invalid_argument for a mode other than "paged".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/document.hpp"

namespace platform::framework {

class UnsupportedFormatError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// A slide record's metadata, keys in this order: "source" (the path as
// given), "file_directory" (its directory, "." for a bare name), "filename",
// "filetype", "page_number". The PowerPoint loaders' records use it too.
Json slide_metadata(const std::string& file_path, const std::string& filetype, int page_number);

class UnstructuredPowerPointLoader : public BaseLoader {
 public:
  // The strategy is kept for the record; every strategy reads the package's text.
  UnstructuredPowerPointLoader(std::string file_path, std::string mode = "paged", std::string strategy = "fast");
  std::optional<std::vector<Document>> load() override;

  const std::string file_path;
  const std::string mode;
  const std::string strategy;
};

}  // namespace platform::framework
