#include "community/document_loaders/norvane_docx_loader.hpp"

#include <filesystem>

#include "community/document_loaders/mixed_loaders/common_node.hpp"
#include "host/module_loader.hpp"
#include "host/utils.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_docx_loader {

namespace fs = std::filesystem;
namespace os = platform::os;
namespace text = platform::text;
namespace cn = community::document_loaders::mixed_loaders::common_node;

PdfLoaderFactory pipeline_pdf_loader() {
  return [](const std::string& pdf_path, bool figure_ocr_enable) -> std::unique_ptr<platform::framework::BaseLoader> {
    const std::string module = "community.document_loaders.pipeline_loader";
    try {
      const auto& factory = host::module_loader::find_loader(module, "NorvanePDFLoader");
      return factory(pdf_path, host::module_loader::Options{{"figure_ocr_enable", figure_ocr_enable}});
    } catch (const host::module_loader::ModuleNotFoundError&) {
      throw PdfLoaderUnavailable("cannot load " + pdf_path + ": the pipeline's PDF loader (" + module +
                                 ".NorvanePDFLoader) is not part of this build");
    }
  };
}

std::string trans_docx_to_pdf(const std::string& file_path, const std::optional<std::string>& libre_office_filter) {
  const fs::path absolute = fs::absolute(file_path);
  const std::string directory = absolute.parent_path().string();
  const std::string base_name = os::splitext(absolute.filename().string()).first;
  std::error_code ec;
  if (!fs::exists(file_path, ec)) throw text::ValueError("The file " + file_path + " does not exist.");
  // A FIFO or device would hold the converter up; refuse it before running it.
  os::require_regular_file(file_path);
  const std::string pdf_path = (fs::path(directory) / (base_name + ".pdf")).string();
  try {
    // The converter writes into a directory of our own, so the PDF taken is
    // the one this run made, never a stale one beside the source.
    os::TempDir work("norvane-docx-");
    const os::RunResult run = cn::convert_office_doc(file_path, work.path().string(), "pdf", libre_office_filter);
    const fs::path produced = work.path() / (base_name + ".pdf");
    if (run.returncode != 0) {
      throw ConversionError("cannot convert " + file_path + " to PDF: the converter failed with exit status " + std::to_string(run.returncode) +
                            (text::strip(run.err).empty() ? "" : ": " + text::strip(run.err)));
    }
    if (!fs::is_regular_file(produced, ec)) throw ConversionError("cannot convert " + file_path + " to PDF: the converter wrote no PDF");
    // Placed atomically; a link or anything but a regular file there is refused.
    os::place_file(produced, pdf_path);
  } catch (const std::exception& e) {
    host::utils::logger().error("Error while convert file " + file_path + ": " + e.what());
    throw;
  }
  host::utils::logger().info("success convert file " + file_path + " to pdf: " + pdf_path);
  return pdf_path;
}

std::optional<std::vector<Document>> NorvaneDocxLoader::load() {
  const std::string lowered = text::lower(file_path_);
  if (!text::endswith(lowered, "doc") && !text::endswith(lowered, "docx")) {
    throw text::ValueError("Unsupported file type: " + file_path_);
  }
  file_path_ = trans_docx_to_pdf(file_path_);
  const auto loader = pdf_loader_(file_path_, false);
  return loader->load();
}

}  // namespace community::document_loaders::norvane_docx_loader
