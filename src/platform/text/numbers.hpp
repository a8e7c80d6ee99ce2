// Number texts and number parsing: shortest round-trip float text, rounding
// half-even on the binary value, fixed-decimal formats, True/False/None,
// Unicode digit values and integer/float parsing.
//
// Pure functions, safe from any thread. Parse failures throw ValueError with
// a message naming the text ("invalid literal for int() with base 10: 'x'").
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/pystr.hpp"

namespace platform::text {

// float_repr: "12.0", "10.299999999999999", "1e-05", "1e+16", "-0.0",
// "inf", "-inf", "nan".
std::string float_repr(double x);

// py_str: the display text of scalars (True/False, float_repr, decimal
// integers; texts come back unchanged; see json.hpp for maps/lists).
inline std::string py_str(bool b) { return b ? "True" : "False"; }
inline std::string py_str(double x) { return float_repr(x); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string py_str(T n) {
  return std::to_string(n);
}
inline std::string py_str(const std::string& s) { return s; }
inline std::string py_str(std::string_view s) { return std::string(s); }
inline std::string py_str(const char* s) { return s; }  // not the bool overload
inline constexpr std::string_view kNoneText = "None";

// py_round(x, n): the decimal nearest to the exact binary value, ties to even
// (2.675 → 2.67, 0.125 → 0.12 at n = 2); n may be negative.
// inf and nan come back unchanged.
double py_round(double x, int ndigits);
// py_round_int: nearest integer, ties to even (0.5 → 0, 1.5 → 2).
// Throws ValueError for nan and for values outside the int64 range.
std::int64_t py_round_int(double x);

// x with `prec` decimals, correctly rounded; "inf", "-inf" and "nan" for the
// non-finite values.
std::string format_fixed(double x, int prec);

// Unicode digit values: decimal_value is 0-9 for Numeric_Type=Decimal ("５"
// full-width counts), else -1; digit_value also covers Numeric_Type=Digit
// ("²", "①"), else -1.
int decimal_value(char32_t c);
int digit_value(char32_t c);
// Decimal or Digit numeric type ("²" and "①" count; "½" and "一" do not).
inline bool is_numeric_char(char32_t c) { return digit_value(c) >= 0; }

// py_int: surrounding white space, an optional sign, decimal digits of any
// script, single underscores between digits. Throws ValueError.
std::int64_t py_int(std::string_view text);
// py_int that gives nullopt instead of throwing.
std::optional<std::int64_t> try_py_int(std::string_view text);
// py_float: as py_int plus a fraction/exponent, "inf", "infinity", "nan"
// (any case). Throws ValueError("could not convert string to float: 'x'").
double py_float(std::string_view text);
std::optional<double> try_py_float(std::string_view text);

}  // namespace platform::text
