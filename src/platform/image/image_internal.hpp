// Private to the image layer: the OpenCV matrices behind an Image, for the
// layer's own code, its tests and its test helpers. Nothing outside
// src/platform/image/ includes this header.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "platform/image/image.hpp"
#include "platform/image/image_state.hpp"

namespace platform::image::detail {

struct Access {
  // 1 channel for "1" and "L", 3 in B, G, R order, 4 in B, G, R, A order.
  // Decodes on first use; throws ImageError for damaged data. Do not write
  // through the returned matrix: copies of the Image share it.
  static const cv::Mat& pixels(const Image& image);
  // Takes the matrix as the picture's decoded pixels in the given mode.
  static Image decoded(cv::Mat pixels, std::string mode);
  // Wraps 8-bit pixels: 1 channel is "L", 3 are B,G,R ("RGB"), 4 are B,G,R,A
  // ("RGBA"). The matrix is cloned.
  static Image from_mat(const cv::Mat& pixels);
  // What the picture holds (image_state.hpp), for the backend's functions.
  static Image::State& state(const Image& image);
};

}  // namespace platform::image::detail
