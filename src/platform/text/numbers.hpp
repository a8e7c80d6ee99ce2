// Number texts and number parsing as the original runtime writes and reads
// them: shortest round-trip float text, round() half-even on the binary value,
// "%.Nf" formats, True/False/None, Unicode digit values and int()/float().
//
// Pure functions, safe from any thread. Parse failures throw ValueError with
// the original's message ("invalid literal for int() with base 10: 'x'").
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/pystr.hpp"

namespace platform::text {

// repr(float): "12.0", "10.299999999999999", "1e-05", "1e+16", "-0.0",
// "inf", "-inf", "nan".
std::string float_repr(double x);

// str() of scalars (texts come back unchanged; see json.hpp for maps/lists).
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

// round(x, n): the decimal nearest to the exact binary value, ties to even
// (round(2.675, 2) == 2.67, round(0.125, 2) == 0.12); n may be negative.
// inf and nan come back unchanged.
double py_round(double x, int ndigits);
// round(x) → int, ties to even (round(0.5) == 0, round(1.5) == 2).
// Throws ValueError for nan and for values outside the int64 range.
std::int64_t py_round_int(double x);

// "%.{prec}f" % x, correctly rounded; "inf", "-inf", "nan" as the original.
std::string format_fixed(double x, int prec);

// Unicode digit values: decimal_value is 0-9 for Numeric_Type=Decimal ("５"
// full-width counts), else -1; digit_value also covers Numeric_Type=Digit
// ("²", "①"), else -1.
int decimal_value(char32_t c);
int digit_value(char32_t c);
// Decimal or Digit numeric type ("²" and "①" count; "½" and "一" do not).
inline bool is_numeric_char(char32_t c) { return digit_value(c) >= 0; }

// int(text): surrounding white space, an optional sign, decimal digits of any
// script, single underscores between digits. Throws ValueError.
std::int64_t py_int(std::string_view text);
// int(text) that gives nullopt instead of throwing.
std::optional<std::int64_t> try_py_int(std::string_view text);
// float(text): as int() plus a fraction/exponent, "inf", "infinity", "nan"
// (any case). Throws ValueError("could not convert string to float: 'x'").
double py_float(std::string_view text);
std::optional<double> try_py_float(std::string_view text);

}  // namespace platform::text
