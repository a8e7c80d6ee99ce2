// Chinese numerals to integers, strict mode.
//
// Reads compositions of 零〇一二两三四五六七八九 with the units 十百千万亿:
// "十二" = 12, "一百零五" = 105, "十" = 10, "一万零一" = 10001, "两千" = 2000
// and the spoken short form "一百五" = 150. Anything else — other
// characters, units out of order, empty text — throws Cn2anError. Pure, safe
// from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text/pystr.hpp"

namespace platform::text {

struct Cn2anError : ValueError {
  using ValueError::ValueError;
};

std::int64_t cn2an(std::string_view text);

}  // namespace platform::text
