// The image layer's face: headers, limits and files here; everything that
// needs decoded pixels goes to the OpenCV backend module, loaded on first use
// (platform/backend), so reading a picture's format and size never maps the
// pixel library.
#include "platform/image/image.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>

#include "platform/backend/backend.hpp"
#include "platform/image/header.hpp"
#include "platform/image/image_state.hpp"
#include "platform/image/pixel_ops.hpp"
#include "platform/os/os.hpp"

// Defined when the backend's code is linked into the program itself (the
// layer's own tests); otherwise the module is loaded.
extern "C" __attribute__((weak)) const platform::image::detail::PixelOps* norvane_image_opencv_v1();

namespace platform::image {

using detail::in_quotes;

namespace {

// -1 means "no limit".
std::atomic<std::int64_t> g_limit{static_cast<std::int64_t>(kDefaultMaxImagePixels)};
std::recursive_mutex g_limit_change;

const detail::PixelOps& ops() {
  return platform::backend::layer_table<detail::PixelOps, ImageError>(
      "image_opencv", "norvane_image_opencv_v1", "cannot work on picture pixels", norvane_image_opencv_v1);
}

}  // namespace

std::optional<std::uint64_t> max_image_pixels() {
  std::int64_t v = g_limit.load();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

void set_max_image_pixels(std::optional<std::uint64_t> limit) {
  std::lock_guard lock(g_limit_change);
  g_limit.store(limit ? static_cast<std::int64_t>(std::min<std::uint64_t>(*limit, INT64_MAX)) : -1);
}

std::optional<std::uint64_t> max_open_pixels() {
  auto limit = max_image_pixels();
  if (!limit) return std::nullopt;
  return *limit > UINT64_MAX / 2 ? UINT64_MAX : 2 * *limit;
}

PixelLimitGuard::PixelLimitGuard() : lock_(g_limit_change), previous_(max_image_pixels()) {}

PixelLimitGuard::~PixelLimitGuard() { set_max_image_pixels(previous_); }

void PixelLimitGuard::set(std::optional<std::uint64_t> limit) { set_max_image_pixels(limit); }

Image Image::open(std::string_view bytes, std::string_view name) {
  return open(bytes, name, max_image_pixels());
}

Image Image::open_file(const std::filesystem::path& path) {
  return open_file(path, max_image_pixels());
}

Image Image::open_file(const std::filesystem::path& path,
                       std::optional<std::uint64_t> max_image_pixels) {
  constexpr std::uintmax_t kHeadBytes = 1 << 20;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    throw ImageError("cannot open image file " + in_quotes(path.string()) + ": no such file");
  // A FIFO or device would block or never end: refused before opening.
  if (auto why = platform::os::not_regular_file(path))
    throw ImageError("cannot open image file " + in_quotes(path.string()) + ": " + *why);
  // Refused before reading, so a huge file is never held in memory.
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > static_cast<std::uintmax_t>(INT32_MAX))
    throw ImageError("cannot open image file " + in_quotes(path.string()) + ": file larger than 2 GB");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError("cannot open image file " + in_quotes(path.string()) + ": not readable");
  // A picture its header already refuses is refused after reading the head
  // of the file alone, however large the file.
  if (!ec && size > kHeadBytes && max_image_pixels) {
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    auto header = detail::read_header(head);
    if (header && header->width <= INT32_MAX && header->height <= INT32_MAX) {
      const std::uint64_t most = *max_image_pixels > UINT64_MAX / 2 ? UINT64_MAX : 2 * *max_image_pixels;
      if (header->width * header->height > most) return open(head, path.string(), max_image_pixels);
    }
    in.clear();
    in.seekg(0);
  }
  // One read of the whole file (a character-wise copy costs seconds at 100 MB).
  std::string data;
  if (!ec) {
    data.resize(static_cast<std::size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(size));
    data.resize(static_cast<std::size_t>(in.gcount()));
  } else {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return open(data, path.string(), max_image_pixels);
}

// Everything below needs decoded pixels: the backend module does it.

Image Image::create(std::string_view mode, int width, int height, Rgb rgb) {
  return ops().create(mode, width, height, rgb);
}
Image Image::from_rgb(const unsigned char* data, int width, int height, int channels, std::size_t stride) {
  return ops().from_rgb(data, width, height, channels, stride);
}
Image Image::from_samples(const Samples& samples) { return ops().from_samples(samples); }
Image Image::from_array(const PixelArray& pixels) { return ops().from_array(pixels); }
Image::Samples Image::samples() const { return ops().samples(*this); }
void Image::decode() const { ops().decode(*this); }
std::array<std::uint8_t, 4> Image::pixel(int x, int y) const { return ops().pixel(*this, x, y); }
PixelArray Image::to_array() const { return ops().to_array(*this); }
Image Image::convert(std::string_view mode) const { return ops().convert(*this, mode); }
Image Image::threshold(int level) const { return ops().threshold(*this, level); }
Image Image::enhance_contrast(double factor) const { return ops().enhance_contrast(*this, factor); }
Image Image::resize(int width, int height) const { return ops().resize(*this, width, height); }
Image Image::reduce(int width, int height) const {
  return ops().reduce(*this, width, height, PixelBudget::shared());
}
Image Image::upright() const { return ops().upright(*this); }
Image Image::with_boxes(const std::vector<Box>& boxes) const { return ops().with_boxes(*this, boxes); }
Image Image::stack_vertically(const Image& top, const Image& bottom) {
  return ops().stack_vertically(top, bottom);
}
std::string Image::encode_jpeg(int quality) const { return ops().encode_jpeg(*this, quality); }
std::string Image::encode_png() const { return ops().encode_png(*this); }
std::string perceptual_hash(const Image& image) { return ops().perceptual_hash(image); }
Rulings find_rulings(const PixelArray& pixels, int min_length) { return ops().find_rulings(pixels, min_length); }
std::vector<Seal> find_seals(const PixelArray& pixels) { return ops().find_seals(pixels); }
void draw_rectangle(PixelArray& pixels, int x1, int y1, int x2, int y2, Colour colour, int thickness) {
  ops().draw_rectangle(pixels, x1, y1, x2, y2, colour, thickness);
}
void draw_text(PixelArray& pixels, const std::string& text, int x, int y, double scale, Colour colour,
               int thickness) {
  ops().draw_text(pixels, text, x, y, scale, colour, thickness);
}

}  // namespace platform::image
