/*
 * Runs the trial function on fixture decks and checks its two outputs, the captured console text
 * and the report file, along with its true or false result. Each test works in a temporary
 * directory named after the process and removes it before and after.
 */
#include "community/document_loaders/mixed_loaders/ppt_mixed_trial.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_ppt_loader/norvane_ppt_loader_testing.hpp"

#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace trial = community::document_loaders::mixed_loaders::ppt_mixed_trial;
namespace fs = std::filesystem;

using namespace ppt_testing;

namespace {

// A missing directory gives an empty list, as iterating over it would throw.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(PptMixedTrial, PrintsCountsAndWritesTheReport) {
  fs::path dir = fs::temp_directory_path() / ("ppt-trial-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  StdoutCapture out;
  // Neither "reports" nor its parent exists yet, so both must be created.
  ASSERT_TRUE(trial::test_ppt_loader(fixture("basic.pptx"), (dir / "reports").string()));
  const std::string text = out.text();
  platform::text::Regex expected(
      "Testing PPT loader with file: .*basic.pptx\nProcessed 10 slides in \\d+\\.\\d\\d seconds\n"
      "Extracted 3 images\nResults written to .*/reports/ppt_output_\\d{8}_\\d{6}\\.txt\n");
  // The whole output must match, so any extra line from the loader on standard output fails the
  // test.
  EXPECT_TRUE(expected.fullmatch(text)) << text;

  auto reports = files_in(dir / "reports");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = platform::os::read_file(reports[0]);
  const std::string separator = "\n" + std::string(80, '-') + "\n\n";
  EXPECT_EQ(report.rfind("Slide 1:\nContent: Quarterly Report\nFirst point Second point\nMetadata: {'source': ", 0),
            0u);
  EXPECT_NE(report.find("Slide 6:\nContent: Scan below\n<图片>Scan below</图片>\nMetadata: {"), std::string::npos);
  // Slide 7 has two pictures. Naming the next heading ties the count to that record and proves
  // that the separator stands between them.
  EXPECT_NE(report.find("Has images: True\nNumber of images: 2\n" + separator + "Slide 8:"), std::string::npos);
  EXPECT_NE(report.find("Has images: False\n" + separator + "Slide 10:"), std::string::npos);
  // The last separator ends the file: nothing follows the final record.
  EXPECT_EQ(report.size() - report.rfind(separator), separator.size());
  fs::remove_all(dir);
}

TEST(PptMixedTrial, ErrorsAndEmptyDecks) {
  fs::path dir = fs::temp_directory_path() / ("ppt-trial-err-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    StdoutCapture out;
    EXPECT_FALSE(trial::test_ppt_loader(fixture("not_a_zip.pptx"), dir.string()));
    const std::string text = out.text();
    // Two line breaks mean two lines, the opening one and the error, so no counts were printed
    // before the failure.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\nError: "), std::string::npos);
    // The directory is made only after a successful load.
    EXPECT_FALSE(fs::exists(dir));
  }
  {
    StdoutCapture out;
    EXPECT_TRUE(trial::test_ppt_loader(fixture("empty.pptx"), dir.string()));
    EXPECT_NE(out.text().find("Processed 0 slides in "), std::string::npos);
    auto reports = files_in(dir);
    ASSERT_EQ(reports.size(), 1u);
    // A deck without slides counts as success and still leaves a report, with no bytes in it
    // because text is written per record.
    EXPECT_EQ(fs::file_size(reports[0]), 0u);
  }
  fs::remove_all(dir);
}
