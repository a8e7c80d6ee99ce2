// Private helpers of the layout layer.
#pragma once

#include <string>
#include <string_view>

namespace platform::layout::detail {

// str.strip() with the original runtime's white-space set.
std::string py_strip(std::string_view s);
// round(x, 1), half-even on the exact binary value.
double round1(double x);
// Shortest round-trip text with a fractional part ("12.0", "10.5").
std::string float_text(double x);

}  // namespace platform::layout::detail
