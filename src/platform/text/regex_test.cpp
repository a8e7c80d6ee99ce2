/*
 * Pins down the behaviour of the regex layer through its free functions and through compiled Regex
 * objects. Match positions come in two units, code points from span() and start() and bytes from
 * start_byte() and end_byte(), so several subjects put multi-byte characters ahead of the match to
 * tell them apart. Other cases fix the pattern dialect, the white space set, and what empty
 * matches and unset groups yield. The tests share no fixture.
 */
#include "platform/text/regex.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

using V = std::vector<std::string>;
using Span = std::pair<std::ptrdiff_t, std::ptrdiff_t>;

TEST(Regex, MatchIsAnchoredPrefixFullmatchCoversAll) {
  EXPECT_TRUE(re::match(R"(\d+)", "123abc"));
  EXPECT_FALSE(re::match(R"(\d+)", "abc123"));
  EXPECT_TRUE(re::search(R"(\d+)", "abc123"));
  EXPECT_FALSE(re::fullmatch(R"(\d+)", "123abc"));
  auto m = re::fullmatch("a|ab", "ab");  // backtracks into the longer branch
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->group(), "ab");
  // pos: '^' stays at the real start of the text.
  Regex a("a"), caret("^a");
  EXPECT_TRUE(a.match("ba", 1));
  EXPECT_FALSE(caret.match("ba", 1));
  EXPECT_FALSE(caret.search("ba", 1));
}

TEST(Regex, UnsetGroupIsDistinctFromEmpty) {
  // The two Chinese characters take two code points but six bytes, so "123" spans 2 to 5 in
  // characters and 6 to 9 in bytes. (x)? takes no part in the match and is unset, while (y*) takes
  // part and matches nothing.
  auto m = re::search(R"((?P<num>\d+)(x)?(y*))", "中文123");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "123");
  EXPECT_EQ(m->group(2), std::nullopt);
  EXPECT_EQ(m->group(3), "");
  EXPECT_EQ(m->group("num"), "123");
  EXPECT_EQ(m->span(), Span(2, 5));
  EXPECT_EQ(m->start_byte(0), 6u);
  EXPECT_EQ(m->end_byte(0), 9u);
  EXPECT_EQ(m->span(2), Span(-1, -1));
  EXPECT_EQ(m->start_byte(2), std::string::npos);
  EXPECT_EQ(m->group_or(2, "-"), "-");
  EXPECT_EQ(m->groups().size(), 3u);
  ASSERT_EQ(m->groupdict().size(), 1u);
  EXPECT_EQ(m->groupdict()[0].first, "num");
  // A group the pattern lacks is an error, unlike group 2, which exists but is unset.
  EXPECT_THROW(m->group(4), IndexError);
  EXPECT_THROW(m->group("nope"), IndexError);
}

TEST(Regex, UnicodeEscapesCompileAndPatternStaysAsWritten) {
  Regex han(R"([\u4e00-\u9fa5]+)");
  // pattern() must return the backslash escapes as typed, not the characters they stand for.
  EXPECT_EQ(han.pattern(), R"([\u4e00-\u9fa5]+)");
  EXPECT_EQ(han.findall("abc中文def汉字"), (V{"中文", "汉字"}));
  EXPECT_TRUE(re::fullmatch(R"(\U0001F600)", "😀"));
  EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, WhiteSpaceClassMatchesTheRuntimeSet) {
  // U+3000, 0x1C, 0x1F and the space form one run and become a single space; the no-break space is
  // replaced on its own.
  EXPECT_EQ(re::sub(R"(\s+)", " ", "a\u3000\x1c\x1f b\u00a0c"), "a b c");
  EXPECT_EQ(re::sub(R"([\s,]+)", "|", "a,\x1d b"), "a|b");
  EXPECT_EQ(re::findall(R"(\S+)", "x\x1cy z"), (V{"x", "y", "z"}));
  EXPECT_FALSE(re::match(R"(\s)", "\u200b"));
  // U+180E left the white space; PCRE2's own \s still holds it.
  EXPECT_FALSE(re::match(R"(\s)", "\u180e"));
  EXPECT_FALSE(re::match(R"([\s,])", "\u180e"));
  EXPECT_TRUE(re::match(R"(\S)", "\u180e"));
  EXPECT_TRUE(re::match(R"(\s)", "\u0085"));
  // \S inside classes: "white space but not a line feed" and its complement.
  EXPECT_EQ(re::sub(R"([^\S\n]+)", "_", "a \x1c\nb"), "a_\nb");
  // The literal is split after \x1c because a hex escape would otherwise swallow the following b
  // as another digit.
  EXPECT_EQ(re::findall(R"([\S\n]+)", "a\x1c" "b\n c"), (V{"a", "b\n", "c"}));
  EXPECT_EQ(re::findall(R"([^\S])", "a\x1d"), V{"\x1d"});
  EXPECT_TRUE(re::match(R"(\v)", "\v"));
  EXPECT_FALSE(re::match(R"(\v)", "\n"));  // one character, not PCRE2's class
}

TEST(Regex, PatternDialect) {
  EXPECT_TRUE(re::search(R"(a\Z)", "a"));
  // \Z holds only at the very end, whereas $ on the next line also holds before a final newline.
  EXPECT_FALSE(re::search(R"(a\Z)", "a\n"));
  EXPECT_TRUE(re::search("a$", "a\n"));
  // A missing lower bound means zero: "aa" at 0, "a" at 2, then an empty match at the end.
  EXPECT_EQ(re::findall("a{,2}", "aaa"), (V{"aa", "a", ""}));
  EXPECT_EQ(re::findall("[[]", "a[b"), V{"["});
  EXPECT_EQ(re::findall("[]a]", "]ab"), (V{"]", "a"}));
  // The bracket sits inside a verbose comment, so it must not open a character class; what remains
  // is "xy".
  EXPECT_EQ(re::findall("x # comment [\n y", "xy", re::VERBOSE), V{"xy"});
  EXPECT_TRUE(re::match("(?P<a>x)(?P=a)", "xx"));
  EXPECT_EQ(re::escape("a.b*c d-e"), R"(a\.b\*c\ d\-e)");
}

TEST(Regex, FlagsAndUnicodeCaseFolding) {
  EXPECT_TRUE(re::fullmatch("straße", "STRAßE", re::IGNORECASE));
  EXPECT_TRUE(re::match("k", "\u212a", re::I));  // Kelvin sign folds to k
  EXPECT_TRUE(re::match("é", "É", re::I));
  EXPECT_EQ(re::findall("^x", "x\nx", re::MULTILINE).size(), 2u);
  EXPECT_EQ(re::findall("^x", "x\nx").size(), 1u);
  EXPECT_EQ(re::findall("^", "a\n", re::MULTILINE).size(), 2u);  // also after a final \n
  // ASCII narrows the classes, yet \S must still take multi-byte characters whole.
  EXPECT_EQ(*re::search(R"(\S+)", "第3节", re::ASCII)->group(), "第3节");
  EXPECT_TRUE(re::fullmatch("a.b", "a\nb", re::DOTALL));
  EXPECT_FALSE(re::fullmatch("a.b", "a\nb"));
  EXPECT_FALSE(re::match(R"(\d)", "５", re::ASCII));
  EXPECT_TRUE(re::match(R"(\d)", "５"));
}

TEST(Regex, EmptyMatchesFollowTheRuntime) {
  // An empty match may directly follow a non-empty one: "x" covers 1 to 2, then empty matches come
  // at 2, 3 and 4.
  EXPECT_EQ(re::findall("x*", "axbc"), (V{"", "x", "", "", ""}));
  EXPECT_EQ(re::split("x*", "axbc"), (V{"", "a", "", "b", "c", ""}));
  EXPECT_EQ(re::sub("x*", "-", "abxd"), "-a-b--d-");
  // After an empty match, a non-empty one is still tried at the same place, so position 0 gives ""
  // and then "a".
  EXPECT_EQ(re::findall(R"(\b|a)", "ab a"), (V{"", "a", "", "", "a", ""}));
}

TEST(Regex, FindallShapes) {
  Regex two("(a)|(b)");
  // A flat list has room for one text per match, so two groups throw; findall_groups gives a row
  // per match, with unset groups as "".
  EXPECT_THROW(two.findall("ab"), RegexError);
  EXPECT_EQ(two.findall_groups("ab"), (std::vector<V>{{"a", ""}, {"", "b"}}));
  EXPECT_EQ(re::findall(R"((\d)\w)", "1a 2b"), (V{"1", "2"}));
  EXPECT_EQ(Regex(R"(\d)").findall_groups("12"), (std::vector<V>{{"1"}, {"2"}}));
  auto ms = re::finditer(R"(\d+)", "é12 é345");
  ASSERT_EQ(ms.size(), 2u);
  // Each é is one code point but two bytes, so the second match starts at character 5 and byte 7.
  EXPECT_EQ(ms[1].span(), Span(5, 8));
  EXPECT_EQ(ms[1].start_byte(), 7u);
}

TEST(Regex, SubTemplatesAndCallbacks) {
  // In "12-" the second group is unset and expands to nothing, giving "[|12]".
  EXPECT_EQ(re::sub(R"((\d+)-(\d+)?)", R"([\2|\1])", "12- 3-4"), "[|12] [4|3]");
  EXPECT_EQ(re::sub("(a)|b", R"(<\1>)", "ab"), "<a><>");
  EXPECT_EQ(re::sub("(?P<w>o)", R"(\g<w>\g<1>\n\\)", "o"), "oo\n\\");
  // An escaped punctuation mark keeps its backslash, while an unknown escaped letter, as in \q
  // below, throws.
  EXPECT_EQ(re::sub("a", "\\-", "a"), "\\-");
  EXPECT_THROW(re::sub("a", R"(\q)", "a"), RegexError);
  EXPECT_THROW(re::sub("(a)", R"(\2)", "a"), RegexError);
  EXPECT_EQ(re::sub("a", [](const Match& m) { return upper(*m.group()); }, "banana", 2), "bAnAna");
  // A count of 0 means no limit; the second value is the number of replacements made.
  EXPECT_EQ(Regex("a").subn("b", "aaa", 0), std::make_pair(std::string("bbb"), std::size_t{3}));
  auto m = re::match(R"((\w+) (\w+))", "hello world");
  EXPECT_EQ(m->expand(R"(\2 \1)"), "world hello");
}

TEST(Regex, SplitKeepsGroupsAndUnsetGroups) {
  EXPECT_EQ(re::split(R"([,，]\s*)", "a, b，c"), (V{"a", "b", "c"}));
  // Each separator adds one entry per group, so "a" contributes "a" and an unset entry, and "b"
  // the reverse.
  auto parts = Regex("(a)|(b)").split_groups("xaybz");
  const std::vector<std::optional<std::string>> want = {"x", "a", std::nullopt, "y",
                                                        std::nullopt, "b", "z"};
  EXPECT_EQ(parts, want);
  EXPECT_EQ(re::split(",", "a,b,c", 1), (V{"a", "b,c"}));
}

TEST(Regex, MalformedSubjectNeverThrows) {
  const std::string bad = "ab\xff" "12";
  auto m = re::search(R"(\d+)", bad);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->group(), "12");
  // The invalid byte counts as one position, which puts "12" at 3.
  EXPECT_EQ(m->start(), 3);
}

TEST(Regex, CompiledCacheReturnsEquivalentPatterns) {
  // Only visible state is compared, so the test holds whether or not the two objects share
  // compiled code.
  Regex a = re::compile("x+", re::I);
  Regex b = re::compile("x+", re::I);
  EXPECT_EQ(a.pattern(), b.pattern());
  EXPECT_EQ(a.flags(), b.flags());
  EXPECT_TRUE(b.match("XX"));
}

}  // namespace
}  // namespace platform::text
