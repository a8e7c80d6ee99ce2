/*
 * Tests the CSV loader at two levels. Text handed straight to records() checks how rows become
 * documents, without touching the disk. Files written to a temporary directory and read through
 * load() or lazy_load() add charset decoding, the size check during reading and the wrapping of
 * errors in CSVLoaderError. Each file test puts the process id in its directory name, so runs in
 * parallel processes do not share files, and removes the directory as its last step.
 */
#include "platform/framework/csv_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform::framework {
namespace {

std::vector<std::string> contents(const std::vector<Document>& docs) {
  std::vector<std::string> out;
  for (const Document& d : docs) out.push_back(d.page_content);
  return out;
}

TEST(CSVLoader, RecordsOfColumnsAndValues) {
  const CSVLoader loader("x.csv");
  // A quote opens a quoted field only as the field's first character. After the space in ` "Paris,
  // FR" ` it is plain text, so the comma splits the value and ` FR" ` becomes an extra field. The
  // last line holds one blank field, so unlike the empty line it counts as a record.
  const auto docs = loader.records(
      " name ,city\n"
      "  Ann , \"Paris, FR\" \n"
      "\n"
      "Bob\n"
      "Cy,Rome,extra , more\n"
      " \n");
  EXPECT_EQ(contents(docs), (std::vector<std::string>{"name: Ann\ncity: \"Paris\nNone: FR\"",
                                                      "name: Bob\ncity: None",
                                                      "name: Cy\ncity: Rome\nNone: extra,more",
                                                      "name: \ncity: None"}));
  // Bob is row 1 although an empty line stands before him, because skipped lines do not advance
  // the row number.
  EXPECT_EQ(docs[1].metadata.dump(), R"({"source":"x.csv","row":1})");
  // A column named twice keeps its first place and its last value.
  EXPECT_EQ(contents(loader.records("a,b,a\n1,2,3\n")), (std::vector<std::string>{"a: 3\nb: 2"}));
  // An empty first line names no column: every field goes to the extra entry.
  EXPECT_EQ(contents(loader.records("\nx,y\n")), (std::vector<std::string>{"None: x,y"}));
  EXPECT_TRUE(loader.records("").empty());
  // One character over the limit of 131072. records() does not wrap the reader's error, hence the
  // broad exception type.
  EXPECT_THROW(loader.records("a\n\"" + std::string(131073, 'x') + "\"\n"), std::exception);
}

TEST(CSVLoader, DecodingAndErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("csv_loader_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "gbk.csv").string();
  {
    // The enclosing block closes the stream, so the bytes are written out before the loader opens
    // the file.
    std::ofstream out(path, std::ios::binary);
    out << "\xD0\xD5\xC3\xFB,x\n\xD5\xC5\xC8\xFD,1\n";  // 姓名,x / 张三,1 in GBK
  }
  auto docs = CSVLoader(path, "gbk").load();
  ASSERT_TRUE(docs);
  EXPECT_EQ(contents(*docs), (std::vector<std::string>{"姓名: 张三\nx: 1"}));
  try {
    // With no encoding given the file is read as UTF-8, where 0xD5 cannot follow the lead byte
    // 0xD0. Autodetection is off by default, so the first failure is final.
    CSVLoader(path).load();
    FAIL();
  } catch (const CSVLoaderError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error loading " + path + ": ", 0), 0u) << e.what();
  }
  EXPECT_THROW(CSVLoader((dir / "missing.csv").string()).load(), CSVLoaderError);
  EXPECT_THROW(CSVLoader(path, "no-such-charset").load(), CSVLoaderError);
  std::filesystem::remove_all(dir);
}

TEST(CSVLoader, AFieldPastTheLimitIsRefusedWhileTheFileIsRead) {
  const auto dir = std::filesystem::temp_directory_path() / ("csv_loader_limit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    std::string bytes;
    const char* charset;
  };
  // 8 MB in one field: far past what the limit's characters take in bytes.
  const std::string huge(8 << 20, 'x');
  std::string huge16;
  // Each ASCII character becomes a big-endian UTF-16 unit by putting a zero byte before it.
  for (char c : std::string("a,b\n1,")) huge16 += std::string{'\0', c};
  huge16 += std::string(8 << 20, 'y');  // U+7979 over and over
  // The byte cap is 4 * 131072 + 8 = 524296, and each case passes it within one field. In
  // quoted.csv the comma and line break between the two runs lie inside quotes, so they must not
  // restart the measured length.
  const std::vector<Case> cases = {
      {"line.csv", "a\n" + huge, "utf-8"},
      {"quoted.csv", "a,b\n1,\"" + huge + ",\n" + huge + "\"\n", "utf-8"},
      {"utf16.csv", huge16, "UTF-16BE"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    try {
      CSVLoader(path, c.charset).load();
      ADD_FAILURE() << c.name;
    } catch (const CSVLoaderError& e) {
      EXPECT_EQ(std::string(e.what()), "Error loading " + path + ": field larger than field limit (131072)");
    }
  }
  std::filesystem::remove_all(dir);
}

// lazy_load hands out load()'s records one by one, in order; a file that
// fails (here a field past the limit in characters, near its end) fails
// before any record has gone out.
TEST(CSVLoader, LazyLoadHandsOutRowsInOrderAndOnlyFromAFileThatReads) {
  const auto dir = std::filesystem::temp_directory_path() / ("csv_loader_lazy_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string rows = "n,v\n";
  for (int i = 0; i < 1000; ++i) rows += std::to_string(i) + ",x" + std::to_string(i % 7) + "\n";
  const std::string good = (dir / "good.csv").string();
  std::ofstream(good, std::ios::binary) << rows;
  std::vector<Document> handed;
  EXPECT_TRUE(CSVLoader(good).lazy_load([&](Document&& d) { handed.push_back(std::move(d)); }));
  EXPECT_EQ(handed, *CSVLoader(good).load());
  ASSERT_EQ(handed.size(), 1000u);
  // 999 % 7 is 5, hence x5.
  EXPECT_EQ(handed[999].page_content, "n: 999\nv: x5");
  EXPECT_EQ(handed[999].metadata.dump(), R"({"source":")" + good + R"(","row":999})");

  const std::string bad = (dir / "bad.csv").string();
  // 131073 bytes pass the byte cap applied while reading, so it is the checking pass over the
  // decoded text that must refuse this field, before the 1000 good rows reach the sink.
  std::ofstream(bad, std::ios::binary) << rows << "1000,\"" << std::string(131073, 'z') << "\"\n";
  std::size_t calls = 0;
  EXPECT_THROW(CSVLoader(bad).lazy_load([&](Document&&) { ++calls; }), CSVLoaderError);
  EXPECT_EQ(calls, 0u);
  std::filesystem::remove_all(dir);
}

TEST(CSVLoader, ManyColumnsNamedAlikeOrNot) {
  // Names that strip alike are still two columns; a name given again shares its line.
  const CSVLoader loader("x.csv");
  EXPECT_EQ(contents(loader.records(" a,a,b,a\n1,2,3\n")),
            (std::vector<std::string>{"a: 1\na: None\nb: 3"}));
  constexpr std::size_t kColumns = 5000;
  std::string csv, row;
  for (std::size_t c = 0; c < kColumns; ++c) {
    // Columns 4000 to 4999 repeat the names c0 to c999, which leaves 4000 lines and 3999 line
    // breaks. c0 ends with the value of column 4000, while c3999 occurs once and keeps 3999.
    csv += (c ? ",c" : "c") + std::to_string(c % 4000);
    row += (c ? "," : "") + std::to_string(c);
  }
  csv += "\n" + row + "\n" + row + "\n";
  const auto docs = loader.records(csv);
  ASSERT_EQ(docs.size(), 2u);
  const std::string& text = docs[1].page_content;
  EXPECT_EQ(text.substr(0, 13), "c0: 4000\nc1: ");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3999);
  EXPECT_EQ(text.substr(text.size() - 11), "c3999: 3999");
}

}  // namespace
}  // namespace platform::framework
