/*
 * Opens the PDF when load() is called, not at construction, and turns its pages into Documents in
 * page order.
 */
#include "platform/framework/pypdf_loader.hpp"

#include "platform/pdf/pdf.hpp"

namespace platform::framework {

PyPDFLoader::PyPDFLoader(std::string file_path) : file_path_(std::move(file_path)) {}

std::optional<std::vector<Document>> PyPDFLoader::load() {
  auto doc = platform::pdf::Document::open(file_path_, "pdf");
  // Checked before the pages are counted or read, so a locked file gives an error, not a partial
  // list.
  if (doc.needs_password())
    throw PyPDFLoaderError("cannot read PDF '" + file_path_ + "': it is encrypted and needs a password");
  std::vector<Document> out;
  const int pages = doc.page_count();
  out.reserve(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i)
    out.push_back(Document{doc.text(i), Json{{"source", file_path_}, {"page", i}}});
  return out;
}

}  // namespace platform::framework
