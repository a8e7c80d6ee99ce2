#include "platform/pdf/pdf.hpp"

#include <gtest/gtest.h>

namespace platform::pdf {
namespace {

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

}  // namespace
}  // namespace platform::pdf
