// Private to the image layer: what an Image holds. Shared by the layer's face
// (which reads headers and never links the pixel library) and its OpenCV
// backend module (which decodes and owns the pixels).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/image/image.hpp"

namespace cv {
class Mat;
}

namespace platform::image {

struct Image::State {
  std::string name = "<picture>";
  std::string format;
  std::string mode;
  int width = 0, height = 0;
  int frame_left = 0, frame_top = 0;  // GIF only
  std::string encoded;                // empty once created from pixels
  std::once_flag decode_once;
  // Made and released by the backend module only (its deleter lives there).
  std::shared_ptr<cv::Mat> pixels;
};

namespace detail {

// The channel count the pixels of a mode have.
int channels_of(const std::string& mode);
std::string in_quotes(std::string_view name);
// Throws ImageError when the array's bytes do not match its shape.
void check_shape(const PixelArray& p);

}  // namespace detail

}  // namespace platform::image
