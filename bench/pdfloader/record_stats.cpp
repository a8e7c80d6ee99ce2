// What the structured PDF loader makes of real documents, for reading by eye:
// per file the number of text records, the share shorter than 20 characters,
// the median text length, the share of text records under a heading path,
// tables and pictures, and the distinct heading paths.
// --paths prints each distinct path; --records prints every text record.
// --jsonl prints instead, per file, a line {"contents_pages": [...],
// "contents_blocks": [[page, top, bottom(, x0, x1)], ...], "contents_left_out":
// [[page, top, bottom, x0, x1], ...], "tables": [[page, x0, top, x1, bottom],
// ...], "repeats": [...]} (the pages taken for contents, the spans of each that
// its contents take, with their columns when text stands beside them, the whole
// page when no run of entries is found, the box of every element of such a page
// the loader leaves out as it does when loading, the ruled tables found, top-left
// frame; and the content of each record dropped for repeating an earlier one)
// and then every record as JSON (pictures' bytes left out), for
// bench/pdfloader/coverage.py and words.py.
//   bench_pdfloader_records [--paths] [--records] [--jsonl] FILE...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_chunks.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_pages.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"
#include "platform/text/text.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;

namespace {

// The contents of the records that load() drops for repeating an earlier
// record's kind and content. Each node is flattened alone, so with no
// earlier record to repeat, in the order load() visits them: a node below
// the top as the only child of an empty root, and a title that has nodes
// under it, which gives no record, not at all.
nlohmann::ordered_json repeats(const npl::NorvanePDFLoader& loader) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (!loader.json_result()) return out;
  std::set<std::pair<std::string, std::string>> seen;
  const auto visit = [&](const auto& self, const npl::Json& node, bool top) -> void {
    const auto children = node.find("children");
    const bool parent = children != node.end() && children->is_array() && !children->empty();
    const auto is_title = node.find("is_title");
    const bool title = is_title != node.end() && platform::framework::truthy(*is_title);
    npl::Json alone = node;
    alone["children"] = npl::Json::array();
    npl::Json tree = npl::Json::array({alone});
    if (!top) tree = npl::Json::array({npl::Json{{"type", ""}, {"content", ""}, {"children", tree}}});
    if (!(title && parent))
      for (const auto& rec : npl::process_graph_structure(tree)) {
        const npl::Json& content = rec["doc_content"];
        const std::string text = content.is_string() ? content.get<std::string>() : content.dump();
        if (!seen.emplace(rec["doc_content_type"].get<std::string>(), text).second) out.push_back(text);
      }
    if (parent)
      for (const auto& child : *children) self(self, child, false);
  };
  for (const auto& node : *loader.json_result()) visit(visit, node, true);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool show_paths = false, show_records = false, jsonl = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--paths")) show_paths = true;
    else if (!std::strcmp(argv[i], "--records")) show_records = true;
    else if (!std::strcmp(argv[i], "--jsonl")) jsonl = true;
    else files.push_back(argv[i]);
  }
  host::logging::set_level(host::logging::Level::error);
  host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  if (jsonl) {
    for (const auto& f : files) {
      npl::NorvanePDFLoader loader(f);
      nlohmann::ordered_json contents = nlohmann::ordered_json::array();
      nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
      nlohmann::ordered_json left_out = nlohmann::ordered_json::array();
      if (loader.document()) {
        const auto pages = npl::elements_by_page(*loader.document());
        const int count = static_cast<int>(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
          if (!npl::is_contents_page(pages[i], count)) continue;
          contents.push_back(i + 1);
          const double height = loader.document()->get_page(static_cast<int>(i) + 1).height();
          const npl::Elements kept = npl::outside_contents(pages[i], count);
          for (const auto* e : pages[i]) {
            if (std::find(kept.begin(), kept.end(), e) != kept.end()) continue;
            const auto& b = e->bounding_box;
            left_out.push_back({i + 1, height - b.y1, height - b.y0, b.x0, b.x1});
          }
          const auto found = npl::contents_blocks(pages[i], count);
          if (found.empty()) blocks.push_back({i + 1, 0, height});
          for (const auto& block : found) {
            nlohmann::ordered_json span{i + 1, height - block.top, height - block.bottom};
            if (std::isfinite(block.left)) span.insert(span.end(), {block.left, block.right});
            blocks.push_back(span);
          }
        }
      }
      nlohmann::ordered_json tables = nlohmann::ordered_json::array();
      if (loader.plumber_obj())
        for (std::size_t i = 0; i < loader.plumber_obj()->tables.size(); ++i)
          for (const auto& t : loader.plumber_obj()->tables[i])
            tables.push_back({i + 1, t.bbox[0], t.bbox[1], t.bbox[2], t.bbox[3]});
      std::printf("%s\n", nlohmann::ordered_json{{"contents_pages", contents},
                                                        {"contents_blocks", blocks},
                                                        {"contents_left_out", left_out},
                                                        {"tables", tables},
                                                        {"repeats", repeats(loader)}}
                              .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                              .c_str());
      for (auto& d : loader.load().value_or(std::vector<platform::framework::Document>{})) {
        d.metadata.erase("image");
        nlohmann::ordered_json line{{"page_content", d.page_content}, {"metadata", d.metadata}};
        std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
      }
    }
    return 0;
  }
  std::printf("%-40s %7s %7s %7s %7s %6s %6s %6s\n", "file", "texts", "<20", "median", "w/path", "tables", "images",
              "paths");
  for (const auto& f : files) {
    try {
      npl::NorvanePDFLoader loader(f);
      auto docs = loader.load();
      std::vector<std::size_t> lengths;
      std::size_t tables = 0, images = 0;
      std::set<std::string> paths;
      std::size_t with_path = 0;
      for (const auto& d : docs.value_or(std::vector<platform::framework::Document>{})) {
        const std::string kind = d.metadata.value("doc_content_type", "");
        if (kind == "table") ++tables;
        if (kind == "image") ++images;
        if (kind != "text") continue;
        const std::string content = d.metadata.value("doc_content", "");
        lengths.push_back(platform::text::len(content));
        std::string joined;
        for (const auto& p : d.metadata.value("path", nlohmann::ordered_json::array()))
          joined += (joined.empty() ? "" : " > ") + (p.is_string() ? p.get<std::string>() : p.dump());
        if (!joined.empty()) {
          paths.insert(joined);
          ++with_path;
        }
        if (show_records) std::printf("  [%s] %s\n", joined.c_str(), content.c_str());
      }
      std::vector<std::size_t> sorted = lengths;
      std::sort(sorted.begin(), sorted.end());
      std::size_t shorter = static_cast<std::size_t>(
          std::count_if(lengths.begin(), lengths.end(), [](std::size_t n) { return n < 20; }));
      std::string name = f.size() > 40 ? f.substr(f.size() - 40) : f;
      auto share = [&](std::size_t n) {
        return lengths.empty() ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(lengths.size());
      };
      std::printf("%-40s %7zu %6.1f%% %7zu %6.1f%% %6zu %6zu %6zu\n", name.c_str(), lengths.size(),
                  share(shorter), sorted.empty() ? 0 : sorted[sorted.size() / 2], share(with_path), tables,
                  images, paths.size());
      if (show_paths)
        for (const auto& p : paths) std::printf("    %s\n", p.c_str());
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", f.c_str(), e.what());
    }
  }
  return 0;
}
