/*
 * Checks the whole-deck loader and its comparison run against real deck fixtures. The first test
 * compares the single Document with what the per-slide loader gives for the same deck, then covers
 * a deck without slides. The second captures standard output while the comparison runs, reads the
 * reports back from a temporary directory, and repeats the run with a file that cannot be loaded.
 */
#include "community/document_loaders/norvane_ppt_loader_fulltext.hpp"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/os/os.hpp"

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_ppt_loader/norvane_ppt_loader_testing.hpp"

namespace full = community::document_loaders::norvane_ppt_loader_fulltext;
namespace ppt = community::document_loaders::norvane_ppt_loader;
namespace fs = std::filesystem;

using namespace ppt_testing;

namespace {

}  // namespace

TEST(PptFullText, OneRecordForTheWholeDeck) {
  struct Case {
    const char* deck;
    std::string text;
  };
  for (const Case& c : {Case{"gaps.pptx", "one\n\nthree"}, Case{"forty.pptx", ""}}) {
    full::NorvanePPTLoaderFullText loader(fixture(c.deck));
    auto docs = *loader.load();
    ASSERT_EQ(docs.size(), 1u);
    auto slides = *ppt::NorvanePPTLoader(fixture(c.deck)).load();
    // A case with an empty expected text skips this check; the metadata and repeat checks below
    // still run.
    if (!c.text.empty()) {
      EXPECT_EQ(docs[0].page_content, c.text);
    }
    EXPECT_EQ(docs[0].metadata, slides[0].metadata);  // the first slide's, page_number already 1
    // A second load() on the same object must give equal Documents, so loading may not use up the
    // loader's state.
    EXPECT_EQ(*loader.load(), docs);
  }
  auto forty = *full::NorvanePPTLoaderFullText(fixture("forty.pptx")).load();
  // Joining 40 slide texts adds 39 line breaks; the other 40 come from within the texts, 79 in
  // all.
  EXPECT_EQ(std::count(forty[0].page_content.begin(), forty[0].page_content.end(), '\n'), 40 + 39);

  auto empty = *full::NorvanePPTLoaderFullText(fixture("empty.pptx")).load();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].page_content, "");
  EXPECT_EQ(empty[0].metadata.dump(), R"({"page_number":1})");
}

TEST(PptFullText, ComparisonRunPrintsAndWritesReports) {
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("ppt-compare-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    StdoutCapture out;
    full::compare_loaders(fixture("gaps.pptx"), (dir / "tmp").string());
    const std::string text = out.text();
    EXPECT_NE(text.find("NorvanePPTLoader 加载了 3 个文档"), std::string::npos) << text;
    EXPECT_NE(text.find("NorvanePPTLoaderFullText 加载了 1 个文档"), std::string::npos);
    EXPECT_NE(text.find("总耗时: "), std::string::npos);
    // The match stops before the timestamp, which differs from run to run.
    EXPECT_NE(text.find("全文本加载器结果已保存到: " + (dir / "tmp").string() + "/output_fulltext_"),
              std::string::npos);
  }
  int reports = 0;
  for (const auto& e : fs::directory_iterator(dir / "tmp")) {
    ++reports;
    std::string body = platform::os::read_file(e.path());
    // Directory order is unspecified, so the full-text report is picked by its name prefix.
    if (e.path().filename().string().rfind("output_fulltext_", 0) == 0) {
      // The doubled backslashes match a literal backslash and n in the file; the only real line
      // break ends the record.
      EXPECT_EQ(body, "page_content='one\\n\\nthree' metadata={'source': '" + fixture("gaps.pptx") +
                          "', 'file_directory': '" + std::string(NORVANE_FIXTURES_DIR) +
                          "/pptx', 'filename': 'gaps.pptx', 'filetype': '" + ppt::kPptxFiletype +
                          "', 'page_number': 1}\n");
    }
  }
  EXPECT_EQ(reports, 2);
  {
    StdoutCapture out;
    full::compare_loaders(fixture("not_a_zip.pptx"), (dir / "tmp2").string());
    EXPECT_NE(out.text().find("发生未知错误: "), std::string::npos) << out.text();
    // The first load already throws, before the report directory would be made.
    EXPECT_FALSE(fs::exists(dir / "tmp2"));
  }
  fs::remove_all(dir);
}
