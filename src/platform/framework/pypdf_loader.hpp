// The document framework's plain PDF loader: one Document per page, in page
// order, whose page_content is the page's text as the PDF layer extracts it
// and whose metadata is {"source": the file path, "page": 0-based page index}.
//
// Threads: a loader is used once, on one thread. Errors: the PDF layer's
// PdfError for a file that cannot be opened or a page that cannot be read;
// PyPDFLoaderError for a document that needs a password.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/document.hpp"

namespace platform::framework {

class PyPDFLoaderError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class PyPDFLoader : public BaseLoader {
 public:
  explicit PyPDFLoader(std::string file_path);
  std::optional<std::vector<Document>> load() override;

 private:
  std::string file_path_;
};

}  // namespace platform::framework
