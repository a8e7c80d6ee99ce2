/*
 * Writes CSV bytes to a private directory, lets the loader's constructor detect their encoding,
 * then compares what load() returns with records spelled out in UTF-8. The same text goes through
 * in several encodings, so a wrong guess shows up as a wrong record and not just as an unexpected
 * encoding name. Other tests cover input that the constructor must refuse, and rows whose field
 * count differs from the header's.
 */
#include "community/document_loaders/norvane_csv_loader.hpp"

#include <gtest/gtest.h>

#include "platform/text/charset_testing.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>


namespace community::document_loaders::norvane_csv_loader {
namespace {

namespace fs = std::filesystem;

using platform::text::testing::encode;

const std::string kCsv =
    "姓名,城市,备注\n张三,北京,这是一个用于检测编码的较长的中文句子，包含常用汉字。\n"
    "李四,上海,我们需要足够多的文字才能让检测器做出可靠的判断，所以这里多写几句话。\n";

class CsvLoaderTest : public ::testing::Test {
 protected:
  // The process id and the test's name go into the path, so test processes running side by side do
  // not delete each other's files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("csv_loader_mod_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps the encoded bytes exact, and the temporary stream is closed at the end of
    // this statement, before a loader opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

const std::string kTraditional =
    "姓名,城市,備註\n張三,臺北,這是一個用於檢測編碼的較長的中文句子，包含常用漢字。\n"
    "李四,高雄,我們需要足夠多的文字才能讓檢測器做出可靠的判斷，所以這裡多寫幾句話。\n";
const std::string kJapanese =
    "名前,都市,備考\n山田,東京,これは文字コードを判定するための長い日本語の文章です。\n"
    "佐藤,大阪,判定器が正しく判断できるように、もう少し文章を書いておきましょう。\n";

// The records of each text above, as a reader of the UTF-8 file sees them.
const std::vector<std::string> kCsvRows = {
    "姓名: 张三\n城市: 北京\n备注: 这是一个用于检测编码的较长的中文句子，包含常用汉字。",
    "姓名: 李四\n城市: 上海\n备注: 我们需要足够多的文字才能让检测器做出可靠的判断，所以这里多写几句话。"};
const std::vector<std::string> kTraditionalRows = {
    "姓名: 張三\n城市: 臺北\n備註: 這是一個用於檢測編碼的較長的中文句子，包含常用漢字。",
    "姓名: 李四\n城市: 高雄\n備註: 我們需要足夠多的文字才能讓檢測器做出可靠的判斷，所以這裡多寫幾句話。"};
const std::vector<std::string> kJapaneseRows = {
    "名前: 山田\n都市: 東京\n備考: これは文字コードを判定するための長い日本語の文章です。",
    "名前: 佐藤\n都市: 大阪\n備考: 判定器が正しく判断できるように、もう少し文章を書いておきましょう。"};

TEST_F(CsvLoaderTest, EveryEncodingGivesTheSameRecords) {
  struct Case {
    std::string name, bytes;
    const std::vector<std::string>* rows;
  };
  const std::vector<Case> files = {
      {"utf8.csv", kCsv, &kCsvRows},
      {"bom.csv", "\xEF\xBB\xBF" + kCsv, &kCsvRows},
      {"gbk.csv", encode(kCsv, "GBK"), &kCsvRows},
      {"gb18030.csv", encode(kCsv, "GB18030"), &kCsvRows},
      {"big5.csv", encode(kTraditional, "BIG5"), &kTraditionalRows},
      {"sjis.csv", encode(kJapanese, "SHIFT_JIS"), &kJapaneseRows},
      {"utf16.csv", "\xFF\xFE" + encode(kCsv, "UTF-16LE"), &kCsvRows},
      {"utf16be.csv", encode(kCsv, "UTF-16BE"), &kCsvRows},  // no byte-order mark
      {"utf16le.csv", encode(kCsv, "UTF-16LE"), &kCsvRows},
  };
  for (const Case& c : files) {
    NorvaneCSVLoader loader(file(c.name, c.bytes));
    const auto docs = loader.load();
    ASSERT_TRUE(docs) << c.name;
    ASSERT_EQ(docs->size(), 2u) << c.name << " read as " << loader.encoding();
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ((*docs)[i].page_content, (*c.rows)[i]) << c.name << " read as " << loader.encoding();
      // The expected JSON pins the key order, source before row, and row counts data records from
      // 0 with the header left out: 张三 is row 0, 李四 row 1.
      EXPECT_EQ((*docs)[i].metadata.dump(),
                R"({"source":")" + (dir_ / c.name).string() + R"(","row":)" + std::to_string(i) + "}");
    }
  }
}

TEST_F(CsvLoaderTest, ConstructionFailsClearly) {
  const std::string missing = (dir_ / "missing.csv").string();
  EXPECT_THROW(NorvaneCSVLoader{missing}, EncodingError);
  // The pipe exists, so detect_encoding gets past its existence test and the refusal has to come
  // from read_file_chunks. Nothing ever writes to it, so a plain blocking open would hang here.
  const std::string fifo = (dir_ / "pipe.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(NorvaneCSVLoader{fifo}, std::runtime_error);  // refused, not waited on
  try {
    NorvaneCSVLoader loader(file("empty.csv", ""));
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_NE(std::string(e.what()).find("empty.csv: the file is empty"), std::string::npos) << e.what();
  }
  NorvaneCSVLoader flagged(file("a.csv", "a,b\n1,2\n"), true);
  EXPECT_TRUE(flagged.autodetect_encoding());
  EXPECT_EQ(flagged.encoding(), "ASCII");
  EXPECT_EQ((*flagged.load())[0].page_content, "a: 1\nb: 2");
}

TEST_F(CsvLoaderTest, RaggedRowsAndNulBytesLoad) {
  // The length 18 is needed because a plain literal would end at the NUL; the four lines take 4 +
  // 2 + 6 + 6 bytes.
  const auto docs = NorvaneCSVLoader(file("r.csv", std::string("a,b\n1\n2,3,4\nx\0y,z\n", 18))).load();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].page_content, "a: 1\nb: None");
  // The header has two names, so the third value, 4, is filed under None, while a missing value,
  // as in the row before, reads as None.
  EXPECT_EQ((*docs)[1].page_content, "a: 2\nb: 3\nNone: 4");
  EXPECT_EQ((*docs)[2].page_content, std::string("a: x\0y\nb: z", 11));
}

}  // namespace
}  // namespace community::document_loaders::norvane_csv_loader
