// Colours of the structured PDF loader's development output: one colour per
// section-graph node group, chosen reproducibly from the ten-colour palette,
// and one per table cell; plus the rectangle arithmetic of the page colouring.
//
// The draws are the reference MT19937 generator seeded by init_by_array with
// the seed's magnitude as 32-bit words, least significant first, so colours
// depend only on the arguments. Each call uses a generator of its own:
// thread-safe, and nothing else in the process is disturbed.
#pragma once

#include <array>
#include <cstdint>

namespace community::document_loaders::norvane_pdf_loader {

using Color = std::array<int, 3>;   // red, green, blue, each 0..255
using Rect = std::array<double, 4>;  // x0, y0, x1, y1 (top-left frame)

// A uniform value in [0, 1) from a generator seeded with a + b.
double map_to_random(std::int64_t a, std::int64_t b);

// Three draws 0..255 (red, green, blue) from a generator seeded with `seed`.
Color random_color(std::int64_t seed);
// A table cell (x0, top, x1, bottom): seeded with the integer part of the sum
// of its coordinates, so equal cells get equal colours.
Color random_color(const Rect& cell);

// Euclidean RGB distance below `threshold` (strictly).
bool is_similar(const Color& color1, const Color& color2, double threshold = 50);

// The palette colour for group position `value`: drawn again (with the
// position copy raised by one each time) while it is similar to `last_color`.
Color get_color(std::int64_t value, std::int64_t last_position, const Color& last_color);

// The rectangle moved up by half its height, size kept; nothing clamped.
Rect move_rect_up(const Rect& rect);

// Page points to page-image pixels of the page colouring (100 dpi).
constexpr double kScaleFactor = 100.0 / 72.0;
Rect scale_rect(const Rect& rect);

}  // namespace community::document_loaders::norvane_pdf_loader
