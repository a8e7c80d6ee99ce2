/*
 * Checks the document model from outside: elements, pages, fonts, lists, sections and copies. Most
 * tests build the same small document afresh through sample(), so a tag, an ignored element or a
 * section made in one test does not reach another. Results are mostly compared as element indexes,
 * which run through the whole document from 0 and do not restart on a page. Within a test the
 * order of calls matters, because ignoring an element or adding a tag changes what later lists
 * hold.
 */
#include "platform/layout/layout.hpp"

#include <gtest/gtest.h>

namespace platform::layout {
namespace {

// Comparing indexes pins both which elements a list holds and their order.
std::vector<int> idx(const ElementList& l) { return l.indexes(); }

// Three pages; page 2 is taller; page 3 has no text.
Document sample() {
  // Box arguments run x0, x1, y0, y1, and the heading at y 700 to 714 stands above the text at 680
  // to 690. The outer spaces of element 1 and the line break inside element 4 are there for the
  // text checks. The third page exists through its size alone.
  return make_document(
      {
          {1, "1 Intro", "Heading,14.0", BoundingBox(72, 200, 700, 714)},   // 0
          {1, "  body one  ", "Body,10.0", BoundingBox(72, 500, 680, 690)},  // 1
          {1, "body two", "Body,10.0", BoundingBox(72, 480, 668, 678)},      // 2
          {2, "2 Next", "Heading,14.0", BoundingBox(72, 200, 900, 914)},     // 3
          {2, "line\nsecond line", "Body,10.0", BoundingBox(72, 500, 860, 890)},  // 4
          {2, "footer 2", "Small,8.0", BoundingBox(280, 320, 20, 28)},       // 5
      },
      {{595, 842}, {595, 1000}, {300, 300}});
}

TEST(LayoutModel, ElementsPagesAndFonts) {
  Document doc = sample();
  ASSERT_EQ(doc.element_count(), 6u);
  EXPECT_EQ(doc.elements().size(), 6u);
  EXPECT_EQ(doc.page_numbers(), (std::vector<int>{1, 2, 3}));
  // pages() is a plain sequence from 0, so [1] is page 2, while get_page() takes the page number,
  // from 1.
  EXPECT_EQ(doc.pages()[1].height(), 1000);
  EXPECT_EQ(doc.get_page(2).start_element()->index(), 3);
  // A page without text gives a null start element and an empty list; a number outside 1 to 3
  // throws instead.
  EXPECT_EQ(doc.get_page(3).start_element(), nullptr);
  EXPECT_TRUE(doc.get_page(3).elements().empty());
  EXPECT_EQ(idx(doc.get_page(2).elements()), (std::vector<int>{3, 4, 5}));
  EXPECT_THROW(doc.get_page(0), PageNotFoundError);
  EXPECT_THROW(doc.get_page(4), PageNotFoundError);

  Element& e = doc.element(1);
  EXPECT_EQ(e.text(), "body one");
  // Passing false keeps the outer spaces and ends the text with a line break. The default strips
  // only the two ends, so the break inside element 4 stays.
  EXPECT_EQ(e.text(false), "  body one  \n");
  EXPECT_EQ(doc.element(4).text(), "line\nsecond line");
  EXPECT_EQ(e.font(), "Body,10.0");
  EXPECT_EQ(e.page_number(), 1);
  EXPECT_EQ(font_text("SimSun", 12), "SimSun,12.0");
  EXPECT_EQ(font_text("A,B", 10.25), "A,B,10.2");  // half-even on the binary value
  EXPECT_EQ(font_text("X", 10.35), "X,10.3");      // 10.35 is stored below .35
  // The ".0" is kept on whole sizes. Font filters compare this text exactly, so "Heading,14" does
  // not find "Heading,14.0".
  EXPECT_EQ(font_text("X", 9.96), "X,10.0");
}

// The first character decides, whatever follows: a heading number keeps its
// title's font when the title goes on in italics, and a body line that
// quotes code stays a body line.
TEST(LayoutModel, FontIsTheFirstCharacters) {
  DocumentBuilder b;
  b.add_page(100, 100);
  // Each run gives a font, a size and a number of characters: 4 for "4.2 " and 15 for the title.
  // The longer run does not win.
  Element& heading = b.add_element(1, {"4.2 Let Them Float!"},
                                   {{"Sans", 14.34, 4}, {"SansOblique", 14.34, 15}},
                                   BoundingBox(0, 90, 0, 16));
  EXPECT_EQ(heading.font(), "Sans,14.3");
  EXPECT_EQ(heading.font_name(), "Sans");
  // The size is rounded too: the 14.34 of the run reads as 14.3.
  EXPECT_EQ(heading.font_size(), 14.3);
  // The Song runs add up to 6 characters against 8 in Mono, so a rule by majority would answer
  // Mono here.
  Element& line = b.add_element(1, {"或 \\section 等的编号。"},
                                {{"Song", 10.0, 2}, {"Mono", 9.96, 8}, {"Song", 10.0, 4}},
                                BoundingBox(0, 102, 0, 10));
  EXPECT_EQ(line.font(), "Song,10.0");
  // The key is the font's text with its rounded size. The mapping changes what font() answers,
  // while font_name() keeps the name from the run.
  b.set_font_mapping({{"Regular,10.0", "body"}});
  Element& mapped = b.add_element(1, {"x"}, {{"Regular", 10.0, 1}}, BoundingBox(0, 10, 0, 10));
  EXPECT_EQ(mapped.font(), "body");
  EXPECT_EQ(mapped.font_name(), "Regular");
}

TEST(LayoutModel, BoundingBoxKeepsRecordedSize) {
  BoundingBox b(10, 30, 5, 25);
  EXPECT_EQ(b.width, 20);
  EXPECT_EQ(b.height, 20);
  // After these two changes the edges span 90 by 25, yet width and height still give the 20 by 20
  // taken at construction. Code that moves an edge cannot read the new size from them.
  b.x1 = 100;
  b.y0 = 0;
  EXPECT_EQ(b.width, 20);
  EXPECT_EQ(b.height, 20);
  // Either axis given in reverse is refused.
  EXPECT_THROW(BoundingBox(10, 5, 0, 1), LayoutError);
  EXPECT_THROW(BoundingBox(0, 1, 10, 5), LayoutError);
}

TEST(ElementListOps, IndexingSlicingAndSetOps) {
  Document doc = sample();
  ElementList all = doc.elements();
  EXPECT_TRUE(static_cast<bool>(all));
  EXPECT_EQ(all[0].index(), 0);
  // Negative positions count from the end, so six elements allow -6 to 5.
  EXPECT_EQ(all[-1].index(), 5);
  EXPECT_THROW(all[6], LayoutError);
  EXPECT_THROW(all[-7], LayoutError);
  EXPECT_EQ(idx(all.slice(1)), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(idx(all.slice(-2)), (std::vector<int>{4, 5}));
  EXPECT_EQ(idx(all.slice(2, 4)), (std::vector<int>{2, 3}));
  // A start past the end gives an empty list, where indexing there would throw.
  EXPECT_EQ(idx(all.slice(10)), (std::vector<int>{}));
  EXPECT_EQ(idx(all.before(doc.element(3))), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(idx(all.before(doc.element(3), true)), (std::vector<int>{0, 1, 2, 3}));
  // Both ends are left out unless the flag asks for them.
  EXPECT_EQ(idx(all.between(doc.element(1), doc.element(4))), (std::vector<int>{2, 3}));
  EXPECT_EQ(idx(all.between(doc.element(1), doc.element(4), true)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(idx(all.slice(2) & all.slice(0, 4)), (std::vector<int>{2, 3}));
  ElementList some = all.filter_by_page(2);
  EXPECT_TRUE(some.contains(doc.element(4)));
  EXPECT_FALSE(some.contains(doc.element(0)));
  EXPECT_FALSE(ElementList());
  std::vector<int> seen;
  for (Element& e : some) seen.push_back(e.index());
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5}));
}

TEST(ElementListOps, Filters) {
  Document doc = sample();
  ElementList all = doc.elements();
  struct Case {
    const char* name;
    ElementList got;
    std::vector<int> want;
  };
  // The tags must be set before the table, since its rows are filtered while it is built. The list
  // taken earlier still sees them.
  doc.element(2).add_tag("valid");
  doc.element(5).add_tag("footer");
  doc.element(4).add_tag("valid");
  // Results keep document order whatever the order of the arguments: pages {2, 1} still give 0 to
  // 5. A tag, font or page that matches nothing gives an empty list.
  Case cases[] = {
      {"tag", all.filter_by_tag("valid"), {2, 4}},
      {"tag absent", all.filter_by_tag("nope"), {}},
      {"font", all.filter_by_font("Heading,14.0"), {0, 3}},
      {"font exact text", all.filter_by_font("Heading,14"), {}},
      {"fonts", all.filter_by_fonts({"Small,8.0", "Heading,14.0", "Gone,1.0"}), {0, 3, 5}},
      {"page", all.filter_by_page(1), {0, 1, 2}},
      {"page without text", all.filter_by_page(3), {}},
      {"pages", all.filter_by_pages({2, 1}), {0, 1, 2, 3, 4, 5}},
      {"text contains", all.filter_by_text_contains("body"), {1, 2}},
      {"text contains across lines", all.filter_by_text_contains("line\nsecond"), {4}},
      // Overlap on closed intervals: touching an edge or a corner counts.
      {"box overlap", all.filter_partially_within_bounding_box(BoundingBox(100, 110, 685, 686), 1), {1}},
      {"box touches top edge", all.filter_partially_within_bounding_box(BoundingBox(0, 600, 714, 720), 1), {0}},
      {"box touches corner", all.filter_partially_within_bounding_box(BoundingBox(500, 510, 690, 695), 1), {1}},
      {"box just apart", all.filter_partially_within_bounding_box(BoundingBox(500.01, 510, 690.01, 695), 1), {}},
      {"box on other page", all.filter_partially_within_bounding_box(BoundingBox(0, 600, 0, 1000), 3), {}},
      {"box contains all of page", all.filter_partially_within_bounding_box(BoundingBox(0, 600, 0, 1000), 2), {3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(idx(c.got), c.want) << c.name;
}

TEST(ElementListOps, IgnoredElementsLeaveNewListsOnly) {
  Document doc = sample();
  ElementList before = doc.elements();
  doc.element(2).ignore();
  EXPECT_TRUE(doc.element(2).ignored());
  EXPECT_EQ(doc.ignored_indexes(), (std::set<int>{2}));
  EXPECT_EQ(before.size(), 6u);                 // snapshot keeps it
  EXPECT_EQ(before[2].index(), 2);
  EXPECT_EQ(doc.elements().size(), 5u);         // new list leaves it out
  // Any list derived from the snapshot drops element 2, so positions and indexes part: position 2
  // now holds index 3.
  EXPECT_EQ(idx(before.slice(0)), (std::vector<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(idx(before.filter_by_page(1)), (std::vector<int>{0, 1}));
  EXPECT_EQ(idx(before.between(doc.element(0), doc.element(5), true)), (std::vector<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(idx(doc.get_page(1).elements()), (std::vector<int>{0, 1}));
  EXPECT_EQ(doc.get_page(1).start_element()->index(), 0);
}

TEST(SectioningTest, CreateAndFilter) {
  Document doc = sample();
  Sectioning s(doc);
  Section a = s.create_section("1 Intro", doc.element(0), doc.element(3), false);
  // The suffix counts the sections asked for under one name, from 0.
  EXPECT_EQ(a.unique_name(), "1 Intro_0");
  EXPECT_EQ(a.start_element().index(), 0);
  EXPECT_EQ(idx(a.elements()), (std::vector<int>{0, 1, 2}));
  Section b = s.create_section("1 Intro", doc.element(3), doc.element(5), true);
  EXPECT_EQ(b.unique_name(), "1 Intro_1");
  EXPECT_EQ(idx(b.elements()), (std::vector<int>{3, 4, 5}));
  Section c = s.create_section("x", doc.element(4), doc.element(4), true);
  EXPECT_EQ(idx(c.elements()), (std::vector<int>{4}));
  // A null end runs the section to the last element of the document.
  Section whole = s.create_section("rest", doc.element(2), nullptr);
  EXPECT_EQ(idx(whole.elements()), (std::vector<int>{2, 3, 4, 5}));

  // Refused: an excluded end equal to the start, or an end before the start.
  // The counter still advances.
  EXPECT_THROW(s.create_section("y", doc.element(4), doc.element(4), false), SectionError);
  EXPECT_THROW(s.create_section("y", doc.element(4), doc.element(1), true), SectionError);
  // The two refused calls used up 0 and 1 for "y"; other names have not moved its counter.
  EXPECT_EQ(s.create_section("y", doc.element(1), doc.element(2)).unique_name(), "y_2");

  // Another Sectioning of the same document shares the registry.
  ElementList page2 = doc.elements().filter_by_page(2);
  // Lookup goes by the unique name with its suffix, as two sections may share a title.
  EXPECT_EQ(idx(page2.filter_by_section("1 Intro_1")), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(idx(doc.sectioning().get_section("1 Intro_0").elements()), (std::vector<int>{0, 1, 2}));
  EXPECT_THROW(page2.filter_by_section("1 Intro_9"), SectionNotFoundError);
  doc.element(4).ignore();
  // A section made earlier follows the ignored state, unlike a list, which is a snapshot.
  EXPECT_EQ(idx(b.elements()), (std::vector<int>{3, 5}));
  EXPECT_TRUE(b.contains(doc.element(3)));
  EXPECT_FALSE(b.contains(doc.element(4)));
}

TEST(LayoutModel, OriginalElementAddFoldsText) {
  Document doc = sample();
  Element& a = doc.element(1);
  a.original_element().add(doc.element(2).original_element());
  // Stripping comes after the joining, so the two spaces that ended the first text now stand
  // inside and stay.
  EXPECT_EQ(a.text(), "body one  \nbody two");
  EXPECT_EQ(a.bounding_box, BoundingBox(72, 500, 680, 690));  // the element's box stays
  EXPECT_EQ(a.original_element().y0, 668);
  EXPECT_EQ(a.font(), "Body,10.0");
}

TEST(LayoutModel, DeepCopySharesOrCopiesRecords) {
  Document doc = sample();
  doc.element(1).metadata = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{{"type", "image"}});
  doc.element(1).add_tag("image");
  doc.element(0).ignore();
  // Leaving out the last argument includes the end, hence {1, 2} below.
  doc.sectioning().create_section("s", doc.element(1), doc.element(2));

  Document shared = doc.deep_copy();
  Document copied = doc.deep_copy(RecordCopy::kCopy);
  EXPECT_FALSE(shared.same_as(doc));
  // These compare pointers: the default copy shares the metadata record, kCopy makes its own with
  // equal content.
  EXPECT_EQ(shared.element(1).metadata, doc.element(1).metadata);
  EXPECT_NE(copied.element(1).metadata, doc.element(1).metadata);
  EXPECT_EQ(*copied.element(1).metadata, *doc.element(1).metadata);
  EXPECT_EQ(shared.ignored_indexes(), (std::set<int>{0}));
  EXPECT_EQ(idx(shared.elements().filter_by_section("s_0")), (std::vector<int>{1, 2}));

  // Even where the metadata is shared, boxes, tags and ignored state belong to the copy, and
  // changing them leaves the source alone.
  shared.element(1).bounding_box.x0 = 1;
  shared.element(1).add_tag("changed");
  shared.element(2).ignore();
  EXPECT_EQ(doc.element(1).bounding_box.x0, 72);
  EXPECT_FALSE(doc.element(1).has_tag("changed"));
  EXPECT_FALSE(doc.element(2).ignored());
  // Lists of the copy give the copy's elements.
  EXPECT_EQ(&shared.elements()[0], &shared.element(1));
  // Element 0 is ignored in the copy as well, so position 0 holds element 1. The addresses show
  // that it is the copy's own.
  EXPECT_EQ(&shared.get_page(1).elements()[0], &shared.element(1));
  // Both documents have an element 1, so membership does not go by index alone.
  EXPECT_FALSE(doc.elements().contains(shared.element(1)));
}

TEST(LayoutModel, ListsOutliveTheirDocumentHandle) {
  ElementList list;
  {
    Document doc = sample();
    // The list is the one thing kept past this scope, and it must hold the document's elements
    // alive by itself.
    list = doc.elements().filter_by_page(2);
  }
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].text(), "2 Next");
  EXPECT_EQ(list.document().element_count(), 6u);
}

}  // namespace
}  // namespace platform::layout
