// Private to the image layer: decoding encoded pictures straight into a
// smaller size, so a picture too large to hold decoded can still be read.
#pragma once

#include <string_view>

#include <opencv2/core.hpp>

namespace platform::image::detail {

// PNG read row by row, each row averaged into the target at once: memory is
// one source row plus the target. Gives 1 (grey), 3 (B,G,R) or 4 (B,G,R,A)
// channels, 8-bit, exactly width x height. An empty matrix when this file
// cannot be read row by row (an interlaced PNG needs its whole picture);
// ImageError for damaged data.
cv::Mat decode_png_reduced(std::string_view bytes, int width, int height);

// JPEG through the codec's 1/2, 1/4 or 1/8 decoding, the strongest that
// still gives at least width x height; the caller resizes the rest of the
// way. An empty matrix when the codec cannot read it.
cv::Mat decode_jpeg_reduced(std::string_view bytes, int source_width, int source_height, int width,
                            int height);

}  // namespace platform::image::detail
