// Test pictures that other layers' tests draw, made here so that the pixel
// library stays inside the image layer. For tests only.
#pragma once

#include <string>
#include <vector>

#include "platform/image/image.hpp"

namespace platform::image::testing {

// Black text on a white "RGB" picture: line i starts at x = 30 on the
// baseline first_baseline + i * line_step, in a plain sans-serif stroke font
// `scale` times its base size, strokes `thickness` pixels wide, anti-aliased.
Image text_picture(int width, int height, const std::vector<std::string>& lines, int first_baseline,
                   int line_step, double scale, int thickness);

// The picture as "RGBA", every pixel whose blue level is above `level` made
// transparent black.
Image clear_light_pixels(const Image& picture, int level);

}  // namespace platform::image::testing
