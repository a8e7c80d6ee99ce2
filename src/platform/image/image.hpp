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
// "P" (palette), "RGB", "RGBA", "CMYK". Pixels are always 8-bit: 1 channel
// for "1" and "L" (a bilevel picture holds 0 and 255), 3 channels for "RGB"
// and "CMYK", 4 channels (with alpha) for "RGBA" and "LA"; "P" decodes to 3
// or 4 channels as its palette has transparency. 16-bit pictures are scaled
// down to 8 bits. Wherever alpha is dropped (to "RGB", to "L", for JPEG) the
// picture is laid on white, so transparent areas never turn black.
//
// The pixel library stays behind this face: callers work through the
// operations below (pixel(), to_array(), samples(), with_boxes(),
// stack_vertically(), perceptual_hash()); only the layer's own code sees its
// matrices.
//
// Threads: an Image is an immutable value (copies share pixels); any number of
// threads may read one Image, decoding included. The pixel limit is one value
// for the process; PixelLimitGuard makes a read-raise-restore sequence one
// unit with respect to every other change of it.
//
// Errors: ImageError (and DecompressionBombError) naming the picture and the
// reason; nothing aborts on damaged data.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::image {

namespace detail {
struct Access;  // the layer's own access to the pixels (image_internal.hpp)
}

// A colour as red, green and blue levels, 0..255.
struct Rgb {
  int r = 255, g = 255, b = 255;
};

// A filled rectangle in pixels, both edges included; parts outside the
// picture are cut off. `alpha` is its opacity, 0..255.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Rgb color;
  int alpha = 255;
};

class ImageError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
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
// The most pixels a picture may have and still be opened: twice the limit;
// nullopt while the check is off. Layers that decode pictures themselves
// check a declared size against it first.
std::optional<std::uint64_t> max_open_pixels();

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

// Decoded pictures in flight (waiting for OCR or encoding on worker threads)
// share one budget of pixel memory, so the number of threads does not
// multiply what large pictures cost. A reader asks for a lease of what the
// picture will cost decoded (decode_cost) before it decodes, and drops the
// lease, with the pixels, as soon as the picture is encoded.
//
// Leases are granted in the order asked. A request larger than the whole
// budget waits until nothing else is held and then runs alone, so every
// picture the pixel limit admits can still be read. Hold one lease per
// thread at a time: a thread that waits for a second lease while holding one
// can wait for ever. Thread-safe.
class PixelBudget {
 public:
  // The budget of the process's loaders: 1 GiB of decoded pixels.
  static constexpr std::uint64_t kDefaultBytes = 1ull << 30;
  static PixelBudget& shared();

  explicit PixelBudget(std::uint64_t bytes);
  PixelBudget(const PixelBudget&) = delete;
  PixelBudget& operator=(const PixelBudget&) = delete;

  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    std::uint64_t bytes() const { return bytes_; }
    // Gives the bytes back before the lease dies.
    void release();

   private:
    friend class PixelBudget;
    Lease(PixelBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    PixelBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits until `bytes` fit and holds them until the lease dies.
  Lease acquire(std::uint64_t bytes);

  std::uint64_t capacity() const;
  // Changes the budget (tests and benchmarks); waiting requests are looked at again.
  void set_capacity(std::uint64_t bytes);
  std::uint64_t held() const;
  // The most bytes held at once since construction or reset_peak().
  std::uint64_t peak() const;
  void reset_peak();

 private:
  void give_back(std::uint64_t bytes);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t capacity_;
  std::uint64_t held_ = 0;
  std::uint64_t peak_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

class Image;
// What reading the picture holds at most: its decoded pixels in the mode its
// header states plus an RGB copy for conversion and encoding (bytes).
std::uint64_t decode_cost(const Image& image);

// The format named by the bytes' signature: "PNG", "JPEG", "GIF", "BMP",
// "TIFF", "WEBP", and the vector formats "EMF" and "WMF" (identified, but no
// renderer exists for them here, so opening them fails); "" when unknown.
std::string detect_format(std::string_view bytes);

// A plain 8-bit pixel array: height x width x channels values, rows from the
// top, pixels left to right, no padding. The channel order is whatever its
// producer states (page images are R,G,B; OCR detection canvases B,G,R). A
// value type: copying copies the pixels.
struct PixelArray {
  int height = 0, width = 0, channels = 3;
  std::vector<std::uint8_t> data;

  PixelArray() = default;
  // A new array of the given shape, every value `fill`. Throws ImageError for
  // a negative side or a channel count other than 1, 3 or 4.
  PixelArray(int h, int w, int c, std::uint8_t fill = 0);
  bool empty() const { return height == 0 || width == 0; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels); }
  std::uint8_t* row(int y) { return data.data() + row_bytes() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const { return data.data() + row_bytes() * static_cast<std::size_t>(y); }
};

// The same pixels with the first and third channels exchanged (R,G,B <->
// B,G,R); grey arrays come back unchanged.
PixelArray swap_red_blue(const PixelArray& pixels);

// Long straight strokes of a picture, such as the rulings of a table: found by
// binarising the picture (dark ink on light paper) and opening it with long
// thin structuring elements, so that text and pictures drop out and only
// runs of at least `min_length` pixels remain. Coordinates in pixels;
// a horizontal stroke spans x0..x1 at rows y0..y1 (its thickness), a vertical
// one y0..y1 at columns x0..x1.
struct Stroke {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Rulings {
  std::vector<Stroke> horizontal, vertical;
};
// `min_length` 0: a twentieth of the picture's side, at least 30 pixels
// (longer than the strokes of text at ordinary sizes).
Rulings find_rulings(const PixelArray& pixels, int min_length = 0);

// Seals (official stamps) on a page picture: red or blue ink forming a round,
// oval or square outline, with or without text and a star inside, also where
// it lies over printed text. Found from colour (hue masks) and shape (the
// outline's fit to an ellipse or a rectangle, how much of the border is inked,
// how much ink fills it, paper around the ink, no table rulings inside);
// `score` (0..1) is how well both match, and only candidates of at least
// kSealMinScore are returned, the best first. `pixels` are R,G,B(,A); grey
// pictures have no seals. Outlines whose sides are at least a twentieth of
// the picture's shorter side and at most 2.2 times each other are looked at,
// so marks the size of a letter and lines of text are never seals. Two round
// stamps of one colour whose rims cross are told apart; two such square ones
// are not. The picture is looked at with its longer side at most 1600 pixels.
struct Seal {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box in pixels, x1 and y1 excluded
  double score = 0;
  std::string colour;  // "red" or "blue"
  std::string shape;   // "round", "oval" or "square"
};
inline constexpr double kSealMinScore = 0.5;
std::vector<Seal> find_seals(const PixelArray& pixels);

// Drawing on a plain array in place. A colour's three values are taken in the
// array's own channel order (grey arrays use the first; alpha is left alone).
using Colour = std::array<std::uint8_t, 3>;
// The outline of the rectangle with the corners (x1, y1) and (x2, y2), both
// included, `thickness` pixels wide; what falls outside the array is not drawn.
void draw_rectangle(PixelArray& pixels, int x1, int y1, int x2, int y2, Colour colour, int thickness = 1);
// `text` in a plain stroke font with the left end of its baseline at (x, y),
// `scale` times the font's size (about 22 pixels from baseline to cap at 1.0);
// characters outside ASCII are drawn as "?". Clipped to the array.
void draw_text(PixelArray& pixels, const std::string& text, int x, int y, double scale, Colour colour,
               int thickness = 1);
// Rows y1..y2-1 and columns x1..x2-1, cut to the array: an empty array when
// nothing of the rectangle lies inside it.
PixelArray crop(const PixelArray& pixels, int x1, int y1, int x2, int y2);
// The array set on white paper `margin` pixels wide all round (every
// channel 255).
PixelArray on_paper(const PixelArray& pixels, int margin);

class Image {
 public:
  // Opens encoded bytes; `name` (a file name or an item such as "slide 3,
  // picture 2") is quoted in errors. Throws ImageError for bytes that are not
  // a picture of a supported format and DecompressionBombError.
  static Image open(std::string_view bytes, std::string_view name = "<bytes>");
  static Image open_file(const std::filesystem::path& path);
  // The same with the pixel limit given by the caller instead of the
  // process-wide one (nullopt: no check); a picture of more than twice
  // `max_image_pixels` raises DecompressionBombError.
  static Image open(std::string_view bytes, std::string_view name,
                    std::optional<std::uint64_t> max_image_pixels);
  static Image open_file(const std::filesystem::path& path,
                         std::optional<std::uint64_t> max_image_pixels);
  // A new picture of one colour (grey uses r). Modes "1", "L", "RGB", "RGBA".
  static Image create(std::string_view mode, int width, int height, Rgb rgb = {});
  // Copies a packed buffer in R,G,B(,A) order (as PDF renderers produce it).
  static Image from_rgb(const unsigned char* data, int width, int height, int channels,
                        std::size_t stride);

  // Pixels as packed 8-bit samples, rows top to bottom without padding: 1
  // channel grey, 3 B,G,R, 4 B,G,R,A.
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
  // Decodes now rather than on first use; throws ImageError for damaged data.
  void decode() const;
  // The pixel at column x, row y as R, G, B, A (grey repeats its level in R,
  // G and B; alpha is 255 where the picture has none). Throws ImageError
  // outside the picture.
  std::array<std::uint8_t, 4> pixel(int x, int y) const;
  // The pixels as a plain array: grey stays one channel, colour is R,G,B,
  // alpha is kept (R,G,B,A).
  PixelArray to_array() const;
  // Wraps an array whose colour channels are R,G,B(,A) (pixels are copied).
  static Image from_array(const PixelArray& pixels);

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
  // resize() for a picture far too large to hold decoded: the encoded bytes
  // are decoded straight into the smaller size (area averaging), so memory
  // stays bounded by the target, not by the file's pixel count. PNG is read
  // row by row, JPEG through its codec's 1/2, 1/4 or 1/8 decoding; other
  // formats (and interlaced PNG) are decoded whole only when that fits the
  // shared PixelBudget, else ImageError. A picture already decoded is
  // resized. Throws ImageError for a side below 1 or above the picture's.
  Image reduce(int width, int height) const;
  // The picture as "RGB" the way it is meant to be seen, for recognition: a
  // JPEG's EXIF orientation applied (turns and mirrors), alpha laid on white.
  Image upright() const;

  Samples samples() const;

  // An "RGBA" picture: the boxes are painted in order on a transparent layer,
  // each replacing what the layer holds under it, and the layer is laid over
  // this picture by source-over compositing.
  Image with_boxes(const std::vector<Box>& boxes) const;
  // An "RGB" picture as wide as the wider of the two: `top` above `bottom`,
  // both at the left edge, black where neither reaches.
  static Image stack_vertically(const Image& top, const Image& bottom);

  // JPEG at `quality` (1..100): "1" and "L" as grey, everything else as RGB
  // with alpha laid on white.
  std::string encode_jpeg(int quality = 95) const;
  // PNG, keeping grey, colour and alpha.
  std::string encode_png() const;

 private:
  friend struct detail::Access;
  struct State;
  explicit Image(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The DCT hash of the picture: its 32 x 32 grey version's 8 x 8 lowest
// frequencies against their median, as 16 hex digits.
std::string perceptual_hash(const Image& image);

}  // namespace platform::image
