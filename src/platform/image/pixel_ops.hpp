// Private to the image layer: the operations that need decoded pixels, which
// the OpenCV backend module (libnorvane_image_opencv.so) implements and the
// face calls through this table. Loading the module on the first such call
// keeps OpenCV and its codecs' libraries out of processes that only read
// picture headers. Each entry is the face function of the same name with the
// Image it is called on as first argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image.hpp"

namespace platform::image::detail {

struct PixelOps {
  // sizeof(PixelOps) of the build that made the module: a module from another
  // build is refused rather than called through a table of another shape.
  std::size_t size = sizeof(PixelOps);
  void (*decode)(const Image&);
  std::array<std::uint8_t, 4> (*pixel)(const Image&, int x, int y);
  PixelArray (*to_array)(const Image&);
  Image (*from_array)(const PixelArray&);
  Image (*create)(std::string_view mode, int width, int height, Rgb rgb);
  Image (*from_rgb)(const unsigned char* data, int width, int height, int channels, std::size_t stride);
  Image (*from_samples)(const Image::Samples&);
  Image::Samples (*samples)(const Image&);
  Image (*convert)(const Image&, std::string_view mode);
  Image (*threshold)(const Image&, int level);
  Image (*enhance_contrast)(const Image&, double factor);
  Image (*resize)(const Image&, int width, int height);
  // `budget`: the process's shared budget (the module has no globals of its own).
  Image (*reduce)(const Image&, int width, int height, PixelBudget& budget);
  Image (*upright)(const Image&);
  Image (*with_boxes)(const Image&, const std::vector<Box>& boxes);
  Image (*stack_vertically)(const Image& top, const Image& bottom);
  std::string (*encode_jpeg)(const Image&, int quality);
  std::string (*encode_png)(const Image&);
  std::string (*perceptual_hash)(const Image&);
  Rulings (*find_rulings)(const PixelArray&, int min_length);
  void (*draw_rectangle)(PixelArray&, int x1, int y1, int x2, int y2, Colour colour, int thickness);
  void (*draw_text)(PixelArray&, const std::string& text, int x, int y, double scale, Colour colour,
                    int thickness);
  std::vector<Seal> (*find_seals)(const PixelArray&);
};

}  // namespace platform::image::detail

// The module's entry point: its table, valid for the process's life.
extern "C" const platform::image::detail::PixelOps* norvane_image_opencv_v1();
