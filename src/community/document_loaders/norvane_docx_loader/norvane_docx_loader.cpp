#include "community/document_loaders/norvane_docx_loader.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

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

namespace {

// Bullets that Word draws from the Symbol and Wingdings fonts come out of the
// PDF as those fonts' private-use code points. At the start of a line they
// are bullets and read as one; elsewhere they may be a symbol font's letters
// and stay.
constexpr std::string_view kPrivateUseBullets[] = {
    "\uF0B7",  // Symbol: bullet
    "\uF0A7",  // Wingdings: small square
    "\uF076",  // Wingdings: rhombus of four diamonds
    "\uF0D8",  // Wingdings: arrowhead
    "\uF0FC",  // Wingdings: check mark
    "\uF06C",  // Wingdings: black circle
    "\uF06E",  // Wingdings: black square
    "\uF0A8",  // Symbol: diamond
};

std::string with_plain_bullets(const std::string& page) {
  std::string out;
  out.reserve(page.size());
  std::size_t start = 0;
  while (start <= page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    const std::string_view line(page.data() + start, end - start);
    const std::size_t lead = std::min(line.find_first_not_of(" \t"), line.size());
    const std::string_view rest = line.substr(lead);
    const auto* bullet = std::find_if(std::begin(kPrivateUseBullets), std::end(kPrivateUseBullets),
                                      [&](std::string_view b) { return rest.starts_with(b); });
    if (bullet != std::end(kPrivateUseBullets)) {
      out.append(line.substr(0, lead)).append("\u2022").append(rest.substr(bullet->size()));
    } else {
      out.append(line);
    }
    if (end == page.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::vector<Document>> NorvaneDocxLoader::load() {
  const std::string lowered = text::lower(file_path_);
  if (!text::endswith(lowered, "doc") && !text::endswith(lowered, "docx")) {
    throw text::ValueError("Unsupported file type: " + file_path_);
  }
  file_path_ = trans_docx_to_pdf(file_path_);
  const auto loader = pdf_loader_(file_path_, false);
  auto docs = loader->load();
  if (docs) {
    for (Document& doc : *docs) doc.page_content = with_plain_bullets(doc.page_content);
  }
  return docs;
}

}  // namespace community::document_loaders::norvane_docx_loader
