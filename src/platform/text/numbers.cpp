// Number texts; see numbers.hpp for the contract.
#include "platform/text/numbers.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace platform::text {

// Takes the digits and exponent from to_chars and moves the point by hand. NaN and infinities
// leave first, because their texts have no exponent to split at. Negative zero keeps its sign and
// gives "-0.0".
std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, laid out positionally for
  // decimal exponents -4 <= e < 16, else d.ddde+XX with at least two exponent
  // digits.
  char buf[64];
  // The longest result, such as "-1.7976931348623157e+308", has 24 characters, so the buffer
  // cannot run out.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits = sci.substr(0, epos);
  const int exp10 = std::atoi(sci.c_str() + epos + 1);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the '.'
  // For 1234.5 the text is "1.2345e+03", so digits is "12345", exp10 is 3 and decpt is 4, which
  // gives "1234.5".
  const int decpt = exp10 + 1;                // digits before the point
  std::string out = sign;
  // decpt is one more than the exponent, so -3 to 16 here means exponents -4 to 15.
  if (decpt > -4 && decpt <= 16) {
    if (decpt <= 0) {
      // 0.0001 has decpt -3, so three zeros go between the point and the digit.
      out += "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
    } else if (static_cast<std::size_t>(decpt) >= digits.size()) {
      // Pads up to the point and adds ".0" so that the text still reads as a float: 100.0 has
      // digits "1" and decpt 3.
      out += digits + std::string(decpt - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, decpt) + "." + digits.substr(decpt);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char e[16];
  // Pads the exponent to two digits and lets three through: "1.5e-07", "1e+300".
  std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  return out + e;
}

// Rounds on decimal digits, because scaling by a power of ten would bring in a rounding error of
// its own. 2.675 is stored slightly below that value, so two digits give 2.67, not 2.68.
double py_round(double x, int ndigits) {
  if (!std::isfinite(x) || x == 0.0) return x;
  // Past these the result is the input (or a zero of the input's sign).
  if (ndigits > 323) return x;
  // Half of 10^309 is already larger than any finite double, so everything rounds to zero here.
  if (ndigits < -308) return std::copysign(0.0, x);
  // The exact decimal expansion of the binary value (glibc prints it exactly),
  // then round-half-even on the decimal digits.
  static thread_local std::string buf;
  buf.resize(1200);
  int n = std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
  std::string s(buf.data(), static_cast<std::size_t>(n));
  const std::size_t point = s.find('.');
  // With the point removed, an index into digits is a decimal place, and int_len remembers where
  // the point was.
  std::string digits = s.substr(0, point) + s.substr(point + 1);
  const auto int_len = static_cast<std::ptrdiff_t>(point);
  // Keep `keep` leading digits: those down to 10^-ndigits.
  std::ptrdiff_t keep = int_len + ndigits;
  // The rounding place is more than one position left of the first digit, as for 7 at -2. With
  // keep equal to 0 the value may still round up: 7 at -1 gives 10.
  if (keep < 0) return std::copysign(0.0, x);
  const auto total = static_cast<std::ptrdiff_t>(digits.size());
  if (keep >= total) return x;
  const char first_dropped = digits[keep];
  const bool rest_nonzero =
      digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) != std::string::npos;
  bool up = first_dropped > '5' || (first_dropped == '5' && rest_nonzero);
  // An exact tie goes to the even neighbour: 0.125 at two digits gives 0.12, and 0.375 gives 0.38.
  // With no digit kept, the last one counts as 0, which is even.
  if (first_dropped == '5' && !rest_nonzero) {
    const int last_kept = keep > 0 ? digits[keep - 1] - '0' : 0;
    up = last_kept % 2 == 1;
  }
  std::string kept = "0" + digits.substr(0, keep);  // room for a carry
  if (up) {
    // The leading "0" stops the carry before it can run off the front: 9.99 at one digit turns
    // "099" into "100", read back as 100e-1.
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(kept.size()) - 1;
    while (kept[i] == '9') kept[i--] = '0';
    kept[i] += 1;
  }
  // Written without a decimal point, so strtod reads it the same way in every locale.
  std::string text = kept + "e" + std::to_string(-ndigits);
  double r = std::strtod(text.c_str(), nullptr);
  // The digits came from fabs(x), so the sign is put back here; -0.4 at 0 digits gives -0.0.
  return std::copysign(r, x);
}

std::int64_t py_round_int(double x) {
  // NaN compares false with both bounds below, so without this test it would reach the cast.
  if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(x)) throw ValueError("cannot convert float infinity to integer");
  double r = std::nearbyint(x);  // default rounding mode: ties to even
  // The upper bound is exclusive because 2^63 is a double but does not fit, while -2^63 does fit.
  // The check must precede the cast, which is undefined for values out of range.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
    throw ValueError("integer out of range: " + float_repr(x));
  return static_cast<std::int64_t>(r);
}

std::string format_fixed(double x, int prec) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Must come before the buffer is sized from prec. The 320 extra characters cover a sign, a point
  // and up to 309 integer digits.
  if (prec < 0) prec = 0;
  // Exactly as printf("%.*f"): correctly rounded from the binary value.
  std::string out(static_cast<std::size_t>(prec) + 320, '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, prec);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

int decimal_value(char32_t c) {
  // Superscript two has the type "digit", not "decimal", so it is refused here but accepted by
  // digit_value.
  if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_DECIMAL) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

int digit_value(char32_t c) {
  int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  if (t != U_NT_DECIMAL && t != U_NT_DIGIT) return -1;
  double v = u_getNumericValue(static_cast<UChar32>(c));
  // Bounds the value before the cast, so callers get 0 to 9 or -1.
  if (v == U_NO_NUMERIC_VALUE || v < 0 || v > 9) return -1;
  return static_cast<int>(v);
}

namespace {

// The body of an int()/float() literal with Unicode digits mapped to ASCII and
// surrounding white space removed; underscores must sit between digits.
// Returns false for anything else.
bool normalise_number(std::string_view text, bool allow_float, std::string& out) {
  std::string t = strip(text);
  out.clear();
  // The last character accepted, or 0 at the start, which makes a leading underscore fail.
  char prev = 0;
  for (char32_t c : code_points(t)) {
    char a;
    int d = decimal_value(c);
    if (d >= 0) {
      a = static_cast<char>('0' + d);
    } else if (c == '_') {
      // Refuses "_1" and "1__0"; the checks further down refuse "1_.5" and "1_". In "1_000" the
      // underscore is dropped.
      if (!(prev >= '0' && prev <= '9')) return false;
      prev = '_';
      continue;
    } else if (c < 0x80 && (c == '+' || c == '-' ||
                            (allow_float && (c == '.' || c == 'e' || c == 'E' ||
                                             (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))))) {
      // Signs pass at any position, and for floats so does any ASCII letter, so that "inf" and
      // "nan" get through. The callers must reject what is left over, such as "1-2" or "0x1".
      a = static_cast<char>(c);
    } else {
      return false;
    }
    if (prev == '_' && !(a >= '0' && a <= '9')) return false;
    out += a;
    prev = a;
  }
  return !out.empty() && prev != '_';
}

}  // namespace

std::optional<std::int64_t> try_py_int(std::string_view text) {
  std::string s;
  if (!normalise_number(text, false, s)) return std::nullopt;
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  // A lone sign has no digits to read.
  if (i >= s.size()) return std::nullopt;
  // Accumulate as unsigned so that INT64_MIN parses too.
  unsigned long long v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end must be checked as well:
  // "1-2" would otherwise read as 1.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    if (v > 9223372036854775808ULL) return std::nullopt;
    // Unsigned subtraction wraps, so a magnitude of 2^63 becomes INT64_MIN with no signed
    // overflow.
    return static_cast<std::int64_t>(0 - v);
  }
  if (v > 9223372036854775807ULL) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::int64_t py_int(std::string_view text) {
  auto v = try_py_int(text);
  if (!v) throw ValueError("invalid literal for int() with base 10: " + py_repr(text));
  return *v;
}

std::optional<double> try_py_float(std::string_view text) {
  std::string s;
  if (!normalise_number(text, true, s)) return std::nullopt;
  std::string body = s;
  double sign = 1.0;
  // The sign comes off first so that "-inf" reduces to a word compared below; multiplying it back
  // at the end keeps "-0" as -0.0.
  if (body[0] == '+' || body[0] == '-') {
    sign = body[0] == '-' ? -1.0 : 1.0;
    body.erase(0, 1);
  }
  std::string low = lower(body);
  // The words must be matched before the character filter, which refuses their letters.
  if (low == "inf" || low == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (low == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  // Only digits, one '.', and an exponent remain legal.
  if (body.empty() || body.find_first_not_of("0123456789.eE+-") != std::string::npos)
    return std::nullopt;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched when the value is out of range, so without this second reading
    // "1e400" would come back as 0.
    v = std::strtod(body.c_str(), nullptr);  // overflow → inf, underflow → 0
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * v;
}

double py_float(std::string_view text) {
  auto v = try_py_float(text);
  if (!v) throw ValueError("could not convert string to float: " + py_repr(text));
  return *v;
}

}  // namespace platform::text
