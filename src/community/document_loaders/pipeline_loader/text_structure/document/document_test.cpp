/*
 * Checks how blocks and sections read JSON records, and which of their values are shared with the
 * record and which are copies. The records are local variables that outlive their blocks, because
 * a block only points to its record. Tables and pictures are built from small sub-blocks so that
 * extraction runs through the BlockData constructor, and section trees are put together with
 * append_children to check order and text.
 */
#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace community::document_loaders::pipeline_loader::text_structure::document {
namespace {

using Json = nlohmann::ordered_json;

TEST(BlockData, PlainTextBlockHasNoneForMissingKeys) {
  Json record = {{"type", "text"}};
  BlockData b(record, 0, std::string("abc"));
  EXPECT_EQ(b.page_number(), 1);
  EXPECT_TRUE(b.sub_blocks().is_null());
  EXPECT_TRUE(b.bbox().is_null());
  EXPECT_TRUE(b.index().is_null());
  EXPECT_TRUE(b.lines().is_null());
  EXPECT_TRUE(b.fontname().is_null());
  EXPECT_TRUE(b.fontsize().is_null());
  EXPECT_EQ(b.links(), Json::array());
  EXPECT_FALSE(b.table());
  EXPECT_FALSE(b.picture());
  EXPECT_FALSE(b.text_level());
  EXPECT_FALSE(b.is_bold);
  EXPECT_FALSE(b.serial_number);
  EXPECT_TRUE(b.all_matches.empty());
  EXPECT_EQ(b.str(), "abc");
  EXPECT_EQ(record.dump(), R"({"type":"text"})");  // the record is not changed
}

TEST(BlockData, LinksAreSharedWithTheRecordOrOwn) {
  Json with = {{"type", "text"}, {"links", Json::array({{{"id", "a"}}})}};
  BlockData b(with, 3, std::nullopt);
  b.links().push_back({{"id", "b"}});
  EXPECT_EQ(with["links"].size(), 2u);  // appended through the block, seen in the record

  Json r1 = {{"type", "text"}}, r2 = {{"type", "text"}};
  BlockData b1(r1, 0, ""), b2(r2, 0, "");
  // b1 and b2 each fall back to a list of their own, so this push reaches neither b2 nor r1.
  b1.links().push_back(1);
  EXPECT_TRUE(b2.links().empty());  // two distinct lists
  EXPECT_FALSE(r1.contains("links"));
}

TEST(BlockData, TextLevelOnlyOnTitlesWithLevel) {
  Json t2 = {{"type", "title"}, {"level", 2}}, t = {{"type", "title"}},
       text = {{"type", "text"}, {"level", 2}}, tnull = {{"type", "title"}, {"level", nullptr}};
  EXPECT_EQ(*BlockData(t2, 0, "x").text_level(), 2);
  EXPECT_FALSE(BlockData(t, 0, "x").text_level());
  EXPECT_FALSE(BlockData(text, 0, "x").text_level());
  // A level key holding null still gives an engaged optional with a JSON null inside, unlike the
  // missing key in t.
  ASSERT_TRUE(BlockData(tnull, 0, "x").text_level());
  EXPECT_TRUE(BlockData(tnull, 0, "x").text_level()->is_null());
}

// Builds a sub-block of one line with one span; `key` names the span field that holds the text,
// "content" for captions and "html" for a table body.
Json sub(const std::string& type, const std::string& key, const std::string& text) {
  return {{"type", type}, {"lines", Json::array({{{"spans", Json::array({{{key, text}}})}}})}};
}

TEST(BlockData, TableAndPictureValuesComeFromTheSubBlocks) {
  Json table = {{"type", "table"},
                {"blocks", Json::array({sub("table_caption", "content", "Table 2 Costs"),
                                        sub("table_body", "html", "<tr><td>1</td><td>2</td></tr>")})}};
  BlockData t(table, 1, std::nullopt);
  ASSERT_TRUE(t.table());
  // The row's two cells are joined by a comma and the row ends with a newline.
  EXPECT_EQ(t.table()->table_content, "1,2\n");
  EXPECT_EQ(t.table()->table_caption, "Table 2 Costs");
  // Compares addresses: the caption block is the record's own sub-block, not a copy, so `table`
  // must stay in place while t is used.
  EXPECT_EQ(t.table()->table_caption_block, &table["blocks"][0]);
  EXPECT_FALSE(t.picture());
  ASSERT_TRUE(t.content());
  EXPECT_EQ(*t.content(), "");  // a table never reads as none

  Json picture = {{"type", "image"}, {"blocks", Json::array({sub("image_caption", "content", "Fig. 1")})}};
  BlockData p(picture, 0, std::string(""));
  ASSERT_TRUE(p.picture());
  EXPECT_EQ(p.picture()->image_caption, "Fig. 1");
  EXPECT_EQ(*p.content(), "");

  // Other case or sub-block types are not tables; a none text stays none.
  Json other = {{"type", "Table"}};
  BlockData o(other, 0, std::nullopt);
  EXPECT_FALSE(o.table());
  EXPECT_FALSE(o.content());
  EXPECT_EQ(o.str(), "");

  Json broken = {{"type", "table"}};  // no sub-block list
  // sub_blocks() gives null here, and the exception from table_extract leaves the constructor, so
  // no block comes into being.
  EXPECT_THROW(BlockData(broken, 0, "x"), std::invalid_argument);
}

// The section owns its block, but the block only refers to `record`, so the caller must keep the
// record in place while the section is used.
std::shared_ptr<Section> leaf(Json& record, const std::string& text) {
  return std::make_shared<Section>(std::make_shared<BlockData>(record, 0, text));
}

TEST(Section, PageNumberLinksAndNumberingAreTakenAtConstruction) {
  Json record = {{"type", "title"}, {"links", Json::array({{{"id", "l1"}}, {{"id", "l2"}}})}};
  auto block = std::make_shared<BlockData>(record, 2, "1 Scope");
  // Set before the section is built, since the constructor copies both texts.
  block->serial_number = "1";
  block->serial_regx = "P";
  Section s(block);
  EXPECT_EQ(s.page_number, 3);
  EXPECT_EQ(Section(block, 0, 0, false, 7).page_number, 7);
  EXPECT_EQ(s.links.size(), 2u);
  s.links.push_back({{"id", "l3"}});
  EXPECT_EQ(block->links().size(), 2u);
  block->serial_number = "2";
  EXPECT_EQ(*s.serial_number, "1");
  EXPECT_EQ(s.str(), "1 Scope");

  DanglingTextSection d0(5, 0), d5(6, 5);
  EXPECT_FALSE(d0.page_number);
  EXPECT_EQ(d5.page_number, 5);
  EXPECT_TRUE(d0.is_dangling);
  EXPECT_FALSE(s.is_dangling);
  EXPECT_FALSE(d0.serial_number);
  EXPECT_TRUE(d0.links.empty());
  EXPECT_EQ(d0.heading_text(), "");
  EXPECT_EQ(d0.level, 0);
}

TEST(Section, TopLevelAndFullContent) {
  // One record per block in a fixed array, so the addresses the blocks point at do not change.
  Json r[6] = {{{"type", "title"}}, {{"type", "text"}}, {{"type", "text"}},
               {{"type", "title"}}, {{"type", "text"}}, {{"type", "title"}}};
  auto header = leaf(r[0], "This is a Header");
  auto p1 = leaf(r[1], "paragraph 1");
  auto p2 = leaf(r[2], "paragraph 2");
  auto sub_header = leaf(r[3], "This is a subheader");
  auto p3 = leaf(r[4], "paragraph 3");
  header->append_children(p1);
  header->append_children(p2);
  header->append_children(sub_header);
  sub_header->append_children(p3);
  auto top = header->top_level_content();
  // sub_header is left out because it has p3 below it; p3 is left out too, being no direct child.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], p1);
  EXPECT_EQ(top[1], p2);
  EXPECT_EQ(header->full_content(),
            "This is a Header\nparagraph 1\nparagraph 2\nThis is a subheader\nparagraph 3");
  EXPECT_TRUE(p3->top_level_content().empty());

  // An empty heading contributes nothing but its children still do; a
  // section appended twice counts twice; set_level leaves children alone.
  auto empty = leaf(r[5], "");
  // p3 now hangs under sub_header and under empty; nothing is copied, both hold the same object.
  empty->append_children(p3);
  empty->append_children(p3);
  EXPECT_EQ(empty->full_content(), "paragraph 3\nparagraph 3");
  EXPECT_EQ(empty->top_level_content().size(), 2u);
  header->set_level(4);
  EXPECT_EQ(p1->level, 0);
  EXPECT_EQ(DanglingTextSection(1, 0).full_content(), "");
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::text_structure::document
