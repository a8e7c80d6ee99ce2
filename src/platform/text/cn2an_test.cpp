/*
 * Checks cn2an against a table of numerals with their values and a list of texts that it must
 * reject with Cn2anError.
 */
#include "platform/text/cn2an.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Cn2an, ReadsChineseNumerals) {
  // The rows cover the silent 一 of "十二", zero gaps, the short forms "一百五" and "一万五", and units
  // stacked as in "一万亿".
  const std::pair<const char*, std::int64_t> cases[] = {
      {"零", 0},          {"〇", 0},           {"一", 1},           {"十", 10},
      {"十一", 11},       {"十二", 12},        {"二十", 20},        {"二十三", 23},
      {"一百", 100},      {"一百零五", 105},   {"一百一十", 110},   {"一百五", 150},
      {"两千", 2000},     {"两百", 200},       {"三千零五", 3005},  {"一千零五十", 1050},
      {"一万", 10000},    {"一万零一", 10001}, {"一万五", 15000},   {"十万", 100000},
      {"一亿", 100000000}, {"三亿零二万", 300020000}, {"一万亿", 1000000000000},
      {"九千九百九十九", 9999},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(cn2an(text), want) << text;
}

TEST(Cn2an, RejectsAnythingElse) {
  // Several entries are close to valid numerals, such as "二十两" and "一百零零五", and reach different
  // reject() calls.
  for (const char* text : {"", "Note", "2．3", ".2", "12", "十十", "百", "一二", "零五", "五零",
                           "二十两", "两十", "一百零零五", "万", "一万万", "第一", "一 二", "十二章"}) {
    EXPECT_THROW(cn2an(text), Cn2anError) << text;
  }
  try {
    cn2an("Note");
    FAIL();
  } catch (const ValueError& e) {  // callers catch it as a ValueError
    EXPECT_NE(std::string(e.what()).find("Note"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform::text
