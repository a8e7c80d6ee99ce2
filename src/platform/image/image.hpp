// Raster pictures: opening encoded bytes (PNG, JPEG, GIF first frame, BMP,
// TIFF first page, WebP) with format detection, the picture's mode, mode
// conversions, the enhancements OCR preparation needs, resizing and encoding.
//
// Opening reads only the header: the format, mode and size are known at once
// and the pixel count is checked against the process-wide limit before any
// pixel memory is allocated, so a decompression bomb is refused cheaply.
// Pixels are decoded on first use.
//
// Modes, as the picture's file states them: "1" (bilevel), "L" (grey), "LA",
// "P" (palette), "RGB", "RGBA", "CMYK". Pixels are always 8-bit OpenCV
// matrices: 1 channel for "1" and "L" (a bilevel picture holds 0 and 255),
// 3 channels in B, G, R order for "RGB" and "CMYK", 4 channels (B, G, R, A)
// for "RGBA" and "LA"; "P" decodes to 3 or 4 channels as its palette has
// transparency. 16-bit pictures are scaled down to 8 bits. Wherever alpha is
// dropped (to "RGB", to "L", for JPEG) the picture is laid on white, so
// transparent areas never turn black.
//
// Threads: an Image is an immutable value (copies share pixels); any number of
// threads may read one Image, decoding included. The pixel limit is one value
// for the process; PixelLimitGuard makes a read-raise-restore sequence one
// unit with respect to every other change of it.
//
// Errors: ImageError (and DecompressionBombError) naming the picture and the
// reason; nothing aborts on damaged data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace platform::image {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The picture has more pixels than twice the limit. The message reads
// "Image size (N pixels) exceeds limit of M pixels, could be decompression
// bomb DOS attack: '<name>'" (M being twice the limit).
class DecompressionBombError : public ImageError {
 public:
  using ImageError::ImageError;
};

// The process-wide pixel limit: a picture of more than twice this many pixels
// is refused when opened. Default 89,478,485; nullopt turns the check off.
inline constexpr std::uint64_t kDefaultMaxImagePixels = 89'478'485;
std::optional<std::uint64_t> max_image_pixels();
void set_max_image_pixels(std::optional<std::uint64_t> limit);

// Holds the limit's change lock for its life: remembers the limit in force at
// construction, lets the holder set another, and puts the remembered one back
// when it dies (on every exit path). Other changes of the limit wait for it.
class PixelLimitGuard {
 public:
  PixelLimitGuard();
  ~PixelLimitGuard();
  PixelLimitGuard(const PixelLimitGuard&) = delete;
  PixelLimitGuard& operator=(const PixelLimitGuard&) = delete;
  std::optional<std::uint64_t> previous() const { return previous_; }
  void set(std::optional<std::uint64_t> limit);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  std::optional<std::uint64_t> previous_;
};

// The format named by the bytes' signature: "PNG", "JPEG", "GIF", "BMP",
// "TIFF", "WEBP", and the vector formats "EMF" and "WMF" (identified, but no
// renderer exists for them here, so opening them fails); "" when unknown.
std::string detect_format(std::string_view bytes);

class Image {
 public:
  // Opens encoded bytes; `name` (a file name or an item such as "slide 3,
  // picture 2") is quoted in errors. Throws ImageError for bytes that are not
  // a picture of a supported format and DecompressionBombError.
  static Image open(std::string_view bytes, std::string_view name = "<bytes>");
  static Image open_file(const std::filesystem::path& path);
  // A new picture of one colour (R, G, B; grey uses R). Modes "1", "L",
  // "RGB", "RGBA".
  static Image create(std::string_view mode, int width, int height,
                      cv::Scalar rgb = cv::Scalar(255, 255, 255));
  // Wraps 8-bit pixels: 1 channel is "L", 3 are B,G,R ("RGB"), 4 are B,G,R,A
  // ("RGBA"). The matrix is cloned.
  static Image from_mat(const cv::Mat& pixels);
  // Copies a packed buffer in R,G,B(,A) order (as PDF renderers produce it).
  static Image from_rgb(const unsigned char* data, int width, int height, int channels,
                        std::size_t stride);

  // Pixels as packed 8-bit samples, rows top to bottom without padding, in
  // the order pixels() holds them: 1 channel grey, 3 B,G,R, 4 B,G,R,A.
  struct Samples {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> data;
  };
  // The reverse of samples() (1 channel is "L", 3 "RGB", 4 "RGBA"). Throws
  // ImageError when the shape is not 1, 3 or 4 channels of at least one pixel
  // or `data` does not hold width * height * channels bytes.
  static Image from_samples(const Samples& samples);

  const std::string& format() const;  // "" for pictures not opened from bytes
  const std::string& mode() const;
  int width() const;
  int height() const;
  // Decodes on first use; throws ImageError for damaged data. Do not write
  // through the returned matrix: copies of this Image share it.
  const cv::Mat& pixels() const;
  // Pixels in R,G,B(,A) order, 8-bit, for engines that want that order.
  cv::Mat rgb_pixels() const;

  // "L", "RGB", "RGBA" ("1" via threshold()). Grey from colour uses
  // L = (R*19595 + G*38470 + B*7471 + 32768) >> 16 (the ITU-R 601-2 luma).
  Image convert(std::string_view mode) const;
  // Grey levels below `level` become 0, the rest 255; mode "1".
  Image threshold(int level = 128) const;
  // Each colour level v becomes m + factor*(v - m), truncated and clipped to
  // 0..255, m being the picture's mean grey level rounded half up. Alpha kept.
  Image enhance_contrast(double factor) const;
  // A new picture of the given size: area averaging when shrinking (no
  // aliasing), Lanczos when enlarging. Throws ImageError for a side below 1.
  Image resize(int width, int height) const;

  Samples samples() const;

  // JPEG at `quality` (1..100): "1" and "L" as grey, everything else as RGB
  // with alpha laid on white.
  std::string encode_jpeg(int quality = 95) const;
  // PNG, keeping grey, colour and alpha.
  std::string encode_png() const;

 private:
  struct State;
  explicit Image(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static Image decoded(cv::Mat pixels, std::string mode);
  std::shared_ptr<State> state_;
};

}  // namespace platform::image
