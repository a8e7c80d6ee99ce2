// Construction, legacy conversion and chunk assembly of the Word mixed loader.
// The body walk is in norvane_doc_mixed_loader_walk.cpp, picture lookup in
// norvane_doc_mixed_loader_picture.cpp.
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <future>
#include <stdexcept>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_nodes.hpp"
#include "host/module_loader.hpp"
#include "host/utils.hpp"
#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/text/text.hpp"
#include "platform/tokenizer/tokenizer.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace os = platform::os;
namespace text = platform::text;
using host::utils::logger;

// Parsing happens at construction and chunk building on request, and the two meet in parsed_ and
// parse_error_. The constructor converts a .doc if needed, opens the document and walks its body;
// an exception derived from std::exception is logged and stored instead of leaving the
// constructor. load() then rethrows that error or turns the text, picture and table nodes into
// records keyed by page, sorts them and splits the long ones. The registration at the end ties the
// class to its two file extensions and builds it from loosely typed options.
NorvaneDocMixedLoader::NorvaneDocMixedLoader(std::string file_path, std::optional<std::string> binary,
                                             long from_page, long to_page, const Json& /*unstructured_kwargs*/) {
  parsed_.doc_file_path = std::move(file_path);
  // Decided before parse(), because conversion replaces doc_file_path with a .docx path. Lowering
  // the extension makes "REPORT.DOC" count as a .doc source too.
  parsed_.is_doc = text::lower(os::splitext(parsed_.doc_file_path).second) == ".doc";
  try {
    parse(std::move(binary), from_page, to_page);
  } catch (const std::exception& e) {
    // After a successful conversion doc_file_path names the copy, so a later failure is logged
    // under the copy's path, not the source's.
    logger().error(std::string("Document parsing failed: ") + e.what() + "\n" + "Traceback: " +
                   platform::error::type_name(e) + " raised while parsing " + parsed_.doc_file_path);
    // Keeps the exception object itself, so load() rethrows it with its own type and a caller can
    // still catch, say, DocumentTooLargeError.
    parse_error_ = std::current_exception();
  }
}

void NorvaneDocMixedLoader::parse(std::optional<std::string> binary, long from_page, long to_page) {
  // Has to run before the document is opened: it repoints doc_file_path, which both open calls
  // below read.
  if (parsed_.is_doc) trans_to_docx(parsed_.doc_file_path);
  if (binary && !binary->empty()) {
    parsed_.doc.emplace(docx::Document::open_bytes(std::move(*binary), parsed_.doc_file_path));
  } else {
    parsed_.doc.emplace(docx::Document::open(parsed_.doc_file_path));
  }
  // These do not stop the parse: a damaged styles part, for instance, ends up here and the body is
  // still read.
  for (const std::string& warning : parsed_.doc->warnings()) logger().warning(warning);
  if (const auto refused = parsed_.doc->package().refused_entries(); !refused.empty()) {
    logger().warning("Ignored " + std::to_string(refused.size()) + " entries with path-like names in " +
                     parsed_.doc_file_path + ": " + text::join(", ", refused));
  }
  // A document of more than a few body elements likely holds a chunk over
  // 1000 bytes, which load() counts in tokens: the rank table loads on
  // another thread while the body is walked. A failure there is left for
  // load() to meet again.
  if (parsed_.doc->body_children().size() > 16) {
    // The future is kept in a member because one returned by std::async waits in its destructor;
    // dropped here, it would block until the table had loaded and the walk would gain nothing.
    tokenizer_loading_ = std::async(std::launch::async, [] {
      try {
        platform::tokenizer::cl100k_base();
      } catch (const std::exception&) {
      }
    });
  }
  parser_by_order(from_page, to_page);
}

// Works in three steps: check the source, convert it into the private directory, then record the
// copy's path. The members change last, so a failed conversion leaves doc_file_path on the source
// and no copy to remove.
void NorvaneDocMixedLoader::trans_to_docx(const std::string& file_path,
                                          const std::optional<std::string>& libre_office_filter) {
  const std::string base_filename = os::splitext(os::name(file_path)).first;
  if (!os::exists(file_path)) {
    throw std::invalid_argument("The file " + file_path + " does not exist.");
  }
  // The copy goes to a directory of our own: a file of the same name beside
  // the source must never be replaced, taken for the copy or removed.
  if (!work_dir_) work_dir_.emplace("norvane-doc-");
  const std::string directory = work_dir_->path().string();
  try {
    cn::convert_office_doc(file_path, directory, "docx", libre_office_filter);
  } catch (const std::exception& e) {
    logger().error("Error while convert file " + file_path + ": " + e.what());
    // Passes the same exception on; when called from parse(), the constructor logs it a second
    // time with its type and stores it for load().
    throw;
  }
  // The path is derived, not returned by the converter: "/in/report.doc" gives "report.docx" in
  // the working directory.
  parsed_.doc_file_path = os::join(directory, base_filename + ".docx");
  converted_copy_ = parsed_.doc_file_path;
}

void NorvaneDocMixedLoader::remove_converted_copy() {
  if (!converted_copy_) return;
  std::error_code ec;
  // With an error code this overload reports failure without throwing, and a file that is already
  // gone is no error.
  std::filesystem::remove(*converted_copy_, ec);
  if (ec) logger().warning("Could not remove the converted copy " + *converted_copy_ + ": " + ec.message());
  // Cleared even when removal failed, so a repeated load() neither tries nor warns again.
  converted_copy_.reset();
}

// Builds its records from the parsed nodes and does not reopen the file, which is why the copy can
// go first and why a second call works. Ids are drawn anew per call, so they differ between calls.
std::optional<std::vector<fw::Document>> NorvaneDocMixedLoader::load() {
  remove_converted_copy();
  if (parse_error_) std::rethrow_exception(parse_error_);

  std::vector<std::pair<int, fw::Document>> work;
  for (const cn::TextNodePtr& node : parsed_.text_res) {
    logger().debug("Checking text node for embedded images, merged_items count: " +
                   std::to_string(node->merged_items.size()));
    Json pictures = Json::array();
    for (const cn::Item& item : node->merged_items) {
      const auto* image = std::get_if<cn::ImageNodePtr>(&item);
      logger().debug(std::string("Checking merged item type: ") + (image ? "ImageNode" : "TextNode") +
                     ", has is_image: " + (image ? "True" : "False"));
      if (image && (*image)->is_image) {
        logger().debug("Found embedded image with caption: " + (*image)->caption_text);
        pictures.push_back((*image)->base64);
      }
    }
    Json meta = Json::object();
    meta["id"] = text::uuid4();
    meta["data_type"] = "doc-chunk";
    meta["path"] = node->path;
    meta["doc_content_type"] = pictures.empty() ? "text" : "image";
    meta["summary"] = "";
    meta["page_number"] = node->page_number;
    // The key exists just for chunks with pictures, so readers test for it. The move comes after
    // doc_content_type was chosen, since that choice looks at the same array.
    if (!pictures.empty()) meta["image"] = std::move(pictures);
    work.emplace_back(node->page_number, fw::Document{node->content_text, std::move(meta)});
  }
  for (const cn::ImageNodePtr& image : parsed_.images) {
    // A text chunk already carries an embedded picture; a record here would deliver it twice.
    if (image->embedded) continue;
    const std::string tag = image_tag(*image);
    Json meta = Json::object();
    meta["id"] = text::uuid4();
    meta["data_type"] = "doc-chunk";
    meta["show_content"] = tag;
    meta["path"] = Json::array();
    meta["doc_content"] = "";
    meta["doc_content_type"] = "image";
    meta["summary"] = tag;
    meta["image"] = Json::array({image->base64});
    meta["page_number"] = image->page_number;
    work.emplace_back(image->page_number, fw::Document{tag, std::move(meta)});
  }
  for (const cn::TableNodePtr& table : parsed_.tables) {
    // The caption wins over the description. With caption "Prices" the content is "Prices:", a
    // line break and the HTML; with both empty it is the HTML alone, without a stray colon.
    const std::string summary = !table->caption_text.empty() ? table->caption_text : table->description;
    Json meta = Json::object();
    meta["id"] = text::uuid4();
    meta["data_type"] = "doc-chunk";
    meta["show_content"] = table->html_content;
    meta["path"] = Json::array();
    meta["doc_content"] = table->html_content;
    meta["doc_content_type"] = "table";
    meta["summary"] = summary;
    meta["page_number"] = table->page_number;
    std::string content = summary.empty() ? table->html_content : summary + ":\n" + table->html_content;
    work.emplace_back(table->page_number, fw::Document{std::move(content), std::move(meta)});
  }
  // Stability keeps text before pictures before tables within a page. Text on pages 0 and 1 plus a
  // table on page 0 comes out as text 0, table 0, text 1.
  std::stable_sort(work.begin(), work.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  fw::TextSplitterOptions options;
  options.chunk_size = 1000;
  options.chunk_overlap = 200;
  const fw::RecursiveCharacterTextSplitter splitter(options);
  std::vector<fw::Document> out;
  for (auto& [page, chunk] : work) {
    // Every token stands for at least one byte, so a text of at most 1000
    // bytes is within the limit uncounted, and a short document never loads
    // the tokenizer's rank table.
    if (chunk.page_content.size() <= 1000 || !platform::tokenizer::cl100k_base().count_exceeds(chunk.page_content, 1000)) {
      // Length in characters does not decide alone: a text of 1200 characters that counts 300
      // tokens stays whole.
      out.push_back(std::move(chunk));
      continue;
    }
    // Pieces are appended where the long chunk stood, so the page order survives splitting.
    for (auto& piece : splitter.split_documents({chunk})) out.push_back(std::move(piece));
  }
  return out;
}

std::optional<platform::image::Image> NorvaneDocMixedLoader::concat_img(
    const std::optional<platform::image::Image>& img1, const std::optional<platform::image::Image>& img2) {
  if (img1 && !img2) return img1;
  if (img2 && !img1) return img2;
  // Past this line both pictures are present, which the dereferences below rely on.
  if (!img1 && !img2) return std::nullopt;
  return platform::image::Image::stack_vertically(*img1, *img2);
}

namespace {

long option_int(const Json& options, const char* key, long fallback) {
  // The presence test must come first: indexing a const JSON object with a missing key is
  // undefined behaviour.
  if (!options.contains(key) || options[key].is_null()) return fallback;
  // Rejects numbers written as floating point as well, so 2.0 throws while 2 passes.
  if (!options[key].is_number_integer()) {
    throw std::invalid_argument(std::string("NorvaneDocMixedLoader: ") + key + " must be an integer");
  }
  // Past the range of long means "no limit", not a wrapped negative page.
  if (options[key].is_number_unsigned() && options[key].get<unsigned long long>() > LONG_MAX) return LONG_MAX;
  return options[key].get<long>();
}

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.mixed_loaders.norvane_doc_mixed_loader";
  // Further keywords are taken and ignored, as the constructor takes them.
  ml::OptionKeys keys{{"binary", "from_page", "to_page"},
                      true,
                      {{"binary", ml::text_or_null()}, {"from_page", ml::whole_number()}, {"to_page", ml::whole_number()}}};
  ml::register_loader(module, "NorvaneDocMixedLoader", std::move(keys), [](const std::string& path, const ml::Options& options) {
    std::optional<std::string> binary;
    // A null leaves `binary` unset, and the loader then reads the file at the path.
    if (options.contains("binary") && options["binary"].is_string()) binary = options["binary"].get<std::string>();
    return std::make_unique<NorvaneDocMixedLoader>(path, binary, option_int(options, "from_page", 0),
                                                   option_int(options, "to_page", 100000), options);
  });
  // Both extensions share one class, which tells them apart again by the path's extension.
  ml::register_extension(".docx", module, "NorvaneDocMixedLoader");
  ml::register_extension(".doc", module, "NorvaneDocMixedLoader");
});

}  // namespace

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
