/*
 * Tests how heading numbers are read from text, how font statistics give a reference size, and how
 * TitleDetect judges a block from both. The number tests run sample texts against pattern lists by
 * position and watch the error log, since a failed conversion is logged while a plain mismatch is
 * silent. The font tests feed in counts keyed by name and size. The TitleDetect tests build a
 * fresh block for each sample and check the verdict, and in some cases also the numbering and bold
 * flag written to the block.
 */
#include "community/document_loaders/pipeline_loader/text_structure/heading_finder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/logging.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {
namespace {

using Json = nlohmann::ordered_json;
using platform::text::RegexError;
using platform::text::ValueError;

// The positions matter as well as the sizes, because the tests here and in the sub-heading tests
// pick patterns by index.
TEST(Numbering, ListsHaveTheirSizesAndShareNoEntry) {
  EXPECT_EQ(title_regex_list.size(), 15u);
  EXPECT_EQ(sub_title_list.size(), 6u);
  // An entry in both lists would blur the sub-title rule, which tells parent from child by the
  // list a pattern is in.
  for (const auto& p : sub_title_list)
    EXPECT_EQ(std::find(title_regex_list.begin(), title_regex_list.end(), p), title_regex_list.end());
  EXPECT_EQ(title_regex_list[1], R"(^([0-9]+(\.[0-9]+)*)\..*)");
  EXPECT_EQ(title_regex_list[14], R"(^([0-9]+)([\u4e00-\u9fa5]{1,20})(?:$|[^\u4e00-\u9fa5]))");
}

TEST(Numbering, SerialNumbersOfThePatterns) {
  // sub selects the sub-title list, position the entry in it; want is nullopt where no number is
  // expected.
  struct Case {
    std::string text;
    bool sub;
    int position;
    std::optional<std::string> want;
  };
  std::string many = "1";
  // Pattern 14 allows at most 20 such characters, followed by the end or a different character.
  // With 25 in a row, every possible stop is followed by another one, so there is no match.
  for (int i = 0; i < 25; ++i) many += "概";
  // Results are normalised: "01.02." gives "1.2", and Chinese numerals and full-width digits give
  // ordinary ones. Capital and small letters differ, so "B" is 2 and "b" is 28. The pattern
  // matters too: "1. 2 Scope" gives "1" at position 1 but "1.2" at position 3.
  const Case cases[] = {
      {"第三章 总则", false, 0, "3"},
      {"第12条", false, 0, "12"},
      {"第１２章", false, 0, "12"},  // full-width digits
      {"第章", false, 0, std::nullopt},
      {"第 7 节 范围", false, 0, "7"},  // spaces set around the number
      {"第 十 二 章", false, 0, "12"},
      {"第²章", false, 0, std::nullopt},  // digits that are no decimal digits
      {"1.2.3 Scope", false, 1, "1.2.3"},
      {"01.02. Scope", false, 1, "1.2"},
      {"1. 2 Scope", false, 1, "1"},
      {"1. 2 Scope", false, 3, "1.2"},
      {"3. 2 Scope", false, 3, "3.2"},
      {"2．概述", false, 2, "2"},
      {"十一、总则", false, 5, "11"},
      {"三.范围", false, 4, "3"},
      {"二十 附则", false, 6, "20"},
      {"B. Scope", false, 7, "2"},
      {"b. Scope", false, 7, "28"},
      {"1.2-Scope", false, 9, "1.2"},
      {"1、概述", false, 10, "1"},
      {"1.2、概述", false, 10, "1.2"},
      {"4: Terms", false, 11, "4"},
      {"7 Scope", false, 12, "7"},
      {"附录三：表", false, 13, "3"},
      {"1概述", false, 14, "1"},
      {"1概述ABC", false, 14, "1"},
      {"1总则 (x)", false, 14, "1"},
      {"1号A", false, 14, "1"},
      {many, false, 14, std::nullopt},
      {"a).x", true, 0, "27"},
      {"a) Scope", true, 1, "27"},
      {"B) Scope", true, 1, "2"},
      {"（三）说明", true, 2, "3"},
      {"2.1) x", true, 3, "2.1"},
      {"(4) x", true, 4, "4"},
      {"2.1 Scope", true, 5, "2.1"},
      {"Scope", false, 1, std::nullopt},
  };
  // Must exist before the loop in order to collect errors logged by the conversions.
  host::logging::Capture capture;
  for (const Case& c : cases) {
    const std::string& p = c.sub ? sub_title_list[c.position] : title_regex_list[c.position];
    EXPECT_EQ(match_and_get_number(c.text, p), c.want) << c.text << " / " << c.position;
  }
  // The nullopt rows must be silent misses: no row may have logged a failed conversion.
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());
}

TEST(Numbering, FailedConversionsAreLoggedAndBadPatternsRaise) {
  host::logging::Capture capture;
  // The letter pattern captures the whole word "Note", which cannot be converted; the result is
  // nullopt plus a log entry, not an exception.
  EXPECT_EQ(match_and_get_number("Note. See below", title_regex_list[7]), std::nullopt);
  EXPECT_EQ(match_and_get_number("2．3．概述", title_regex_list[2]), std::nullopt);
  auto errors = capture.messages(host::logging::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  // rfind with position 0 can only match at the start, so this checks the message's prefix.
  EXPECT_EQ(errors[0].rfind("An error occurred when using cn2an conversion failed: ", 0), 0u);
  EXPECT_NE(errors[0].find(" , chapter_number is Note"), std::string::npos);

  // Drops the two earlier entries, so that the count below covers just the next two calls.
  capture.clear();
  EXPECT_EQ(match_and_get_number("abcd", "^abc"), std::nullopt);  // no group
  // An invalid pattern is both logged and thrown. The single entry below belongs to this call, so
  // the pattern without a group logged nothing.
  EXPECT_THROW(match_and_get_number("abc", "("), RegexError);
  errors = capture.messages(host::logging::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(" , regex is ("), std::string::npos);
}

TEST(Numbering, LetterNumbersAndParentChildPairs) {
  EXPECT_EQ(letter_to_number("A"), 1);
  EXPECT_EQ(letter_to_number("Z"), 26);
  EXPECT_EQ(letter_to_number("a"), 27);
  EXPECT_EQ(letter_to_number("z"), 52);
  // Code point 201 less 64 is 137, the same offset that takes "A" (65) to 1; capitals are not
  // limited to A to Z.
  EXPECT_EQ(letter_to_number("É"), 137);
  EXPECT_EQ(letter_to_number("1"), std::nullopt);
  EXPECT_EQ(letter_to_number(""), std::nullopt);
  // More than one character throws, while an empty string or a non-letter just gives nullopt.
  EXPECT_THROW(letter_to_number("AB"), ValueError);

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  using L = std::vector<std::string>;
  EXPECT_EQ(find_parent_child_pairs(L{}), Pairs{});
  // Two different entries between the Bs yield no pair, whereas the single C three checks down
  // still leaves (A, B).
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "D", "C", "B", "A"}), Pairs{});
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "B", "A"}), (Pairs{{"A", "B"}}));
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "C", "B", "A"}), (Pairs{{"A", "B"}}));
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "C", "C", "B", "A"}), (Pairs{{"A", "B"}, {"B", "C"}}));
  // One B between the As is not enough; with two, as above, the pair is reported.
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "A"}), Pairs{});
  EXPECT_EQ(find_parent_child_pairs(L{"A", "B", "B", "A", "B", "B", "A"}), (Pairs{{"A", "B"}, {"B", "B"}}));
}

TEST(FontStatistics, MainFontsAndReferenceSize) {
  // Keys combine font name and size, and values are counts. "Big,18" is the largest font but too
  // rare to be a main font, so the reference size is 14, not 18.
  Json fonts = {{"Body,10.5", 900}, {"Head,14", 500}, {"Big,18", 40}};
  TitleDetect t(fonts);
  EXPECT_EQ(t.main_fonts(), (std::vector<std::string>{"Body,10.5", "Head,14"}));
  EXPECT_EQ(t.max_key(), 14.0);
  // With no fonts at all the reference size is 0, and a null map in the next check is accepted
  // like an empty one.
  EXPECT_EQ(TitleDetect(Json::object()).max_key(), 0);
  EXPECT_TRUE(TitleDetect(Json()).main_fonts().empty());
  EXPECT_EQ(find_max_font_size({}), 0.0);
  // Negative and NaN sizes do not raise the result above its floor of 0.
  EXPECT_EQ(find_max_font_size({"A,-3", "B,nan"}), 0.0);
  EXPECT_THROW(find_max_font_size({"NoSize"}), ValueError);
  // The key is well formed here; it is the count, a text instead of a number, that is refused.
  EXPECT_THROW(TitleDetect(Json{{"A,10", "many"}}), std::invalid_argument);
}

// A block record and its BlockData, kept together.
struct Block {
  Json record;
  std::unique_ptr<BlockData> data;
  // The text is optional so that a block without any text can be tested as well.
  Block(const std::string& type, std::optional<std::string> text, Json size = nullptr,
        Json font = nullptr) {
    record = {{"type", type}, {"fontsize", size}, {"fontname", font}};
    data = std::make_unique<BlockData>(record, 0, std::move(text));
  }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TitleDetect, HeadingDecisions) {
  // The only size of weight is 12, so the size rows below can be read as distances from 12.
  TitleDetect detector(Json{{"Body,12", 900}, {"Small,9", 100}});  // max_key 12
  ASSERT_EQ(detector.max_key(), 12.0);
  struct Case {
    const char* name;
    std::string type, text;
    Json size, font;
    std::string mode;
    Verdict want;
  };
  // Many rows come in pairs on both sides of a limit. "1 " plus 48 letters is 50 characters and
  // passes, but one more, even an outer space, fails. In txt mode 11.5 is too small, while 12 -
  // 11.8 is just under 0.2 in doubles and passes; in ocr mode even 6 does. Bold text without
  // numbering passes with 9 characters and fails with 10.
  const Case cases[] = {
      {"ideographic comma first", "title", " 、abc", 12, nullptr, "txt", Verdict::no()},
      {"full stop anywhere", "title", "1.1 总则。", 12, nullptr, "txt", Verdict::no()},
      {"title without numbering", "title", "总则", 12, nullptr, "txt", Verdict::yes()},
      {"numbered title, small font", "title", "1.2.3 Scope", 6, nullptr, "txt", Verdict::number("1.2.3")},
      {"51 characters", "text", "1 " + repeat("x", 49), 12, nullptr, "txt", Verdict::no()},
      {"50 characters numbered", "text", "1 " + repeat("x", 48), 12, nullptr, "txt", Verdict::yes()},
      {"51 with outer spaces", "text", " 1 " + repeat("x", 48), 12, nullptr, "txt", Verdict::no()},
      {"short and numbered", "text", "1.2", 12, nullptr, "txt", Verdict::yes()},
      {"short, no numbering", "text", "abc", 12, "Arial-Bold", "txt", Verdict::no()},
      {"bracket first, no numbering", "text", "(abc) x", 12, "Bold", "txt", Verdict::no()},
      {"smaller by 0.5 in txt", "text", "1.1 Scope", 11.5, nullptr, "txt", Verdict::no()},
      {"smaller by 0.1 in txt", "text", "1.1 Scope", 11.9, nullptr, "txt", Verdict::yes()},
      {"smaller by 0.2 in doubles", "text", "1.1 Scope", 11.8, nullptr, "txt", Verdict::yes()},
      {"size plays no part in ocr", "text", "1.1 Scope", 6, nullptr, "ocr", Verdict::yes()},
      {"bold, 9 characters", "text", "Abcdefghi", 12, "Arial-BOLD", "txt", Verdict::yes()},
      {"bold, 10 characters", "text", "Abcdefghij", 12, "Arial-Bold", "txt", Verdict::no()},
      {"four repeated letters", "text", "AAAA", 12, nullptr, "txt", Verdict::yes()},
      {"alternating letters", "text", "ABAB", 12, nullptr, "txt", Verdict::no()},
  };
  for (const Case& c : cases) {
    // A new block for each row, because detect writes numbering to the block and could influence
    // the next row.
    Block b(c.type, c.text, c.size, c.font);
    EXPECT_EQ(detector.detect(*b.data, c.mode), c.want) << c.name;
  }
}

TEST(TitleDetect, NumberingWrittenOnTheBlock) {
  TitleDetect detector(Json::object());
  Block numbered("title", "1.2.3 Scope", 12);
  EXPECT_EQ(detector.detect(*numbered.data, "txt"), Verdict::number("1.2.3"));
  EXPECT_EQ(numbered.data->serial_regx, title_regex_list[1]);
  EXPECT_EQ(numbered.data->serial_number, "1.2.3");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Every pattern that matched is kept, the main list's before the sub-title list's.
  // SubTitleDetect later chooses among these, while the block's own number is the first of them.
  EXPECT_EQ(numbered.data->all_matches,
            (Pairs{{title_regex_list[1], "1.2.3"}, {sub_title_list[5], "1.2.3"}}));

  // A title without numbering is still accepted, but nothing may be written to its numbering
  // fields.
  Block plain("title", "总则");
  detector.detect(*plain.data, "txt");
  EXPECT_FALSE(plain.data->serial_number);
  EXPECT_TRUE(plain.data->all_matches.empty());

  Block comma("text", "、abc");
  // The verdict is "none", which is distinct from the "no" that detect gives for a leading
  // ideographic comma.
  EXPECT_EQ(detector.condition_title_regex(*comma.data, "txt"), Verdict::none());
  EXPECT_FALSE(detector.detect_regex(*comma.data, "txt"));

  // Repeated letters count as bold and also set the flag, unlike the font name case below.
  Block repeated("text", "AAAA");
  EXPECT_TRUE(condition_title_bold(*repeated.data));
  EXPECT_TRUE(repeated.data->is_bold);
  Block bold_font("text", "x", nullptr, "Some-Bold");
  EXPECT_TRUE(condition_title_bold(*bold_font.data));
  EXPECT_FALSE(bold_font.data->is_bold);  // the font name decides; the flag stays

  Block none_text("text", std::nullopt);
  // Missing text is an error for the full decision, whereas the bold check simply answers false.
  EXPECT_THROW(detector.detect(*none_text.data, "txt"), std::invalid_argument);
  EXPECT_FALSE(condition_title_bold(*none_text.data));
}

TEST(TitleDetect, FontSizeCondition) {
  TitleDetect detector(Json{{"Body,12", 1}});
  // A block without a size cannot be larger than the reference, so the answer is false rather than
  // an error.
  EXPECT_FALSE(detector.condition_font_size(*Block("text", "x").data));
  EXPECT_FALSE(detector.condition_font_size(*Block("text", "x", 12).data));
  // 12.2 - 12 falls just under 0.2 in doubles and is not enough; 12.3 is.
  EXPECT_FALSE(detector.condition_font_size(*Block("text", "x", 12.2).data));
  EXPECT_TRUE(detector.condition_font_size(*Block("text", "x", 12.3).data));
  TitleDetect empty(Json::object());
  // With no fonts the reference is 0, so even a size of 0.3 counts as larger.
  EXPECT_TRUE(empty.condition_font_size(*Block("text", "x", 0.3).data));
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
