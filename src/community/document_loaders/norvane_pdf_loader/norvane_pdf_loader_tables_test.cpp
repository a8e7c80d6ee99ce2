#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_tables.hpp"

#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;
using npl::Table;
using std::nullopt;

TEST(PdfLoaderTables, NormalizationUndoesDoubledBoldHeaders) {
  // Doubled header with a none cell: read at half length, the none kept in
  // place so "数量" stays over its column; the row without cells is dropped.
  Table doubled{{"名名称称", nullopt, "数数量量"}, {"苹果", nullopt, "3"}, {}};
  EXPECT_EQ(npl::table_data_normalization(doubled),
            (Table{{"名称", nullopt, "数量"}, {"苹果", nullopt, "3"}}));

  Table plain{{"Name", "Qty"}, {"apple", "3"}};
  EXPECT_EQ(npl::table_data_normalization(plain), plain);
  // One odd-length or single-character text keeps the first row as it is.
  Table odd{{"AAB", "ccdd"}, {"x", "y"}};
  EXPECT_EQ(npl::table_data_normalization(odd), odd);
  // A first row of nones gives no header: every row stays, rows without cells too.
  Table no_head{{nullopt, nullopt}, {"a", "b"}, {}};
  EXPECT_EQ(npl::table_data_normalization(no_head), no_head);
  EXPECT_THROW(npl::table_data_normalization(Table{}), platform::text::IndexError);
}

TEST(PdfLoaderTables, HtmlSpansAndEscaping) {
  struct Case {
    Table table;
    std::string html;
  };
  const Case cases[] = {
      {{{"Name", nullopt}, {"x", "y"}},
       R"(<table><tr><td rowspan="1" colspan="2">Name</td></tr><tr><td>x</td><td>y</td></tr></table>)"},
      {{{"A", "B"}, {nullopt, "C"}},
       R"(<table><tr><td rowspan="2" colspan="1">A</td><td>B</td></tr><tr><td>C</td></tr></table>)"},
      // A 2x2 merged block: its inside is covered, not written again.
      {{{"A", nullopt, "B"}, {nullopt, nullopt, "C"}},
       R"(<table><tr><td rowspan="2" colspan="2">A</td><td>B</td></tr><tr><td>C</td></tr></table>)"},
      // A none with no text to its left or above is an empty cell.
      {{{nullopt, "b"}, {"c", "d"}}, "<table><tr><td></td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"},
      {{{nullopt, nullopt}, {"c", "d"}},
       R"(<table><tr><td rowspan="1" colspan="2"></td></tr><tr><td>c</td><td>d</td></tr></table>)"},
      // Markup characters in cells are text; line breaks stay.
      {{{"a<b> & c", "x\ny"}}, "<table><tr><td>a&lt;b&gt; &amp; c</td><td>x\ny</td></tr></table>"},
      {{}, "<table></table>"},
  };
  for (const auto& c : cases) EXPECT_EQ(npl::table_to_html_table(c.table), c.html);
  EXPECT_THROW(npl::table_to_html_table(Table{{"a", "b"}, {"c"}, {}}), platform::text::IndexError);
}

TEST(PdfLoaderTables, Markdown) {
  EXPECT_EQ(npl::table_to_markdown(Table{{"Name", "Qty"}, {"apple", nullopt}}),
            "| Name | Qty |\n|---|---|\n| apple |  |\n");
  // A cell's lines run on: Latin words keep a space, CJK text and a hyphen do not.
  EXPECT_EQ(npl::table_to_markdown(Table{{"a\nb", "中\n文", "multi-\nline"}}),
            "| a b | 中文 | multi-line |\n|---|---|---|\n");
  // Cells beyond the first row's width are not written.
  EXPECT_EQ(npl::table_to_markdown(Table{{"a"}, {"b", "c"}}), "| a |\n|---|\n| b |\n");
  EXPECT_THROW(npl::table_to_markdown(Table{{"a", "b"}, {"c"}}), platform::text::IndexError);
  EXPECT_THROW(npl::table_to_markdown(Table{}), platform::text::IndexError);
}

TEST(PdfLoaderTables, CsvQuotesOnlyWhereNeeded) {
  EXPECT_EQ(npl::table_to_csv(Table{{"Name", "Qty"}, {"two\nlines", nullopt}}), "Name,Qty\ntwo lines,\n");
  // A line ending in a hyphen closed up to its word runs on, hyphen kept.
  EXPECT_EQ(npl::table_to_csv(Table{{"debian-\nsecurity/", "a -\nb"}}), "debian-security/,a - b\n");
  EXPECT_EQ(npl::table_to_csv(Table{{"1,5", "say \"hi\"", "a\rb"}}), "\"1,5\",\"say \"\"hi\"\"\",\"a\rb\"\n");
  EXPECT_EQ(npl::table_to_csv(Table{}), "");
  EXPECT_EQ(npl::table_to_csv(Table{{}, {"a"}}), "\na\n");
}

TEST(PdfLoaderTables, InvalidRowsAndColumnsAreDropped) {
  Table t{{"Name", "-", "Qty"}, {"apple", nullopt, "3"}, {"。", nullopt, "  "}};
  EXPECT_EQ(npl::process_table_invalid_data(t), (Table{{"Name", "Qty"}, {"apple", "3"}}));
  // Valid: a zero, a letter with a full stop, a full-width bracket. Invalid:
  // the three marks with blanks, two hyphens, the empty text.
  Table marks{{" ，。、 ", "--", ""}, {"0", "a.", "（"}};
  EXPECT_EQ(npl::process_table_invalid_data(marks), (Table{{"0", "a.", "（"}}));
  // A row valid in one column only stays whole.
  Table col{{" ，。、 ", "--", "x"}, {"!", "?", "."}, {"a", "", "."}};
  EXPECT_EQ(npl::process_table_invalid_data(col), (Table{{" ，。、 ", "x"}, {"a", "."}}));
  EXPECT_EQ(npl::process_table_invalid_data(Table{}), Table{});
  // Short rows are filled with none.
  EXPECT_EQ(npl::process_table_invalid_data(Table{{"a"}, {"b", "c"}}), (Table{{"a", nullopt}, {"b", "c"}}));
}
