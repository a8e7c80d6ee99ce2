// Private to the image layer: reading a picture's format, mode and size from
// its header alone, without decoding (and so without allocating) its pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::image::detail {

struct Header {
  std::string format;
  std::string mode;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // GIF: the bytes up to the end of the first frame plus a trailer, so only
  // that frame is ever decoded. Empty for other formats.
  std::string first_frame;
  // GIF: where the first frame sits on the picture (its offset on the logical
  // screen). The picture is the screen, widened to hold the whole frame.
  std::uint64_t frame_left = 0;
  std::uint64_t frame_top = 0;
};

std::string sniff_format(std::string_view bytes);
// nullopt when the header is missing, truncated or inconsistent.
std::optional<Header> read_header(std::string_view bytes);
// Whether JPEG bytes run to their end-of-image marker (segments and
// entropy-coded data walked, not searched).
bool jpeg_complete(std::string_view bytes);

}  // namespace platform::image::detail
