/*
 * Checks the pairwise sub-heading conditions and SubTitleDetect on small hand-built sections. Each
 * section wraps a block whose size, font, numbering and candidate matches are given by the test,
 * so a case can isolate one rule. The first tests cover comparing serial numbers and the single
 * conditions, including the difference between false and no verdict. The later ones run detect and
 * then inspect the block, because a call may reorder the candidates and replace the numbering as
 * well as return an answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "community/document_loaders/pipeline_loader/text_structure/heading_finder.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {
namespace {

using Json = nlohmann::ordered_json;
using Matches = std::vector<std::pair<std::string, std::string>>;

// Read when used: the lists belong to another unit's static initialisation.
std::string P(int i) { return title_regex_list[static_cast<std::size_t>(i)]; }
// Entries of this list and of the main one are disjoint, so choosing P or S also chooses which
// side of the sub-title pattern rule a heading is on.
std::string S(int i) { return sub_title_list[static_cast<std::size_t>(i)]; }

// A heading section over a block of its own; numbering set on the block
// before the section is built (so the section's copies match).
struct Heading {
  Json record;
  std::shared_ptr<Section> section;
  // Size and font are Json so that a test can pass null or a value of the wrong type, not just a
  // valid one.
  Heading(Json size, std::optional<std::string> regx, std::optional<std::string> number,
          Matches matches = {}, std::string text = "Heading", Json font = nullptr) {
    record = {{"type", "title"}, {"fontsize", size}, {"fontname", font}};
    auto block = std::make_shared<BlockData>(record, 0, text);
    block->serial_regx = std::move(regx);
    block->serial_number = std::move(number);
    block->all_matches = std::move(matches);
    section = std::make_shared<Section>(block);
  }
  // Shows the numbering as detect left it; the section's own copies may differ from it.
  BlockData& block() { return *section->heading; }
};

TEST(SerialNumbers, DirectSubsectionAndPreviousLevel) {
  EXPECT_TRUE(is_direct_subsection("1", "1.1"));
  EXPECT_FALSE(is_direct_subsection("1", "1.1.1"));
  // The strings share a leading "1", but the prefix looked for is "1.".
  EXPECT_FALSE(is_direct_subsection("1", "10.1"));
  EXPECT_TRUE(is_direct_subsection("1.2", "1.2.1"));
  EXPECT_FALSE(is_direct_subsection("1", "2"));
  EXPECT_FALSE(is_direct_subsection("1.1", "1"));

  EXPECT_TRUE(is_previous_level("1.9", "1.10"));
  // Parts are parsed as integers, so "01" is 1 and 2 follows it.
  EXPECT_TRUE(is_previous_level("1.01", "1.2"));
  EXPECT_TRUE(is_previous_level("2", "3"));
  EXPECT_FALSE(is_previous_level("3", "2"));
  EXPECT_FALSE(is_previous_level("1.1", "2.1"));
  EXPECT_FALSE(is_previous_level("1", "1.1"));
  EXPECT_THROW(is_previous_level("1.a", "1.2"), platform::text::ValueError);
  // The trailing dot leaves an empty last part, which is not an integer.
  EXPECT_THROW(is_previous_level("1.", "1.2"), platform::text::ValueError);
}

TEST(SubHeadingConditions, FontSizes) {
  auto bigger = [](Json a, Json b) {
    return condition_h1_slightly_bigger_h2(*Heading(a, {}, {}).section, *Heading(b, {}, {}).section);
  };
  EXPECT_TRUE(bigger(14, 12));
  EXPECT_FALSE(bigger(12, 12));
  // In doubles 10.2 - 10.0 comes out slightly below 0.2, and the gap must be larger than 0.2.
  EXPECT_FALSE(bigger(10.2, 10.0));
  EXPECT_TRUE(bigger(10.5, 10.0));
  // The text would throw if it were read as a size, as the last check shows. That nothing is
  // thrown proves the missing first size ends the comparison early.
  EXPECT_FALSE(bigger(nullptr, "not read"));
  // A size of 0 is treated like a missing one, so again the second is not read.
  EXPECT_FALSE(bigger(0, "not read"));
  EXPECT_FALSE(bigger(10, 12));
  EXPECT_THROW(bigger(12, "x"), std::invalid_argument);
}

// The optional result is compared as a whole, so false and nullopt are told apart here.
TEST(SubHeadingConditions, NewNumberingTypeUnderANumberedHeading) {
  auto check = [](Json s1, std::string r1, std::string n1, Json s2, std::optional<std::string> r2,
                  std::optional<std::string> n2) {
    return condition_h2_new_type_tile_regex_with_h1_has_serialnumber(
        *Heading(s1, r1, n1).section, *Heading(s2, r2, n2).section);
  };
  // The sizes differ by 0.05, under the 0.1 limit; the patterns differ and the second number is
  // "1".
  EXPECT_EQ(check(12.0, P(1), "3", 12.05, P(12), "1"), true);
  EXPECT_EQ(check(12.0, P(1), "3", 12.05, P(12), "2"), false);
  EXPECT_EQ(check(12.0, P(1), "3", 12.05, P(1), "1"), false);
  // A difference of 2 means the rule does not apply, which is not the same as a refusal.
  EXPECT_EQ(check(12, P(1), "3", 14, P(12), "1"), std::nullopt);
  // Without a second size the answer is false, before any difference is computed.
  EXPECT_EQ(check(12, P(1), "3", nullptr, P(12), "1"), false);
  EXPECT_EQ(check(12, P(1), "3", 12, P(12), "01"), false);
}

TEST(SubHeadingConditions, PatternsAndNumbers) {
  // Only the numbers are compared; the two patterns may differ.
  EXPECT_TRUE(condition_h2_extends_h1(*Heading(12, P(1), "2").section, *Heading(12, P(12), "2.1").section));
  EXPECT_FALSE(condition_h2_extends_h1(*Heading(12, P(1), {}).section, *Heading(12, P(12), "2.1").section));

  EXPECT_TRUE(condition_h2_is_h1_subtile_regex(*Heading(12, P(1), "1").section, *Heading(12, S(1), "2").section));
  EXPECT_FALSE(condition_h2_is_h1_subtile_regex(*Heading(12, P(1), "1").section, *Heading(12, P(12), "2").section));
  // The same kinds of pattern as the first check, but swapped: a sub-title pattern cannot be the
  // parent here.
  EXPECT_FALSE(condition_h2_is_h1_subtile_regex(*Heading(12, S(1), "1").section, *Heading(12, P(1), "2").section));

  EXPECT_TRUE(condition_h2_has_h1_next_serial(*Heading(12, P(1), "1.9").section, *Heading(12, P(1), "1.10").section));
  // 2 follows 1, but in another pattern, so it is not the next entry of the same series.
  EXPECT_FALSE(condition_h2_has_h1_next_serial(*Heading(12, P(1), "1").section, *Heading(12, P(12), "2").section));

  // An empty number counts as not set. The patterns are equal, so the result comes from the
  // missing number and not from a pattern difference.
  EXPECT_TRUE(condition_h1_enum_h2_not(*Heading(12, P(1), "1").section, *Heading(12, P(1), "").section));
  EXPECT_FALSE(condition_h1_enum_h2_not(*Heading(12, P(1), "1").section, *Heading(12, P(1), "2").section));
  EXPECT_TRUE(condition_h1_enum_h2_not(*Heading(12, P(1), "1").section, *Heading(12, P(12), "2").section));
  EXPECT_FALSE(condition_h1_enum_h2_not(*Heading(12, {}, {}).section, *Heading(12, P(12), "2").section));

  Section no_heading(nullptr);
  EXPECT_THROW(condition_h2_extends_h1(no_heading, *Heading(12, P(1), "1").section), std::invalid_argument);
}

// The map is empty throughout, since the condition only requires it to be an object.
TEST(SubHeadingConditions, Boldness) {
  Json map = Json::object();
  auto check = [&](std::optional<std::string> r1, std::optional<std::string> n1, Json f1,
                   std::optional<std::string> r2, std::optional<std::string> n2, Json f2) {
    return condition_boldness(*Heading(12, r1, n1, {}, "Head", f1).section,
                              *Heading(12, r2, n2, {}, "Head", f2).section, map);
  };
  EXPECT_EQ(check({}, {}, "Regular", {}, {}, "Regular"), std::nullopt);
  EXPECT_EQ(check({}, {}, "Bold", {}, {}, "Bold"), std::nullopt);
  EXPECT_EQ(check({}, {}, "Bold", {}, {}, "Regular"), true);
  // "2.1" directly below "2" in one pattern refuses; the next check changes just the pattern and
  // the refusal goes away.
  EXPECT_EQ(check(P(1), "2", "Bold", P(1), "2.1", "Regular"), false);
  EXPECT_EQ(check(P(1), "2", "Bold", P(12), "2.1", "Regular"), true);
  EXPECT_EQ(check({}, {}, "Bold", P(12), "1", "Regular"), false);
  // A default Json is null, not an object, and is rejected before boldness is examined.
  EXPECT_THROW(condition_boldness(*Heading(12, {}, {}).section, *Heading(12, {}, {}).section, Json()),
               std::invalid_argument);
}

TEST(SubTitleDetect, DeepestCandidatesDecideAndStay) {
  SubTitleDetect detector;
  Heading pre(12, P(1), "2", {{P(1), "2"}});
  // "3" alone would not lie below "2". After sorting, "2.1" has priority 2 against 1 and comes
  // first, and it extends "2".
  Heading head(12, P(12), "3", {{P(12), "3"}, {S(5), "2.1"}});
  EXPECT_TRUE(detector.detect(*pre.section, *head.section));
  EXPECT_EQ(head.block().all_matches, (Matches{{S(5), "2.1"}, {P(12), "3"}}));
  EXPECT_EQ(head.block().serial_regx, S(5));
  EXPECT_EQ(head.block().serial_number, "2.1");
  EXPECT_EQ(*head.section->serial_number, "3");  // the section's copy never changes
  // Now the block starts out with "2.1" and an already sorted list, so the answer must not depend
  // on the first call's starting state.
  EXPECT_TRUE(detector.detect(*pre.section, *head.section));  // the same again
}

TEST(SubTitleDetect, NumbersPutBackAndFontSizesDecide) {
  SubTitleDetect detector;
  // No pattern condition holds for "2" and "3" at either size, so the font size decides: 14 - 12
  // is over 0.2, 12 - 12 is not. The numbering is put back even when the answer is true.
  for (double size : {12.0, 14.0}) {
    Heading pre(size, P(1), "2", {{P(1), "2"}});
    Heading head(12, P(12), "3", {{P(12), "3"}, {P(1), "1"}});  // equal priorities keep their order
    EXPECT_EQ(detector.detect(*pre.section, *head.section), size == 14.0);
    EXPECT_EQ(head.block().serial_number, "3");
    EXPECT_EQ(head.block().serial_regx, P(12));
    EXPECT_EQ(head.block().all_matches, (Matches{{P(12), "3"}, {P(1), "1"}}));
  }
}

TEST(SubTitleDetect, NumbersPutBackWhenAConditionFails) {
  SubTitleDetect detector;
  Heading pre(12, P(1), "2", {{P(1), "2"}, {P(12), "5.1"}});
  // The first two conditions compare numbers and patterns and give false; the third reads this
  // size and throws while the trial numbers are on the blocks. Unwinding then runs the restore.
  Heading head("not a size", P(12), "3", {{P(12), "3"}});
  EXPECT_THROW(detector.detect(*pre.section, *head.section), std::invalid_argument);
  EXPECT_EQ(pre.block().serial_number, "2");  // not the tried 5.1
  EXPECT_EQ(pre.block().serial_regx, P(1));
  EXPECT_EQ(pre.block().all_matches.front().second, "5.1");  // the sort stays
}

TEST(SubTitleDetect, WithoutMatchListsTheConditionsDecideInOrder) {
  SubTitleDetect detector;
  EXPECT_EQ(detector.conditions().size(), 4u);
  Heading pre(12, {}, {});
  Heading head(12, {}, {});
  // Equal sizes and no numbering: none of the four built-in conditions returns true.
  EXPECT_FALSE(detector.detect(*pre.section, *head.section));
  int later_calls = 0;
  detector.add_condition([](const Section&, const Section&) { return std::optional<bool>(true); });
  // Counts its calls to prove that the loop stops at the condition added before it.
  detector.add_condition([&](const Section&, const Section&) {
    ++later_calls;
    return std::optional<bool>(true);
  });
  EXPECT_TRUE(detector.detect(*pre.section, *head.section));
  EXPECT_EQ(later_calls, 0);

  // With both match lists, added conditions are not consulted.
  Heading a(12, P(1), "2", {{P(1), "2"}});
  // Same pattern, neighbouring numbers and equal sizes, so the fixed conditions give false even
  // though both added ones would say true.
  Heading b(12, P(1), "3", {{P(1), "3"}});
  EXPECT_FALSE(detector.detect(*a.section, *b.section));
}

TEST(SubTitleDetect, NumberPriority) {
  EXPECT_EQ(SubTitleDetect::get_number_priority("1"), 1);
  EXPECT_EQ(SubTitleDetect::get_number_priority("2.3"), 2);
  EXPECT_EQ(SubTitleDetect::get_number_priority("1.2.3"), 3);
  // Not a dotted number as a whole, so the dot is not counted; the same holds for the doubled dot
  // below.
  EXPECT_EQ(SubTitleDetect::get_number_priority("1.a"), 1);
  EXPECT_EQ(SubTitleDetect::get_number_priority("1..2"), 1);
  EXPECT_EQ(SubTitleDetect::get_number_priority(""), 1);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
