// community.document_loaders.norvane_docx_loader: Word documents (.doc,
// .docx) loaded by way of PDF. The document is converted with the office
// suite's converter and the PDF, written beside the source under the source's
// base name, is handed to the pipeline's PDF loader with figure OCR off; its
// records are this loader's result. The PDF stays after load().
//
// The conversion runs in a private directory and its PDF is then moved beside
// the source, so a stale "<name>.pdf" already there is never taken for the
// new one; a converter that exits with failure or writes no PDF is an error
// naming the file.
//
// The PDF loader is injectable (PdfLoaderFactory). By default it is the class
// "NorvanePDFLoader" of the module community.document_loaders.pipeline_loader
// from the host's module loader; where that module is not built, load() fails
// with PdfLoaderUnavailable after converting.
//
// Threads: a loader is used once, on one thread. Errors: text::ValueError
// ("Unsupported file type: <path>", "The file <path> does not exist."),
// ConversionError and the conversion function's errors (logged as "Error
// while convert file <path>: <reason>" first), PdfLoaderUnavailable, and
// whatever the PDF loader raises.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"

namespace community::document_loaders::norvane_docx_loader {

using platform::framework::Document;

class ConversionError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class PdfLoaderUnavailable : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// Builds the PDF loader for a PDF path, with figure OCR on or off.
using PdfLoaderFactory =
    std::function<std::unique_ptr<platform::framework::BaseLoader>(const std::string& pdf_path, bool figure_ocr_enable)>;

// The pipeline's PDF loader from the module loader (see above).
PdfLoaderFactory pipeline_pdf_loader();

// Converts one file to PDF beside it and returns the PDF's absolute path.
// libre_office_filter nullopt converts to plain "pdf".
std::string trans_docx_to_pdf(const std::string& file_path,
                              const std::optional<std::string>& libre_office_filter = std::string("writer_pdf_Export"));

class NorvaneDocxLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvaneDocxLoader(std::string file_path, PdfLoaderFactory pdf_loader = pipeline_pdf_loader())
      : file_path_(std::move(file_path)), pdf_loader_(std::move(pdf_loader)) {}

  // The source path; after a successful conversion, the PDF's path.
  const std::string& file_path() const { return file_path_; }
  std::optional<std::vector<Document>> load() override;

 private:
  std::string file_path_;
  PdfLoaderFactory pdf_loader_;
};

}  // namespace community::document_loaders::norvane_docx_loader
