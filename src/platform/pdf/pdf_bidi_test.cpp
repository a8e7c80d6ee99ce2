#include "platform/pdf/pdf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform::pdf {
namespace {

// A glyph of a line: its box from `x0` to `x1`, one `size` high up from
// `bottom` (page space, y downwards).
Char glyph(char32_t c, double x0, double x1, double bottom, float size) {
  Char out;
  out.c = c;
  out.box = Rect{x0, bottom - size, x1, bottom};
  out.origin = Point{x0, bottom - 0.2 * size};
  out.size = size;
  return out;
}

TEST(Bidi, VisualLinesComeBackInReadingOrder) {
  struct Case {
    const char* visual;
    const char* logical;
  };
  const Case cases[] = {
      {"הפי םלוע םולש", "שלום עולם יפה"},
      {"ادج ريبك تيب", "بيت كبير جدا"},
      // Digits and Latin words inside keep their own order.
      {"השדח TeX לש 2024 הסרג", "גרסה 2024 של TeX חדשה"},
      {"1.2 ףיעס", "סעיף 1.2"},
      // A Latin line with a Hebrew word: only the word turns; brackets too.
      {"see (גבא) here", "see (אבג) here"},
      // Vowelled Arabic inside a Latin line, each mark in front of its
      // letter as drawn: the mark of the last letter (the left end) stays
      // at the end of its word, of its phrase, after a blank or a Latin
      // letter alike; a mark shown alone on a dotted circle stays there.
      {"as in \u064e\u0628\u064e\u062a\u064e\u0643 here", "as in \u0643\u064e\u062a\u064e\u0628\u064e here"},
      {"two \u064e\u0628\u064e\u062a\u064e\u0643 \u064e\u0628\u064e\u062a\u064e\u0643 words",
       "two \u0643\u064e\u062a\u064e\u0628\u064e \u0643\u064e\u062a\u064e\u0628\u064e words"},
      {"samA'uN\u064c\u0628\u0627\u0628 and more", "samA'uN\u0628\u0627\u0628\u064c and more"},
      {"\u05d0 sign \u064e\u25cc of", "\u05d0 sign \u064e\u25cc of"},
      // Nothing right-to-left: untouched, invalid bytes included.
      {"plain text 12/15", "plain text 12/15"},
      {"bad \xff byte", "bad \xff byte"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(visual_to_logical(c.visual), c.logical) << c.visual;
}

TEST(Bidi, FindsRightToLeftLetters) {
  EXPECT_TRUE(has_right_to_left("abc ש"));
  EXPECT_TRUE(has_right_to_left("ب"));
  EXPECT_FALSE(has_right_to_left("abc 123 한국어 中文"));
}

// Fully vowelled Arabic drawn with its marks over the letters: a mark over
// the last letter of a word (its left end) stays in that word across the
// gap, and one over the first letter of the next word stays there.
TEST(Bidi, MarksStayWithTheirLettersAcrossWordGaps) {
  const auto ch = [](char32_t c, double x0, double x1) {
    Char out;
    out.c = c;
    out.box = Rect{x0, 90, x1, 100};
    out.origin = Point{x0, 98};
    out.size = 10;
    return out;
  };
  struct Case {
    std::vector<Char> chars;
    const char* logical;
  };
  const Case cases[] = {
      // Damma over teh marbuta, left of the gap before "ب".
      {{ch(U'\u0628', 0, 8), ch(U'\u064F', 21, 26), ch(U'\u0629', 20, 30)}, "\u0629\u064F \u0628"},
      // Fatha over beh, the left word: it stays there.
      {{ch(U'\u0628', 0, 8), ch(U'\u064E', 1, 5), ch(U'\u0629', 20, 30)}, "\u0629 \u0628\u064E"},
      // No gap: the mark stays between its letters.
      {{ch(U'\u0628', 0, 8), ch(U'\u064F', 9, 12), ch(U'\u0629', 8, 16)}, "\u0629\u064F\u0628"},
  };
  for (const Case& c : cases) {
    std::vector<const Char*> line;
    for (const Char& x : c.chars) line.push_back(&x);
    EXPECT_EQ(line_text(line), c.logical);
  }
}

// Marks on right-to-left lines follow their letters in reading order. A
// mark that its glyph gives after the letter (a map of several characters, a
// name spelling a letter with its points) comes with the glyph's box; a mark
// drawn as a glyph of its own before its letter stands, without width, where
// that letter starts. Each line as drawn, left to right.
TEST(Bidi, MarksFollowTheirLettersInReadingOrder) {
  struct Case {
    std::vector<Char> chars;
    const char* logical;
  };
  const Case cases[] = {
      // Lamed, then shin with shin dot and dagesh from one glyph.
      {{glyph(U'\u05DC', 0, 8, 100, 10), glyph(U'\u05E9', 8, 16, 100, 10), glyph(U'\u05C1', 8, 16, 100, 10),
        glyph(U'\u05BC', 8, 16, 100, 10)},
       "\u05E9\u05C1\u05BC\u05DC"},
      // Teh with damma, beh with fatha, each one glyph.
      {{glyph(U'\u062A', 0, 8, 100, 10), glyph(U'\u064F', 0, 8, 100, 10), glyph(U'\u0628', 8, 16, 100, 10),
        glyph(U'\u064E', 8, 16, 100, 10)},
       "\u0628\u064E\u062A\u064F"},
      // Bet, then a dotted circle with dagesh from one glyph: the circle
      // reads in the line's direction.
      {{glyph(U'\u05D1', 0, 8, 100, 10), glyph(U'\u25CC', 8, 16, 100, 10), glyph(U'\u05BC', 8, 16, 100, 10)},
       "\u25CC\u05BC\u05D1"},
      // He, then sheva drawn on its own where tav starts, then tav: the
      // sheva is tav's.
      {{glyph(U'\u05D4', 0, 8, 100, 10), glyph(U'\u05B0', 8, 8, 100, 10), glyph(U'\u05EA', 8, 16, 100, 10)},
       "\u05EA\u05B0\u05D4"},
      // A Latin letter with its accent from one glyph beside a Hebrew word.
      {{glyph(U'e', 0, 8, 100, 10), glyph(U'\u0301', 0, 8, 100, 10), glyph(U'\u05D0', 20, 28, 100, 10),
        glyph(U'\u05D1', 28, 36, 100, 10)},
       "\u05D1\u05D0 e\u0301"},
  };
  for (const Case& c : cases) {
    std::vector<const Char*> line;
    for (const Char& x : c.chars) line.push_back(&x);
    EXPECT_EQ(line_text(line), c.logical);
  }
}

// A footnote's mark (a smaller digit, raised) drawn with no gap left of the
// word it follows is a word of its own; a smaller digit on the baseline, or
// a raised one of the letters' size, stays where it is set.
TEST(Bidi, FootnoteMarksPartedFromTheirWords) {
  struct Case {
    Char digit;
    const char* logical;
  };
  const Case cases[] = {
      {glyph(U'1', 0, 4, 96, 6), "\u062a\u0628 1"},
      {glyph(U'1', 0, 4, 100, 6), "\u062a\u06281"},
      {glyph(U'1', 0, 4, 96, 10), "\u062a\u06281"},
  };
  for (const Case& c : cases) {
    const Char beh = glyph(U'\u0628', 4, 12, 100, 10), teh = glyph(U'\u062a', 12, 20, 100, 10);
    EXPECT_EQ(line_text({&c.digit, &beh, &teh}), c.logical) << c.digit.box.y1 << " " << c.digit.size;
  }
}

// On a line without right-to-left letters, a footnote's mark that is an
// Arabic-Indic or extended Arabic-Indic digit is parted from the Latin word
// it touches, before or after it; a Western digit set so stays in its word
// ("m" squared), and so does any digit of the letters' size or baseline.
TEST(Bidi, ArabicIndicFootnoteMarksPartedFromLatinWords) {
  struct Case {
    char32_t digit;
    double bottom;
    float size;
    bool after;  // the digit follows the word
    const char* text;
  };
  const Case cases[] = {
      {U'\u06f3', 96, 6, false, "\u06f3 Ha"},
      {U'\u0663', 96, 6, false, "\u0663 Ha"},
      {U'\u06f1', 96, 6, true, "Ha \u06f1"},
      {U'3', 96, 6, false, "3Ha"},
      {U'2', 96, 6, true, "Ha2"},
      {U'\u06f3', 100, 6, false, "\u06f3Ha"},
      {U'\u06f3', 96, 10, false, "\u06f3Ha"},
  };
  for (const Case& c : cases) {
    const double x = c.after ? 16 : 0, start = c.after ? 0 : 4;
    const Char digit = glyph(c.digit, x, x + 4, c.bottom, c.size);
    const Char h = glyph(U'H', start, start + 8, 100, 10), a = glyph(U'a', start + 8, start + 12, 100, 10);
    const std::vector<const Char*> line = c.after ? std::vector<const Char*>{&h, &a, &digit}
                                                  : std::vector<const Char*>{&digit, &h, &a};
    EXPECT_EQ(line_text(line), c.text) << static_cast<std::uint32_t>(c.digit) << " " << c.bottom << " " << c.size;
  }
}

}  // namespace
}  // namespace platform::pdf
