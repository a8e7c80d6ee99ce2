#include "platform/office/docx.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace office = platform::office;
namespace docx = platform::office::docx;

namespace {

std::string fixture(const std::string& name) { return std::string(NORVANE_FIXTURES_DIR) + "/docx/" + name; }

TEST(Docx, BodyInOrderWithTextStylesAndLevels) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  EXPECT_EQ(doc.main_part(), "word/document.xml");
  std::vector<std::string> kinds;
  std::vector<docx::Paragraph> paras;
  for (const auto& child : doc.body_children()) {
    if (docx::Document::is_paragraph(child)) {
      kinds.push_back("p");
      paras.emplace_back(child, doc);
    } else if (docx::Document::is_table(child)) {
      kinds.push_back("tbl");
    } else {
      kinds.push_back(child.name());
    }
  }
  ASSERT_EQ(kinds.size(), 23u);
  EXPECT_EQ(kinds[14], "tbl");
  EXPECT_EQ(kinds.back(), "sectPr");
  EXPECT_EQ(paras[0].text(), "文档说明：本文件测试标题、表格与图片。");
  EXPECT_EQ(paras[16].text(), "\n");  // a page break reads as a line break
  // Heading levels come from the styles' outline levels (0-based).
  const std::vector<std::pair<std::size_t, std::optional<int>>> levels = {
      {0, std::nullopt}, {1, 0}, {6, 1}, {11, 2}, {8, std::nullopt}};
  for (const auto& [i, level] : levels) EXPECT_EQ(paras[i].outline_level(), level) << paras[i].text();
  ASSERT_NE(paras[1].style(), nullptr);
  EXPECT_EQ(paras[1].style()->name, "heading 1");  // as stored
  EXPECT_EQ(paras[0].style()->name, "Normal");  // the default paragraph style
  EXPECT_EQ(paras[8].style_chain().front()->name, "List Number");
}

TEST(Docx, TableCellsOnTheGrid) {
  const auto doc = docx::Document::open(fixture("structure.docx"));
  std::optional<docx::Table> table;
  for (const auto& child : doc.body_children()) {
    if (docx::Document::is_table(child)) table.emplace(child, doc);
  }
  ASSERT_TRUE(table);
  std::vector<std::vector<std::string>> texts;
  for (const auto& row : table->rows()) {
    texts.emplace_back();
    for (const auto& cell : row.cells()) texts.back().push_back(cell.text());
  }
  const std::vector<std::vector<std::string>> want = {
      {"A", "A", "C"}, {"x", "<b>&", "v"}, {"y", "two\nlines", "v"}};
  EXPECT_EQ(texts, want);
}

TEST(Docx, RunTextRules) {
  const std::string xml =
      R"(<w:r xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      R"(<w:t>a</w:t><w:tab/><w:t xml:space="preserve"> b </w:t><w:br/><w:cr/>)"
      R"(<w:noBreakHyphen/><w:delText>gone</w:delText><w:ptab/></w:r>)";
  const auto part = office::XmlDocument::parse(xml, "run.xml");
  EXPECT_EQ(docx::Run(part.root()).text(), "a\t b \n\n-\t");
}

TEST(Docx, RelatedPartsAndImageBytes) {
  const auto doc = docx::Document::open(fixture("pictures.docx"));
  EXPECT_EQ(doc.related_part_ids(), (std::vector<std::string>{"rId6", "rId7", "rId8"}));
  EXPECT_TRUE(doc.has_related_part("rId7"));
  EXPECT_FALSE(doc.has_related_part("rId"));
  EXPECT_EQ(doc.related_part("rId6").part_name, "word/media/vml.png");
  EXPECT_TRUE(doc.related_part("rId6").is_image());
  EXPECT_EQ(doc.image_blob("rId8").substr(1, 3), "PNG");
  EXPECT_THROW(doc.related_part("rId404"), docx::DocxError);

  // A relationship whose part is missing is no related part.
  const auto broken = docx::Document::open(fixture("bad/broken_rel.docx"));
  EXPECT_TRUE(broken.related_part_ids().empty());
  EXPECT_EQ(broken.relationships().items().size(), 1u);
}

TEST(Docx, OpenFromBytesEqualsOpenFromPath) {
  std::ifstream in(fixture("structure.docx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto doc = docx::Document::open_bytes(bytes, "upload.docx");
  EXPECT_EQ(doc.name(), "upload.docx");
  EXPECT_EQ(doc.body_children().size(), 23u);
}

TEST(Docx, FilesThatAreNotWordDocumentsFailClearly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad/not_a_zip.docx", "not a readable office package"},
      {"bad/no_document.docx", "no main document part"},
      {"bad/bomb_document.docx", "inflates more than"},
  };
  for (const auto& [name, reason] : cases) {
    try {
      docx::Document::open(fixture(name));
      ADD_FAILURE() << name << " opened";
    } catch (const docx::DocxError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(docx::Document::open_bytes("PK\x03\x04 junk", "junk.docx"), docx::DocxError);
}

}  // namespace
