/*
 * Checks how Word files become a document model, and how damaged or oversized files are refused.
 * Input is either a stored fixture or a small zip package that the test writes into a scratch
 * directory; one test parses a bare run element with no package at all. The usual path is to open
 * a Document, walk its body children or its blocks, wrap an element together with its document as
 * a Paragraph or Table, and compare the text read from it. Expected texts and indexes mirror the
 * fixtures' contents, so a fixture and its expectations have to change together. The tests share
 * no state and can run in any order.
 */
#include "platform/office/docx.hpp"

#include <filesystem>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/office/zip_testing.hpp"
#include "platform/os/os_testing.hpp"

namespace office = platform::office;
namespace docx = platform::office::docx;

namespace {

// The directory is a macro that must be defined when this file is compiled. The name may carry a
// subfolder, as in "bad/broken_rel.docx".
std::string fixture(const std::string& name) { return std::string(NORVANE_FIXTURES_DIR) + "/docx/" + name; }

TEST(Docx, BodyInOrderWithTextStylesAndLevels) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  EXPECT_EQ(doc.main_part(), "word/document.xml");
  std::vector<std::string> kinds;
  std::vector<docx::Paragraph> paras;
  for (const auto& child : doc.body_children()) {
    if (docx::Document::is_paragraph(child)) {
      kinds.push_back("p");
      // paras skips tables and other children, so its indexes fall behind those of kinds once the
      // table at kinds[14] is passed: paras[14] is child 15 or later.
      paras.emplace_back(child, doc);
    } else if (docx::Document::is_table(child)) {
      kinds.push_back("tbl");
    } else {
      kinds.push_back(child.name());
    }
  }
  // A fatal check, because kinds[14] and kinds.back() below would be undefined on a shorter list.
  ASSERT_EQ(kinds.size(), 23u);
  EXPECT_EQ(kinds[14], "tbl");
  EXPECT_EQ(kinds.back(), "sectPr");
  EXPECT_EQ(paras[0].text(), "文档说明：本文件测试标题、表格与图片。");
  EXPECT_EQ(paras[16].text(), "\n");  // a page break reads as a line break
  // Heading levels come from the styles' outline levels (0-based).
  const std::vector<std::pair<std::size_t, std::optional<int>>> levels = {
      {0, std::nullopt}, {1, 0}, {6, 1}, {11, 2}, {8, std::nullopt}};
  // nullopt (body text) is distinct from 0 (a top heading). Paragraph 11 has level 2, which a
  // reader would call a third-level heading.
  for (const auto& [i, level] : levels) EXPECT_EQ(paras[i].outline_level(), level) << paras[i].text();
  ASSERT_NE(paras[1].style(), nullptr);
  EXPECT_EQ(paras[1].style()->name, "heading 1");  // as stored
  EXPECT_EQ(paras[0].style()->name, "Normal");  // the default paragraph style
  // Paragraph 8 is also listed above with no outline level: a list style does not make a paragraph
  // a heading.
  EXPECT_EQ(paras[8].style_chain().front()->name, "List Number");
}

TEST(Docx, TableCellsOnTheGrid) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  std::optional<docx::Table> table;
  for (const auto& child : doc.body_children()) {
    // emplace replaces any earlier table, so the last one in the body is the one checked.
    if (docx::Document::is_table(child)) table.emplace(child, doc);
  }
  ASSERT_TRUE(table);
  std::vector<std::vector<std::string>> texts;
  for (const auto& row : table->rows()) {
    texts.emplace_back();
    for (const auto& cell : row.cells()) texts.back().push_back(cell.text());
  }
  // Three entries are expected in each row, with text repeated where it covers several grid
  // positions: A twice in the first row, v in both later ones. If repeats were dropped, C would
  // move from column 2 to column 1.
  const std::vector<std::vector<std::string>> want = {
      {"A", "A", "C"}, {"x", "<b>&", "v"}, {"y", "two\nlines", "v"}};
  EXPECT_EQ(texts, want);
}

TEST(Docx, StoriesReadThroughControlsTextBoxesAndAlternates) {
  // (kind, text, in a text box) of each block, in reading order.
  using Seen = std::tuple<char, std::string, bool>;
  // Flattens the blocks into comparable tuples. A paragraph block comes with its Paragraph ready,
  // while a table is wrapped here from the block's element; a block of another kind would add
  // nothing.
  const auto seen = [](const docx::Document& doc) {
    std::vector<Seen> out;
    for (const docx::Block& b : doc.blocks()) {
      if (b.kind == docx::Block::Kind::paragraph) out.emplace_back('p', b.paragraph->text(), b.in_text_box);
      if (b.kind == docx::Block::Kind::table) out.emplace_back('t', docx::Table(b.element, doc).text(), b.in_text_box);
    }
    return out;
  };
  // A box drawn both as a drawing and as VML is read once, between the runs
  // around its anchor; the anchoring paragraph is read in pieces.
  const auto boxes = docx::Document::open(fixture("text_boxes.docx"));
  // One anchoring paragraph can give several entries: 框前文字 and 框后文字 are its two pieces, with the
  // two paragraphs of the box (flag true) between them. Positions in this list are therefore not
  // body paragraph indexes.
  const std::vector<Seen> want_boxes = {
      {'p', "框前文字", false}, {'p', "框内第一段", true}, {'p', "框内第二段", true}, {'p', "框后文字", false},
      {'p', "", false},         {'p', "图1 系统结构", true}, {'p', "", false},      {'p', "旧式文本框", true},
      {'p', "表2 框内表格", false}, {'p', "", false},       {'t', "框\t表", true},  {'p', "", true},
      {'p', "结束段落", false}};
  EXPECT_EQ(seen(boxes), want_boxes);
  // Content controls around blocks, runs, rows and cells read as if absent;
  // a table inside a cell is the cell's rows, one line each.
  const auto controls = docx::Document::open(fixture("content_controls.docx"));
  // In a table's text a tab separates cells and a newline separates rows, so "名称\t数量\n苹果\t3" is
  // two rows of two cells.
  const std::vector<Seen> want_controls = {
      {'p', "封面标题", false}, {'p', "", false}, {'p', "开头 控件里的字 结尾", false},
      {'p', "表1 控件中的表格", false}, {'t', "名称\t数量\n苹果\t3", false}, {'p', "第二个表格如下", false},
      {'t', "行控件甲\t行控件乙\n格控件\t格内段落", false}};
  EXPECT_EQ(seen(controls), want_controls);
  const auto nested = docx::Document::open(fixture("nested_tables.docx"));
  // One outer row with two cells. The left cell reads 外层, then the inner rows 甲\t乙 and 丙\t丁; the
  // tab after 丁 is the outer one, leading to 右格. Inner and outer separators look the same in the
  // text.
  EXPECT_EQ(seen(nested).back(), Seen('t', "外层\n甲\t乙\n丙\t丁\t右格", false));
}

TEST(Docx, RunTextRules) {
  const std::string xml =
      R"(<w:r xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      R"(<w:t>a</w:t><w:tab/><w:t xml:space="preserve"> b </w:t><w:br/><w:cr/>)"
      R"(<w:noBreakHyphen/><w:delText>gone</w:delText><w:ptab/></w:r>)";
  const auto part = office::XmlDocument::parse(xml, "run.xml");
  // Traced in order: "a", tab, " b " with its spaces kept, one newline each for w:br and w:cr, "-"
  // for the non-breaking hyphen, nothing for the deleted text, and a tab for w:ptab.
  EXPECT_EQ(docx::Run(part.root()).text(), "a\t b \n\n-\t");
}

TEST(Docx, RelatedPartsAndImageBytes) {
  const auto doc = docx::Document::open(fixture("pictures.docx"));
  EXPECT_EQ(doc.related_part_ids(), (std::vector<std::string>{"rId6", "rId7", "rId8"}));
  EXPECT_TRUE(doc.has_related_part("rId7"));
  // "rId" is a prefix of the ids that exist, so this fails if ids are matched by prefix and not as
  // a whole.
  EXPECT_FALSE(doc.has_related_part("rId"));
  EXPECT_EQ(doc.related_part("rId6").part_name, "word/media/vml.png");
  EXPECT_TRUE(doc.related_part("rId6").is_image());
  // A PNG file starts with the byte 0x89 and then the letters "PNG", hence the offset of 1.
  EXPECT_EQ(doc.image_blob("rId8").substr(1, 3), "PNG");
  EXPECT_THROW(doc.related_part("rId404"), docx::DocxError);

  // A relationship whose part is missing is no related part.
  const auto broken = docx::Document::open(fixture("bad/broken_rel.docx"));
  EXPECT_TRUE(broken.related_part_ids().empty());
  // The relationship itself stays listed although its target is absent; only the related-part
  // lookup leaves it out.
  EXPECT_EQ(broken.relationships().items().size(), 1u);
}

TEST(Docx, OpenFromBytesEqualsOpenFromPath) {
  std::ifstream in(fixture("structure.docx"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto doc = docx::Document::open_bytes(bytes, "upload.docx");
  EXPECT_EQ(doc.name(), "upload.docx");
  EXPECT_EQ(doc.body_children().size(), 23u);
}

// Path for a package the test builds itself. Tests pass different names, so none overwrites
// another's file if they share a directory.
std::string temp_docx(const std::string& name) {
  return (platform::os::testing::scratch_dir() / name)
      .string();
}

// These are plain pointers, so each concatenation with a literal needs a std::string on its left.
// kStrictRel ends in a slash and takes the relationship type's last segment, such as "styles".
const char* const kStrictW = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const char* const kStrictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

// A document in the Strict form: Strict URIs for the markup and for the
// relationship types. It reads as the same document in transitional form.
TEST(Docx, StrictDocumentsReadLikeTransitionalOnes) {
  const std::string path = temp_docx("strict.docx");
  office::testing::write_zip(
      path, {{"_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                         "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                                 kStrictRel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
             {"word/_rels/document.xml.rels",
              std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"") +
                  kStrictRel + "styles\" Target=\"styles.xml\"/></Relationships>"},
             {"word/styles.xml", std::string("<w:styles xmlns:w=\"") + kStrictW +
                                     "\"><w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/>"
                                     "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style></w:styles>"},
             {"word/document.xml", std::string("<w:document xmlns:w=\"") + kStrictW +
                                       "\"><w:body><w:p><w:pPr><w:pStyle w:val=\"H1\"/></w:pPr><w:r><w:t>Title"
                                       "</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p>"
                                       "</w:tc></w:tr></w:tbl></w:body></w:document>"}});
  const auto doc = docx::Document::open(path);
  const auto children = doc.body_children();
  ASSERT_EQ(children.size(), 2u);
  const docx::Paragraph title(children[0], doc);
  EXPECT_EQ(title.text(), "Title");
  EXPECT_EQ(title.outline_level(), 0);
  // at() throws on a missing row or cell, so a table read as empty fails the test and is not
  // undefined behaviour.
  EXPECT_EQ(docx::Table(children[1], doc).rows().at(0).cells().at(0).text(), "cell");
  EXPECT_TRUE(doc.warnings().empty());
}

// The styles part is optional: named but missing, or unreadable, it leaves a
// warning and no styles; the body still reads and a paragraph's own outline
// level still counts.
TEST(Docx, DamagedOrMissingStylesLeaveAWarningAndTheBody) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/></Relationships>";
  const std::string body =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:pPr>"
      "<w:pStyle w:val=\"Heading1\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:r><w:t>Own level</w:t></w:r></w:p>"
      "</w:body></w:document>";
  // The first styles text breaks off inside an opening tag, so it cannot parse.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<w:styles xmlns:w=\"x\"><w:style", "styles part unreadable"},
      {"", "styles part 'word/styles.xml' is missing"},
  };
  for (const auto& [styles, warning] : cases) {
    // The entries hold no "_rels/.rels", so the main part has to be found without a package
    // relationship naming it.
    std::vector<office::testing::ZipEntry> entries = {{"word/_rels/document.xml.rels", rels},
                                                      {"word/document.xml", body}};
    // The part is written only when the case has text for it; otherwise the relationship above
    // points at a part that is not in the package.
    if (!styles.empty()) entries.push_back({"word/styles.xml", styles});
    const std::string path = temp_docx("styles.docx");
    office::testing::write_zip(path, entries);
    const auto doc = docx::Document::open(path);
    ASSERT_EQ(doc.warnings().size(), 1u);
    EXPECT_NE(doc.warnings()[0].find(warning), std::string::npos) << doc.warnings()[0];
    const docx::Paragraph para(doc.body_children().at(0), doc);
    EXPECT_EQ(para.text(), "Own level");
    // The paragraph names the style "Heading1", but no styles were loaded, so the lookup gives
    // null and level 1 can only come from its own w:outlineLvl.
    EXPECT_EQ(para.style(), nullptr);
    EXPECT_EQ(para.outline_level(), 1);
  }
}

// A main part past the XML part limit is refused as too large, naming it,
// not as "not a Word document".
TEST(Docx, MainPartPastThePartLimitIsTooLarge) {
  const std::string path = temp_docx("large.docx");
  std::string body;
  std::size_t paragraphs = 0;
  // Each paragraph is 44 bytes, so the loop stops at 2979 paragraphs and 131076 bytes, just past
  // 128 KiB.
  for (; body.size() < (128 << 10); ++paragraphs) body += "<w:p><w:r><w:t>Lorem ipsum</w:t></w:r></w:p>";
  office::testing::write_zip(
      path, {{"word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
                  "</w:body></w:document>"}});
  office::Limits lim;
  // The markup is far smaller than this 1 MiB limit, so the refusal relies on the parsed tree
  // being counted as larger than its text: more than about 352 bytes for each 44-byte paragraph. A
  // much shorter body would no longer trigger it.
  lim.max_xml_tree_bytes = 1 << 20;
  try {
    docx::Document::open(path, lim);
    // FAIL() records the failure and returns from the test; it throws nothing, so the handler
    // below cannot swallow it.
    FAIL();
  } catch (const office::DocumentTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("document too large: part 'word/document.xml'"), std::string::npos)
        << e.what();
  }
  // The same file opens under the default limits, which shows that the lowered limit caused the
  // refusal and not the package itself.
  EXPECT_EQ(docx::Document::open(path).body_children().size(), paragraphs);
}

TEST(Docx, EquationsReadAsLatexInTheirPlace) {
  const auto doc = docx::Document::open(fixture("equations.docx"));
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> cells;
  for (const auto& child : doc.body_children()) {
    if (docx::Document::is_paragraph(child)) texts.push_back(docx::Paragraph(child, doc).text());
    if (!docx::Document::is_table(child)) continue;
    for (const auto& row : docx::Table(child, doc).rows()) {
      cells.emplace_back();
      for (const auto& cell : row.cells()) cells.back().push_back(cell.text());
    }
  }
  // The LaTeX follows the writers in omml.cpp: a script is braced even when it is one character,
  // but a base only when it is neither a single character nor a single command, hence c^{2} and
  // not {c}^{2}. A root without a degree gets no brackets.
  const std::vector<std::string> expected = {
      "Equations in a report",
      "The energy $E=mc^{2}$ is conserved.",                      // inline, between the runs
      "$$x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}$$",                // a display block
      "$$a+b=c$$\n$$\\alpha\\neq\\beta$$",                      // two lines of one block
      "$$\\sum_{k=1}^{n}k=\\frac{n(n+1)}{2}$$",                    // alone in its paragraph
      "Inside a control: $y=2x$",
      "Table 1 Formulas",
      "The end.",
  };
  EXPECT_EQ(texts, expected);
  const std::vector<std::vector<std::string>> expected_cells = {
      {"Name", "Formula"}, {"area", "$$A=\\pi r^{2}$$"}, {"Euler", "$$e^{i\\pi}+1=0$$"}};
  EXPECT_EQ(cells, expected_cells);
  // A paragraph read in pieces (around a text box) gives each equation to one
  // piece: the one holding the runs after it.
  const docx::Paragraph inline_eq(doc.body_children()[1], doc);
  // The last two arguments are a range of runs, first included and end excluded. The equation's
  // own runs are not counted: run 0 is the text before it and run 1 the text after.
  EXPECT_EQ(docx::Paragraph(inline_eq.element(), doc, 0, 1).text(), "The energy ");
  EXPECT_EQ(docx::Paragraph(inline_eq.element(), doc, 1, 2).text(), "$E=mc^{2}$ is conserved.");
  // No run follows this equation, so the piece that ends with the last run has to take it, or it
  // would be lost.
  const docx::Paragraph control(doc.body_children()[5], doc);
  EXPECT_EQ(docx::Paragraph(control.element(), doc, 0, 1).text(), "Inside a control: $y=2x$");  // after the last run
}

TEST(Docx, FilesThatAreNotWordDocumentsFailClearly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad/not_a_zip.docx", "not a readable office package"},
      {"bad/no_document.docx", "no main document part"},
      // 32 MiB of spaces: refused as too large (its own error type).
      {"bad/bomb_document.docx", "a text of more than 10000000 bytes"},
  };
  for (const auto& [name, reason] : cases) {
    try {
      docx::Document::open(fixture(name));
      // Unlike FAIL(), this lets the loop go on to the remaining files.
      ADD_FAILURE() << name << " opened";
    } catch (const office::OfficeError& e) {
      // The message must keep the subfolder too, since name is for example "bad/not_a_zip.docx".
      // Catching the base type lets the too-large case share these checks with the others.
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // The bytes begin with a zip entry's signature but nothing valid follows, so testing the first
  // four bytes alone would not be enough to reject them.
  EXPECT_THROW(docx::Document::open_bytes("PK\x03\x04 junk", "junk.docx"), docx::DocxError);
}

}  // namespace
