/*
 * Decodes PNG and JPEG bytes directly to a smaller size. The PNG path pulls one source row at a
 * time through libpng and averages blocks of pixels into exactly the target size. The JPEG path
 * lets the codec shrink by 8, 4 or 2 and may return more pixels than asked for. Both return an
 * empty matrix when their method does not suit the picture and throw ImageError when decoding
 * fails, so callers must tell the two apart.
 */
#include "platform/image/reduce.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/image/image.hpp"

namespace platform::image::detail {

namespace {

// A read position over bytes it does not own. at never passes size, so size - at cannot wrap.
struct Reader {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Comparing with what is left avoids overflow in at + n. png_error does not return, so the copy
  // below runs only when enough bytes remain.
  if (n > r->size - r->at) png_error(png, "truncated file");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}

// Replaces libpng's default handler, which prints to stderr; decoding goes on after a warning.
void on_warning(png_structp, png_const_charp) {}

void on_error(png_structp png, png_const_charp message) {
  auto* why = static_cast<char*>(png_get_error_ptr(png));
  // The text is copied because it may live in a frame that the jump discards. The target is the
  // 200-byte buffer in decode_png_reduced, and strncpy adds no terminator to a message of 199
  // characters or more.
  std::strncpy(why, message, 199);
  why[199] = '\0';
  // libpng's error path is a jump back to setjmp below; no C++ object lives
  // in the frames it leaves.
  png_longjmp(png, 1);
}

enum class Outcome { done, interlaced, failed };

// Everything between setjmp and a possible jump uses only buffers allocated
// before the jump point, so nothing needs destroying on the way out.
Outcome read_reduced(png_structp png, png_infop info, int width, int height, std::vector<unsigned char>& row,
                     std::vector<std::uint32_t>& sums, std::vector<std::uint32_t>& counts,
                     std::vector<int>& column, cv::Mat& out) {
  // Gives 0 on the first pass; a later png_error comes back here with 1. The vectors and the
  // matrix belong to decode_png_reduced, which still destroys them normally after a jump.
  if (setjmp(png_jmpbuf(png))) return Outcome::failed;
  png_read_info(png, info);
  const png_uint_32 src_w = png_get_image_width(png, info);
  const png_uint_32 src_h = png_get_image_height(png, info);
  // Interlaced rows arrive over several passes, so one sweep from top to bottom cannot finish a
  // target row at a time.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return Outcome::interlaced;
  const int type = png_get_color_type(png, info);
  png_set_expand(png);  // palette -> RGB, transparency -> alpha, grey < 8 bits -> 8
  png_set_strip_16(png);
  // Grey with alpha would be two channels, which the check below rejects; as colour with alpha it
  // has four.
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Applies the conversions above to info, so the channel count read next describes the rows as
  // they will be delivered.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels != 1 && channels != 3 && channels != 4) png_error(png, "unsupported channel layout");
  // Shrinking only: with more target than source columns, some targets would receive no pixel.
  if (static_cast<int>(src_w) < width || static_cast<int>(src_h) < height) png_error(png, "target larger than picture");
  const std::size_t cw = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  row.assign(static_cast<std::size_t>(src_w) * static_cast<std::size_t>(channels), 0);
  sums.assign(cw, 0);
  counts.assign(static_cast<std::size_t>(width), 0);
  column.resize(src_w);
  // Maps each source column to its target. Ten columns onto four give 0 0 0 1 1 2 2 2 3 3, so
  // blocks differ in width and counts has to be kept per target. The product is taken in 64 bits
  // to avoid overflow.
  for (png_uint_32 x = 0; x < src_w; ++x)
    column[x] = static_cast<int>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(width) / src_w);
  out.create(height, width, channels == 1 ? CV_8UC1 : channels == 3 ? CV_8UC3 : CV_8UC4);
  int target_row = 0;
  for (png_uint_32 y = 0; y < src_h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < src_w; ++x) {
      const std::size_t t = static_cast<std::size_t>(column[x]);
      ++counts[t];
      for (int c = 0; c < channels; ++c)
        sums[t * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] +=
            row[static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }
    // The target row that the following source row belongs to. With five rows onto two it runs 0,
    // 0, 1, 1, 2, so rows 0 to 2 make the first target row and rows 3 and 4 the second. As height
    // is at most src_h, it never skips a row.
    const int next_row = static_cast<int>(static_cast<std::uint64_t>(y + 1) * static_cast<std::uint64_t>(height) / src_h);
    if (next_row != target_row || y + 1 == src_h) {
      // The source rows of one target row are all in: their averages are its pixels.
      auto* o = out.ptr<unsigned char>(target_row);
      for (std::size_t t = 0; t < static_cast<std::size_t>(width); ++t)
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
          const std::size_t i = t * static_cast<std::size_t>(channels) + c;
          // Adding half the count rounds to nearest: a sum of 7 over 2 pixels gives 4, not 3.
          // Channels are averaged separately, so colour is not weighted by alpha.
          o[i] = static_cast<unsigned char>((sums[i] + counts[t] / 2) / (counts[t] ? counts[t] : 1));
        }
      std::fill(sums.begin(), sums.end(), 0);
      std::fill(counts.begin(), counts.end(), 0);
      target_row = next_row;
    }
  }
  return Outcome::done;
}

}  // namespace

cv::Mat decode_png_reduced(std::string_view bytes, int width, int height) {
  char why[200] = "damaged data";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, on_error, on_warning);
  if (!png) throw ImageError("cannot decode PNG picture: out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw ImageError("cannot decode PNG picture: out of memory");
  }
  // Each row holds at most 2^31 bytes of file, but a row count in the
  // billions must not pass libpng's own sanity limits silently.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Points into the caller's bytes, which must stay valid until decoding ends.
  Reader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  png_set_read_fn(png, &reader, read_bytes);
  std::vector<unsigned char> row;
  std::vector<std::uint32_t> sums, counts;
  std::vector<int> column;
  cv::Mat out;
  const Outcome outcome = read_reduced(png, info, width, height, row, sums, counts, column, out);
  // Freed before the outcome is examined, so the throw below leaks nothing.
  png_destroy_read_struct(&png, &info, nullptr);
  if (outcome == Outcome::interlaced) return {};
  if (outcome == Outcome::failed) throw ImageError(std::string("cannot decode PNG picture: ") + why);
  return out;
}

// Tries the strongest reduction first and takes the first that still covers the target. For 1000 x
// 800 down to 300 x 200, an eighth is 125 wide and a quarter 250, both too narrow, so half is used
// and the result is 500 x 400.
cv::Mat decode_jpeg_reduced(std::string_view bytes, int source_width, int source_height, int width,
                            int height) {
  // The codec rounds reduced sides up: 1/n covers the target when
  // ceil(side / n) >= target.
  for (int n : {8, 4, 2}) {
    if ((source_width + n - 1) / n < width || (source_height + n - 1) / n < height) continue;
    const int flags = n == 8 ? cv::IMREAD_REDUCED_COLOR_8 : n == 4 ? cv::IMREAD_REDUCED_COLOR_4 : cv::IMREAD_REDUCED_COLOR_2;
    // A matrix header over the caller's bytes, without a copy; the const_cast is needed because
    // cv::Mat takes a mutable pointer, though imdecode only reads.
    cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    cv::Mat m;
    try {
      m = cv::imdecode(buf, flags);
    } catch (const cv::Exception&) {
      // Leaves m empty, so an exception and an empty result end in the same ImageError.
      m.release();
    }
    if (m.empty() || m.cols < width || m.rows < height)
      throw ImageError("cannot decode JPEG picture: damaged or unsupported data");
    return m;
  }
  // Even half size would fall short of the target, so an empty matrix reports that no reduced
  // decode applies.
  return {};
}

}  // namespace platform::image::detail
