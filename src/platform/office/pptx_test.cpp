/*
 * Checks that decks open into the expected slides, shapes, texts, positions and errors. Most tests
 * read fixture decks from disk; basic.pptx is opened once and shared through slide(), while the
 * Strict and size-limit tests write their own one-slide packages with write_deck and text_box.
 * Damage is looked for where it should surface: a file that is no deck fails in open(), a bad
 * slide fails when its shapes() is called, and a bad picture fails only when its bytes are asked
 * for.
 */
#include "platform/office/pptx.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/log/log.hpp"
#include "platform/office/zip_testing.hpp"
#include "platform/os/os_testing.hpp"

namespace pptx = platform::office::pptx;
using pptx::ShapeType;

namespace {

std::string fixture(const std::string& name) { return std::string(NORVANE_FIXTURES_DIR) + "/pptx/" + name; }

// The function-local static opens the deck on first use and keeps it until the process ends, so
// references handed out by slide() stay valid. Its initialisation is thread-safe, which matters
// when the threaded test is the first to touch it.
const pptx::Presentation& basic() {
  static const pptx::Presentation deck = pptx::Presentation::open(fixture("basic.pptx"));
  return deck;
}

// Slide numbers count from 1, as in the error messages, so slide(1) is index 0. A number outside
// the deck makes at() throw std::out_of_range.
const std::vector<pptx::ShapePtr>& slide(int number) { return basic().slides().at(number - 1).shapes(); }

}  // namespace

TEST(Deck, SlidesFollowTheSlideListNotPartNames) {
  ASSERT_EQ(basic().slides().size(), 10u);
  // The first listed slide lives in the part slide9.xml.
  EXPECT_EQ(slide(1).at(1)->text(), "Quarterly Report");
  // A slide without shapes gives an empty list, which is different from a broken slide, whose
  // shapes() throws.
  EXPECT_TRUE(slide(10).empty());
}

TEST(Deck, PlaceholdersInheritGeometryFromLayoutAndMaster) {
  // The body stands before the title because shapes keep their stored order; nothing here sorts by
  // position.
  const auto& body = slide(1).at(0);   // only idx="1" on the slide
  const auto& title = slide(1).at(1);  // type="title", positioned by the master
  EXPECT_EQ(body->shape_type(), ShapeType::PLACEHOLDER);
  EXPECT_EQ(body->top(), 2000000);  // the layout's
  EXPECT_EQ(body->left(), 500000);
  EXPECT_EQ(body->text(), "First point\nSecond point");
  EXPECT_EQ(title->top(), 274638);  // the master's, through the layout
  EXPECT_EQ(title->width(), 8229600);
}

TEST(Deck, ShapeKindsTextAndGeometry) {
  EXPECT_EQ(slide(2).at(0)->shape_type(), ShapeType::TEXT_BOX);
  EXPECT_EQ(slide(2).at(2)->top(), 914401);
  // The leading blank and the closing newline are part of the expected value: frame text comes
  // back untrimmed.
  EXPECT_EQ(slide(2).at(3)->text(), " Alpha\nBeta\n");

  const auto& table = slide(3).at(0);
  EXPECT_EQ(table->shape_type(), ShapeType::TABLE);
  EXPECT_EQ(table->text(), std::nullopt);
  // An empty cell still yields "", so later cells of the row keep their column index.
  EXPECT_EQ(table->table_rows(), (std::vector<std::vector<std::string>>{{"a", "b\nc"}, {"", "d"}}));

  EXPECT_EQ(slide(4).at(0)->shape_type(), ShapeType::CHART);
  EXPECT_EQ(slide(4).at(0)->chart_title(), "Sales 2024 ");

  const auto& group = slide(5).at(0);
  ASSERT_EQ(group->shape_type(), ShapeType::GROUP);
  auto members = group->shapes();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1]->shapes().at(1)->text(), "C");
  // The first member is not a group, and asking it for members is an error rather than an empty
  // list.
  EXPECT_THROW(members[0]->shapes(), pptx::DeckError);

  const auto& s9 = slide(9);
  EXPECT_EQ(s9.at(0)->shape_type(), ShapeType::FREEFORM);
  EXPECT_EQ(s9.at(1)->shape_type(), ShapeType::LINE);
  EXPECT_EQ(s9.at(1)->text(), std::nullopt);
  EXPECT_EQ(s9.at(2)->shape_type(), ShapeType::LINKED_PICTURE);
  EXPECT_THROW(s9.at(2)->image_blob(), pptx::DeckError);
  EXPECT_EQ(s9.at(3)->shape_type(), ShapeType::AUTO_SHAPE);
  EXPECT_EQ(s9.at(3)->text(), "x\ny");
  EXPECT_EQ(pptx::to_string(ShapeType::INK), "INK (22)");
}

TEST(Deck, PicturesAltTextAndBrokenRelationships) {
  const auto& pic = slide(6).at(1);
  EXPECT_EQ(pic->shape_type(), ShapeType::PICTURE);
  // The PNG signature begins with the byte 0x89, so the letters are compared from offset 1.
  EXPECT_EQ(pic->image_blob().substr(1, 3), "PNG");
  EXPECT_EQ(slide(7).at(0)->alt_text(), "  Logo  ");
  EXPECT_EQ(slide(7).at(1)->alt_text(), std::nullopt);
  // A try block is used instead of EXPECT_THROW because the message has to be examined. If nothing
  // is thrown, FAIL() records the failure and leaves the test.
  try {
    slide(8).at(0)->image_blob();
    FAIL();
  } catch (const pptx::DeckError& e) {
    EXPECT_NE(std::string(e.what()).find("slide 8, shape 'Picture 2': relationship rIdMissing not found"),
              std::string::npos)
        << e.what();
  }
  // Corrupt as a picture, but its bytes are read as they are stored.
  EXPECT_EQ(slide(8).at(1)->image_blob(), std::string("\x89PNG\r\n\x1a\nthis is not a picture"));
}

TEST(Deck, ReadsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A round counts only when both the picture read and the table read give the expected
      // result, so 8 threads of 20 rounds must reach exactly 160. An exception escaping a thread
      // would end the whole process.
      for (int i = 0; i < 20; ++i)
        if (slide(6).at(1)->image_blob().size() > 100 && slide(3).at(0)->table_rows().size() == 2) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
}

TEST(Deck, BadInput) {
  struct Case {
    const char* file;
    const char* fragment;
  };
  for (const Case& c : {Case{"not_a_zip.pptx", "not_a_zip.pptx"},
                        Case{"no_presentation.pptx", "no presentation part"},
                        Case{"missing_file.pptx", "missing_file.pptx"}}) {
    // Catching the base class covers both DeckError and the package layer's errors, since the
    // three files fail at different layers.
    try {
      pptx::Presentation::open(fixture(c.file));
      // ADD_FAILURE does not leave the function, so the remaining cases still run after one opens
      // unexpectedly.
      ADD_FAILURE() << c.file;
    } catch (const platform::office::OfficeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // One missing slide part spoils that slide only.
  auto deck = pptx::Presentation::open(fixture("missing_slide.pptx"));
  // The broken slide still takes its place in the list, which keeps the numbers of the slides
  // after it right.
  ASSERT_EQ(deck.slides().size(), 2u);
  EXPECT_EQ(deck.slides()[0].shapes().at(0)->text(), "kept");
  try {
    deck.slides()[1].shapes();
    FAIL();
  } catch (const pptx::DeckError& e) {
    EXPECT_NE(std::string(e.what()).find("slide 2: slide part ppt/slides/slide2.xml is missing"), std::string::npos)
        << e.what();
  }
  // A zip bomb as picture data fails that picture only.
  auto bomb = pptx::Presentation::open(fixture("zip_bomb.pptx"));
  EXPECT_EQ(bomb.slides()[0].shapes().at(0)->text(), "text beside the bomb");
  EXPECT_THROW(bomb.slides()[0].shapes().at(1)->image_blob(), pptx::DeckError);
}

TEST(Deck, DeepGroupsAreBounded) {
  // 10,000 levels: the slide cannot be read, the next one can.
  auto deep = pptx::Presentation::open(fixture("deep_groups.pptx"));
  EXPECT_THROW(deep.slides()[0].shapes(), pptx::DeckError);
  EXPECT_EQ(deep.slides()[1].shapes().at(0)->text(), "next slide");
  // 100 levels: read down to the bound, one warning.
  platform::log::Capture capture;
  auto hundred = pptx::Presentation::open(fixture("groups_100.pptx"));
  int depth = 0;
  pptx::ShapePtr shape = hundred.slides()[0].shapes().at(0);
  // Each step enters the first member of a group that has members. The walk stops at the first
  // group whose members were left unread, so 64 steps mean that groups 1 to 64 were read and the
  // next one came back empty.
  while (shape->shape_type() == ShapeType::GROUP && !shape->shapes().empty()) {
    shape = shape->shapes().at(0);
    ++depth;
  }
  EXPECT_EQ(depth, pptx::kMaxGroupDepth);
  EXPECT_EQ(capture.messages(platform::log::Level::warning).size(), 1u);
}

namespace {

// A one-slide deck in the given namespaces (URIs of p, a, r and the
// relationship types), the slide holding `shapes`.
std::string write_deck(const std::string& name, const std::string& p, const std::string& a, const std::string& r,
                       const std::string& rel, const std::string& shapes) {
  const std::string path =
      (platform::os::testing::scratch_dir() / name)
          .string();
  // Strict and transitional packages share this package-level namespace; only the relationship
  // types differ, which is why `rel` is a parameter and this is not.
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // `rel` is joined directly to "officeDocument" and "slide", so it must end with a slash. Both
  // relationship files may use rId1, because an id is scoped to the part that owns the file.
  platform::office::testing::write_zip(
      path,
      {{"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rel +
                           "officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>"},
       {"ppt/presentation.xml", "<p:presentation xmlns:p=\"" + p + "\" xmlns:r=\"" + r +
                                    "\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst></p:presentation>"},
       {"ppt/_rels/presentation.xml.rels",
        rels + "<Relationship Id=\"rId1\" Type=\"" + rel + "slide\" Target=\"slides/slide1.xml\"/></Relationships>"},
       {"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"" + p + "\" xmlns:a=\"" + a + "\" xmlns:r=\"" + r +
                                     "\"><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:sld>"}});
  return path;
}

std::string text_box(const std::string& text) {
  // The text is inserted without escaping, so it must already be valid XML content. The p and a
  // prefixes are bound by the slide that write_deck builds. The four geometry values differ, so a
  // mixed-up offset or extent would show.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>"
         "<a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm></p:spPr><p:txBody><a:p><a:r><a:t>" +
         text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

}  // namespace

// A deck in the Strict form reads as the same deck in transitional form:
// text boxes, positions and tables (whose graphic data kind has a Strict URI too).
TEST(Deck, StrictDecksReadLikeTransitionalOnes) {
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"tbl\"/></p:nvGraphicFramePr>"
      "<p:xfrm><a:off x=\"0\" y=\"9\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm><a:graphic><a:graphicData "
      "uri=\"http://purl.oclc.org/ooxml/drawingml/table\"><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>cell</a:t>"
      "</a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  const auto deck = pptx::Presentation::open(write_deck(
      "strict.pptx", "http://purl.oclc.org/ooxml/presentationml/main", "http://purl.oclc.org/ooxml/drawingml/main",
      "http://purl.oclc.org/ooxml/officeDocument/relationships",
      "http://purl.oclc.org/ooxml/officeDocument/relationships/", text_box("strict text") + table));
  const auto& shapes = deck.slides().at(0).shapes();
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]->shape_type(), ShapeType::TEXT_BOX);
  EXPECT_EQ(shapes[0]->text(), "strict text");
  EXPECT_EQ(shapes[0]->top(), 2);
  EXPECT_EQ(shapes[1]->shape_type(), ShapeType::TABLE);
  EXPECT_EQ(shapes[1]->table_rows(), (std::vector<std::vector<std::string>>{{"cell"}}));
}

// A slide part past the XML part limit is a broken slide whose error says the
// document is too large and names the part; it is not parsed.
TEST(Deck, SlidePastThePartLimitIsTooLarge) {
  // One box is about 230 bytes of markup, so 128 KiB takes more than 500 boxes.
  std::string shapes;
  while (shapes.size() < (128 << 10)) shapes += text_box("Lorem ipsum");
  const std::string path = write_deck(
      "large.pptx", "http://schemas.openxmlformats.org/presentationml/2006/main",
      "http://schemas.openxmlformats.org/drawingml/2006/main",
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/", shapes);
  platform::office::Limits lim;
  // The limit concerns the parsed tree, not the stored bytes: a part of about 128 KiB is expected
  // to exceed 1 MiB here.
  lim.max_xml_tree_bytes = 1 << 20;
  const auto deck = pptx::Presentation::open(path, lim);
  try {
    deck.slides().at(0).shapes();
    FAIL();
  } catch (const pptx::DeckError& e) {
    EXPECT_NE(std::string(e.what()).find("document too large: part 'ppt/slides/slide1.xml'"), std::string::npos)
        << e.what();
  }
  // The same file opens under the default limits, which shows that the lowered limit refused it
  // and not its markup.
  EXPECT_GT(pptx::Presentation::open(path).slides().at(0).shapes().size(), 100u);
}
