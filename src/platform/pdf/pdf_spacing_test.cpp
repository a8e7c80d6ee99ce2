#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// A line of 10 pt glyphs 6 pt wide: `letter` points between the glyphs of a
// word, `word` points between words (`gaps`, when given, one per word gap),
// a space glyph drawn there when `drawn`. Words of a solid run are written
// with '_' between their letters (no gap at all).
std::vector<SpacedGlyph> line(const std::u32string& words, double letter, double word, std::vector<double> gaps = {},
                              bool drawn = false) {
  std::vector<SpacedGlyph> out;
  double x = 0;
  std::size_t gap = 0;
  bool after_word = false, solid = false;
  for (char32_t c : words) {
    if (c == U' ') {
      after_word = true;
      continue;
    }
    if (c == U'_') {
      solid = true;
      continue;
    }
    if (!out.empty()) x += after_word ? (gap < gaps.size() ? gaps[gap++] : word) : solid ? 0 : letter;
    out.push_back(SpacedGlyph{x, x + 6, 10, c, after_word && drawn});
    x += 6;
    after_word = solid = false;
  }
  return out;
}

// The line read back: a space wherever a gap stands that is no letter gap
// (`pitches` the column grids of the page's other lines).
std::string read(const std::vector<SpacedGlyph>& glyphs, const std::vector<double>& pitches = {}) {
  const std::vector<bool> joins = letter_spaced_joins(glyphs, pitches);
  std::string out;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (k > 0 && glyphs[k].x0 - glyphs[k - 1].x1 > 0.5 && !joins[k]) out += ' ';
    text::append_utf8(out, glyphs[k].c);
  }
  return out;
}

TEST(LetterSpacing, SpacedWordsJoinAndEverythingElseStaysAsSet) {
  const struct {
    const char* what;
    std::vector<SpacedGlyph> glyphs;
    const char* reads;
  } cases[] = {
      {"letter-spaced words, word gaps 2.3 letter gaps", line(U"spaced words here", 3, 7), "spaced words here"},
      {"the same with the word spaces drawn", line(U"spaced words here", 3, 3.3, {}, true), "spaced words here"},
      {"Hangul pieces with wide stretched word gaps", line(U"아아_, 나는 이제야 도를", 3, 22, {24, 21, 23}),
       "아아, 나는 이제야 도를"},
      {"a word set solid between spaced words, parted by word gaps", line(U"spa ced s_o_l_i_d wor ds", 3, 7),
       "spa ced solid wor ds"},
      // Word gaps hardly wider than the letter gaps tell no words apart.
      {"word gaps a tenth wider", line(U"아아_, 나는 이제야 도를", 3, 3.3), "아 아, 나 는 이 제 야 도 를"},
      {"initials between words", line(U"b_y A B C D a_n_d", 3, 3), "by A B C D and"},
      {"a row of single digits", line(U"1 2 3 4 5 6", 3, 3, {9, 9, 9, 9, 9}), "1 2 3 4 5 6"},
      {"single letters of a table's row, all alike", line(U"ABCDEF", 4, 4), "A B C D E F"},
      {"single letters in two column groups apart", line(U"abc def", 3, 40), "a b c d e f"},
      {"lone letters in cells, a narrower gap inside one", line(U"a b c d e f", 3, 5, {2, 5, 5, 5, 9}),
       "a b c d e f"},
      {"justified words", line(U"a_l_l w_i_d_e g_a_p_s h_e_r_e", 3, 8), "all wide gaps here"},
      {"a line of Chinese set solid", line(U"中_文_行_里_没_有_空_格", 3, 3), "中文行里没有空格"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.glyphs), c.reads) << c.what;
}

// Widths of a proportional 10 pt font, roughly.
double width_of(char32_t c) {
  switch (c) {
    case U'i': case U'l': case U'.': case U',': case U';': return 2.8;
    case U'f': case U't': case U'{': case U'}': case U'(': case U')': case U'[': case U']': return 3.5;
    case U'm': return 8.3;
    case U'w': return 7.2;
    case U'=': case U'+': return 7.8;
    default: return 5.0;
  }
}

bool word_character(char32_t c) { return text::isalpha(c) || text::isdigit(c); }

// `code` set on columns `pitch` wide from `x` on, as a listing of fixed
// columns sets it: each token (a word, or any other character on its own)
// centred in a box of as many columns as it has characters, its glyphs
// spread by one gap before, between and after them; a blank is an empty
// column. Returns where the last column ends.
double grid(std::vector<SpacedGlyph>& out, const std::u32string& code, double pitch, double x = 0) {
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] == U' ') {
      x += pitch;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (word_character(code[i]) && j < code.size() && word_character(code[j])) ++j;
    double widths = 0;
    for (std::size_t k = i; k < j; ++k) widths += width_of(code[k]);
    const auto n = static_cast<double>(j - i);
    const double gap = (n * pitch - widths) / (n + 1);
    double at = x + gap;
    for (std::size_t k = i; k < j; ++k) {
      out.push_back(SpacedGlyph{at, at + width_of(code[k]), 10, code[k], false});
      at += width_of(code[k]) + gap;
    }
    x += n * pitch;
    i = j;
  }
  return x;
}

std::vector<SpacedGlyph> listing(const std::u32string& code) {
  std::vector<SpacedGlyph> out;
  grid(out, code, 6);
  return out;
}

// Words of prose from `x` on: glyphs side by side, words `space` apart.
double prose(std::vector<SpacedGlyph>& out, const std::u32string& words, double space, double x) {
  for (char32_t c : words) {
    if (c == U' ') {
      x += space;
      continue;
    }
    out.push_back(SpacedGlyph{x, x + width_of(c), 10, c, false});
    x += width_of(c);
  }
  return x;
}

TEST(ColumnGrid, ListingsInAProportionalFontReadAsWritten) {
  std::vector<SpacedGlyph> inline_code;
  double x = prose(inline_code, U"then use a ", 3.3, 0);
  x = grid(inline_code, U"\\begin{document}", 6, x);
  prose(inline_code, U" and say no more", 3.3, x + 3.3);
  const std::vector<SpacedGlyph> single = listing(U"\\listfiles");
  std::vector<SpacedGlyph> monospace;
  // Monospace: every glyph as wide as its column, no gap inside a word.
  const std::u32string code = U"int x = 1;";
  for (std::size_t k = 0; k < code.size(); ++k)
    if (code[k] != U' ') {
      const double x0 = 6.0 * static_cast<double>(k);
      monospace.push_back(SpacedGlyph{x0, x0 + 6, 10, code[k], false});
    }
  const struct {
    const char* what;
    std::vector<SpacedGlyph> glyphs;
    std::vector<double> pitches;
    const char* reads;
  } cases[] = {
      {"a command and its argument", listing(U"\\begin{document}"), {}, "\\begin{document}"},
      {"blanks are empty columns", listing(U"if (width == 10) height = f(i, m);"), {}, "if (width == 10) height = f(i, m);"},
      {"a file name and an option", listing(U"latex file-info.ins -pdf"), {}, "latex file-info.ins -pdf"},
      {"one word and a mark set on its column", single, {}, "\\listfiles"},
      {"one word alone, the page's grid known", listing(U"listfiles"), {6}, "listfiles"},
      {"the same word, no grid known: nothing tells it", listing(U"listfiles"), {}, "l i s t f i l e s"},
      {"a grid of another column on the page", listing(U"listfiles"), {7.5}, "l i s t f i l e s"},
      {"code inside a line of prose", inline_code, {}, "then use a \\begin{document} and say no more"},
      {"monospace code", monospace, {}, "int x = 1;"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.glyphs, c.pitches), c.reads) << c.what;
}

// Prose whose even gaps pass for spread words: a formula's spaced operator
// ("m − i") and the word spaces around a word of one letter, on one line.
TEST(ColumnGrid, ProseWithEvenGapsStaysAsSet) {
  std::vector<SpacedGlyph> glyphs;
  double x = prose(glyphs, U"after line m", 3.3, 0);
  for (char32_t c : std::u32string(U"\u2212i")) {
    x += 2.775;  // the word "f a p" below spreads to the same column
    glyphs.push_back(SpacedGlyph{x, x + width_of(c), 10, c, false});
    x += width_of(c);
  }
  prose(glyphs, U" of a paragraph with a long word", 3.3, x);
  EXPECT_EQ(read(glyphs), "after line m \u2212 i of a paragraph with a long word");
}

}  // namespace
}  // namespace platform::pdf
