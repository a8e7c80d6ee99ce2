#include "platform/table/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/office/xlsx_testing.hpp"
#include "platform/os/os_testing.hpp"
#include "platform/text/charset_testing.hpp"
#include "platform/text/text.hpp"

namespace platform::table {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> records(std::string_view text, CsvOptions options = {}) {
  CsvReader reader(text, options);
  std::vector<std::string_view> fields;
  std::vector<std::vector<std::string>> out;
  while (reader.next(fields)) out.emplace_back(fields.begin(), fields.end());
  return out;
}

using Rec = std::vector<std::vector<std::string>>;

TEST(CsvReader, QuotingLineEndsAndBlankLines) {
  struct Case {
    const char* text;
    Rec expected;
  };
  const std::vector<Case> cases = {
      {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r1,2", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"a\n\n\r\nb\n", {{"a"}, {}, {}, {"b"}}},
      {"a,\n,\n", {{"a", ""}, {"", ""}}},
      {"a,", {{"a", ""}}},
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},  // text after the closing quote joins the field
      {"a\"b,c\n", {{"a\"b", "c"}}},      // a quote inside an unquoted field is literal
      {"\"open,to the end", {{"open,to the end"}}},
      {"nul\0byte,x"
       "",
       {{"nul"}}},
      {"\"\",\"\"\n", {{"", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(records(c.text), c.expected) << c.text;
  const std::string nul("a\0b,c", 5);
  EXPECT_EQ(records(nul), (Rec{{std::string("a\0b", 3), "c"}}));
}

TEST(CsvReader, FieldLimitCountsCharacters) {
  CsvOptions limited;
  limited.field_limit = 4;
  EXPECT_EQ(records("中文中文,x\n", limited), (Rec{{"中文中文", "x"}}));
  EXPECT_THROW(records("abcde,x\n", limited), TableError);
  EXPECT_THROW(records("\"ab\"\"cd\",x\n", limited), TableError);
}

TEST(CsvFieldMeter, LongestFieldInAnyPiecesAndUnitWidth) {
  struct Case {
    std::string text;
    std::uint64_t longest;  // in characters of the text
  };
  const std::vector<Case> cases = {
      {"ab,cdef\nxyz\n", 4},
      {"\"a,b\nc\",d\n", 7},        // commas and line ends inside quotes belong to the field
      {"\"a\"\"b\"cd,e\n", 8},      // a doubled quote goes on quoting; text after the close joins
      {"x\"y,z\"w\n", 3},             // a quote inside an unquoted field quotes nothing
      {"\r\n\r\nabc", 3},            // the unfinished last field counts
      {"\"unterminated, to the end", 25},
  };
  for (const Case& c : cases) {
    for (const char* charset : {"UTF-8", "UTF-16BE", "UTF-16LE", "UTF-32LE"}) {
      const std::string bytes = text::testing::encode(c.text, charset);
      const unsigned unit = std::string(charset) == "UTF-8" ? 1 : std::string(charset) == "UTF-32LE" ? 4 : 2;
      // Pieces of 3 bytes split code units of every width.
      CsvFieldMeter meter(unit, std::string(charset) == "UTF-16BE");
      for (std::size_t at = 0; at < bytes.size(); at += 3) meter.feed(std::string_view(bytes).substr(at, 3));
      EXPECT_EQ(meter.longest(), c.longest * unit) << c.text << " in " << charset;
    }
  }
}

// Frame cells as text, "|" between fields, rows on lines.
std::string dump(const Frame& f) {
  office::xlsx::Workbook tmp;
  auto str = [&](const Value& v) {
    if (v.kind == Kind::text || v.kind == Kind::big_integer) return std::string(f.text(v));
    return tmp.str(v);
  };
  std::string out;
  for (std::size_t c = 0; c < f.columns(); ++c) out += (c ? "|" : "") + str(f.labels()[c]);
  for (std::size_t r = 0; r < f.rows(); ++r) {
    out += "\n";
    for (std::size_t c = 0; c < f.columns(); ++c) out += (c ? "|" : "") + str(f.at(r, c));
  }
  return out;
}

TEST(ReadCsv, ColumnsAreTypedAsAWhole) {
  const std::string csv =
      "\xEF\xBB\xBFid,int_gap,float,flag,flag_gap,mixed,text\n"
      "1,1,1.5,True,true,1,\"a,b\"\n"
      "\n"
      "2,,2,false,,x,\n"
      "3,3,1e-05,TRUE,False,2.5,c\n";
  const Frame f = read_csv(csv, "t.csv");
  EXPECT_EQ(dump(f),
            "id|int_gap|float|flag|flag_gap|mixed|text\n"
            "1|1.0|1.5|True|True|1|a,b\n"
            "2|nan|2.0|False|nan|x|nan\n"
            "3|3.0|1e-05|True|False|2.5|c");
  EXPECT_EQ(f.at(0, 0).kind, Kind::integer);
  EXPECT_EQ(f.at(0, 5).kind, Kind::text);  // "1" in a text column stays text
}

TEST(ReadCsv, ColumnsThatTurnToTextLateKeepEveryField) {
  // Each column changes its type on the last row; the earlier rows must come
  // back as the text they were written in, not as the number they read as.
  const std::string csv =
      "int,float,bool,int_float,gap\n"
      "+1,1.50,True,7,\n"
      "007,2e0,false,8,5\n"
      "x,y,z,9.5,w\n";
  const Frame f = read_csv(csv);
  EXPECT_EQ(dump(f),
            "int|float|bool|int_float|gap\n"
            "+1|1.50|True|7.0|nan\n"
            "007|2e0|false|8.0|5\n"
            "x|y|z|9.5|w");
  EXPECT_EQ(f.at(0, 0).kind, Kind::text);
  EXPECT_EQ(f.at(1, 4).kind, Kind::text);

  // Thousands of columns each turning late cost one more reading, not one per column.
  constexpr std::size_t kColumns = 3000;
  std::string wide, row, last;
  for (std::size_t c = 0; c < kColumns; ++c) {
    wide += (c ? ",c" : "c") + std::to_string(c);
    row += (c ? "," : "") + std::to_string(c);
    last += c ? ",t" : "t";
  }
  wide += "\n";
  for (int r = 0; r < 50; ++r) wide += row + "\n";
  wide += last + "\n";
  const Frame w = read_csv(wide);
  ASSERT_EQ(w.rows(), 51u);
  ASSERT_EQ(w.columns(), kColumns);
  EXPECT_EQ(w.text(w.at(49, 2999)), "2999");
  EXPECT_EQ(w.text(w.at(50, 0)), "t");
}

TEST(ReadCsv, RaggedRowsEmptyInputAndBadBytes) {
  EXPECT_EQ(dump(read_csv("a,b,c\n1\n")), "a|b|c\n1|nan|nan");
  EXPECT_EQ(dump(read_csv("ab\n")), "ab");
  try {
    read_csv("a,b\n1,2\n1,2,3\n", "r.csv");
    FAIL();
  } catch (const TableError& e) {
    EXPECT_STREQ(e.what(), "r.csv: Error tokenizing data: Expected 2 fields in line 3, saw 3");
  }
  EXPECT_THROW(read_csv("", "e.csv"), TableError);
  EXPECT_THROW(read_csv("\n\n", "e.csv"), TableError);
  EXPECT_THROW(read_csv("a\n\xB0\xA1\n", "gbk.csv"), text::UnicodeDecodeError);
}

TEST(ReadExcel, FirstSheetOfXlsxAndXls) {
  const std::string dir = NORVANE_FIXTURES_DIR "/xlsx/";
  const Frame x = read_excel(read_file(dir + "three_sheets.xlsx"), "three_sheets.xlsx");
  EXPECT_EQ(dump(x),
            "Item|Count|Price|Added|Total\n"
            "pen|3.0|1.5|2024-01-31 08:30:00|nan\n"
            "ink <b>|0.0|2.0|2024-02-01 00:00:00|nan\n"
            "pad|1.234567890123457e+19|1e-05|nan|True");
  const Frame l = read_excel(read_file(dir + "three_sheets.xls"), "three_sheets.xls");
  EXPECT_EQ(l.columns(), 5u);
  ASSERT_EQ(l.rows(), 3u);
  EXPECT_EQ(dump(l).substr(0, dump(l).find('\n')), "Item|Count|Price|Added|Total");
  EXPECT_EQ(std::string(l.text(l.at(1, 0))), "ink <b>");
  EXPECT_EQ(office::xlsx::Workbook().str(l.at(0, 3)), "2024-01-31 08:30:00");
  // A legacy sheet keeps its cells: an empty one stays empty, a whole number is
  // an integer (the file stores both as doubles), a fraction stays a float.
  const struct {
    std::size_t row, column;
    office::xlsx::Kind kind;
    const char* text;
  } cells[] = {{0, 4, office::xlsx::Kind::none, "None"},    {0, 1, office::xlsx::Kind::integer, "3"},
               {1, 2, office::xlsx::Kind::integer, "2"},    {0, 2, office::xlsx::Kind::number, "1.5"},
               {2, 2, office::xlsx::Kind::number, "1e-05"}, {2, 3, office::xlsx::Kind::none, "None"}};
  for (const auto& c : cells) {
    EXPECT_EQ(l.at(c.row, c.column).kind, c.kind) << c.row << "," << c.column;
    EXPECT_EQ(office::xlsx::Workbook().str(l.at(c.row, c.column)), c.text) << c.row << "," << c.column;
  }
}

TEST(ReadExcel, TheFilledTableIsBoundedBeforeItIsFilled) {
  // Ten one-cell rows and a cell in column 100: filled, 10 x 100 cells.
  office::testing::TestBook book;
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"CV1\"><v>2</v></c></row>";
  for (int r = 2; r <= 10; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>3</v></c></row>";
  book.sheets.push_back({"S", rows});
  const std::string path = (platform::os::testing::scratch_dir() / "filled.xlsx").string();
  office::testing::write_xlsx(path, book);
  const std::string bytes = read_file(path);
  office::xlsx::Limits limits;
  limits.max_cells = 1000;
  EXPECT_EQ(read_excel(bytes, "in", limits).rows(), 9u);
  limits.max_cells = 999;
  try {
    read_excel(bytes, "in", limits);
    FAIL();
  } catch (const TableError& e) {
    EXPECT_STREQ(e.what(), "in: a table of 10 rows and 100 columns is past the limit of 999 cells");
  }
}

TEST(ReadExcel, UnreadableInputsAreClearErrors) {
  const std::string dir = NORVANE_FIXTURES_DIR "/xlsx/";
  auto message = [](const std::string& bytes) {
    try {
      read_excel(bytes, "in");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(read_file(dir + "three_sheets.ods")), "in: OpenDocument spreadsheets are not read");
  // A compound file without a workbook stream, as a password-protected
  // workbook is (its stream is an encrypted package).
  std::string xls = read_file(dir + "three_sheets.xls");
  const std::string stream_name("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
  const std::size_t at = xls.find(stream_name);
  ASSERT_NE(at, std::string::npos);
  xls[at] = 'X';
  EXPECT_NE(message(xls).find("holds no workbook stream"), std::string::npos) << message(xls);
  EXPECT_NE(message(std::string("\xD0\xCF\x11\xE0", 4) + std::string(600, '\0')).find("in: cannot read"),
            std::string::npos);
  EXPECT_NE(message("a,b\n").find("cannot be determined"), std::string::npos);
}

}  // namespace
}  // namespace platform::table
