/*
 * Pins the number formatting and parsing functions to exact expected texts and values, mostly
 * through tables of edge cases. Rounding results are passed through float_repr before comparison,
 * so those checks also depend on the float text being right. The parsing tests use the
 * optional-returning variants for lists of bad input and the throwing ones for the exception type
 * and message.
 */
#include "platform/text/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::text {
namespace {

TEST(Numbers, FloatReprMatchesTheRuntime) {
  const double inf = std::numeric_limits<double>::infinity();
  // The neighbouring magnitudes fix where exponent form begins: 0.0001 and 1e15 stay positional,
  // while 1e-05 and 1e16 do not.
  const std::pair<double, const char*> cases[] = {
      {12.0, "12.0"},
      {10.299999999999999, "10.299999999999999"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {2.5e-7, "2.5e-07"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {1.0 / 3, "0.3333333333333333"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(float_repr(x), want);
  EXPECT_EQ(py_str(true), "True");
  EXPECT_EQ(py_str(false), "False");
  EXPECT_EQ(py_str(std::size_t{7}), "7");
  EXPECT_EQ(py_str(-3), "-3");
  EXPECT_EQ(py_str(2.0), "2.0");
  // A literal would convert to bool before std::string, so without the const char* overload this
  // would give "True".
  EXPECT_EQ(py_str("x"), "x");
  EXPECT_EQ(kNoneText, "None");
}

TEST(Numbers, RoundIsHalfEvenOnTheBinaryValue) {
  struct Case {
    double x;
    int n;
    const char* want;
  };
  // Ties go to the even digit at negative n too: 1250 lies midway between 1200 and 1300 and gives
  // 1200, while 1350 gives 1400.
  const Case cases[] = {
      {2.675, 2, "2.67"},  // 2.67499999... in binary
      {0.125, 2, "0.12"},  // exact tie → even
      {0.375, 2, "0.38"},
      {-2.675, 2, "-2.67"},
      {1.005, 2, "1.0"},
      {1234.5, -2, "1200.0"},
      {1250.0, -2, "1200.0"},
      {1350.0, -2, "1400.0"},
      {5e-324, 2, "0.0"},
      {123.456, 0, "123.0"},
      {-0.4, 0, "-0.0"},
      {9.995, 2, "9.99"},
      {99.5, 0, "100.0"},
      {0.3 + 0.6, 1, "0.9"},
  };
  // Comparing texts keeps the sign of zero visible; as doubles, -0.0 and 0.0 are equal.
  for (const auto& c : cases) EXPECT_EQ(float_repr(py_round(c.x, c.n)), c.want) << c.x << " " << c.n;
  EXPECT_TRUE(std::isnan(py_round(std::nan(""), 2)));
  EXPECT_EQ(py_round_int(0.5), 0);
  EXPECT_EQ(py_round_int(1.5), 2);
  EXPECT_EQ(py_round_int(2.5), 2);
  EXPECT_EQ(py_round_int(-2.5), -2);
  EXPECT_THROW(py_round_int(std::nan("")), ValueError);
}

TEST(Numbers, FixedFormat) {
  EXPECT_EQ(format_fixed(2.675, 2), "2.67");
  EXPECT_EQ(format_fixed(0.125, 2), "0.12");
  EXPECT_EQ(format_fixed(0.5, 0), "0");
  // Not a tie: the double nearest 0.0005 is slightly larger, so it rounds away from zero.
  EXPECT_EQ(format_fixed(-0.0005, 3), "-0.001");
  // 1e20 is beyond the 64-bit integer range, so formatting cannot go through such an integer.
  EXPECT_EQ(format_fixed(1e20, 2), "100000000000000000000.00");
  EXPECT_EQ(format_fixed(-std::numeric_limits<double>::infinity(), 2), "-inf");
  EXPECT_EQ(format_fixed(-std::nan(""), 2), "nan");
}

TEST(Numbers, UnicodeDigitValues) {
  EXPECT_EQ(decimal_value(U'7'), 7);
  EXPECT_EQ(decimal_value(U'５'), 5);
  EXPECT_EQ(decimal_value(U'²'), -1);
  EXPECT_EQ(digit_value(U'²'), 2);
  EXPECT_EQ(digit_value(U'①'), 1);
  EXPECT_EQ(digit_value(U'½'), -1);
  EXPECT_TRUE(is_numeric_char(U'①'));
  EXPECT_FALSE(is_numeric_char(U'一'));
  EXPECT_FALSE(is_numeric_char(U'x'));
}

TEST(Numbers, IntParsingLikeTheRuntime) {
  EXPECT_EQ(py_int("１２"), 12);
  EXPECT_EQ(py_int(" -1_000 \n"), -1000);
  EXPECT_EQ(py_int("+٣"), 3);
  // The magnitude is one more than int64 max, so negating a parsed positive value would overflow.
  EXPECT_EQ(py_int("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"", " ", "1.5", "²", "1__0", "_1", "1_", "--1", "0x10", "一"})
    EXPECT_FALSE(try_py_int(bad)) << bad;
  try {
    py_int("abc");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "invalid literal for int() with base 10: 'abc'");
  }
}

TEST(Numbers, FloatParsingLikeTheRuntime) {
  EXPECT_EQ(py_float(" 1.5 "), 1.5);
  EXPECT_EQ(py_float("-1e3"), -1000.0);
  EXPECT_EQ(py_float(".5"), 0.5);
  EXPECT_EQ(py_float("5."), 5.0);
  EXPECT_EQ(py_float("１.５"), 1.5);
  EXPECT_TRUE(std::isinf(py_float("-Infinity")));
  EXPECT_TRUE(std::isnan(py_float("nan")));
  // Overflow gives infinity, not a parse failure.
  EXPECT_TRUE(std::isinf(py_float("1e999")));
  for (const char* bad : {"", "abc", "1.2.3", "1e", "infx", "0x1p3"})
    EXPECT_FALSE(try_py_float(bad)) << bad;
  EXPECT_THROW(py_float("x"), ValueError);
}

}  // namespace
}  // namespace platform::text
