// What the face and the OpenCV backend module both need, without the pixel
// library and without state of its own: a picture's header-derived facts,
// opening bytes under a given limit, and plain pixel arrays.
#include <algorithm>

#include "platform/image/header.hpp"
#include "platform/image/image.hpp"
#include "platform/image/image_state.hpp"

namespace platform::image {

namespace detail {

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// Modes outside the lists, "RGB" among them, count as three channels. "LA" counts as four, not
// two, which agrees with read_reduced turning grey with alpha into colour with alpha.
int channels_of(const std::string& mode) {
  if (mode == "1" || mode == "L") return 1;
  if (mode == "RGBA" || mode == "LA") return 4;
  return 3;
}

// The sign and channel tests come first, so the cast of height to an unsigned type never sees a
// negative number. Functions below call this before they walk rows by pointer, since a buffer
// shorter than its stated shape would be read past its end. A height of zero passes only with
// empty data.
void check_shape(const PixelArray& p) {
  if (p.height < 0 || p.width < 0 || (p.channels != 1 && p.channels != 3 && p.channels != 4) ||
      p.data.size() != p.row_bytes() * static_cast<std::size_t>(p.height))
    throw ImageError("pixel array of shape " + std::to_string(p.height) + "x" + std::to_string(p.width) +
                     "x" + std::to_string(p.channels) + " does not match its " +
                     std::to_string(p.data.size()) + " bytes");
}

}  // namespace detail

using detail::in_quotes;

std::string detect_format(std::string_view bytes) { return detail::sniff_format(bytes); }

// Reads the header alone and keeps the bytes encoded; no pixel is decoded here. The checks run
// from cheap to costly, and State is built only once they have all passed.
Image Image::open(std::string_view bytes, std::string_view name,
                  std::optional<std::uint64_t> max_image_pixels) {
  std::string format = detail::sniff_format(bytes);
  if (format == "EMF" || format == "WMF")
    throw ImageError("cannot open " + format + " picture " + in_quotes(name) +
                     ": no renderer for vector pictures");
  // Keeps the byte count within an int, the type in which decode_jpeg_reduced hands it to OpenCV.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    throw ImageError("cannot open image file " + in_quotes(name) + ": file larger than 2 GB");
  auto header = detail::read_header(bytes);
  if (!header) throw ImageError("cannot identify image file " + in_quotes(name));
  // Makes the narrowing of both sides to int below lossless.
  if (header->width > INT32_MAX || header->height > INT32_MAX)
    throw ImageError("cannot open image file " + in_quotes(name) + ": size out of range");
  std::optional<std::uint64_t> most;
  // Up to twice the given limit is accepted: with 1000, a picture of 2000 pixels opens and one of
  // 2001 throws. Doubling saturates at UINT64_MAX instead of wrapping round to a small limit.
  // Without a limit the check is skipped.
  if (max_image_pixels) most = *max_image_pixels > UINT64_MAX / 2 ? UINT64_MAX : 2 * *max_image_pixels;
  if (most) {
    // Multiplying two 32-bit sides cannot overflow 64 bits.
    std::uint64_t pixels = header->width * header->height;
    if (pixels > *most)
      throw DecompressionBombError("Image size (" + std::to_string(pixels) +
                                   " pixels) exceeds limit of " + std::to_string(*most) +
                                   " pixels, could be decompression bomb DOS attack: " +
                                   in_quotes(name));
  }
  auto state = std::make_shared<State>();
  state->name = std::string(name);
  state->format = header->format;
  state->mode = header->mode;
  state->width = static_cast<int>(header->width);
  state->height = static_cast<int>(header->height);
  state->frame_left = static_cast<int>(header->frame_left);
  state->frame_top = static_cast<int>(header->frame_top);
  // A first frame supplied by the header reader replaces the whole file as what gets decoded
  // later. It is moved out, so header->first_frame must not be used after this. Otherwise the
  // bytes are copied, and the caller's buffer need not outlive the call.
  state->encoded = header->first_frame.empty() ? std::string(bytes) : std::move(header->first_frame);
  return Image(std::move(state));
}

const std::string& Image::format() const { return state_->format; }
const std::string& Image::mode() const { return state_->mode; }
int Image::width() const { return state_->width; }
int Image::height() const { return state_->height; }

// Pixels times channels plus three: 100 x 50 costs 30000 in "RGB" and 20000 in "L". Negative sides
// count as zero, because the unsigned cast would turn them into huge numbers.
std::uint64_t decode_cost(const Image& image) {
  const auto pixels = static_cast<std::uint64_t>(std::max(image.width(), 0)) *
                      static_cast<std::uint64_t>(std::max(image.height(), 0));
  return pixels * static_cast<std::uint64_t>(detail::channels_of(image.mode()) + 3);
}

PixelArray::PixelArray(int h, int w, int c, std::uint8_t fill) : height(h), width(w), channels(c) {
  if (h < 0 || w < 0 || (c != 1 && c != 3 && c != 4))
    throw ImageError("invalid pixel array shape " + std::to_string(h) + "x" + std::to_string(w) + "x" +
                     std::to_string(c));
  data.assign(row_bytes() * static_cast<std::size_t>(h), fill);
}

// Works on a copy and leaves alpha in place; one-channel arrays come back unchanged. Applying it
// twice restores the input.
PixelArray swap_red_blue(const PixelArray& pixels) {
  detail::check_shape(pixels);
  PixelArray out = pixels;
  if (pixels.channels < 3) return out;
  const std::size_t step = static_cast<std::size_t>(pixels.channels);
  // Written as i + 2 < size because size - 2 would wrap on an empty array.
  for (std::size_t i = 0; i + 2 < out.data.size(); i += step) std::swap(out.data[i], out.data[i + 2]);
  return out;
}

// x2 and y2 are exclusive, and corners outside the picture are pulled to its edge: x1 = -5 and x2
// = 20 on a width of 100 give columns 0 to 19. An empty or reversed box gives a 0 x 0 array with
// the same channel count.
PixelArray crop(const PixelArray& pixels, int x1, int y1, int x2, int y2) {
  detail::check_shape(pixels);
  const int left = std::clamp(x1, 0, pixels.width), right = std::clamp(x2, 0, pixels.width);
  const int top = std::clamp(y1, 0, pixels.height), bottom = std::clamp(y2, 0, pixels.height);
  if (right <= left || bottom <= top) return PixelArray(0, 0, pixels.channels);
  PixelArray out(bottom - top, right - left, pixels.channels);
  const std::size_t step = static_cast<std::size_t>(pixels.channels);
  for (int y = top; y < bottom; ++y) {
    std::copy_n(pixels.row(y) + static_cast<std::size_t>(left) * step, out.row_bytes(), out.row(y - top));
  }
  return out;
}

// Adds the margin on all four sides, so 20 x 10 with margin 5 becomes 30 x 20. The fill of 255
// goes into every channel, which makes the border opaque where there is alpha. A negative margin
// counts as zero.
PixelArray on_paper(const PixelArray& pixels, int margin) {
  detail::check_shape(pixels);
  margin = std::max(0, margin);
  PixelArray out(pixels.height + 2 * margin, pixels.width + 2 * margin, pixels.channels, 255);
  const std::size_t left = static_cast<std::size_t>(margin) * static_cast<std::size_t>(pixels.channels);
  for (int y = 0; y < pixels.height; ++y) std::copy_n(pixels.row(y), pixels.row_bytes(), out.row(y + margin) + left);
  return out;
}

}  // namespace platform::image
