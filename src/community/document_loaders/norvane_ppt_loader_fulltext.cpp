/*
 * Folds the per-slide Documents of the base PowerPoint loader into a single Document and provides
 * a run that sets both loaders side by side. The override calls the base load, joins the slide
 * texts and reuses the first slide's metadata. The comparison run loads one deck with each loader,
 * prints both results through the same text form, and only then writes them to two report files.
 * Failures derived from std::exception end as a printed line. A static object at the end registers
 * the loader and the command.
 */
#include "community/document_loaders/norvane_ppt_loader_fulltext.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <typeinfo>

#include <fmt/format.h>

#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_ppt_loader_fulltext {

using platform::framework::Document;
namespace fs = std::filesystem;

std::optional<std::vector<Document>> NorvanePPTLoaderFullText::load() {
  // The qualified name matters: a plain load() would call this override again without end.
  auto slides = NorvanePPTLoader::load();
  std::vector<std::string> texts;
  for (const Document& d : *slides) texts.push_back(d.page_content);
  // front() needs at least one slide, so an empty deck starts from an empty object.
  platform::framework::Json metadata =
      slides->empty() ? platform::framework::Json::object() : slides->front().metadata;
  metadata["page_number"] = 1;
  // Slide texts "one", "" and "three" become "one\n\nthree"; a deck without slides still yields
  // one Document, with empty text.
  return std::vector<Document>{Document{platform::text::join("\n", texts), std::move(metadata)}};
}

// The repr form escapes line breaks inside the text, which keeps a multi-slide record on one line
// of the report.
std::string document_text(const Document& doc) {
  return "page_content=" + platform::text::py_repr(doc.page_content) +
         " metadata=" + platform::text::py_repr(doc.metadata);
}

namespace {

void write_report(const fs::path& path, const std::vector<Document>& docs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write report " + path.string());
  for (const Document& d : docs) out << document_text(d) << "\n";
  // Closing flushes what is still buffered, so a late write failure, such as a full disk, shows up
  // only in the check after it.
  out.close();
  if (!out) throw std::runtime_error("cannot write report " + path.string());
}

}  // namespace

void compare_loaders(const std::string& deck_path, const std::string& report_dir) {
  const auto start = std::chrono::steady_clock::now();
  try {
    std::cout << "测试 NorvanePPTLoader..." << std::endl;
    auto original = *norvane_ppt_loader::NorvanePPTLoader(deck_path).load();
    std::cout << "NorvanePPTLoader 加载了 " << original.size() << " 个文档" << std::endl;
    std::cout << "\n原始加载器输出内容:" << std::endl;
    for (const Document& d : original) std::cout << document_text(d) << "\n" << std::endl;

    std::cout << "\n测试 NorvanePPTLoaderFullText..." << std::endl;
    auto fulltext = *NorvanePPTLoaderFullText(deck_path).load();
    std::cout << "NorvanePPTLoaderFullText 加载了 " << fulltext.size() << " 个文档" << std::endl;
    std::cout << "\n全文本加载器输出内容:" << std::endl;
    for (const Document& d : fulltext) std::cout << document_text(d) << "\n" << std::endl;

    // Covers both loads and the console printing between them, but not the report writing below.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "\n总耗时: " << fmt::format("{:.2f}", seconds) << " 秒" << std::endl;

    // Reached only after both loads succeed, so a deck that fails to load leaves no directory
    // behind.
    platform::os::make_dirs(report_dir);
    // Taken once so that the two reports of a run share the same suffix.
    const std::string stamp = norvane_ppt_loader::report_timestamp();
    fs::path first = fs::path(report_dir) / ("output_original_" + stamp + ".txt");
    write_report(first, original);
    std::cout << "原始加载器结果已保存到: " << first.string() << std::endl;
    fs::path second = fs::path(report_dir) / ("output_fulltext_" + stamp + ".txt");
    write_report(second, fulltext);
    std::cout << "全文本加载器结果已保存到: " << second.string() << std::endl;
  } catch (const std::exception& e) {
    // The loaders raise plain runtime errors only for failed conversions.
    const bool conversion = typeid(e) == typeid(std::runtime_error);
    // The type must match exactly: a class derived from std::runtime_error gets the second prefix.
    // Failures from write_report are plain runtime errors and get the first.
    std::cout << (conversion ? "错误: " : "发生未知错误: ") << e.what() << std::endl;
  }
}

namespace {

const host::module_loader::Registration kRegistration([] {
  const std::string module = "community.document_loaders.norvane_ppt_loader_fulltext";
  norvane_ppt_loader::register_deck_loader<NorvanePPTLoaderFullText>(module, "NorvanePPTLoaderFullText");
  norvane_ppt_loader::register_deck_command("ppt-fulltext-compare", compare_loaders);
});

}  // namespace

}  // namespace community::document_loaders::norvane_ppt_loader_fulltext
