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

// A page drawn like a document with stamps on it, for the seal finder's
// tests and measures. Seals are inked by multiplying the page (as stamp ink
// lies over print): black text under a seal stays black.
struct SealDrawing {
  int cx = 0, cy = 0;          // centre, pixels
  int width = 0, height = 0;   // outer size before turning
  double angle = 0;            // degrees, counter-clockwise
  std::string shape = "round";  // "round", "oval" (width and height apply) or "square"
  Colour rgb{210, 30, 40};
  bool lettering = true;       // letters along the rim (round, oval) or four large ones (square)
  bool star = true;            // a five-pointed star in the middle (round, oval)
  double wear = 0;             // 0..1: share of the ink blotted out in small holes
};
struct PageDrawing {
  int width = 1190, height = 1684;  // an A4 page at 144 dpi
  bool body_text = true;             // black lines of text over the whole page
  std::vector<SealDrawing> seals;
  std::vector<std::string> red_headings;  // large red lines at the top
  bool red_table = false;                  // a red-ruled table, and a small square one
  bool photo = false;                      // a colourful photograph with a red disk and a red ring in it
  bool blue_links = false;                 // underlined blue words in the text
  double noise = 0;                        // standard deviation of scan noise, levels
  unsigned seed = 1;
};
struct DrawnPage {
  Image image;                // "RGB"
  std::vector<Box> seals;     // where the ink of each seal lies, in `seals` order
};
DrawnPage seal_page(const PageDrawing& page);
// Intersection over union of a drawn seal's box and a found one.
double overlap(const Box& drawn, const Seal& found);

}  // namespace platform::image::testing
