/*
 * Checks the workbook reader from end to end: each fixture test describes a book as XML fragments,
 * writes it as a real .xlsx in a temporary directory, opens it and compares what comes back.
 * Results are mostly compared as one string built by dump, so a wrong value, position, order or
 * extra cell shows up in a single comparison. Tests for refused input look for fragments of the
 * error message, not only the exception type. The last two tests need no file: one calls the
 * number-format classifiers directly, the other builds a workbook in memory.
 */
#include "platform/office/xlsx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/office/xlsx_testing.hpp"

namespace platform::office::xlsx {
namespace {

using testing::TestBook;
using testing::TestSheet;

// The directory name joins the process id and the test name, so tests running in parallel
// processes do not overwrite each other's books.
class XlsxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xlsx_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call overwrites the same book.xlsx, so a test may call it in a loop. The returned
  // workbook was read whole into memory and does not need the file afterwards.
  Workbook write_and_open(const TestBook& book, const Limits& limits = {}) {
    const std::string path = (dir_ / "book.xlsx").string();
    testing::write_xlsx(path, book);
    return Workbook::open(path, limits);
  }
  std::filesystem::path dir_;
};

// The text forms of a sheet's cells: "A1=..." joined by " ".
std::string dump(const Workbook& book, const Sheet& sheet) {
  std::string out;
  for (const Cell& c : sheet.cells()) {
    if (!out.empty()) out += " ";
    // The column becomes a single letter by adding to 'A' (column 3 gives 'C'), so this holds only
    // for columns 1 to 26; tests that use XFD must not dump their sheet.
    out += std::string(1, static_cast<char>('A' + c.column - 1)) + std::to_string(c.row) + "=" +
           book.str(c.value);
  }
  return out;
}

TEST_F(XlsxTest, ValuesOfEveryKind) {
  TestBook book;
  // The second string must lose its phonetic run and join its two runs. In the third, _x005F_
  // decodes to an underscore, and the resulting _x0041_ must stay as it is: decoding twice would
  // turn it into "A".
  book.shared = {"<t>plain</t>",
                 "<r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r><rPh><t>ふりがな</t></rPh>",
                 "<t xml:space=\"preserve\"> line_x000D_\nbreak _x005F_x0041_ </t>"};
  // Style 1: built-in date 14; 2: custom date; 3: elapsed time; 4: CJK date 31; 5: plain number.
  book.num_fmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\\ hh:mm\"/>"
                  "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
                  "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot;days&quot;\"/>";
  // Cells refer to these by position starting at 1, so s="5" is format 166. Its quoted "days"
  // contains d and y, yet F3 must remain the plain number 2.5.
  book.cell_xfs = "<xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"31\"/>"
                  "<xf numFmtId=\"166\"/>";
  // Row 4 holds the date arithmetic. 45322 is 2024-01-31, and .3541666667 of a day is 8.5 hours
  // plus about 3 microseconds, which rounding must remove to give 08:30:00. Serial 59 counts from
  // 1899-12-30 to 1900-02-27 and moves on one day to 02-28. In row 5, 3000000 lies beyond
  // 9999-12-31 (serial 2958465), hence #VALUE!, and the duration -0.25 is written as -1 day plus
  // 18 hours.
  book.sheets.push_back(
      {"Values",
       "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
       "<c r=\"D1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c></row>"
       "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>3.0</v></c><c r=\"C2\"><v>1E+16</v></c>"
       "<c r=\"D2\"><v>0.00001</v></c><c r=\"E2\"><v>123456789012345678901234567890</v></c>"
       "<c r=\"F2\"><v>-007</v></c></row>"
       "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
       "<c r=\"C3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D3\"><f>SUM(A2:B2)</f></c>"
       "<c r=\"E3\" t=\"str\"><f>A1</f><v>plain</v></c><c r=\"F3\" s=\"5\"><v>2.5</v></c></row>"
       "<row r=\"4\"><c r=\"A4\" s=\"1\"><v>45322.3541666667</v></c><c r=\"B4\" s=\"2\"><v>45322</v></c>"
       "<c r=\"C4\" s=\"3\"><v>1.5</v></c><c r=\"D4\" s=\"1\"><v>0.25</v></c><c r=\"E4\" s=\"4\"><v>45322</v></c>"
       "<c r=\"F4\" s=\"1\"><v>59</v></c></row>"
       "<row r=\"5\"><c r=\"A5\" s=\"1\"><v>3000000</v></c><c r=\"B5\" s=\"3\"><v>-0.25</v></c>"
       "<c r=\"C5\" t=\"d\"><v>2024-01-31T08:30:00</v></c></row>"});
  const Workbook wb = write_and_open(book);
  const Sheet& s = wb.sheet("Values");
  EXPECT_EQ(dump(wb, s),
            "A1=plain B1=rich runs C1= line\r\nbreak _x0041_  D1=inline "
            "A2=3 B2=3.0 C2=1e+16 D2=1e-05 E2=123456789012345678901234567890 F2=-7 "
            "A3=True B3=False C3=#DIV/0! E3=plain F3=2.5 "
            "A4=2024-01-31 08:30:00 B4=2024-01-31 00:00:00 C4=1 day, 12:00:00 D4=06:00:00 "
            "E4=2024-01-31 00:00:00 F4=1900-02-28 00:00:00 "
            "A5=#VALUE! B5=-1 day, 18:00:00 C5=2024-01-31 08:30:00");
  // Row 1 fills indexes 0 to 3, so index 4 is A2 and index 8 is E2, whose 30 digits do not fit in
  // 64 bits. The kinds are checked apart because the dumped text would look the same if the number
  // were held as a string.
  EXPECT_EQ(s.cells()[4].value.kind, Kind::integer);
  EXPECT_EQ(s.cells()[8].value.kind, Kind::big_integer);
  // A formula without a cached value is an empty cell: not kept, yet in the range.
  EXPECT_TRUE(std::none_of(s.cells().begin(), s.cells().end(), [](const Cell& c) { return c.row == 3 && c.column == 4; }));
  EXPECT_EQ(s.max_column(), 6u);
}

TEST_F(XlsxTest, Epoch1904AndSerialsNearTheStart) {
  TestBook book;
  book.date1904 = true;
  book.cell_xfs = "<xf numFmtId=\"22\"/>";
  // 0.999999999 of a day is 86.4 microseconds short of midnight. It must be rounded before the
  // choice between time of day and date is made, otherwise C1 would come out as a time just under
  // 24:00:00.
  book.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c>"
                              "<c r=\"C1\" s=\"1\"><v>0.999999999</v></c></row>"});
  const Workbook wb = write_and_open(book);
  EXPECT_TRUE(wb.date1904());
  // 0 is midnight as a time of day; a fraction that rounds to a whole day is the next date.
  EXPECT_EQ(dump(wb, wb.sheet("S")), "A1=00:00:00 B1=1904-01-02 12:00:00 C1=1904-01-02 00:00:00");
}

TEST_F(XlsxTest, SheetsInFileOrderWithTheUsedRangeFromTheCells) {
  TestBook book;
  book.sheets.push_back({"First", "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row>", "", ""});
  // Rows and cells without an r attribute take the position after the previous one, so the third
  // value lands in A2.
  book.sheets.push_back({"Hidden", "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>", "",
                         "hidden"});
  book.sheets.push_back({"Empty", "", "", ""});
  // Out of order, a position written twice (last wins), a merged range whose
  // other cells lose their values and widen the range, and a lying dimension.
  book.sheets.push_back({"Merged",
                         "<row r=\"3\"><c r=\"A3\"><v>9</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                         "<c r=\"B1\"><v>2</v></c><c r=\"B1\"><v>5</v></c></row>"
                         "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row>",
                         "<mergeCells count=\"1\"><mergeCell ref=\"A1:E2\"/></mergeCells>", ""});
  const Workbook wb = write_and_open(book);
  EXPECT_EQ(wb.sheetnames(), (std::vector<std::string>{"First", "Hidden", "Empty", "Merged"}));
  EXPECT_EQ(wb.sheet("First").max_row(), 2u);
  EXPECT_EQ(wb.sheet("First").max_column(), 3u);
  EXPECT_EQ(dump(wb, wb.sheet("Hidden")), "A1=1 B1=2 A2=3");
  EXPECT_EQ(wb.sheet("Empty").max_row(), 0u);
  EXPECT_TRUE(wb.sheet("Empty").cells().empty());
  const Sheet& merged = wb.sheet("Merged");
  // B1 and A2 stay in the list as empty cells because the file wrote them; C1 to E2, which the
  // merge covers but the file never wrote, are not added. The rows come back sorted although row 3
  // was written first.
  EXPECT_EQ(dump(wb, merged), "A1=1 B1=None A2=None A3=9");
  // Column 5 comes only from the merged range A1:E2, while row 3 below comes only from the cell
  // A3.
  EXPECT_EQ(merged.max_column(), 5u);
  EXPECT_EQ(merged.max_row(), 3u);
  EXPECT_THROW(wb.sheet("Nope"), XlsxError);
}

TEST_F(XlsxTest, BrokenPackagesAreClearErrors) {
  struct Case {
    const char* what;
    // Changes the parts of a good package before it is zipped, so each case differs from a
    // readable book by one defect.
    std::function<void(std::vector<testing::ZipEntry>&)> spoil;
    const char* message;
  };
  TestBook book;
  book.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"});
  book.shared = {"<t>x</t>"};
  const std::vector<Case> cases = {
      {"dangling relationship",
       [](auto& e) {
         // substr(0, 0) is empty, so the part becomes just the literal: a relationship list with
         // no entries, which leaves the workbook's rId1 pointing nowhere.
         for (auto& z : e)
           if (z.name == "xl/_rels/workbook.xml.rels") z.bytes = testing::xlsx_entries({}).back().bytes.substr(0, 0) +
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
       },
       "names relationship 'rId1', which does not exist"},
      {"sheet part missing",
       [](auto& e) { std::erase_if(e, [](const auto& z) { return z.name == "xl/worksheets/sheet1.xml"; }); },
       "(worksheets/sheet1.xml) is missing"},
      {"no workbook",
       [](auto& e) { std::erase_if(e, [](const auto& z) { return z.name == "_rels/.rels"; }); },
       "not a workbook"},
      {"word document",
       [](auto& e) {
         for (auto& z : e)
           if (z.name == "xl/workbook.xml")
             z.bytes = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
       },
       "not a workbook (root element document)"},
      {"shared string out of range",
       [](auto& e) {
         // The table stays in the package but holds no strings, so even index 0 used by A1 is out
         // of range.
         for (auto& z : e)
           if (z.name == "xl/sharedStrings.xml") z.bytes = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
       },
       "cell A1: shared string 0 does not exist"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one defect never carries over into the next.
    auto entries = testing::xlsx_entries(book);
    c.spoil(entries);
    const std::string path = (dir_ / "bad.xlsx").string();
    testing::write_zip(path, entries);
    try {
      Workbook::open(path);
      ADD_FAILURE() << c.what;
    } catch (const OfficeError& e) {
      // The base class is caught because the layers below may report the fault with their own
      // error type; whichever does must give the reason and the file name.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.xlsx"), std::string::npos) << e.what();
    }
  }
}

TEST_F(XlsxTest, LimitsHoldAgainstBombsAndHugeSheets) {
  // A sheet part that inflates far past its stored size is refused by the package layer.
  TestBook bomb;
  // 40u << 20 is 41,943,040 copies of one letter, which compresses to a tiny fraction and lies far
  // above the 1 MiB floor set below.
  bomb.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(40u << 20, 'a') +
                                  "</t></is></c></row>"});
  Limits small;
  small.package.ratio_floor_bytes = 1 << 20;
  EXPECT_THROW(write_and_open(bomb, small), PackageError);
  // The cell count is checked while reading, not after.
  TestBook many;
  std::string rows;
  // 100 rows of two cells make 200, so a limit of 150 is passed at the 151st cell, A76.
  for (int r = 1; r <= 100; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c><c><v>2</v></c></row>";
  many.sheets.push_back({"S", rows});
  Limits few;
  few.max_cells = 150;
  try {
    write_and_open(many, few);
    FAIL();
  } catch (const XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 150 cells"), std::string::npos) << e.what();
  }
}

TEST_F(XlsxTest, RowColumnAndSharedStringNumbersAreCheckedAsRead) {
  struct Case {
    const char* what;
    std::string rows;
    const char* message;  // "" when the sheet reads
  };
  // Ends a cell that the case has already opened, which is why the rows below write only the
  // opening tag before adding it.
  const std::string v = "<v>1</v></c>";
  // Several numbers are chosen to look valid if cut to 32 bits: row 4294967297 would become 1, and
  // shared string 4294967296 would become 0, which the table does hold. XFD is column 16384, so
  // XFE is the first one refused. The row and column "after the last" cases carry no number of
  // their own and reach the bound by counting on from the previous position.
  const std::vector<Case> cases = {
      {"the last row", "<row r=\"1048576\"><c r=\"XFD1048576\">" + v + "</row>", ""},
      {"row past 32 bits", "<row r=\"4294967295\"><c>" + v + "</row>", "row '4294967295' is outside rows 1 to 1048576"},
      {"row past the last", "<row r=\"1048577\"><c>" + v + "</row>", "row '1048577' is outside rows 1 to 1048576"},
      {"negative row", "<row r=\"-1\"><c>" + v + "</row>", "row '-1' is outside"},
      {"row after the last", "<row r=\"1048576\"/><row><c>" + v + "</row>", "is past the last row (1048576)"},
      {"cell past the last column", "<row r=\"1\"><c r=\"XFE1\">" + v + "</row>", "cell 'XFE1' is outside"},
      {"cell past the last row", "<row r=\"1\"><c r=\"A4294967297\">" + v + "</row>", "cell 'A4294967297' is outside"},
      {"column after the last", "<row r=\"1\"><c r=\"XFD1\">" + v + "<c>" + v + "</row>",
       "is past the last column (16384)"},
      {"shared string 1", "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>1</v></c></row>", ""},
      {"shared string -1", "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>-1</v></c></row>",
       "cell B1: shared string -1 does not exist (the table holds 2)"},
      {"shared string 2^32", "<row r=\"1\"><c r=\"C7\" t=\"s\"><v>4294967296</v></c></row>",
       "cell C7: shared string 4294967296 does not exist"},
      {"shared string past the table", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>",
       "cell A1: shared string 2 does not exist"},
      {"shared string not a number", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>",
       "cell A1: shared string x does not exist"},
  };
  for (const Case& c : cases) {
    TestBook book;
    book.shared = {"<t>first</t>", "<t>second</t>"};
    book.sheets.push_back({"S", c.rows});
    try {
      const Workbook wb = write_and_open(book);
      // Reaching this line means the sheet was read, which is right only for cases with an empty
      // message.
      EXPECT_STREQ(c.message, "") << c.what;
      EXPECT_LE(wb.sheets()[0].max_row(), kMaxRows) << c.what;
    } catch (const XlsxError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("book.xlsx!xl/worksheets/sheet1.xml"), std::string::npos) << e.what();
      // Searching for an empty message succeeds in any text, so without this check a case that
      // should read but throws would pass.
      EXPECT_STRNE(c.message, "") << c.what << ": " << e.what();
    }
  }
}

TEST_F(XlsxTest, EmptyCellsWidenTheRangeAndCountButAreNotKept) {
  TestBook book;
  // E3 is empty; B1 is written again, empty, out of order: it blanks the value.
  book.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                              "<row r=\"3\"><c r=\"E3\" s=\"1\"/></row><row r=\"1\"><c r=\"B1\"/></row>"});
  const Workbook wb = write_and_open(book);
  const Sheet& s = wb.sheets()[0];
  // E3 never had a value and is left out, though it still sets the range to row 3 and column 5. B1
  // had one, so blanking it leaves an empty cell in the list.
  EXPECT_EQ(dump(wb, s), "A1=1 B1=None");
  EXPECT_EQ(s.max_row(), 3u);
  EXPECT_EQ(s.max_column(), 5u);
  // Empty cells still count against the limit as they stream past.
  TestBook empties;
  std::string rows;
  for (int r = 1; r <= 100; ++r) rows += "<row><c/><c/></row>";
  empties.sheets.push_back({"S", rows});
  Limits few;
  few.max_cells = 150;
  try {
    write_and_open(empties, few);
    FAIL();
  } catch (const XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 150 cells"), std::string::npos) << e.what();
  }
}

TEST(XlsxFormats, DateAndDurationFormats) {
  struct Case {
    const char* format;
    bool date, duration;
  };
  // The false cases hide date letters where they must not count: the d in [Red], the quoted "days"
  // and the escaped \d. An elapsed-time format is expected to be both a date and a duration, so a
  // caller has to ask about duration first to tell them apart.
  for (const Case& c : std::vector<Case>{{"General", false, false},
                                         {"0.00", false, false},
                                         {"yyyy-mm-dd", true, false},
                                         {"d", true, false},
                                         {"[$-409]mmmm d, yyyy", true, false},
                                         {"[Red]0.00", false, false},
                                         {"0.00\"days\"", false, false},
                                         {"#,##0;[Red]-#,##0", false, false},
                                         {"\\d0", false, false},
                                         {"[h]:mm:ss", true, true},
                                         {"[mm]:ss", true, true},
                                         {"h:mm AM/PM", true, false},
                                         {"0.0E+00", false, false},
                                         {"_(* #,##0_)", false, false}}) {
    EXPECT_EQ(is_date_format(c.format), c.date) << c.format;
    EXPECT_EQ(is_duration_format(c.format), c.duration) << c.format;
  }
}

TEST(XlsxBuild, BuiltWorkbooksAndTextForms) {
  Workbook wb;
  Sheet& s = wb.add_sheet("Data");
  s.append(1, 1, wb.add_text("a"));
  s.append(2, 1, Value::of_number(std::nan("")));
  s.append(2, 2, Value::of_micros(Kind::date_time, micros_from_civil({2024, 1, 31, 8, 30, 0, 5})));
  // Position (2, 2) is already taken, and the dump that follows shows that the refused cell left
  // nothing behind.
  EXPECT_THROW(s.append(2, 2, Value()), std::logic_error);
  EXPECT_EQ(dump(wb, s), "A1=a A2=nan B2=2024-01-31 08:30:00.000005");
  EXPECT_EQ(s.max_row(), 2u);
  // 86,400,000,000 microseconds are one day. A duration writes its hours without a leading zero,
  // unlike a time of day such as 06:00:00.
  EXPECT_EQ(wb.str(Value::of_micros(Kind::duration, 86'400'000'000LL * 3)), "3 days, 0:00:00");
}

}  // namespace
}  // namespace platform::office::xlsx
