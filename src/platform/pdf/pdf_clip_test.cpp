#include <gtest/gtest.h>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {
namespace {

// One block of two lines: "[12] x" at y 0..10 and "ab" at y 20..30, each
// character 10 pt wide.
PageText two_lines() {
  PageText t;
  TextBlock b;
  auto add = [](Line& line, std::u32string_view s, double y) {
    double x = 0;
    for (char32_t c : s) {
      Char ch;
      ch.c = c;
      ch.box = {x, y, x + 10, y + 10};
      line.chars.push_back(ch);
      x += 10;
    }
  };
  Line l1, l2;
  add(l1, U"[12] x", 0);
  add(l2, U"ab", 20);
  b.lines = {l1, l2};
  t.blocks.push_back(b);
  return t;
}

TEST(ClipText, TakesCharactersWhoseCentreLiesInside) {
  PageText t = two_lines();
  EXPECT_EQ(clip_text(t, {0, 0, 40, 10}), "[12]\n");
  EXPECT_EQ(clip_text(t, {4, 0, 50, 10}), "[12] \n");    // "[" centred at 5: inside
  EXPECT_EQ(clip_text(t, {6, 0, 36, 10}), "12]\n");      // "[" centred at 5: outside
  EXPECT_EQ(clip_text(t, {0, 0, 100, 100}), "[12] x\nab\n");
  EXPECT_EQ(clip_text(t, {200, 200, 300, 300}), "");
}

}  // namespace
}  // namespace platform::pdf
