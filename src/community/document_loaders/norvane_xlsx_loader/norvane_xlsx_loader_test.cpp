/*
 * Checks the spreadsheet loader from input to output: a test writes a workbook, a CSV or a damaged
 * zip into a temporary directory, or takes a stored fixture, then compares the page text, display
 * tables, log messages or error text. Small helpers turn rows of cell specs into sheet XML, and
 * the test class writes them to disk and hands back the path to load. Three reading roads are
 * covered: the workbook reader, the fallback that reads the first sheet under the name "Data", and
 * CSV conversion. The later tests fix how those roads fail, including one cell limit that holds on
 * each of them.
 */
#include "community/document_loaders/norvane_xlsx_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/logging.hpp"
#include "platform/office/xlsx_testing.hpp"

namespace community::document_loaders::norvane_xlsx_loader {
namespace {

namespace fs = std::filesystem;
using host::logging::Capture;
using platform::office::testing::TestBook;
using platform::office::testing::TestSheet;

// Sheet XML from rows of cell specs: "" no cell, "#3" a number, "~" an empty
// styled cell, anything else an inline string.
std::string rows_xml(const std::vector<std::vector<std::string>>& rows, std::uint32_t first_row = 1) {
  std::string xml;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string rn = std::to_string(first_row + r);
    xml += "<row r=\"" + rn + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      // The column is a single letter, so a row spec can hold at most 26 cells; index 1 in row 1
      // gives "B1".
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + rn;
      // A skipped cell still uses up its column: {"", "#3"} writes B1 and leaves A1 out. This is
      // what sets a missing cell apart from the styled empty one.
      if (v.empty()) continue;
      // Text goes into the XML unescaped, so a caller that wants markup characters must pass them
      // as entities.
      if (v == "~") xml += "<c r=\"" + ref + "\" s=\"0\"/>";
      else if (v[0] == '#') xml += "<c r=\"" + ref + "\"><v>" + v.substr(1) + "</v></c>";
      else xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
    }
    xml += "</row>";
  }
  return xml;
}

// Gives n data rows under a header, n + 1 rows in all. The label carries the row's number, so
// numbered(257) ends in "r257" and a test can tell exactly where a table was cut.
std::vector<std::vector<std::string>> numbered(int n) {
  std::vector<std::vector<std::string>> rows{{"Item", "Count"}};
  for (int i = 1; i <= n; ++i) rows.push_back({"r" + std::to_string(i), "#" + std::to_string(i)});
  return rows;
}

// Gives a test its own directory, made before the body runs and removed with its contents
// afterwards, so files need no cleanup in the tests themselves.
class XlsxLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests within one run apart.
    dir_ = fs::temp_directory_path() / ("xlsx_loader_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The default name is reused on each call, so a second book in the same test replaces the first
  // unless it is given another name.
  std::string book(const TestBook& b, const std::string& name = "book.xlsx") {
    const std::string path = (dir_ / name).string();
    platform::office::testing::write_xlsx(path, b);
    return path;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(XlsxLoaderTest, RowTextsAndSheetNameSuffixes) {
  struct Case {
    std::string sheet;
    std::vector<std::string> header, values;
    std::string text;
  };
  // The rules behind the expected texts: the sheet name is added unless it contains "sheet" in any
  // letter case, a column without a header is called "None", and empty or zero cells are dropped.
  // A row with nothing left gives an empty text without the sheet name, and "2.50" comes out as
  // the number 2.5.
  const std::vector<Case> cases = {
      {"Stock", {"Item", "Count"}, {"pen", "#3"}, "Item：pen; Count：3 ——Stock"},
      {"Sheet1", {"Item", "Count"}, {"pen", "#3"}, "Item：pen; Count：3"},
      {"MySheet", {"Item", "Count"}, {"pen", "#3"}, "Item：pen; Count：3"},
      {"SHEET", {"Item", "Count"}, {"pen", "#3"}, "Item：pen; Count：3"},
      {"Stock", {"Item", ""}, {"pen", "#3"}, "Item：pen; None：3 ——Stock"},
      {"Stock", {"Item", "Count"}, {"pen", "#0"}, "Item：pen ——Stock"},
      {"Stock", {"Item", "Count"}, {"", "~"}, ""},
      {"库存", {"Item", "Count"}, {"pen", "#2.50"}, "Item：pen; Count：2.5 ——库存"},
  };
  for (const Case& c : cases) {
    TestBook b;
    b.sheets.push_back(TestSheet(c.sheet, rows_xml({c.header, c.values})));
    const auto docs = NorvaneXlsxLoader(book(b)).load();
    ASSERT_TRUE(docs);
    // Even the row with no usable cell must yield a record, and the size is asserted first because
    // the next line indexes into it.
    ASSERT_EQ(docs->size(), 1u) << c.sheet;
    EXPECT_EQ((*docs)[0].page_content, c.text) << c.sheet;
  }
}

TEST_F(XlsxLoaderTest, DisplayTablesFollowTheRowChunks) {
  std::vector<std::vector<std::string>> blank_first = {{"Item", "Count"}};
  // These 256 blank rows fill the first chunk exactly, so "late" falls into the second. The blank
  // chunk must produce no table, which leaves this sheet with one.
  for (int i = 0; i < 256; ++i) blank_first.push_back({"~"});
  blank_first.push_back({"late", "#1"});
  TestBook b;
  b.sheets.push_back(TestSheet("Big", rows_xml(numbered(300))));
  b.sheets.push_back(TestSheet("Exact", rows_xml(numbered(256))));
  b.sheets.push_back(TestSheet("OneOver", rows_xml(numbered(257))));
  b.sheets.push_back(TestSheet("HeaderOnly", rows_xml({{"Item", "Count"}})));
  b.sheets.push_back(TestSheet("Empty", ""));
  b.sheets.push_back(TestSheet("BlankFirst", rows_xml(blank_first)));
  const std::string path = book(b);
  NorvaneXlsxLoader loader(path);
  const auto tables = loader.html(Input::path(path));
  ASSERT_EQ(tables.size(), 6u);  // Big 2, Exact 1, OneOver 2, BlankFirst 1
  const std::string head = "<table><caption>OneOver</caption><tr><th>Item</th><th>Count</th></tr>";
  // Tables are cut after 256 data rows, so row 257 stands alone in the second table, with the
  // caption and header repeated.
  EXPECT_EQ(tables[4], head + "<tr><td>r257</td><td>257</td></tr></table>\n");
  EXPECT_EQ(tables[3].rfind(head, 0), 0u);
  EXPECT_EQ(tables[5], "<table><caption>BlankFirst</caption><tr><th>Item</th><th>Count</th></tr>"
                       "<tr><td>late</td><td>1</td></tr></table>\n");

  const auto docs = loader.load();
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 5u);  // the empty sheet makes no record
  // A record carries its sheet's first table alone. Big owns tables 0 and 1, so the next record,
  // Exact, matches table 2, and OneOver matches table 3.
  EXPECT_EQ((*docs)[0].metadata["show_content"], tables[0]);
  EXPECT_EQ((*docs)[1].metadata["show_content"], tables[2]);
  EXPECT_EQ((*docs)[2].metadata["show_content"], tables[3]);
  // A sheet with just a header still makes a record, but with empty text and no "show_content"
  // key.
  EXPECT_EQ((*docs)[3].page_content, "");
  EXPECT_EQ((*docs)[3].metadata, platform::framework::Json::object());
  EXPECT_EQ((*docs)[4].metadata["show_content"], tables[5]);

  const auto bare = NorvaneXlsxLoader(path, false).load();
  for (const auto& d : *bare) EXPECT_EQ(d.metadata, platform::framework::Json::object());
  EXPECT_THROW(loader.html(Input::path(path), 0), std::invalid_argument);
}

TEST_F(XlsxLoaderTest, MarkupIsEscapedAndBytesReadAsThePath) {
  TestBook b;
  // The entities decode to angle brackets and an ampersand when read. The last row holds styled
  // empty cells and must leave no row in the table.
  b.sheets.push_back(TestSheet("A&amp;B", rows_xml({{"&lt;th&gt;", ""}, {"&lt;td&gt;", "#0"}, {"~", "~"}})));
  const std::string path = book(b);
  NorvaneXlsxLoader loader(path);
  const auto tables = loader.html(Input::path(path));
  ASSERT_EQ(tables.size(), 1u);
  // A zero is shown in the table but is not a field; an empty header is "None".
  EXPECT_EQ(tables[0], "<table><caption>A&amp;B</caption><tr><th>&lt;th&gt;</th><th>None</th></tr>"
                       "<tr><td>&lt;td&gt;</td><td>0</td></tr></table>\n");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(loader.html(Input::bytes(bytes.str())), tables);
  const auto docs = NorvaneXlsxLoader(Input::bytes(bytes.str()), true).load();
  // Page text keeps the decoded characters, while the table above escapes them again.
  EXPECT_EQ((*docs)[0].page_content, "<th>：<td> ——A&B");
}

TEST_F(XlsxLoaderTest, WorkbookFixtureWithHiddenSheetFormulasAndMerges) {
  Capture log;
  const auto docs = NorvaneXlsxLoader(NORVANE_FIXTURES_DIR "/xlsx/three_sheets.xlsx").load();
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 3u);
  // Numbers and dates have a fixed spelling: very large and very small values use an exponent, and
  // a date without a time still shows 00:00:00. Absent cells drop out, so the third row has no
  // "Added" and the first two have no "Total".
  EXPECT_EQ((*docs)[0].page_content,
            "Item：pen; Count：3; Price：1.5; Added：2024-01-31 08:30:00 ——Stock\n"
            "Item：ink <b>; Price：2; Added：2024-02-01 00:00:00 ——Stock\n"
            "Item：pad; Count：1.234567890123457e+19; Price：1e-05; Total：True ——Stock");
  // Hidden sheets are loaded like visible ones.
  EXPECT_EQ((*docs)[1].page_content, "k：a; v：1 ——Hidden");
  EXPECT_EQ((*docs)[2].page_content, "Region：North; Q1：10; Q2：20\nRegion：South");
  // An empty log shows that the workbook reader took the file itself, since the fallback roads log
  // a message.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(XlsxLoaderTest, ReadingRoadsAndTheirMessages) {
  // Returns the error text, or "no error" when the load succeeds, so an unexpected success shows
  // up as a plain text mismatch.
  auto error_of = [](const Input& in) {
    try {
      NorvaneXlsxLoader(in, true).load();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  {
    Capture log;
    const std::string missing = (dir_ / "nope.xlsx").string();
    EXPECT_EQ(error_of(Input::path(missing)), "****tlk: File not found: " + missing);
    EXPECT_TRUE(log.messages().empty());
    // A FIFO is refused before it is opened, never waited on.
    const std::string fifo = (dir_ / "pipe.xlsx").string();
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so
    // opening it would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(error_of(Input::path(fifo)).find("is a FIFO"), std::string::npos) << error_of(Input::path(fifo));
  }
  {
    Capture log;
    const auto docs = NorvaneXlsxLoader(file("t.csv", "name,qty,note\nA,1,\nB,,x\n")).load();
    // The gap in "qty" turns that column into floating point, so 1 reads as 1.0. Gaps in a CSV
    // become "nan" and stay in the text, unlike empty workbook cells, which are left out.
    EXPECT_EQ((*docs)[0].page_content, "name：A; qty：1.0; note：nan ——Data\nname：B; qty：nan; note：x ——Data");
    EXPECT_EQ((*docs)[0].metadata["show_content"],
              "<table><caption>Data</caption><tr><th>name</th><th>qty</th><th>note</th></tr>"
              "<tr><td>A</td><td>1.0</td><td>nan</td></tr><tr><td>B</td><td>nan</td><td>x</td></tr></table>\n");
    // One load with display tables on is expected to log the conversion twice.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>(2, "****tlk: Not an Excel file, converting CSV to Excel Workbook")));
  }
  // Three bytes are shorter than a zip signature, yet they must read as a CSV with a header and no
  // rows.
  const auto tiny = NorvaneXlsxLoader(Input::bytes("ab\n"), true).load();
  ASSERT_EQ(tiny->size(), 1u);
  EXPECT_EQ((*tiny)[0].page_content, "");
  EXPECT_EQ(error_of(Input::bytes("")).rfind("****tlk: Failed to parse CSV and convert to Excel Workbook: ", 0), 0u);
  // The two bytes are not valid UTF-8: C4 opens a two-byte sequence, but E3 cannot continue one.
  EXPECT_EQ(error_of(Input::bytes("a\n\xC4\xE3\n")).rfind("****tlk: Failed to parse CSV", 0), 0u);
  // A zip that is no workbook fails on both roads; both reasons are given.
  platform::office::testing::write_zip((dir_ / "doc.docx").string(),
                                       {{"word/document.xml", "<w:document/>"}});
  const std::string both = error_of(Input::path((dir_ / "doc.docx").string()));
  EXPECT_EQ(both.rfind("****tlk: pandas.read_excel error: ", 0), 0u) << both;
  EXPECT_NE(both.find(", original openpyxl error: "), std::string::npos) << both;
  {
    // A legacy workbook: the workbook reader refuses it, its first sheet becomes "Data".
    Capture log;
    const auto docs = NorvaneXlsxLoader(NORVANE_FIXTURES_DIR "/xlsx/three_sheets.xls").load();
    ASSERT_EQ(docs->size(), 1u);
    // Empty cells are left out as on the workbook road; whole numbers have no ".0".
    EXPECT_EQ((*docs)[0].page_content,
              "Item：pen; Count：3; Price：1.5; Added：2024-01-31 08:30:00 ——Data\n"
              "Item：ink <b>; Price：2; Added：2024-02-01 00:00:00 ——Data\n"
              "Item：pad; Count：1.234567890123457e+19; Price：1e-05 ——Data");
    // The table keeps the empty last column as an empty cell, though the page text leaves it out.
    EXPECT_NE((*docs)[0].metadata["show_content"].get<std::string>().find(
                  "<tr><td>pen</td><td>3</td><td>1.5</td><td>2024-01-31 08:30:00</td><td></td></tr>"),
              std::string::npos);
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages()[0].rfind("****tlk: openpyxl load error: ", 0), 0u);
    EXPECT_NE(log.messages()[0].find(", try pandas instead"), std::string::npos);
  }
}

TEST_F(XlsxLoaderTest, BrokenWorkbooksFallBackToTheFirstSheetOrFailClearly) {
  // The second sheet's part is missing: the first sheet still reads, as "Data".
  TestBook b;
  b.sheets.push_back(TestSheet("Good", rows_xml({{"k", "v"}, {"a", "#1"}})));
  b.sheets.push_back(TestSheet("Lost", rows_xml({{"x"}})));
  auto entries = platform::office::testing::xlsx_entries(b);
  // Only the part is removed; the workbook still lists the second sheet, and that mismatch is what
  // makes the workbook reader give up.
  std::erase_if(entries, [](const auto& z) { return z.name == "xl/worksheets/sheet2.xml"; });
  platform::office::testing::write_zip((dir_ / "lost.xlsx").string(), entries);
  const auto docs = NorvaneXlsxLoader((dir_ / "lost.xlsx").string()).load();
  ASSERT_EQ(docs->size(), 1u);
  EXPECT_EQ((*docs)[0].page_content, "k：a; v：1 ——Data");

  // A 10 MB cell string: read whole, or refused with a message; never a crash.
  TestBook huge;
  huge.sheets.push_back(TestSheet("S", rows_xml({{"h"}, {std::string(10u << 20, 'x')}})));
  try {
    const auto big = NorvaneXlsxLoader(book(huge, "huge.xlsx"), false).load();
    // Sizes are in UTF-8 bytes: 10,485,760 for the cell, 4 for the header with its full-width
    // colon and 8 for the sheet suffix, 10,485,772 together.
    EXPECT_EQ((*big)[0].page_content.size(), (10u << 20) + std::string("h：").size() + std::string(" ——S").size());
  } catch (const XlsxLoaderError& e) {
    EXPECT_NE(std::string(e.what()).find("pandas.read_excel error"), std::string::npos) << e.what();
  }
}

TEST_F(XlsxLoaderTest, OneCellBudgetForTheWorkbookOnEveryRoad) {
  auto error_of = [](const std::string& path, bool trans_to_html = true) {
    try {
      NorvaneXlsxLoader(path, trans_to_html).load();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string limit = "past the limit of " + std::to_string(kMaxCells) + " cells";
  std::string one_cell_rows;
  for (int r = 1; r <= 700; ++r) {
    one_cell_rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  }
  // Display tables: two sheets, each of 700 rows as wide as a merged range to
  // the last column. Each alone fits; together they pass the one budget.
  TestBook merged;
  for (const char* name : {"P1", "P2"}) {
    merged.sheets.push_back(
        TestSheet(name, one_cell_rows, "<mergeCells count=\"1\"><mergeCell ref=\"B2:XFD2\"/></mergeCells>"));
  }
  const std::string merged_path = book(merged, "merged.xlsx");
  // Column XFD is number 16,384. Each sheet counts 699 data rows by 16,384 columns plus 700 more,
  // 11,453,116 cells, and twice that is 22,906,232.
  EXPECT_NE(error_of(merged_path).find("display tables hold 22906232 cells, " + limit), std::string::npos)
      << error_of(merged_path);
  // With tables off the same workbook loads, because the width of a merged range does not count
  // towards the row texts.
  const auto texts = NorvaneXlsxLoader(merged_path, false).load();
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ((*texts)[0].page_content.rfind("1：1 ——P1\n1：1 ——P1\n", 0), 0u);

  // The first-sheet road fills every row to the widest: 1,300 rows by
  // column XFD are refused before any row is filled.
  std::string wide = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>";
  // The file stores just 1,301 cells, but filled to the widest row they become 1,300 by 16,384, or
  // 21,299,200.
  for (int r = 2; r <= 1300; ++r) wide += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  TestBook lost;
  lost.sheets.push_back(TestSheet("Wide", wide));
  lost.sheets.push_back(TestSheet("Lost", ""));
  auto entries = platform::office::testing::xlsx_entries(lost);
  // Removing the second sheet's part forces the first-sheet road, as in the test above.
  std::erase_if(entries, [](const auto& z) { return z.name == "xl/worksheets/sheet2.xml"; });
  platform::office::testing::write_zip((dir_ / "lost.xlsx").string(), entries);
  const std::string fallback = error_of((dir_ / "lost.xlsx").string(), false);
  EXPECT_EQ(fallback.rfind("****tlk: pandas.read_excel error: ", 0), 0u) << fallback;
  EXPECT_NE(fallback.find("a table of 1300 rows and 16384 columns is " + limit), std::string::npos) << fallback;

  // The CSV road: 2,000 columns by 10,001 lines.
  std::string csv = std::string(1999, ',') + "\n";
  for (int r = 0; r < 10'001; ++r) csv += "x\n";
  const std::string csv_error = error_of(file("csv.xlsx", csv), false);
  EXPECT_EQ(csv_error.rfind("****tlk: Failed to parse CSV and convert to Excel Workbook: ", 0), 0u) << csv_error;
  EXPECT_NE(csv_error.find("the table of 2000 columns passes the limit of " + std::to_string(kMaxCells) +
                           " cells at line 10001"),
            std::string::npos)
      << csv_error;
}

TEST_F(XlsxLoaderTest, RowNumbersPastTheFormatAreErrorsNamingTheRow) {
  // A row counter that wrapped ran for ever; now the number is refused as read.
  for (bool trans_to_html : {true, false}) {
    TestBook b;
    // 4294967295 is the largest 32-bit unsigned value, so adding one wraps to 0. The cell has no
    // reference of its own, which leaves the row element as the source of the number.
    b.sheets.push_back(TestSheet("S", "<row r=\"4294967295\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>"));
    try {
      NorvaneXlsxLoader(book(b), trans_to_html).load();
      // Reached only if the load succeeds, which would mean the row number was accepted.
      FAIL();
    } catch (const XlsxLoaderError& e) {
      EXPECT_NE(std::string(e.what()).find("row '4294967295' is outside rows 1 to 1048576"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace community::document_loaders::norvane_xlsx_loader
