/*
 * Checks the table functions against hand-made records: grouping bodies with captions and
 * footnotes, extracting text, HTML and CSV from sub-blocks, moving captions across a page break,
 * and converting HTML to CSV. Small builders make the records, and the pairing step is replaced by
 * a fake that replays prepared answers. The caption and CSV tests are tables of cases run in a
 * loop; the caption one compares a one-line-per-page outline of the pages after the call, since
 * that function changes them in place.
 */
#include "community/document_loaders/pipeline_loader/process/table_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "community/document_loaders/pipeline_loader/process/block_records.hpp"
#include "host/logging.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks {
namespace {

using Json = nlohmann::ordered_json;

// A pairing function that answers from fixed tables and records its calls.
struct FakePairing {
  Json captions = Json::array();
  Json footnotes = Json::array();
  std::vector<std::vector<int>> calls;
  PairingFn fn() {
    // The call is recorded before the count is tested, so the first call gets the captions and
    // each later one the footnotes. The lambda holds a pointer to this object, which must outlive
    // it, and a second get_tables_v2() needs a fresh fake.
    return [this](const Json&, int page, int subject, int object) {
      calls.push_back({page, subject, object});
      return calls.size() == 1 ? captions : footnotes;
    };
  }
};

// box(1) has the corners 1, 1, 11, 11; different ids give different boxes, so an expected list
// shows which box landed in it.
Json box(int id) { return Json{{"bbox", {id, id, id + 10, id + 10}}}; }

TEST(TablesV2, PairsEachBodyWithItsOwnFootnotesInCaptionOrder) {
  FakePairing p;
  p.captions = Json::array({{{"sub_bbox", box(1)}, {"obj_bboxes", {box(2)}}, {"sub_idx", 0}},
                            {{"sub_bbox", box(5)}, {"obj_bboxes", Json::array()}, {"sub_idx", 1}}});
  // The footnote pairing lists the bodies in the other order.
  p.footnotes = Json::array({{{"sub_bbox", box(5)}, {"obj_bboxes", {box(7)}}, {"sub_idx", 1}},
                             {{"sub_bbox", box(1)}, {"obj_bboxes", Json::array()}, {"sub_idx", 0}}});
  Json groups = get_tables_v2(Json::array(), 4, p.fn());
  ASSERT_EQ(groups.size(), 2u);
  // ordered_json prints keys in insertion order, so comparing dumps also fixes the order of the
  // three keys.
  EXPECT_EQ(groups[0].dump(),
            Json({{"table_body", box(1)}, {"table_caption_list", {box(2)}},
                  {"table_footnote_list", Json::array()}})
                .dump());
  // box(7) comes first in the footnote answer but carries sub_idx 1; pairing by position would
  // have put it in group 0.
  EXPECT_EQ(groups[1]["table_footnote_list"], Json::array({box(7)}));
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[0][0], 4);
  EXPECT_EQ(p.calls[0][1], p.calls[1][1]);  // the same subject (table bodies)
  EXPECT_NE(p.calls[0][2], p.calls[1][2]);  // captions first, then footnotes
}

TEST(TablesV2, EmptyPageStillAsksBothPairingsAndMissingFootnoteEntryIsNoError) {
  FakePairing p;
  EXPECT_TRUE(get_tables_v2(Json::array(), 0, p.fn()).empty());
  EXPECT_EQ(p.calls.size(), 2u);

  FakePairing q;
  // Index 9 has no entry in the footnote answer, which is empty here; the group must still appear,
  // with an empty list.
  q.captions = Json::array({{{"sub_bbox", box(1)}, {"obj_bboxes", Json::array()}, {"sub_idx", 9}}});
  Json groups = get_tables_v2(Json::array(), 0, q.fn());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["table_footnote_list"], Json::array());
}

// Lists built from vectors: a braced single element would not become a list.
Json sub(const std::string& type, const std::vector<Json>& lines) {
  return {{"type", type}, {"lines", Json(lines)}};
}
Json line(const std::vector<Json>& spans) { return {{"spans", Json(spans)}}; }

TEST(TableExtract, ReadsBodyCaptionFootnoteAndLastOfEachKindWins) {
  // Spans of a line run together and lines are joined by a newline: "Table 1" and " sales" make
  // the first line. The middle line has a span without content and leaves no blank line behind.
  // The two HTML pieces must be joined before the CSV is made, as neither holds the whole row.
  Json subs = Json::array({
      sub("table_caption", {line({{{"content", "Table 1"}}, {{"content", " sales"}}}),
                            line({{{"score", 1}}}), line({{{"content", "by year"}}})}),
      sub("table_body", {line({{{"html", "<table><tr><td>a</td>"}},
                               {{"html", "<td>b</td></tr></table>"}}})}),
      sub("table_footnote", {line({{{"content", "source: us"}}})}),
      sub("something_else", {line({{{"content", "ignored"}}})}),
  });
  TableExtract t = table_extract(subs);
  EXPECT_EQ(t.table_caption, "Table 1 sales\nby year");
  EXPECT_EQ(t.table_html_content, "<table><tr><td>a</td><td>b</td></tr></table>");
  EXPECT_EQ(t.table_content, "a,b\n");
  EXPECT_EQ(t.table_footnote, "source: us");
  // The result points into the caller's array instead of holding copies, so subs must outlive t
  // and not grow while these pointers are in use.
  EXPECT_EQ(t.table_caption_block, &subs[0]);
  EXPECT_EQ(t.table_footnote_block, &subs[2]);

  // A second caption replaces the first; a later body without lines empties
  // the HTML and CSV of an earlier one.
  subs.push_back(sub("table_caption", {line({{{"content", "second"}}})}));
  subs.push_back({{"type", "table_body"}});
  // A new call is needed here: adding to subs may have moved the elements the old pointers refer
  // to.
  t = table_extract(subs);
  EXPECT_EQ(t.table_caption, "second");
  EXPECT_EQ(t.table_caption_block, &subs[4]);
  EXPECT_EQ(t.table_html_content, "");
  EXPECT_EQ(t.table_content, "");
}

TEST(TableExtract, EdgeShapes) {
  // An empty array is accepted and gives empty texts and null block pointers, while the null value
  // further down throws.
  TableExtract empty = table_extract(Json::array());
  EXPECT_EQ(empty.table_content, "");
  EXPECT_EQ(empty.table_caption_block, nullptr);
  EXPECT_EQ(empty.table_footnote_block, nullptr);

  // HTML without a non-empty cell: the content is the HTML itself.
  Json blank = Json::array({sub("table_body", {line({{{"html", "<tr><td> </td></tr>"}}})})});
  TableExtract b = table_extract(blank);
  EXPECT_EQ(b.table_content, "<tr><td> </td></tr>");
  EXPECT_EQ(b.table_content, b.table_html_content);

  EXPECT_THROW(table_extract(Json()), std::invalid_argument);  // a table block without blocks
  // The content is the number 5, and the JSON library's own type error is expected to reach the
  // caller.
  Json bad = Json::array({sub("table_caption", {line({{{"content", 5}}})})});
  EXPECT_THROW(table_extract(bad), nlohmann::json::type_error);
}

// Blocks of an assembled page (points, top-left frame; pages 600 high).
Json text_block(const std::string& type, double top, const std::vector<std::string>& lines) {
  // Each line is 12 points high: two lines from top 60 give a block from 60 to 84.
  Json block = {{"type", type}, {"bbox", {100, top, 400, top + 12.0 * static_cast<double>(lines.size())}},
                {"lines", Json::array()}};
  for (std::size_t k = 0; k < lines.size(); ++k)
    block["lines"].push_back({{"bbox", {100, top + 12.0 * static_cast<double>(k), 400, top + 12.0 * static_cast<double>(k + 1)}},
                              {"spans", {{{"content", lines[k]}}}}});
  return block;
}

Json table_block(double top, double bottom, const std::vector<Json>& captions = {}) {
  // The body comes first, with the table's own box and no lines; captions follow it and may lie
  // outside that box, as one at 205 under a table ending at 200.
  Json subs = Json::array({{{"type", "table_body"}, {"bbox", {100, top, 400, bottom}}, {"lines", Json::array()}}});
  for (const Json& c : captions) subs.push_back(c);
  return {{"type", "table"}, {"bbox", {100, top, 400, bottom}}, {"blocks", subs}};
}

Json caption_sub(double top, const std::string& text) {
  Json c = text_block("table_caption", top, {text});
  return c;
}

// The captions of the document's tables, page by page, and the texts of
// its other blocks.
std::string outline(const Json& pages) {
  std::string out;
  // ordered_json keeps the page keys in insertion order, so page_0 is printed before page_1.
  // Captions of a table appear inside its square brackets; a table without one is just "[table]".
  for (const auto& [key, page] : pages.items()) {
    out += key + ":";
    for (const Json& b : page["preproc_blocks"]) {
      if (b["type"] == "table") {
        out += " [table";
        for (const Json& sub : b["blocks"])
          if (sub["type"] == "table_caption") out += " <" + block_records::sub_block_text(sub, "content") + ">";
        out += "]";
      } else {
        out += " " + block_records::block_text(b);
      }
    }
    out += "\n";
  }
  return out;
}

TEST(JoinCaptionsAcrossPages, OnlyALabelledCaptionAloneAtThePageBreakGoesToItsTable) {
  const Json prose = text_block("text", 60, {"Prose over the break."});
  struct Case {
    const char* name;
    std::vector<Json> first, second;  // the blocks of two pages
    const char* expected;
  };
  // Positions matter in these cases. A label at 500 ends at 512, low on page_0, and a table at 60
  // opens page_1. A label at 280 ends at 292, 8 points over the table at 300, so that table has
  // its caption and the label on page_1 must stay. The row of stars at 204 and the label at 220
  // lie close under a table ending at 200, which again counts as captioned. The side note at 502
  // overlaps the label's 500 to 512 and so shares its row. The four-line paragraph runs from 60 to
  // 108.
  const Case cases[] = {
      {"caption ending a page over a table opening the next",
       {prose, text_block("text", 500, {"Table 2: Shells"})},
       {table_block(60, 200), text_block("text", 220, {"Prose after."})},
       "page_0: Prose over the break.\npage_1: [table <Table 2: Shells>] Prose after.\n"},
      {"caption opening a page under a table ending the one before",
       {prose, table_block(300, 520)},
       {text_block("text", 60, {"Table 3: Keys"}), text_block("text", 100, {"Prose after."})},
       "page_0: Prose over the break. [table <Table 3: Keys>]\npage_1: Prose after.\n"},
      {"a line without a label stays",
       {prose, text_block("text", 500, {"The values below are octal."})},
       {table_block(60, 200)},
       "page_0: Prose over the break. The values below are octal.\npage_1: [table]\n"},
      {"a table with a labelled caption of its own keeps it",
       {prose, text_block("text", 500, {"Table 2: Shells"})},
       {table_block(60, 200, {caption_sub(205, "Table 9: Own")})},
       "page_0: Prose over the break. Table 2: Shells\npage_1: [table <Table 9: Own>]\n"},
      {"an unlabelled caption of the table goes back to text beside it",
       {prose, text_block("text", 500, {"Table 2: Shells"})},
       {table_block(60, 200, {caption_sub(205, "Prose taken for a caption.")})},
       "page_0: Prose over the break.\npage_1: [table <Table 2: Shells>] Prose taken for a caption.\n"},
      {"a label over the table on its own page is its caption",
       {text_block("text", 280, {"Table 9: Commands"}), table_block(300, 520)},
       {text_block("text", 60, {"Table 10: Keywords"}), text_block("text", 100, {"Prose after."})},
       "page_0: Table 9: Commands [table]\npage_1: Table 10: Keywords Prose after.\n"},
      {"a label a row under the table opening the page is its own",
       {prose, text_block("text", 500, {"Table 2: Shells"})},
       {table_block(60, 200), text_block("text", 204, {"* * *"}), text_block("text", 220, {"Table 3: Own"})},
       "page_0: Prose over the break. Table 2: Shells\npage_1: [table] * * * Table 3: Own\n"},
      {"a caption over a table of its own page stays with it",
       {prose, table_block(300, 520)},
       {text_block("text", 60, {"Table 10: Keywords"}), table_block(80, 200)},
       "page_0: Prose over the break. [table]\npage_1: Table 10: Keywords [table]\n"},
      {"a paragraph opening with a label is no caption",
       {prose, table_block(300, 520)},
       {text_block("text", 60, {"Table 4-1 names the fit types.", "Each one scales", "the page to the", "window."})},
       "page_0: Prose over the break. [table]\npage_1: Table 4-1 names the fit types.Each one scalesthe page to thewindow.\n"},
      {"a caption beside other text in its row stays",
       {prose, text_block("text", 500, {"Table 2: Shells"}), text_block("text", 502, {"side note"})},
       {table_block(60, 200)},
       "page_0: Prose over the break. Table 2: Shells side note\npage_1: [table]\n"},
  };
  for (const Case& c : cases) {
    Json pages = Json::object();
    pages["page_0"] = {{"preproc_blocks", c.first}};
    pages["page_1"] = {{"preproc_blocks", c.second}};
    join_captions_across_pages(pages);
    // Not fatal, so the remaining cases still run, and the name tells which one failed.
    EXPECT_EQ(outline(pages), c.expected) << c.name;
  }
}

TEST(HtmlTableToCsv, Cases) {
  struct Case {
    const char* name;
    std::string html, csv;
  };
  // A column is dropped when every row has a blank cell there; a row too short to reach it keeps
  // the column. Short rows are padded to the widest: the nested case has rows of 4 and 2 cells,
  // and the second becomes "x,y,,". In the unclosed case the second td lies inside the first,
  // hence "ab" and then "b". The cut-off td at the end gives an empty second cell, whose column is
  // blank and goes.
  const Case cases[] = {
      {"empty text", "", ""},
      {"short row padded", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       "a,b\nc,\n"},
      {"empty cell kept when its column has text",
       "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td></td></tr></table>", "a,b\nc,\n"},
      {"blank column dropped", "<table><tr><td>a</td><td> </td></tr><tr><td>c</td><td>\n</td></tr></table>",
       "a\nc\n"},
      {"blank column kept when a shorter row does not reach it",
       "<table><tr><td>a</td><td></td></tr><tr><td>c</td></tr></table>", "a,\nc,\n"},
      {"blank rows dropped", "<tr><td> </td></tr><tr><th>h</th></tr><tr></tr>", "h\n"},
      {"only blank rows", "<table><tr><td></td></tr></table>", ""},
      {"fragment wrapped", "<tr><td>x</td></tr>", "x\n"},
      {"fragment after white space", "  \n<tr><td>x</td></tr>", "x\n"},
      {"table after white space", " <table><tr><td>x</td></tr></table>", "x\n"},
      {"quoting", "<tr><td>a,b</td><td>say \"hi\"</td><td>two\nlines</td><td>cr\rhere</td></tr>",
       "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\"\n"},
      {"spans not repeated", "<tr><td rowspan=\"2\" colspan='2'>m</td><td>x</td></tr><tr><td>y</td></tr>",
       "m,x\ny,\n"},
      {"nested table", "<table><tr><td>a<table><tr><td>x</td><td>y</td></tr></table></td><td>b</td></tr></table>",
       "axy,x,y,b\nx,y,,\n"},
      {"entities and markup inside cells", "<tr><TD>&lt;5&gt; &amp; <b>bold</b>&nbsp;</TD></tr>",
       "<5> & bold\n"},
      {"unclosed cells nest as written", "<tr><td>a<td>b</tr>", "ab,b\n"},
      {"stray row inside a cell stays inside", "<tr><td>a<tr><td>b</td></tr></td><td>c</td></tr>",
       "ab,b,c\nb,,\n"},
      {"attributes with > and comments", "<tr><td title=\"a>b\">x<!-- <td>no</td> --></td></tr>", "x\n"},
      {"script text is no cell text", "<tr><td>x<script>var t = '<td>';</script></td></tr>", "x\n"},
      {"stray end tags ignored", "</td></tr><tr><td>x</span></td></tr></table></table>", "x\n"},
      {"lone angle bracket", "<tr><td>a < b</td></tr>", "a < b\n"},
      {"unterminated markup", "<tr><td>x</td><td title=\"", "x\n"},
  };
  // Made before the loop so that it covers every conversion; odd markup must convert without an
  // error being logged.
  host::logging::Capture capture;
  for (const Case& c : cases) EXPECT_EQ(html_table_to_csv(c.html), c.csv) << c.name;
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::table_blocks
