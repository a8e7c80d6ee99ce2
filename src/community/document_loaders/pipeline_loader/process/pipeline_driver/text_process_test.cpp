// Reading order, span filling and paragraph splitting on generated page
// records.
#include <gtest/gtest.h>

#include "community/document_loaders/pipeline_loader/process/paragraph_process.hpp"
#include "community/document_loaders/pipeline_loader/process/preprocess.hpp"
#include "community/document_loaders/pipeline_loader/process/text_process.hpp"

namespace community::document_loaders::pipeline_loader::process {
namespace {

using Json = nlohmann::ordered_json;

Json block(const std::string& name, double x0, double y0, double x1, double y1, const std::string& type = "text") {
  return Json{{"type", type}, {"bbox", Json::array({x0, y0, x1, y1})}, {"name", name}};
}

std::vector<std::string> names(const Json& blocks) {
  std::vector<std::string> out;
  for (const Json& b : blocks) out.push_back(b["name"]);
  return out;
}

TEST(ReadingOrder, ColumnsAreReadOneAfterTheOther) {
  // A title across the page, two columns whose paragraph gaps line up, and a
  // footer band across the page again.
  Json blocks = Json::array({block("R2", 320, 300, 560, 380), block("L1", 50, 100, 290, 200), block("title", 50, 40, 560, 80),
                             block("R1", 320, 100, 560, 200), block("L2", 50, 220, 290, 290), block("R3", 320, 400, 560, 450),
                             block("L3", 50, 300, 290, 380), block("foot", 50, 700, 560, 720), block("R0", 320, 220, 560, 290)});
  Json sorted = text_process::sort_blocks_by_bbox(blocks, 612, 792, Json::array());
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"title", "L1", "L2", "L3", "R1", "R0", "R2", "R3", "foot"}));
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i]["index"], i);
}

TEST(ReadingOrder, ColumnsResumeBelowAFullWidthFigure) {
  Json blocks = Json::array({block("a1", 50, 50, 290, 150), block("b1", 320, 50, 560, 150),
                             block("fig", 50, 170, 560, 300, "image"), block("a2", 50, 320, 290, 400),
                             block("b2", 320, 320, 560, 400)});
  Json sorted = text_process::sort_blocks_by_bbox(blocks, 612, 792, Json::array());
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"a1", "b1", "fig", "a2", "b2"}));
}

// A text block of `lines` lines.
Json text_block(const std::string& name, double x0, double y0, double x1, double y1, int lines = 2) {
  Json b = block(name, x0, y0, x1, y1);
  b["lines"] = Json::array();
  for (int i = 0; i < lines; ++i) b["lines"].push_back(Json{{"bbox", Json::array({x0, y0 + 15 * i, x1, y0 + 15 * i + 12})}});
  return b;
}

// Notes set in a side margin of a page of one column (an option's name and
// date beside its entry) are read after the text they face, band by band;
// a narrow block inside the text's edges (a term beside its description)
// and the columns of a two-column page keep their order.
TEST(ReadingOrder, MarginNotesFollowTheTextTheyFace) {
  struct Case {
    const char* what;
    Json blocks;
    std::vector<std::string> order;
  } cases[] = {
      {"left margin",
       Json::array({text_block("head", 130, 30, 400, 48, 1), text_block("note1", 40, 70, 110, 95),
                    text_block("para1", 130, 70, 530, 130, 3), text_block("note2", 40, 170, 110, 195),
                    text_block("para2", 130, 170, 530, 210), text_block("para3", 130, 250, 530, 290)}),
       {"head", "para1", "note1", "para2", "note2", "para3"}},
      {"right margin",
       Json::array({text_block("para1", 60, 70, 460, 130, 3), text_block("note1", 480, 70, 560, 85, 1),
                    text_block("para2", 60, 170, 460, 210), text_block("para3", 60, 250, 460, 290)}),
       {"para1", "note1", "para2", "para3"}},
      {"an entry's head line beside its note, its paragraph close under it",
       Json::array({text_block("note", 40, 70, 110, 82, 1), text_block("head", 130, 70, 400, 82, 1),
                    text_block("para", 130, 88, 530, 130, 3), text_block("next", 130, 170, 530, 210)}),
       {"head", "para", "note", "next"}},
      {"a name beside the head line, a date beside the paragraph's one line",
       Json::array({text_block("name", 40, 70, 110, 82, 1), text_block("head", 130, 70, 400, 82, 1),
                    text_block("date", 40, 90, 110, 98, 1), text_block("para", 130, 88, 530, 100, 1),
                    text_block("item", 100, 110, 530, 150, 3), text_block("next", 130, 200, 530, 240)}),
       {"head", "para", "name", "date", "item", "next"}},
      {"term inside the text's edges",
       Json::array({text_block("para1", 130, 30, 530, 60), text_block("term", 130, 70, 200, 85, 1),
                    text_block("desc", 220, 70, 530, 110), text_block("para2", 130, 130, 530, 170)}),
       {"para1", "term", "desc", "para2"}},
      {"headings standing out left of the text indented under them",
       Json::array({text_block("NAME", 40, 70, 100, 86, 1), text_block("name", 130, 84, 400, 96, 1),
                    text_block("SYNOPSIS", 40, 100, 125, 116, 1), text_block("synopsis", 130, 114, 400, 126, 1),
                    text_block("FILES", 40, 130, 95, 146, 1), text_block("files", 130, 144, 400, 156, 1),
                    text_block("BUGS", 40, 160, 95, 176, 1), text_block("bugs", 130, 174, 530, 230, 4),
                    text_block("more", 130, 240, 530, 290, 4)}),
       {"NAME", "name", "SYNOPSIS", "synopsis", "FILES", "files", "BUGS", "bugs", "more"}},
      {"two columns, a short heading in the left one",
       Json::array({text_block("Lhead", 50, 100, 150, 115, 1), text_block("R1", 320, 90, 560, 200, 6),
                    text_block("L1", 50, 130, 290, 200, 4), text_block("L2", 50, 220, 290, 300, 4),
                    text_block("R2", 320, 220, 560, 300, 4)}),
       {"Lhead", "L1", "L2", "R1", "R2"}},
  };
  for (Case& c : cases) {
    // Blocks named in capitals are headings.
    for (Json& b : c.blocks)
      if (b["name"].get<std::string>().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos)
        b["type"] = "title";
    Json sorted = text_process::sort_blocks_by_bbox(c.blocks, 612, 792, Json::array());
    EXPECT_EQ(names(sorted), c.order) << c.what;
  }
}

Json span(const std::string& type, double x0, double y0, double x1, double y1, const std::string& content = "") {
  return Json{{"type", type}, {"bbox", Json::array({x0, y0, x1, y1})}, {"content", content}};
}

TEST(SpanFilling, EachSpanGoesToTheBlockHoldingMostOfIt) {
  Json blocks = Json::array({block("para", 0, 0, 100, 50), block("caption", 0, 55, 100, 70, "image_caption"),
                             block("pic", 0, 80, 100, 200, "image_body")});
  Json spans = Json::array({span("text", 10, 48, 60, 68, "mostly in caption"), span("text", 10, 10, 60, 20, "in para"),
                            span("image", 0, 80, 100, 200), span("text", 10, 100, 60, 110, "inside the picture"),
                            span("text", 300, 300, 310, 310, "nowhere")});
  auto [filled, left] = text_process::fill_spans_in_blocks(blocks, spans, 0.5);
  ASSERT_EQ(filled[0]["spans"].size(), 1u);
  EXPECT_EQ(filled[0]["spans"][0]["content"], "in para");
  ASSERT_EQ(filled[1]["spans"].size(), 1u);
  EXPECT_EQ(filled[1]["spans"][0]["content"], "mostly in caption");
  ASSERT_EQ(filled[2]["spans"].size(), 1u);
  EXPECT_EQ(filled[2]["spans"][0]["type"], "image");
  // Text never goes into a picture body, and what lies nowhere is left over.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["content"], "inside the picture");
}

TEST(SpanFilling, LinesTopToBottomSpansLeftToRight) {
  Json spans = Json::array({span("text", 60, 0, 100, 10, "b"), span("text", 0, 20, 50, 30, "c"),
                            span("inline_equation", 0, 1, 50, 9, "x^2"), span("text", 0, 40, 50, 50, "d")});
  Json lines = text_process::spans_to_lines(spans);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["spans"][0]["content"], "x^2");
  EXPECT_EQ(lines[0]["spans"][1]["content"], "b");
  Json b = Json{{"type", "text"}, {"lines", lines}};
  EXPECT_EQ(paragraph_process::merge_para_with_text(b), "$x^2$ b c d");
}

// A table turned a quarter: its text-layer pieces run up or down the page,
// side by side. Each column of pieces is a line of its own, read along its
// direction, the lines from the side the turned text starts; pieces that
// stand close across the page are never glued into one word.
TEST(SpanFilling, TurnedTextMakesLinesOfItsOwn) {
  auto turned = [](double x0, double y0, double x1, double y1, const char* text, int dir) {
    Json s = span("text", x0, y0, x1, y1, text);
    s["chars"] = 5;
    s["vertical"] = dir;
    return s;
  };
  struct Case {
    int dir;
    std::string want;
  };
  for (const Case& c : {Case{-1, "Alaska 210 Arizona 2,004"}, Case{1, "Arizona 2,004 Alaska 210"}}) {
    // Reading up (dir -1) a line starts at its bottom; reading down, at its top.
    const bool up = c.dir < 0;
    Json spans = Json::array({turned(287, up ? 361 : 100, 297, up ? 395 : 134, "Arizona", c.dir),
                              turned(275, up ? 366 : 100, 285, up ? 395 : 129, "Alaska", c.dir),
                              turned(287, up ? 304 : 180, 297, up ? 327 : 203, "2,004", c.dir),
                              turned(275, up ? 304 : 180, 285, up ? 319 : 195, "210", c.dir)});
    Json lines = text_process::spans_to_lines(spans);
    ASSERT_EQ(lines.size(), 2u) << c.dir << " " << lines.dump();
    Json b = Json{{"type", "text"}, {"lines", lines}};
    EXPECT_EQ(paragraph_process::merge_para_with_text(b), c.want) << c.dir;
  }
  // A sideways label beside a paragraph's lines does not join them.
  Json mixed = Json::array({span("text", 50, 100, 300, 110, "first line"), turned(20, 90, 30, 200, "label", -1),
                            span("text", 50, 112, 300, 122, "second line")});
  Json lines = text_process::spans_to_lines(mixed);
  ASSERT_EQ(lines.size(), 3u) << lines.dump();
  EXPECT_EQ(lines[0]["spans"][0]["content"], "label");
}

// Beside an inline formula a space stands only where the page leaves a gap.
TEST(SpanFilling, InlineFormulaSpacedAsThePageSetsIt) {
  struct Case {
    Json spans;
    const char* text;
  };
  const std::vector<Case> cases = {
      {Json::array({span("text", 0, 0, 40, 10, "the value"), span("inline_equation", 43, 0, 50, 10, "x"),
                    span("text", 53, 0, 90, 10, "is odd")}),
       "the value $x$ is odd"},
      {Json::array({span("text", 0, 0, 30, 10, "an"), span("inline_equation", 33, 0, 38, 10, "n"),
                    span("text", 38, 0, 55, 10, "-by-"), span("inline_equation", 55, 0, 60, 10, "p"),
                    span("text", 63, 0, 90, 10, "matrix")}),
       "an $n$-by-$p$ matrix"},
      {Json::array({span("text", 0, 0, 30, 10, "sample ("), span("inline_equation", 30.5, 0, 50, 10, "r=0"),
                    span("text", 50.5, 0, 60, 10, "),")}),
       "sample ($r=0$),"},
  };
  for (const Case& c : cases) {
    Json b = Json{{"type", "text"}, {"lines", text_process::spans_to_lines(c.spans)}};
    EXPECT_EQ(paragraph_process::merge_para_with_text(b), c.text);
  }
}

// Chinese and Japanese join across span and line breaks; Korean words are
// separated by spaces, so its breaks are word gaps.
TEST(SpanFilling, ScriptsJoinedOrSpacedAtBreaks) {
  struct Case {
    Json spans;
    const char* text;
  };
  const std::vector<Case> cases = {
      {Json::array({span("text", 0, 0, 40, 10, "태그는"), span("text", 44, 0, 90, 10, "메타정보")}), "태그는 메타정보"},
      {Json::array({span("text", 0, 0, 40, 10, "中文"), span("text", 40, 0, 90, 10, "文本")}), "中文文本"},
      {Json::array({span("text", 0, 0, 40, 10, "日本"), span("text", 40, 0, 90, 10, "かな")}), "日本かな"},
  };
  for (const Case& c : cases) {
    Json b = Json{{"type", "text"}, {"lines", text_process::spans_to_lines(c.spans)}};
    EXPECT_EQ(paragraph_process::merge_para_with_text(b), c.text);
  }
  // Two lines of one paragraph.
  Json ko = Json{{"type", "text"},
                 {"lines", Json::array({text_process::spans_to_lines(Json::array({span("text", 0, 0, 90, 10, "설치하기")}))[0],
                                        text_process::spans_to_lines(Json::array({span("text", 0, 12, 90, 22, "전에")}))[0]})}};
  EXPECT_EQ(paragraph_process::merge_para_with_text(ko), "설치하기 전에");
  Json zh = Json{{"type", "text"},
                 {"lines", Json::array({text_process::spans_to_lines(Json::array({span("text", 0, 0, 90, 10, "中文")}))[0],
                                        text_process::spans_to_lines(Json::array({span("text", 0, 12, 90, 22, "文本")}))[0]})}};
  EXPECT_EQ(paragraph_process::merge_para_with_text(zh), "中文文本");
}

// A hyphen or soft hyphen ending a line splits a word when the next line goes
// on in a small letter of any script; before a capital or a digit it stays,
// closed up to the next line (a compound, a range), and so it does after a
// word holding a hyphen already and where the broken piece is set in a
// typewriter face (whatever face most of its line is set in); before a
// conjunction it ends its word. A dash ending a line keeps the break only
// when set between blanks.
TEST(SpanFilling, HyphenAtLineEndJoinsWordInAnyScript) {
  struct Case {
    const char* first;
    const char* second;
    const char* text;
    const char* font = nullptr;      // the first line's main face
    const char* end_font = nullptr;  // the face its last character is set in
  };
  const std::vector<Case> cases = {
      {"the docu-", "ments", "the documents"},
      {"tilka daǧā-", "ǧati fi", "tilka daǧāǧati fi"},
      {"Verän-", "derung", "Veränderung"},
      {"при-", "мер", "пример"},
      {"παρά-", "δειγμα", "παράδειγμα"},
      {"into non-", "Hebrew text", "into non-Hebrew text"},
      {"no\u00ad", "Break", "no\u00adBreak"},
      {"long inter\u00ad", "pretation", "long interpretation"},
      // A range broken after its hyphen keeps it (no word is joined to 1215).
      {"pages 12-", "15 of it", "pages 12-15 of it"},
      {"the option -", "v", "the option -v"},
      // A rule of hyphens set apart is a word of its own.
      {"--- ping statistics ---", "1 packets sent", "--- ping statistics --- 1 packets sent"},
      // A dash between blanks is a word of its own; one closed up to the
      // word or number before it runs on into the next line.
      {"a dash –", "and so", "a dash – and so"},
      {"word—", "next", "word—next"},
      {"years 1990–", "1995", "years 1990–1995"},
      {"both pre-", "and post-processing", "both pre- and post-processing"},
      {"die Vor-", "und Nachteile", "die Vor- und Nachteile"},
      {"пред-", "или пост-", "пред- или пост-"},
      {"right-to-", "left", "right-to-left"},
      {"./configure --with-", "features", "./configure --with-features"},
      {"export PATH=/opt/tool-", "bin:$PATH", "export PATH=/opt/tool-bin:$PATH", "CMTT10", "CMTT10"},
      {"run it with fooconfig-", "check", "run it with fooconfig-check", "CMR10", "CMTT10"},
      {"on http://example.org/docs/ for docu-", "mentation", "on http://example.org/docs/ for documentation",
       "CMTT10", "CMR10"},
  };
  for (const Case& c : cases) {
    Json first = span("text", 0, 0, 90, 10, c.first);
    if (c.font) first["font"] = c.font, first["end_font"] = c.end_font;
    Json b = Json{{"type", "text"},
                  {"lines", Json::array({text_process::spans_to_lines(Json::array({first}))[0],
                                         text_process::spans_to_lines(Json::array({span("text", 0, 12, 90, 22, c.second)}))[0]})}};
    EXPECT_EQ(paragraph_process::merge_para_with_text(b), c.text) << c.first;
  }
}

// An address in typewriter type inside prose, broken at the line end,
// closes up where one of its pieces meets the break with a mark; two words
// of code and a listing's lines keep their blank. A line that stops short
// (ending its paragraph) goes on only where the next line's first word
// closes the bracket the address opened in (a list's term broken inside its
// address).
TEST(SpanFilling, AnAddressBrokenAtTheLineEndClosesUp) {
  struct Case {
    const char *first, *second, *text;
    bool listing = false;  // both lines code throughout
    bool short_line = false;  // the first line stops short of the text's edge
  };
  const std::vector<Case> cases = {
      {"the package DBI (https://CRAN.", "R-project.org/package=DBI) and",
       "the package DBI (https://CRAN.R-project.org/package=DBI) and"},
      {"fetch it from http://example.com/dam/acom", "/en/devnet/file.pdf and keep it",
       "fetch it from http://example.com/dam/acom/en/devnet/file.pdf and keep it"},
      {"then run the command git", "commit to record it", "then run the command git commit to record it"},
      {"cd /usr/share/", "doc/norvane", "cd /usr/share/ doc/norvane", true},
      {"-rw-r--r-- 1 root root 2761 Aug 30 /etc/passwd", "-rw-r----- 1 root shadow",
       "-rw-r--r-- 1 root root 2761 Aug 30 /etc/passwd -rw-r----- 1 root shadow", true},
      {"dataframes (https://cran.example.org/", "package=dataframes):",
       "dataframes (https://cran.example.org/package=dataframes):", false, true},
      {"the notes are kept at https://example.org/", "docs/list.html in full",
       "the notes are kept at https://example.org/ docs/list.html in full", false, true},
  };
  for (const Case& c : cases) {
    const std::string a = c.first, b = c.second;
    // The first line's last word and the second line's first are code.
    const std::size_t code_at = a.rfind(' ') + 1, code_len = b.find(' ') == std::string::npos ? b.size() : b.find(' ');
    Json first = span("text", 0, 0, 290, 10, a);
    first["font"] = c.listing ? "CMTT10" : "CMR10";
    first["end_font"] = "CMTT10";
    first["start_font"] = c.listing ? "CMTT10" : "CMR10";
    // Characters other than blanks in the main face.
    const auto letters = [](const std::string& t) {
      return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](char ch) { return ch != ' '; }));
    };
    first["chars"] = c.listing ? letters(a) : letters(a.substr(0, code_at));
    Json second = span("text", 0, 12, 200, 22, b);
    second["font"] = c.listing ? "CMTT10" : "CMR10";
    second["start_font"] = "CMTT10";
    second["end_font"] = c.listing ? "CMTT10" : "CMR10";
    second["chars"] = c.listing ? letters(b) : letters(b.substr(code_len));
    Json block = Json{{"type", "text"},
                      {"lines", Json::array({text_process::spans_to_lines(Json::array({first}))[0],
                                             text_process::spans_to_lines(Json::array({second}))[0]})}};
    if (c.short_line) block["lines"][0]["ends_paragraph"] = true;
    EXPECT_EQ(paragraph_process::merge_para_with_text(block), c.text) << c.first;
  }
}

TEST(SpanCleaning, OverlapsAndOutsideSpans) {
  Json spans = Json::array({span("text", 0, 0, 100, 10, "big"), span("text", 10, 1, 40, 9, "inside big"),
                            Json{{"type", "text"}, {"bbox", {0, 20, 100, 30}}, {"score", 0.4}, {"content", "weak"}},
                            Json{{"type", "text"}, {"bbox", {0, 20, 100, 31}}, {"score", 0.9}, {"content", "strong"}}});
  auto [kept, dropped] = text_process::remove_overlaps_low_confidence_spans(spans);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0]["content"], "weak");
  auto [kept2, dropped2] = text_process::remove_overlaps_min_spans(kept);
  ASSERT_EQ(dropped2.size(), 1u);
  EXPECT_EQ(dropped2[0]["content"], "inside big");
  Json outside = text_process::remove_outside_spans(kept2, Json::array({block("p", 0, 0, 100, 12)}), Json::array());
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0]["content"], "big");
}

Json line(double x0, double y, double x1, const std::string& text) {
  return Json{{"bbox", Json::array({x0, y, x1, y + 10})}, {"spans", Json::array({span("text", x0, y, x1, y + 10, text)})}};
}

TEST(Paragraphs, SplitAfterAShortSentenceEndAndJoinOverThePageBreak) {
  Json page0 = Json{{"page_idx", 0},
                    {"preproc_blocks",
                     Json::array({Json{{"type", "title"}, {"bbox", {0, 0, 300, 20}}, {"lines", Json::array({line(0, 0, 120, "1. Scope")})}},
                                  Json{{"type", "text"},
                                       {"bbox", {0, 30, 300, 100}},
                                       {"lines", Json::array({line(0, 30, 300, "The first paragraph runs over the whole"),
                                                              line(0, 42, 120, "width and ends."),
                                                              line(0, 54, 300, "A second paragraph starts here and is"),
                                                              line(0, 66, 250, "short but not"),  // short, no sentence end
                                                              line(0, 78, 299, "finished at the bottom of the page with-")})}}})}};
  Json page1 = Json{{"page_idx", 1},
                    {"preproc_blocks",
                     Json::array({Json{{"type", "text"},
                                       {"bbox", {0, 0, 300, 30}},
                                       {"lines", Json::array({line(0, 0, 200, "out a break.")})}},
                                  Json{{"type", "text"},
                                       {"bbox", {0, 40, 300, 60}},
                                       {"lines", Json::array({line(0, 40, 200, "lower-case start after an ended one.")})}}})}};
  Json dict = Json{{"page_0", page0}, {"page_1", page1}};
  paragraph_process::para_split(dict);
  const Json& p0 = dict["page_0"]["para_blocks"];
  ASSERT_EQ(p0.size(), 3u) << p0.dump(1);
  EXPECT_EQ(paragraph_process::merge_para_with_text(p0[1]), "The first paragraph runs over the whole width and ends.");
  EXPECT_EQ(paragraph_process::merge_para_with_text(p0[2]),
            "A second paragraph starts here and is short but not finished at the bottom of the page without a break.");
  const Json& p1 = dict["page_1"]["para_blocks"];
  ASSERT_EQ(p1.size(), 1u);
  EXPECT_EQ(paragraph_process::merge_para_with_text(p1[0]), "lower-case start after an ended one.");
  // The page's own blocks stay as assembled.
  EXPECT_EQ(dict["page_1"]["preproc_blocks"].size(), 2u);
}

// A short line ends its paragraph at a sentence's end, after a closing
// bracket or quote too, and at an Arabic question mark; without one the
// next line goes on with it.
TEST(Paragraphs, AShortLineEndsItsParagraphAtAnyStop) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"width and ends.", 2},           {"width and ends (as it says.)", 2}, {"width and ends \u201cso.\u201d", 2},
      {"\u0647\u0644 \u0627\u0646\u062a\u0647\u0649\u061f", 2}, {"width and goes", 1},
  };
  for (const auto& [last, paragraphs] : cases) {
    Json blocks = Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 40}},
                                    {"lines", Json::array({line(0, 0, 300, "The first paragraph runs over the whole"),
                                                           line(0, 12, 120, last),
                                                           line(0, 24, 250, "A next line at the left edge.")})}}});
    Json dict = Json{{"page_0", Json{{"preproc_blocks", blocks}}}};
    paragraph_process::para_split(dict);
    EXPECT_EQ(dict["page_0"]["para_blocks"].size(), paragraphs) << last;
  }
}

// A line ending in a hyphen: a full one before a line at the left edge
// breaks a word, or a compound before a capital; a short one before an
// indented line ends a paragraph, and its hyphen stays with its word.
TEST(Paragraphs, AHyphenEndingAParagraphBreaksNoWord) {
  const struct {
    double first_x1, second_x0;
    const char *first, *second, *text;
  } cases[] = {
      {300, 0, "a full line ending in the inter-", "pretation of it.", "a full line ending in the interpretation of it."},
      {200, 0, "a short line ending in a non-", "Latin name.", "a short line ending in a non-Latin name."},
      {200, 0, "a short line ending in an inter-", "pretation of it.", "a short line ending in an interpretation of it."},
      {200, 15, "the paragraph ends in pre-", "and the next one goes on.", "the paragraph ends in pre- and the next one goes on."},
      {200, 15, "the paragraph ends in a word", "and the next one goes on.", "the paragraph ends in a word and the next one goes on."},
      {300, 15, "a full line ending in the inter-", "pretation of it.", "a full line ending in the interpretation of it."},
  };
  for (const auto& c : cases) {
    Json blocks = Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 40}},
                                    {"lines", Json::array({line(0, 0, 300, "A paragraph's first line runs across the block"),
                                                           line(0, 12, c.first_x1, c.first),
                                                           line(c.second_x0, 24, 250, c.second)})}}});
    Json dict = Json{{"page_0", Json{{"preproc_blocks", blocks}}}};
    paragraph_process::para_split(dict);
    const Json& paras = dict["page_0"]["para_blocks"];
    ASSERT_EQ(paras.size(), 1u) << c.first;
    EXPECT_EQ(paragraph_process::merge_para_with_text(paras[0]),
              std::string("A paragraph's first line runs across the block ") + c.text) << c.first;
  }
}

TEST(Paragraphs, AHeadingStopsTheJoin) {
  Json dict = Json{{"page_0", Json{{"preproc_blocks", Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 10}},
                                                                          {"lines", Json::array({line(0, 0, 300, "open ended")})}}})}}},
                   {"page_1", Json{{"preproc_blocks",
                                    Json::array({Json{{"type", "title"}, {"bbox", {0, 0, 300, 10}}, {"lines", Json::array({line(0, 0, 100, "2. Next")})}},
                                                 Json{{"type", "text"}, {"bbox", {0, 20, 300, 30}},
                                                      {"lines", Json::array({line(0, 20, 100, "lower text.")})}}})}}}};
  paragraph_process::para_split(dict);
  EXPECT_EQ(dict["page_1"]["para_blocks"].size(), 2u);
  EXPECT_EQ(paragraph_process::merge_para_with_text(dict["page_0"]["para_blocks"][0]), "open ended");
}

// A display equation in mid-sentence keeps its place: the text after it is a
// paragraph of its own; a picture between two halves of a sentence floats.
TEST(Paragraphs, ADisplayEquationStopsTheJoinAPictureDoesNot) {
  for (const char* between : {"interline_equation", "image"}) {
    Json blocks = Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 10}},
                                    {"lines", Json::array({line(0, 0, 299, "In matrix terms this would be written")})}},
                               Json{{"type", between}, {"bbox", {100, 15, 200, 30}}, {"lines", Json::array()}},
                               Json{{"type", "text"}, {"bbox", {0, 35, 300, 45}},
                                    {"lines", Json::array({line(0, 35, 200, "where y is the response.")})}}});
    Json dict = Json{{"page_0", Json{{"preproc_blocks", blocks}}}};
    paragraph_process::para_split(dict);
    const bool display = std::string(between) == "interline_equation";
    EXPECT_EQ(dict["page_0"]["para_blocks"].size(), display ? 3u : 2u) << between;
  }
}

// A block set well under an open sentence (more than a line's height, with
// nothing between) is a paragraph of its own though it opens with a digit (a
// framed listing's line number); at the usual line gap it goes on.
TEST(Paragraphs, ABlockSetApartStartsAnew) {
  const struct {
    double top;
    std::size_t paragraphs;
  } cases[] = {{12, 1}, {25, 2}};
  for (const auto& c : cases) {
    Json blocks = Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 10}},
                                    {"lines", Json::array({line(0, 0, 300, "the options are set as follows")})}},
                               Json{{"type", "text"}, {"bbox", {0, c.top, 300, c.top + 10}},
                                    {"lines", Json::array({line(0, c.top, 200, "1 -e $pdflatex")})}}});
    Json dict = Json{{"page_0", Json{{"preproc_blocks", blocks}}}};
    paragraph_process::para_split(dict);
    EXPECT_EQ(dict["page_0"]["para_blocks"].size(), c.paragraphs) << c.top;
  }
}

// A short last line set far in and wholly under the lines above (a label in
// a frame's top edge under a sentence) is a paragraph of its own; the same
// line level with a line above (a note in the margin beside it), set near
// the left, or running over half the width goes on with the paragraph.
TEST(Paragraphs, AShortLastLineSetFarInUnderTheRestStandsApart) {
  const struct {
    double x0, y, x1;
    std::size_t paragraphs;
  } cases[] = {{200, 24, 230, 2}, {200, 11, 230, 1}, {20, 24, 50, 1}, {100, 24, 260, 1}};
  for (const auto& c : cases) {
    Json lines = Json::array({line(0, 0, 300, "the first line of the sentence runs over"),
                              line(0, 12, 280, "the block and sets the indent as follows"), line(c.x0, c.y, c.x1, "例 8")});
    Json dict = Json{{"page_0", Json{{"preproc_blocks", Json::array({Json{{"type", "text"}, {"bbox", {0, 0, 300, 34}},
                                                                          {"lines", lines}}})}}}};
    paragraph_process::para_split(dict);
    EXPECT_EQ(dict["page_0"]["para_blocks"].size(), c.paragraphs) << c.x0 << " " << c.y << " " << c.x1;
  }
}

// A line of pieces, each (x0, x1, text, face), on one baseline.
struct Piece {
  double x0, x1;
  const char* text;
  const char* font;
};
Json pieced_line(double y, const std::vector<Piece>& pieces) {
  Json spans = Json::array();
  for (const Piece& p : pieces) {
    Json s = span("text", p.x0, y, p.x1, y + 10, p.text);
    s["font"] = p.font;
    spans.push_back(std::move(s));
  }
  return Json{{"bbox", Json::array({pieces.front().x0, y, pieces.back().x1, y + 10})}, {"spans", spans}};
}

// A line opening on a label set apart in the label column, its text starting
// where the text above starts, opens an item of its own, however the item
// above ends; a listing's line numbers before its code are no labels, nor
// is a first piece whose rest starts elsewhere than the text above, nor one
// said again from the line above; and a sentence running on to the right
// edge goes on past notes in the margin. A label on a line of its own, its
// text hanging under it where the text of the item above hangs, opens an
// item too, and so does one on its text's first line after it; a paragraph
// hanging its lines under a full first line is one.
TEST(Paragraphs, ADescriptionListsItemsAreParagraphsOfTheirOwn) {
  const char* roman = "LMRoman10-Regular";
  const char* mono = "LMMono10-Regular";
  const struct {
    const char* name;
    std::vector<std::vector<Piece>> lines;
    std::size_t paragraphs;
  } cases[] = {
      {"two items, the first one full line",
       {{{0, 20, "true", mono}, {60, 300, "Require a blank line before the quote.", roman}},
        {{0, 25, "false", mono}, {60, 299, "Do not require a blank line before the", roman}},
        {{60, 120, "quote.", roman}}},
       2},
      {"an item after a line hanging under the text",
       {{{0, 20, "-a", roman}, {60, 299, "do not ignore the entries whose names", roman}},
        {{60, 240, "start with a dot, nor the folder", roman}},
        {{0, 20, "-b", roman}, {60, 250, "print escapes for the characters", roman}}},
       2},
      {"a sentence running on past notes in the margin",
       {{{0, 20, "\\xelipaft", mono}, {60, 299, "and after it; and the space between the characters", roman}},
        {{0, 20, "\\xelipgap", mono}, {60, 250, "of the ellipses is three points.", roman}}},
       1},
      {"a label said again on the next line",
       {{{0, 20, "(babel)", roman}, {60, 200, "I will use the patterns loaded", roman}},
        {{0, 20, "(babel)", roman}, {60, 250, "for the language instead.", roman}}},
       1},
      {"a listing's numbered lines",
       {{{0, 12, "354", roman}, {30, 200, "{ blankBeforeQuote }", mono}},
        {{0, 12, "355", roman}, {30, 150, "{ boolean }", mono}},
        {{0, 12, "356", roman}, {30, 300, "defaultOptions.blankBeforeQuote = false", mono}}},
       1},
      {"labels on lines of their own over their hanging text",
       {{{0, 40, "--author", roman}},
        {{40, 200, "with -l, print the author", roman}},
        {{0, 50, "-b, --escape", roman}},
        {{40, 299, "print escapes for the characters that the", roman}},
        {{40, 150, "terminal shows as nothing", roman}},
        {{0, 20, "-c", roman}, {40, 200, "sort by the time of the change", roman}},
        {{0, 60, "--block-size", roman}},
        {{40, 200, "Scale the sizes.", roman}}},
       4},
      {"a paragraph hanging its lines under a full first line",
       {{{0, 299, "Lindqvist, A. and Moreau, P. Tide tables of the", roman}},
        {{40, 299, "northern harbours and the surges that they", roman}},
        {{40, 200, "record, second edition", roman}}},
       1},
      {"text after the gap elsewhere than above",
       {{{0, 20, "true", mono}, {60, 299, "Require a blank line before the quote", roman}},
        {{0, 25, "false", mono}, {90, 299, "and after it where the quote stands", roman}}},
       1},
  };
  for (const auto& c : cases) {
    Json lines = Json::array();
    double y = 0;
    for (const auto& pieces : c.lines) lines.push_back(pieced_line(y += 12, pieces));
    Json dict = Json{{"page_0", Json{{"preproc_blocks", Json::array({Json{{"type", "text"},
                                                                          {"bbox", {0, 12, 300, y + 10}},
                                                                          {"lines", lines}}})}}}};
    paragraph_process::para_split(dict);
    EXPECT_EQ(dict["page_0"]["para_blocks"].size(), c.paragraphs) << c.name << "\n" << dict.dump(1);
  }
}

// A paragraph ending on a listing's line goes on over the page break only
// in the listing: a listing's line at the same left edge, or opening with
// the next line number; not in a line of code set elsewhere (the next
// entry's line) nor in prose.
TEST(Paragraphs, AListingGoesOnOnlyInTheListing) {
  const char* roman = "LMRoman8-Regular";
  const char* mono = "LMMono10-Regular";
  const struct {
    const char* name;
    std::vector<Piece> next;
    std::size_t paragraphs;  // on both pages
  } cases[] = {
      {"the next entry's line at the page's edge", {{-100, 80, "blankBeforeFence=true, false", mono}}, 2},
      {"prose at the listing's edge", {{20, 280, "which sets the default of the option.", "LMRoman10-Regular"}}, 2},
      {"the listing at its edge", {{20, 200, "defaultOptions.other = true", mono}}, 1},
      {"the next numbered line elsewhere", {{40, 52, "358", roman}, {70, 200, "{ blankBeforeFence }", mono}}, 1},
  };
  for (const auto& c : cases) {
    Json listing = Json::array({pieced_line(0, {{20, 32, "356", roman}, {50, 150, "{ false }", mono}}),
                                pieced_line(12, {{20, 300, "357 defaultOptions.blankBeforeQuote = false", mono}})});
    Json dict = Json{
        {"page_0",
         Json{{"preproc_blocks", Json::array({Json{{"type", "text"}, {"bbox", {20, 0, 300, 22}}, {"lines", listing}}})}}},
        {"page_1", Json{{"preproc_blocks", Json::array({Json{{"type", "text"},
                                                             {"bbox", {c.next.front().x0, 0, c.next.back().x1, 10}},
                                                             {"lines", Json::array({pieced_line(0, c.next)})}}})}}}};
    paragraph_process::para_split(dict);
    EXPECT_EQ(dict["page_0"]["para_blocks"].size() + dict["page_1"]["para_blocks"].size(), c.paragraphs) << c.name;
  }
}

TEST(PreProcess, BoxesInPointsPerPageRatio) {
  Json model_res = Json::array({Json::array({Json{{"poly", {20, 40, 220, 40, 220, 140, 20, 140}}}, Json{{"poly", {1, 2}}}}),
                                Json::array({Json{{"poly", {10, 10, 30, 10, 30, 20, 10, 20}}}})});
  preprocess::pre_process(model_res, Json::array({2.0, 1.0}));
  ASSERT_EQ(model_res[0].size(), 1u);
  EXPECT_EQ(model_res[0][0]["bbox"], Json::array({10.0, 20.0, 110.0, 70.0}));
  EXPECT_EQ(model_res[1][0]["bbox"], Json::array({10.0, 10.0, 30.0, 20.0}));
  EXPECT_THROW(preprocess::pre_process(model_res, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process
