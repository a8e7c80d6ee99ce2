// Private to the image layer: the OpenCV backend module's functions, which
// fill its PixelOps table (pixel_ops.hpp). Each is the face function of the
// same name with the Image it is called on as first argument.
#pragma once

#include "platform/image/image.hpp"

namespace platform::image::opencv {

void decode(const Image& self);
std::array<std::uint8_t, 4> pixel(const Image& self, int x, int y);
PixelArray to_array(const Image& self);
Image from_array(const PixelArray& pixels);
Image create(std::string_view mode, int width, int height, Rgb rgb);
Image from_rgb(const unsigned char* data, int width, int height, int channels, std::size_t stride);
Image from_samples(const Image::Samples& samples);
Image::Samples samples(const Image& self);
Image convert(const Image& self, std::string_view mode);
Image threshold(const Image& self, int level);
Image enhance_contrast(const Image& self, double factor);
Image resize(const Image& self, int width, int height);
Image reduce(const Image& self, int width, int height, PixelBudget& budget);
Image upright(const Image& self);
Image with_boxes(const Image& self, const std::vector<Box>& boxes);
Image stack_vertically(const Image& top, const Image& bottom);
std::string encode_jpeg(const Image& self, int quality);
std::string encode_png(const Image& self);
std::string perceptual_hash(const Image& image);
Rulings find_rulings(const PixelArray& pixels, int min_length);
void draw_rectangle(PixelArray& pixels, int x1, int y1, int x2, int y2, Colour colour, int thickness);
void draw_text(PixelArray& pixels, const std::string& text, int x, int y, double scale, Colour colour,
               int thickness);
std::vector<Seal> find_seals(const PixelArray& pixels);

}  // namespace platform::image::opencv
