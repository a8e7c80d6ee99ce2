/*
 * Checks heading levels, captions, fresh nodes and the converter call. Headings are read from a
 * fixture document and from inline XML, captions from a table of texts. The conversion tests run a
 * shell script in place of the real converter; it writes down its arguments and takes its output,
 * delay and exit status from FAKE_* variables. Those tests therefore work through the process
 * environment, and a variable set in a test stays set for the later calls in it.
 */
#include "community/document_loaders/mixed_loaders/common_node.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "community/document_loaders/mixed_loaders/common_node/common_node_testing.hpp"
#include "host/logging.hpp"
#include "platform/office/office.hpp"
#include "platform/os/os_testing.hpp"

namespace cn = community::document_loaders::mixed_loaders::common_node;
namespace docx = platform::office::docx;
namespace fs = std::filesystem;
using host::logging::Level;

namespace {

// NORVANE_FIXTURES_DIR is a macro the build has to define as a string.
std::string fixture(const std::string& name) { return std::string(NORVANE_FIXTURES_DIR) + "/docx/" + name; }

TEST(CommonNode, HeadingLevelsFromStylesAndOutlineLevels) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  std::vector<std::pair<int, std::string>> got;
  for (const auto& child : doc.body_children()) {
    // Children that are not paragraphs are skipped, so the indexes below count paragraphs, not
    // body children. A paragraph added to the fixture shifts every index after it.
    if (docx::Document::is_paragraph(child)) got.push_back(cn::docx_question_level(docx::Paragraph(child, doc)));
  }
  EXPECT_EQ(got[0], (std::pair<int, std::string>{0, "文档说明：本文件测试标题、表格与图片。"}));
  EXPECT_EQ(got[1], (std::pair<int, std::string>{1, "第一章 概述"}));
  EXPECT_EQ(got[6], (std::pair<int, std::string>{2, "1.1 背景"}));
  EXPECT_EQ(got[11], (std::pair<int, std::string>{3, "1.1.1 细节"}));
  EXPECT_EQ(got[8].first, 0);  // a numbered list paragraph is body text
  EXPECT_EQ(got[16], (std::pair<int, std::string>{0, ""}));  // text is stripped

  // The paragraph's own outline level wins over its style; 9 is body text.
  const std::string xml =
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
      R"(<w:p><w:pPr><w:outlineLvl w:val="3"/></w:pPr><w:r><w:t> Own level </w:t></w:r></w:p>)"
      R"(<w:p><w:pPr><w:outlineLvl w:val="9"/></w:pPr><w:r><w:t>Body</w:t></w:r></w:p>)"
      R"(</w:body></w:document>)";
  const auto part = platform::office::XmlDocument::parse(xml, "inline.xml");
  const auto paras = part.root().select(".//w:p");
  // Outline levels count from 0, so the value 3 is heading level 4, and the spaces around "Own
  // level" are stripped.
  EXPECT_EQ(cn::docx_question_level(docx::Paragraph(paras[0], doc)), (std::pair<int, std::string>{4, "Own level"}));
  EXPECT_EQ(cn::docx_question_level(docx::Paragraph(paras[1], doc)).first, 0);
}

TEST(CommonNode, Captions) {
  // The refused texts each break one part of the rule: a caption word without a number, a caption
  // word in mid-sentence, a longer word such as "Figures", and empty text.
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      // text, picture caption, table caption
      {"图1 系统结构", true, false},   {"  图 2-1 流程", true, false}, {"Figure 3: flow", true, false},
      {"fig. 4 detail", true, false},  {"图一 总览", true, false},      {"图１ 全角", true, false},
      {"表1 合并单元格", false, true}, {"Table 2 results", false, true}, {"TABLE 7", false, true},
      {"图片说明", false, false},      {"表格如下", false, false},      {"如图1所示", false, false},
      {"Figures are fun", false, false}, {"", false, false},
  };
  // Each text goes through both tests, so a picture caption must also be refused as a table
  // caption and the other way round.
  for (const auto& [t, image, table] : cases) {
    EXPECT_EQ(cn::is_image_caption(t), image) << t;
    EXPECT_EQ(cn::is_table_caption(t), table) << t;
  }
}

TEST(CommonNode, NodesStartAsTheContractSays) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  // Relies on the first body child of the fixture being a paragraph.
  const cn::TextNode node(docx::Paragraph(doc.body_children()[0], doc));
  EXPECT_EQ(node.text, "文档说明：本文件测试标题、表格与图片。");
  EXPECT_TRUE(node.merged_items.empty());
  EXPECT_TRUE(node.path.empty());
  EXPECT_FALSE(node.embedded);
  const cn::ImageNode image(platform::image::Image::create("RGB", 2, 2));
  EXPECT_FALSE(image.embedded);
  EXPECT_TRUE(image.is_image);
  // An empty weak pointer counts as expired, which is how a picture without a text node shows.
  EXPECT_TRUE(image.associated_text_node.expired());
}

// A converter stand-in: records its arguments, one per line, and behaves as
// the test asks through FAKE_* variables.
class ConvertOfficeDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::os::testing::scratch_dir() / "convert";
    fs::create_directories(dir_);
    // The script saves its arguments before it sleeps or exits, and ends with status 0 unless
    // FAKE_STATUS is set. The names in the list are the variables the tests change with setenv,
    // apart from the converter program itself.
    converter_.emplace(dir_,
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ARGS\"\n"
                       "printf '%s' \"$FAKE_OUT\"\n"
                       "printf '%s' \"$FAKE_ERR\" >&2\n"
                       "[ -n \"$FAKE_SLEEP\" ] && sleep \"$FAKE_SLEEP\"\n"
                       "exit ${FAKE_STATUS:-0}\n",
                       std::vector<std::string>{"NORVANE_OFFICE_CONVERT_TIMEOUT", "FAKE_OUT", "FAKE_ERR", "FAKE_SLEEP",
                                                "FAKE_STATUS"});
    script_ = converter_->script();
  }
  void TearDown() override { converter_.reset(); }
  // Reads the saved arguments back, one entry per line. FAKE_ARGS must name args.txt in dir_ for
  // this to find them.
  std::vector<std::string> args() const {
    std::ifstream in(dir_ / "args.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  fs::path dir_, script_;
  std::optional<cn::testing::FakeConverter> converter_;
};

TEST_F(ConvertOfficeDoc, ArgumentVector) {
  // A missing filter and an empty one differ: nullopt gives "pdf", while an empty string still
  // adds the colon and gives "pdf:".
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"docx", std::string("MS Word 2007 XML"), "docx:MS Word 2007 XML"},
      {"pdf", std::nullopt, "pdf"},
      {"pdf", std::string(""), "pdf:"},
  };
  for (const auto& [format, filter, target] : cases) {
    cn::convert_office_doc("my file.doc", "/out dir", format, filter);
    // "my file.doc" and "/out dir" come back as single entries, which shows that no shell split
    // them at the spaces.
    EXPECT_EQ(args(), (std::vector<std::string>{"--headless", "--convert-to", target, "--outdir", "/out dir",
                                                 "my file.doc"}));
  }
  // A path that would read as an option is made explicit.
  cn::convert_office_doc("-rf.doc", "-out", "docx");
  // The output directory gets the "./" prefix as well as the input file.
  EXPECT_EQ(args(), (std::vector<std::string>{"--headless", "--convert-to", "docx", "--outdir", "./-out",
                                               "./-rf.doc"}));
}

TEST_F(ConvertOfficeDoc, LogsOutputAndReportsStatusWithoutJudgingIt) {
  {
    // The capture lives in its own block, so the second block counts its records from zero.
    host::logging::Capture cap;
    ::setenv("FAKE_STATUS", "3", 1);
    const auto r = cn::convert_office_doc("a.doc", "/tmp");
    // Status 3 is returned, not thrown. FAKE_STATUS stays set, so the later calls in this test
    // also run with a failing status.
    EXPECT_EQ(r.returncode, 3);
    const auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);  // one (empty) info line, no error line
    EXPECT_EQ(records[0].level, Level::info);
    EXPECT_EQ(records[0].message, "");
  }
  {
    host::logging::Capture cap;
    ::setenv("FAKE_OUT", "  convert a.doc -> a.docx  \n", 1);
    ::setenv("FAKE_ERR", "   \n", 1);  // white space only still counts as output
    cn::convert_office_doc("a.doc", "/tmp");
    const auto records = cap.records();
    ASSERT_EQ(records.size(), 2u);
    // The message has lost its outer spaces and newline, so the output is stripped before it is
    // logged.
    EXPECT_EQ(records[0].message, "convert a.doc -> a.docx");
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_EQ(records[1].message, "");
  }
  ::setenv("FAKE_OUT", "\xff\xfe", 1);
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so decoding the standard output has to fail.
  EXPECT_THROW(cn::convert_office_doc("a.doc", "/tmp"), cn::UnicodeDecodeError);
}

TEST(OfficeConvertTimeout, ReadsSecondsAndFallsBackOnNonsense) {
  using std::chrono::milliseconds;
  // Seconds become milliseconds, so "0.3" is 300. Empty text, words, zero, negatives and "nan"
  // give the default of 300000; "inf" and "1e300" are cut to 1e9 seconds, which is 1e12
  // milliseconds.
  const std::vector<std::pair<const char*, milliseconds>> cases = {
      {"", milliseconds(300000)},     {"0.3", milliseconds(300)},           {"12", milliseconds(12000)},
      {"abc", milliseconds(300000)},  {"-5", milliseconds(300000)},         {"0", milliseconds(300000)},
      {"nan", milliseconds(300000)},  {"inf", milliseconds(1000000000000)}, {"1e300", milliseconds(1000000000000)},
  };
  for (const auto& [value, want] : cases) {
    ::setenv("NORVANE_OFFICE_CONVERT_TIMEOUT", value, 1);
    EXPECT_EQ(cn::office_convert_timeout(), want) << value;
  }
  ::unsetenv("NORVANE_OFFICE_CONVERT_TIMEOUT");
  // An unset variable gives the same default as an empty one. Unsetting it also leaves no limit
  // behind for tests that run later in this process.
  EXPECT_EQ(cn::office_convert_timeout(), milliseconds(300000));
}

TEST_F(ConvertOfficeDoc, MissingProgramAndTimeLimit) {
  ::setenv("NORVANE_OFFICE_CONVERTER", (dir_ / "no-such-program").c_str(), 1);
  // A try block instead of EXPECT_THROW, because the message is examined too; FAIL reports a call
  // that returns normally.
  try {
    cn::convert_office_doc("a.doc", "/tmp");
    FAIL();
  } catch (const cn::FileNotFoundError& e) {
    const std::string msg = e.what();
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(msg.rfind(" soffice command was not found. Please install libreoffice", 0), 0u) << msg;
    EXPECT_NE(msg.find("\n                    - Install instructions: "), std::string::npos);
    EXPECT_NE(msg.find("\n                    - Mac: "), std::string::npos);
    EXPECT_NE(msg.find("\n                    - Debian: "), std::string::npos);
    EXPECT_NE(msg.back(), '\n');
  }
  ::setenv("NORVANE_OFFICE_CONVERTER", script_.c_str(), 1);
  ::setenv("NORVANE_OFFICE_CONVERT_TIMEOUT", "0.3", 1);
  ::setenv("FAKE_SLEEP", "20", 1);
  const auto start = std::chrono::steady_clock::now();
  // The script would sleep for 20 seconds against a limit of 0.3, so the call has to end through
  // the timeout.
  EXPECT_THROW(cn::convert_office_doc("a.doc", "/tmp"), platform::os::ProcessTimeout);
  // The bound of 10 seconds lies well above the limit, to allow for a slow machine, and well below
  // the sleep, so it fails if the call waits for the script to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
