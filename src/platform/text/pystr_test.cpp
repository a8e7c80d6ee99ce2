#include "platform/text/pystr.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

using V = std::vector<std::string>;

TEST(PyStr, CodePointLengthIndexAndSlice) {
  EXPECT_EQ(len("héllo😀"), 6u);
  EXPECT_EQ(char_at("héllo", 1), "é");
  EXPECT_EQ(at("héllo😀", -1), U'😀');
  EXPECT_THROW(at("abc", 3), IndexError);
  EXPECT_THROW(at("abc", -4), IndexError);
  EXPECT_EQ(slice("héllo", 1, -1), "éll");
  EXPECT_EQ(slice("abcdef", -2, std::nullopt), "ef");
  EXPECT_EQ(slice("abcdef", std::nullopt, 100), "abcdef");
  EXPECT_EQ(slice("abcdef", 4, 2), "");
  EXPECT_EQ(slice("abcdef", std::nullopt, std::nullopt, -2), "fdb");
  EXPECT_EQ(slice("日本語テキスト", 1, 5, 2), "本テ");
  EXPECT_EQ(byte_offset("héllo", 2), 3u);
  EXPECT_EQ(cp_index("héllo", 3), 2u);
}

TEST(PyStr, MalformedUtf8DecodesAsReplacementPerByte) {
  const std::string bad = "a\xff\xc3" "b";
  EXPECT_FALSE(is_valid_utf8(bad));
  EXPECT_EQ(len(bad), 4u);
  EXPECT_EQ(fix_utf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_u32("\xed\xa0\x80"), std::u32string(3, 0xFFFD));  // a surrogate is malformed
  EXPECT_EQ(strip(" \xff "), "\xff");
}

// The validator takes what the decoder takes, byte for byte: every lead byte
// with continuation bytes at the edges of the allowed ranges (overlong forms,
// surrogates, past U+10FFFF), cut short at the end of the text, and placed
// after a run of ASCII long enough to be skipped in blocks.
TEST(PyStr, ValidUtf8IsExactlyWhatDecodes) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const std::string prefixes[] = {"", "x", std::string(16, 'a'), std::string(21, 'a')};
  std::size_t valid = 0, checked = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned char b1 : edges) {
      for (unsigned char b2 : edges) {
        for (unsigned char b3 : edges) {
          const std::string seq{static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                                static_cast<char>(b3)};
          for (std::size_t cut = 1; cut <= 4; ++cut) {
            for (const std::string& prefix : prefixes) {
              const std::string text = prefix + seq.substr(0, cut);
              const bool decodes = fix_utf8(text) == text;
              ASSERT_EQ(is_valid_utf8(text), decodes) << std::hex << lead << " " << +b1 << " " << +b2 << " "
                                                      << +b3 << " cut " << cut << " after " << prefix.size();
              valid += decodes;
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(valid, 0u);
  EXPECT_LT(valid, checked);
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past it
}

TEST(PyStr, FindCountsCodePoints) {
  EXPECT_EQ(find("héllo", "l"), 2);
  EXPECT_EQ(find("aXbXc", "X", -2), 3);
  EXPECT_EQ(find("abc", "", 3), 3);
  EXPECT_EQ(find("abc", "", 4), -1);
  EXPECT_EQ(rfind("héllo", "l"), 3);
  EXPECT_EQ(find("abc", "z"), -1);
  EXPECT_THROW(index("abc", "z"), ValueError);
  EXPECT_EQ(count("aaaa", "aa"), 2u);
  EXPECT_EQ(count("ab", ""), 3u);
}

TEST(PyStr, WhiteSpaceIsTheRuntimeSet) {
  // Every character stripped by default, including the separators
  // U+001C-U+001F that C's isspace and PCRE's \s leave out.
  const std::u32string spaces = U"\t\n\v\f\r\x1c\x1d\x1e\x1f \x85\xa0\u1680\u2000\u2001\u2005"
                                U"\u200a\u2028\u2029\u202f\u205f\u3000";
  for (char32_t c : spaces) EXPECT_TRUE(isspace(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : std::u32string(U"\u180e\u200b\ufeffa_")) EXPECT_FALSE(isspace(c));
  EXPECT_EQ(strip(from_u32(spaces) + "a b" + from_u32(spaces)), "a b");
  EXPECT_EQ(lstrip("\u3000 x "), "x ");
  EXPECT_EQ(rstrip(" x \u00a0"), " x");
  EXPECT_TRUE(isspace(std::string_view("\x1c\u3000")));
  EXPECT_FALSE(isspace(std::string_view("")));
}

TEST(PyStr, StripWithCharacterSet) {
  EXPECT_EQ(strip("xxhixyx", "xy"), "hi");
  EXPECT_EQ(strip("【标题】", "【】"), "标题");
  EXPECT_EQ(lstrip("0012300", "0"), "12300");
  EXPECT_EQ(rstrip("0012300", "0"), "00123");
  EXPECT_EQ(strip("  a  ", ""), "  a  ");
  EXPECT_EQ(strip("aaa", "a"), "");
}

TEST(PyStr, Split) {
  struct Case {
    std::string s, sep;
    std::ptrdiff_t max;
    V want;
  };
  const Case cases[] = {
      {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
      {"a,b,,c", ",", 2, {"a", "b", ",c"}},
      {"", ",", -1, {""}},
      {"a--b--", "--", -1, {"a", "b", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.s, c.sep, c.max), c.want) << c.s;
  EXPECT_EQ(rsplit("a,b,,c", ",", 2), (V{"a,b", "", "c"}));
  EXPECT_EQ(split("  a b\u3000\x1c c  "), (V{"a", "b", "c"}));
  EXPECT_EQ(split(" \t "), V{});
  EXPECT_EQ(split_ws(" a b  c ", 1), (V{"a", "b  c "}));
  EXPECT_THROW(split("a", ""), ValueError);
  EXPECT_EQ(splitlines("x\r\ny\x1cz\u0085w\u2028"), (V{"x", "y", "z", "w"}));
  EXPECT_EQ(splitlines("a\nb\r\n", true), (V{"a\n", "b\r\n"}));
  EXPECT_EQ(partition("k=v=w", "="), (V{"k", "=", "v=w"}));
  EXPECT_EQ(partition("kv", "="), (V{"kv", "", ""}));
  EXPECT_EQ(join(", ", {"a", "b", "c"}), "a, b, c");
}

TEST(PyStr, ReplaceAndPrefixes) {
  EXPECT_EQ(replace("aaa", "a", "b", 2), "bba");
  EXPECT_EQ(replace("ab", "", "-"), "-a-b-");
  EXPECT_EQ(replace("ab", "", "-", 2), "-a-b");
  EXPECT_EQ(replace("é", "", "-"), "-é-");
  EXPECT_TRUE(startswith("第一章", {"第", "Chapter"}));
  EXPECT_FALSE(endswith("a.pdf", {".doc", ".docx"}));
  EXPECT_EQ(repeat("ab", 3), "ababab");
}

TEST(PyStr, CaseMappingIsFullUnicode) {
  EXPECT_EQ(lower("ÀÉÎ ABC"), "àéî abc");
  EXPECT_EQ(upper("straße"), "STRASSE");
  EXPECT_EQ(lower("ΑΣ"), "ας");  // final sigma
  EXPECT_EQ(lower("İ"), "i\u0307");
  EXPECT_EQ(casefold("Straße"), "strasse");
  EXPECT_TRUE(isupper(std::string_view("ABC1")));
  EXPECT_FALSE(isupper(std::string_view("123")));
  EXPECT_FALSE(isupper(std::string_view("ǅ")));
  EXPECT_TRUE(islower(std::string_view("abc é")));
}

TEST(PyStr, NumericClasses) {
  struct Case {
    char32_t c;
    bool decimal, digit, numeric, alpha;
  };
  const Case cases[] = {
      {U'7', true, true, true, false},  {U'５', true, true, true, false},
      {U'٣', true, true, true, false},  {U'²', false, true, true, false},
      {U'①', false, true, true, false}, {U'½', false, false, true, false},
      {U'一', false, false, true, true}, {U'a', false, false, false, true},
      {U'中', false, false, false, true}, {U'_', false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isdecimal(c.c), c.decimal) << static_cast<unsigned>(c.c);
    EXPECT_EQ(isdigit(c.c), c.digit) << static_cast<unsigned>(c.c);
    EXPECT_EQ(isnumeric(c.c), c.numeric) << static_cast<unsigned>(c.c);
    EXPECT_EQ(isalpha(c.c), c.alpha) << static_cast<unsigned>(c.c);
    EXPECT_EQ(isalnum(c.c), c.alpha || c.numeric) << static_cast<unsigned>(c.c);
  }
  EXPECT_FALSE(isdigit(std::string_view("")));
  EXPECT_TRUE(isdigit(std::string_view("12²")));
  EXPECT_TRUE(isascii(std::string_view("")));
}

TEST(PyStr, ReprQuotesAndEscapesLikeTheRuntime) {
  EXPECT_EQ(py_repr("abc"), "'abc'");
  EXPECT_EQ(py_repr("it's"), "\"it's\"");
  EXPECT_EQ(py_repr("\"'"), "'\"\\''");
  EXPECT_EQ(py_repr("a\nb\t\\\x01\x7f"), "'a\\nb\\t\\\\\\x01\\x7f'");
  EXPECT_EQ(py_repr("\u00a0é\u200b中"), "'\\xa0é\\u200b中'");
}

TEST(PyStr, LineJoinSeparatesWordsOfSpacedScripts) {
  struct Case {
    const char* before;
    const char* after;
    const char* sep;
  } cases[] = {
      {"Debian system", "administration", " "}, {"For", "example", " "},
      {"page 12", "34 more", " "},              {"ends.", "Next", " "},
      {"(see above)", "then", " "},             {"“quoted”", "and", " "},
      {"café", "crème", " "},                   {"multi-", "line", ""},
      {"中文", "继续", ""},                     {"中文", "English", ""},
      {"English", "中文", ""},                  {"ends,", "(aside)", " "},
      // A line opening with a bracket, quote, bullet, option, path or
      // variable starts a word of its own; a dash or CJK text does not.
      {"-i", "-l", " "},                        {"the file", "/etc/passwd", " "},
      {"set", "$HOME", " "},                    {"see", "“Chapter 2”", " "},
      {"items:", "• first", " "},               {"1990", "–2000", ""},
      {"中文", "(注)", ""},                     {"multi-", "/line", ""},
      {"LGRAlpha-TLF.fd", "./beta/", " "},      {"cd build", "../configure", " "},
      {"the end", ".", ""},                     {"com", ".example", ""},
      {"oder", "„italic“", " "},                {"le mot", "« cité »", " "},
      {"", "word", ""},                         {"word", "", ""},
      // A malformed tail is U+FFFD, not a letter: a cut-off "é", a stray
      // continuation byte, a cut-off three-byte sequence.
      {"caf\xC3", "x", ""},                     {"word\x80", "x", ""},
      {"a\xE2\x80", "b", ""},                   {"\xE2\x80\x9D", "b", " "},
      // Scripts that part words with spaces keep them at the line end;
      // Chinese, Japanese and Thai run on.
      {"돌입한", "와중에", " "},                {"한국어", "English", " "},
      {"שלום", "עולם", " "},                    {"كبير", "جدا", " "},
      {"слово", "другое", " "},                 {"λόγος", "και", " "},
      {"日本語の", "文章", ""},                 {"ภาษา", "ไทย", ""},
      {"全角）", "続き", ""},                   {"中文", "한국어", ""},
      // Their own stops and commas end a word as "." and "," do; inverted
      // marks open one.
      {"الماضي،", "وانخفض", " "},               {"لماذا؟", "لأن", " "},
      {"ऐसा है।", "फिर", " "},                   {"Dijo", "¿Qué pasa?", " "},
      {"Ya", "¡basta!", " "},                   {"中文。", "继续", ""},
      // A symbol standing for a spaced word (a unit sign) is one: rows of a
      // table of unit signs stay apart; a squared Japanese word, full-width
      // letters, a spacing accent and a circled digit before Chinese are not.
      {"㎢ ㏊", "㎍ ㎎", " "},                  {"㎮", "㎯", " "},
      {"\u2126", "㏀", " "},                   {"area ㎡", "and", " "},
      {"Product™", "and", " "},                 {"中文", "㎏", ""},
      {"㌀", "㌀", ""},                         {"ＡＢ", "ＣＤ", ""},
      {"Fran\u00b8", "cois", ""},              {"The first line", "①号楼", ""},
      // A dash between blanks is a word of its own; one closed up to the
      // word or number before it runs on.
      {"a dash –", "and", " "},                 {"a dash —", "and", " "},
      {"—", "and", " "},                        {"a dash\u00a0–", "and", " "},
      {"a dash –", "(aside)", " "},             {"a dash ―", "2000", " "},
      {"word—", "next", ""},                    {"1990–", "1995", ""},
      // A hyphen left hanging before a conjunction ends its word.
      {"pre-", "and post-", " "},               {"pre-", "andante", ""},
      {"(—", "and", ""},                        {"a dash –", "中文", ""},
      // A rule of hyphens set apart is a word of its own; one or two hyphens
      // may be an option broken after its dashes.
      {"--- ping statistics ---", "1 packets", " "}, {"----", "next", " "},
      {"--", "with", ""},                       {"the option -", "v", ""},
      {"1990-", "2000", ""},                    {"--with-", "features", ""},
      // Marks after a word close it; alone they open the next one.
      {"in C++", "and C", " "},                 {"figure*", "table*", " "},
      {"C#", "code", " "},                      {"item #", "42", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(line_join(c.before, c.after), c.sep) << c.before << "|" << c.after;
}

// A hyphen or soft hyphen ending a line after a letter of a cased script,
// the next line going on in a small letter: the word was broken there and
// is joined without the hyphen, unless the word holds a hyphen already or
// the next line opens with a conjunction. Anything else keeps the hyphen,
// and the lines join as line_join has it.
TEST(PyStr, WordBrokenAtALineEndIsJoined) {
  struct {
    const char* before;
    const char* after;
    const char* joined;
  } cases[] = {
      {"the inter-", "pretation of", "the interpretation of"},
      {"тре-", "бует", "требует"},
      {"παρά-", "δειγμα", "παράδειγμα"},
      {"Verän-", "derung", "Veränderung"},
      {"long inter\u00ad", "pretation", "long interpretation"},
      {"ПРИ-", "мер", "ПРИмер"},
      // A capital, a digit or a mark after it; a blank, another hyphen or
      // nothing before it; a dash; a script without case.
      {"a non-", "Latin name", "a non-Latin name"},
      {"no\u00ad", "Break", "no\u00adBreak"},
      {"pages 12-", "15", "pages 12-15"},
      {"x2-", "fold", "x2-fold"},
      {"the option -", "v", "the option -v"},
      {"--", "with", "--with"},
      {"a --", "b", "a --b"},
      {"-", "word", "-word"},
      {"a dash –", "and", "a dash – and"},
      {"a dash —", "and", "a dash — and"},
      {"word—", "next", "word—next"},
      {"years 1990–", "1995", "years 1990–1995"},
      {"שלום-", "עולם", "שלום-עולם"},
      {"a word-", "(aside)", "a word-(aside)"},
      {"plain", "line", "plain line"},
      {"", "line", "line"},
      {"word-", "", "word-"},
      // A hyphen left hanging before a conjunction ends its word; only the
      // whole word is one ("or" opens "ordinate", "und" opens "under").
      {"both pre-", "and post-processing", "both pre- and post-processing"},
      {"the pre-", "or post-filter", "the pre- or post-filter"},
      {"die Vor-", "und Nachteile", "die Vor- und Nachteile"},
      {"Ein-", "bzw. Ausgang", "Ein- bzw. Ausgang"},
      {"le sous-", "et surexposition", "le sous- et surexposition"},
      {"pré-", "ou post-", "pré- ou post-"},
      {"pre-", "y post-", "pre- y post-"},
      {"pre-", "o post-", "pre- o post-"},
      {"пред-", "и пост-", "пред- и пост-"},
      {"пред-", "или", "пред- или"},
      {"co-", "ordinate", "coordinate"},
      {"the un-", "derstanding", "the understanding"},
      {"pre-", "andante", "preandante"},
      // A word holding a hyphen is a compound broken at its own hyphen; a
      // soft hyphen breaks wherever it stands.
      {"right-to-", "left", "right-to-left"},
      {"./configure --with-", "features", "./configure --with-features"},
      {"state-of-the-", "art", "state-of-the-art"},
      {"a self-con\u00ad", "tained", "a self-contained"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    append_line(text, c.after);
    EXPECT_EQ(text, c.joined) << c.before << "|" << c.after;
  }
  EXPECT_EQ(break_hyphen("inter\u00ad", "pretation"), 2u);
  EXPECT_EQ(break_hyphen("inter-", "pretation"), 1u);
  EXPECT_TRUE(suspended_hyphen("pre-", "and"));
  EXPECT_FALSE(suspended_hyphen("pre", "and post-"));
  EXPECT_FALSE(suspended_hyphen("pre-", ""));
  // The lines of one text: a word broken between two of them is whole
  // again on the first, the others keep their line ends.
  EXPECT_EQ(join_broken_words("agree-\nments are\nmade by par-\nticipating\nparties.\n"),
            "agreements are\nmade by participating\nparties.\n");
  EXPECT_EQ(join_broken_words("non-\nLatin\n12-\n15"), "non-\nLatin\n12-\n15");
  EXPECT_EQ(join_broken_words("try --fix-\nmissing or pre-\nand post-"), "try --fix-missing or pre-\nand post-");
  EXPECT_EQ(join_broken_words(""), "");
}

// A table cell's lines: a hyphen closed up to its word runs on and stays,
// every other line end is one blank.
TEST(PyStr, JoinCellLines) {
  const struct {
    const char* lines;
    const char* joined;
  } cases[] = {
      {"debian-\nsecurity/", "debian-security/"},
      {"pro-\ncess", "pro-cess"},
      {"stable-\nupdates", "stable-updates"},
      {"non-\nLatin", "non-Latin"},
      {"a -\nb", "a - b"},
      {"--\nwith", "-- with"},
      {"pre-\nand post-", "pre- and post-"},
      {"Vor-\nund Nach-\nteile", "Vor- und Nach-teile"},
      {"-\nword", "- word"},
      {"word-\n", "word- "},
      {"two\nlines\nhere", "two lines here"},
      {"a\n\nb", "a  b"},
      {"one line", "one line"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_cell_lines(c.lines), c.joined) << c.lines;
}

TEST(PyStr, CodePointIteration) {
  std::u32string seen;
  for (char32_t c : code_points("a中😀")) seen += c;
  EXPECT_EQ(seen, U"a中😀");
  EXPECT_EQ(from_u32(U"a中😀"), "a中😀");
}

}  // namespace
}  // namespace platform::text
