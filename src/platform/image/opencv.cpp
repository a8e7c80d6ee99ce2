// The image layer's backend module: pictures decoded, converted and encoded on
// OpenCV; GIF (which this OpenCV cannot read) through Leptonica.
#include "platform/image/image.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/image/header.hpp"
#include "platform/image/image_internal.hpp"
#include "platform/image/opencv_backend.hpp"
#include "platform/image/pixel_ops.hpp"
#include "platform/image/reduce.hpp"

namespace platform::image {

using detail::channels_of;
using detail::in_quotes;

namespace {

// Both log levels are global to the process, so they are set once, and callers do this before
// handing data to a codec. Failures then surface through results and exceptions instead of printed
// messages.
void quiet_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    setMsgSeverity(L_SEVERITY_NONE);
  });
}

// Brings samples to 8 bits. An 8-bit matrix comes back sharing its buffer, so the result must not
// be taken for a private copy.
cv::Mat to_8bit(cv::Mat m) {
  if (m.depth() == CV_8U) return m;
  cv::Mat out;
  // 65535 / 257 is exactly 255, so 16-bit white stays white. Floating samples are taken as 0..1,
  // and the remaining integer depths are merely clamped, so 300 becomes 255.
  if (m.depth() == CV_16U) m.convertTo(out, CV_8U, 1.0 / 257.0);
  else if (m.depth() == CV_32F || m.depth() == CV_64F) m.convertTo(out, CV_8U, 255.0);
  else m.convertTo(out, CV_8U);
  return out;
}

// The first frame, placed at (left, top) on a white picture of width x
// height (the frame alone when it covers the picture).
cv::Mat decode_gif(const std::string& data, int width, int height, int left, int top) {
  PIX* pix = pixReadMemGif(reinterpret_cast<const l_uint8*>(data.data()), data.size());
  // An empty matrix is this function's failure signal; Access::pixels turns it into an ImageError.
  if (!pix) return {};
  // A colour map must be applied before any depth change: a 1-bit picture with
  // a map is not black and white.
  PIX* rgba = pixGetColormap(pix) ? pixRemoveColormap(pix, REMOVE_CMAP_TO_FULL_COLOR)
                                  : pixConvertTo32(pix);
  // The source is released before the conversion is checked, so it is freed on the failing path
  // too.
  pixDestroy(&pix);
  if (!rgba) return {};
  int w = pixGetWidth(rgba), h = pixGetHeight(rgba);
  cv::Mat out(h, w, CV_8UC3);
  l_uint32* line = pixGetData(rgba);
  // Rows are stepped by words per line as the library reports it, not by the width.
  int wpl = pixGetWpl(rgba);
  for (int y = 0; y < h; ++y, line += wpl) {
    auto* row = out.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      l_int32 r, g, b;
      extractRGBValues(line[x], &r, &g, &b);
      row[3 * x] = static_cast<unsigned char>(b);
      row[3 * x + 1] = static_cast<unsigned char>(g);
      row[3 * x + 2] = static_cast<unsigned char>(r);
    }
  }
  pixDestroy(&rgba);
  if (left == 0 && top == 0 && w == width && h == height) return out;
  // A frame reaching outside the stated picture counts as damaged: copying it would need a
  // rectangle beyond the canvas.
  if (left < 0 || top < 0 || left + w > width || top + h > height) return {};
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  out.copyTo(picture(cv::Rect(left, top, w, h)));
  return picture;
}

// Lays B,G,R,A pixels on white: c*a/255 + 255*(255-a)/255, rounded.
cv::Mat flatten_on_white(const cv::Mat& bgra) {
  cv::Mat out(bgra.rows, bgra.cols, CV_8UC3);
  for (int y = 0; y < bgra.rows; ++y) {
    const auto* in = bgra.ptr<unsigned char>(y);
    auto* o = out.ptr<unsigned char>(y);
    for (int x = 0; x < bgra.cols; ++x) {
      // Alpha 0 gives 255 whatever the colour beneath, and 255 keeps the colour. For c = 100 and a
      // = 128 the sum is 12800 + 32385 + 127 = 45312, and dividing by 255 gives 177.
      unsigned a = in[4 * x + 3];
      for (int c = 0; c < 3; ++c)
        o[3 * x + c] = static_cast<unsigned char>((in[4 * x + c] * a + 255u * (255u - a) + 127u) / 255u);
    }
  }
  return out;
}

// Three-channel input is returned sharing its buffer, so callers must not write into the result.
// Four channels lose their alpha by being laid on white; grey is repeated into three.
cv::Mat to_bgr(const cv::Mat& m) {
  if (m.channels() == 3) return m;
  cv::Mat out;
  if (m.channels() == 4) return flatten_on_white(m);
  cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
  return out;
}

// Transparent pixels count as white, because four-channel input goes through to_bgr first.
// One-channel input is returned shared, not copied.
cv::Mat to_grey(const cv::Mat& m) {
  if (m.channels() == 1) return m;
  cv::Mat bgr = to_bgr(m);
  cv::Mat out(bgr.rows, bgr.cols, CV_8UC1);
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* in = bgr.ptr<unsigned char>(y);
    auto* o = out.ptr<unsigned char>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      std::uint32_t b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
      // Fixed-point luma: the weights add up to 65536, so white stays 255, and 0x8000 rounds to
      // nearest. Pure red gives (255 * 19595 + 32768) >> 16 = 76.
      o[x] = static_cast<unsigned char>((r * 19595 + g * 38470 + b * 7471 + 0x8000) >> 16);
    }
  }
  return out;
}

// Makes decoded pixels agree with the mode the header stated.
cv::Mat conform(cv::Mat m, const std::string& mode) {
  m = to_8bit(std::move(m));
  int want = channels_of(mode);
  // A palette picture arrives from the codec with its colours already applied, so it is held as
  // three channels, or four when the codec delivered alpha.
  if (mode == "P") want = m.channels() == 4 ? 4 : 3;
  if (m.channels() == want) return m;
  cv::Mat out;
  if (want == 1) return to_grey(m);
  if (want == 3) {
    // A 32-bit picture without stated alpha keeps padding, not opacity.
    if (m.channels() == 4) cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
    else cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
    return out;
  }
  // Here four channels are wanted but the codec gave fewer; the added alpha is 255, fully opaque.
  if (m.channels() == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGRA);
  else cv::cvtColor(m, out, cv::COLOR_BGR2BGRA);
  return out;
}

// The reference points into the picture's shared state, so it holds only while an Image with that
// state lives.
const cv::Mat& pixels(const Image& image) { return detail::Access::pixels(image); }
Image decoded(cv::Mat m, std::string mode) { return detail::Access::decoded(std::move(m), std::move(mode)); }

}  // namespace

// Gives writable state from a const Image: decoding on demand fills in the pixels of a picture
// that looks unchanged to its holder.
Image::State& detail::Access::state(const Image& image) { return *image.state_; }

// Wraps ready pixels without copying them, so several pictures may share one buffer. Operations
// here therefore write into fresh matrices and leave their input alone.
Image detail::Access::decoded(cv::Mat pixels, std::string mode) {
  auto state = std::make_shared<Image::State>();
  state->mode = std::move(mode);
  state->width = pixels.cols;
  state->height = pixels.rows;
  state->pixels = std::make_shared<cv::Mat>(std::move(pixels));
  // Uses up the flag at once. Otherwise the first call of pixels() would try to decode the empty
  // encoded data and throw.
  std::call_once(state->decode_once, [] {});
  return Image(std::move(state));
}

Image detail::Access::from_mat(const cv::Mat& pixels) {
  // The clone cuts the tie to the caller's matrix, which may be drawn on afterwards.
  cv::Mat m = to_8bit(pixels.clone());
  switch (m.channels()) {
    case 1: return decoded(m, "L");
    case 3: return decoded(m, "RGB");
    case 4: return decoded(m, "RGBA");
    default: throw ImageError("cannot wrap pixels of " + std::to_string(m.channels()) + " channels");
  }
}

namespace {

// The JPEG codec fills the part of a picture whose data stops early with grey
// and reports nothing: a picture cut short is damaged data, refused here.
void check_complete(const std::string& format, std::string_view encoded, const std::string& name) {
  if (format == "JPEG" && !encoded.empty() && !detail::jpeg_complete(encoded))
    throw ImageError("cannot decode JPEG image file " + in_quotes(name) +
                     ": the data stops before the end of the picture (truncated)");
}

}  // namespace

// Decodes on first use and keeps the result; concurrent callers wait for the one doing the work.
// If decoding throws, call_once leaves the flag unset and the encoded bytes are still there, so a
// later call tries again.
const cv::Mat& detail::Access::pixels(const Image& image) {
  Image::State& s = *image.state_;
  std::call_once(s.decode_once, [&s] {
    // Must come before the codec, which would return a full-sized picture for cut-off JPEG data,
    // and the size test below would accept it.
    check_complete(s.format, s.encoded, s.name);
    quiet_libraries();
    cv::Mat m;
    try {
      if (s.format == "GIF") {
        m = decode_gif(s.encoded, s.width, s.height, s.frame_left, s.frame_top);
      } else {
        // Wraps the bytes without copying them: a large file is held once.
        cv::Mat buf(1, static_cast<int>(s.encoded.size()), CV_8UC1, s.encoded.data());
        // Keeps the file's depth and alpha for conform to settle, and leaves the stored
        // orientation unturned so that the size agrees with the header.
        m = cv::imdecode(buf, cv::IMREAD_UNCHANGED);
      }
    } catch (const cv::Exception&) {
      // A codec exception is reduced to an empty matrix, so both kinds of failure end in the same
      // ImageError.
      m.release();
    }
    // Width and height were known from the header before decoding and callers may have relied on
    // them, so pixels of another size are refused.
    if (m.empty() || m.cols != s.width || m.rows != s.height)
      throw ImageError("cannot decode " + s.format + " image file " + in_quotes(s.name) +
                       ": damaged or unsupported data");
    s.pixels = std::make_shared<cv::Mat>(conform(std::move(m), s.mode));
    // Assigning a new string lets go of the storage, which clear() would usually keep. reduce()
    // and upright() also read an empty string as "already decoded", so it must be emptied only
    // after the pixels are set.
    s.encoded = std::string();  // the pixels are what counts from now on
  });
  return *s.pixels;
}

namespace opencv {

// Zero sizes are allowed and give an empty picture. Grey takes its level from rgb.r alone, and
// mode "1" turns a red level above 0 into 255.
Image create(std::string_view mode, int width, int height, Rgb rgb) {
  if (width < 0 || height < 0) throw ImageError("cannot create a picture of negative size");
  std::string m(mode);
  if (m == "1" || m == "L") {
    double v = m == "1" ? (rgb.r > 0 ? 255 : 0) : rgb.r;
    return decoded(cv::Mat(height, width, CV_8UC1, cv::Scalar(v)), m);
  }
  if (m == "RGB") return decoded(cv::Mat(height, width, CV_8UC3, cv::Scalar(rgb.b, rgb.g, rgb.r)), m);
  if (m == "RGBA")
    return decoded(cv::Mat(height, width, CV_8UC4, cv::Scalar(rgb.b, rgb.g, rgb.r, 255)), m);
  throw ImageError("cannot create a picture of mode '" + m + "'");
}

Image from_rgb(const unsigned char* data, int width, int height, int channels, std::size_t stride) {
  if (!data || width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4))
    throw ImageError("cannot wrap a pixel buffer of this shape");
  int type = channels == 1 ? CV_8UC1 : channels == 3 ? CV_8UC3 : CV_8UC4;
  // The view borrows the caller's memory and is only read, hence the const_cast. Each branch below
  // gives out its own buffer, so the caller may free the data afterwards. Stride is the distance
  // between rows in bytes; 0 means tightly packed.
  cv::Mat view(height, width, type, const_cast<unsigned char*>(data), stride);
  cv::Mat out;
  if (channels == 3) cv::cvtColor(view, out, cv::COLOR_RGB2BGR);
  else if (channels == 4) cv::cvtColor(view, out, cv::COLOR_RGBA2BGRA);
  else out = view.clone();
  return decoded(out, channels == 1 ? "L" : channels == 3 ? "RGB" : "RGBA");
}

// The inverse of samples(): bytes are taken in stored order, blue before red, with no swap as in
// from_rgb.
Image from_samples(const Image::Samples& samples) {
  int c = samples.channels;
  if (samples.width <= 0 || samples.height <= 0 || (c != 1 && c != 3 && c != 4))
    throw ImageError("cannot wrap samples of this shape");
  // Each factor is widened before multiplying, so a large picture does not overflow int. A picture
  // of 2 x 3 with 4 channels needs exactly 24 bytes.
  std::size_t want = static_cast<std::size_t>(samples.width) *
                     static_cast<std::size_t>(samples.height) * static_cast<std::size_t>(c);
  if (samples.data.size() != want)
    throw ImageError("cannot wrap samples: " + std::to_string(samples.data.size()) +
                     " bytes for " + std::to_string(want));
  int type = c == 1 ? CV_8UC1 : c == 3 ? CV_8UC3 : CV_8UC4;
  cv::Mat view(samples.height, samples.width, type, const_cast<unsigned char*>(samples.data.data()));
  return decoded(view.clone(), c == 1 ? "L" : c == 3 ? "RGB" : "RGBA");
}

Image::Samples samples(const Image& self) {
  const cv::Mat& m = pixels(self);
  Image::Samples out;
  out.width = m.cols;
  out.height = m.rows;
  out.channels = m.channels();
  // Rows may have gaps between them; cloning packs them, so the flat copy below has exactly width
  // * height * channels bytes.
  cv::Mat packed = m.isContinuous() ? m : m.clone();
  out.data.assign(packed.data, packed.data + packed.total() * packed.elemSize());
  return out;
}

// Forces the decoding now, so damaged data throws here and not at some later use.
void decode(const Image& self) { (void)pixels(self); }

std::array<std::uint8_t, 4> pixel(const Image& self, int x, int y) {
  const cv::Mat& m = pixels(self);
  if (x < 0 || y < 0 || x >= m.cols || y >= m.rows)
    throw ImageError("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside picture " +
                     in_quotes(detail::Access::state(self).name));
  // Widened before multiplying, because x times the channel count is an offset in bytes. The
  // result below is put in red, green, blue, alpha order, with 255 where no alpha is stored.
  const unsigned char* p = m.ptr<unsigned char>(y) + static_cast<std::ptrdiff_t>(x) * m.channels();
  if (m.channels() == 1) return {p[0], p[0], p[0], 255};
  return {p[2], p[1], p[0], m.channels() == 4 ? p[3] : std::uint8_t{255}};
}

Image with_boxes(const Image& self, const std::vector<Box>& boxes) {
  cv::Mat base;
  const cv::Mat& m = pixels(self);
  // Shares the picture's own buffer when it already has alpha; base is read but not written.
  if (m.channels() == 4) base = m;
  else cv::cvtColor(to_bgr(m), base, cv::COLOR_BGR2BGRA);
  cv::Mat overlay(base.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
  for (const Box& b : boxes) {
    const int x0 = std::max(0, b.x0), y0 = std::max(0, b.y0);
    // Right and bottom edges are inclusive here: x0 = 2 and x1 = 4 cover three columns. Boxes
    // wholly outside the picture are skipped.
    const int x1 = std::min(overlay.cols - 1, b.x1), y1 = std::min(overlay.rows - 1, b.y1);
    if (x0 > x1 || y0 > y1) continue;
    // setTo replaces what is there, so where boxes overlap the later one wins and their opacities
    // do not add up.
    overlay(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1))
        .setTo(cv::Scalar(b.color.b, b.color.g, b.color.r, std::clamp(b.alpha, 0, 255)));
  }
  cv::Mat out(base.size(), CV_8UC4);
  for (int y = 0; y < base.rows; ++y) {
    const auto* bp = base.ptr<cv::Vec4b>(y);
    const auto* op = overlay.ptr<cv::Vec4b>(y);
    auto* d = out.ptr<cv::Vec4b>(y);
    for (int x = 0; x < base.cols; ++x) {
      // The usual "over" blend with colours not premultiplied by alpha. A box of alpha 51 gives as
      // = 0.2, so its blue of 0 on opaque white yields 255 * 0.8 = 204. Where both alphas are 0
      // the colour is set to 0, avoiding a division by zero.
      double as = op[x][3] / 255.0, ad = bp[x][3] / 255.0;
      double a = as + ad * (1 - as);
      for (int k = 0; k < 3; ++k) {
        double v = a > 0 ? (op[x][k] * as + bp[x][k] * ad * (1 - as)) / a : 0;
        d[x][k] = static_cast<unsigned char>(std::lround(v));
      }
      d[x][3] = static_cast<unsigned char>(std::lround(a * 255));
    }
  }
  return decoded(out, "RGBA");
}

Image stack_vertically(const Image& top, const Image& bottom) {
  const int width = std::max(top.width(), bottom.width());
  const int height = top.height() + bottom.height();
  // The width is that of the wider picture; the strip to the right of the narrower one stays
  // black.
  cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
  pixels(convert(top, "RGB")).copyTo(canvas(cv::Rect(0, 0, top.width(), top.height())));
  pixels(convert(bottom, "RGB")).copyTo(canvas(cv::Rect(0, top.height(), bottom.width(), bottom.height())));
  return decoded(canvas, "RGB");
}

// Shrinks to 32 x 32 grey, takes the cosine transform and keeps the 8 x 8 lowest frequencies, one
// bit for each. Broad structure decides the bits, so small changes of detail or size tend to flip
// few of them.
std::string perceptual_hash(const Image& image) {
  cv::Mat grey;
  pixels(resize(convert(image, "L"), 32, 32)).convertTo(grey, CV_32F);
  cv::Mat freq;
  cv::dct(grey, freq);
  std::vector<float> low;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) low.push_back(freq.at<float>(y, x));
  }
  // The median is found on a copy, because nth_element reorders its input and each bit's position
  // depends on the order of low.
  std::vector<float> sorted = low;
  std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
  // Must be saved before the second nth_element, which may move this element. The median of 64
  // values is the mean of ranks 31 and 32.
  const float upper = sorted[32];
  std::nth_element(sorted.begin(), sorted.begin() + 31, sorted.end());
  const float median = (sorted[31] + upper) / 2;
  unsigned long long bits = 0;
  // The first coefficient ends up in the highest bit. Values equal to the median give 0, so a
  // fully black picture, whose coefficients are all 0, hashes to sixteen zeros.
  for (float v : low) bits = (bits << 1) | (v > median ? 1u : 0u);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", bits);
  return hex;
}

// When the channels already fit, the result shares its buffer with the source. "RGBA" keeps
// existing alpha, while "L" and "RGB" lay it on white. Mode "1" is refused here; threshold() makes
// such pictures.
Image convert(const Image& self, std::string_view mode) {
  const cv::Mat& m = pixels(self);
  if (mode == "L") return decoded(to_grey(m), "L");
  if (mode == "RGB") return decoded(to_bgr(m), "RGB");
  if (mode == "RGBA") {
    if (m.channels() == 4) return decoded(m, "RGBA");
    cv::Mat out;
    cv::cvtColor(to_bgr(m), out, cv::COLOR_BGR2BGRA);
    return decoded(out, "RGBA");
  }
  throw ImageError("cannot convert a picture to mode '" + std::string(mode) + "'");
}

Image threshold(const Image& self, int level) {
  cv::Mat grey = to_grey(pixels(self));
  cv::Mat out(grey.rows, grey.cols, CV_8UC1);
  for (int y = 0; y < grey.rows; ++y) {
    const auto* in = grey.ptr<unsigned char>(y);
    auto* o = out.ptr<unsigned char>(y);
    // The level itself counts as white: with level 128, 127 becomes 0 and 128 becomes 255. Level 0
    // turns everything white, and 256 everything black.
    for (int x = 0; x < grey.cols; ++x) o[x] = in[x] < level ? 0 : 255;
  }
  return decoded(out, "1");
}

// Stretches levels away from the picture's mean grey through a table of 256 entries. Factor 1
// changes nothing, 0 gives flat grey, and values below 1 weaken the contrast.
Image enhance_contrast(const Image& self, double factor) {
  const cv::Mat& m = pixels(self);
  cv::Mat grey = to_grey(m);
  double mean = grey.empty() ? 0.0 : cv::mean(grey)[0];
  const int degenerate = static_cast<int>(mean + 0.5);
  unsigned char table[256];
  for (int v = 0; v < 256; ++v) {
    // degenerate + factor * (v - degenerate) in single precision, truncated
    // towards zero and clamped to 0..255.
    float t = static_cast<float>(degenerate) + static_cast<float>(factor) * static_cast<float>(v - degenerate);
    // With mean 100 and factor 1.5, level 120 becomes 130, level 20 would be -20 and is held at 0,
    // and level 250 would be 325 and is held at 255.
    table[v] = t <= 0.0f ? 0 : t >= 255.0f ? 255 : static_cast<unsigned char>(t);
  }
  cv::Mat out = m.clone();
  // Alpha is left out of the table, so opacity does not change with contrast.
  const int colour = m.channels() == 4 ? 3 : m.channels();
  for (int y = 0; y < out.rows; ++y) {
    auto* row = out.ptr<unsigned char>(y);
    for (int x = 0; x < out.cols; ++x)
      for (int c = 0; c < colour; ++c) row[x * m.channels() + c] = table[row[x * m.channels() + c]];
  }
  // A bilevel picture stops being bilevel once levels move.
  const std::string& mode = self.mode();
  return decoded(out, mode == "1" ? "L" : mode == "P" ? (m.channels() == 4 ? "RGBA" : "RGB") : mode);
}

Image resize(const Image& self, int width, int height) {
  if (width < 1 || height < 1)
    throw ImageError("cannot resize a picture to " + std::to_string(width) + "x" +
                     std::to_string(height) + ": height and width must be > 0");
  const cv::Mat& m = pixels(self);
  cv::Mat out;
  // Area averaging is used only when neither side grows. Going from 100 x 50 to 50 x 60 counts as
  // enlarging and takes the Lanczos filter.
  bool shrinking = width <= m.cols && height <= m.rows;
  cv::resize(m, out, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LANCZOS4);
  // Interpolation makes in-between levels, so a bilevel picture becomes grey, and a palette
  // picture is named after the channels it really holds.
  std::string mode = self.mode() == "1" ? "L" : self.mode();
  if (mode == "P") mode = out.channels() == 4 ? "RGBA" : "RGB";
  return decoded(out, mode);
}

std::string encode_jpeg(const Image& self, int quality) {
  quiet_libraries();
  const cv::Mat& m = pixels(self);
  // JPEG has no alpha, so transparent parts are laid on white; grey is written as one channel.
  cv::Mat src = m.channels() == 1 ? m : to_bgr(m);
  std::vector<unsigned char> buf;
  std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)};
  // The empty test comes first because imencode throws on an empty matrix instead of returning
  // false.
  if (src.empty() || !cv::imencode(".jpg", src, buf, params))
    throw ImageError("cannot encode picture " + in_quotes(detail::Access::state(self).name) + " as JPEG");
  return std::string(buf.begin(), buf.end());
}

// Writes the pixels with the channels they have, alpha included. A mode "1" picture therefore goes
// out as 8-bit grey with levels 0 and 255.
std::string encode_png(const Image& self) {
  quiet_libraries();
  const cv::Mat& m = pixels(self);
  std::vector<unsigned char> buf;
  if (m.empty() || !cv::imencode(".png", m, buf))
    throw ImageError("cannot encode picture " + in_quotes(detail::Access::state(self).name) + " as PNG");
  return std::string(buf.begin(), buf.end());
}

// Makes a smaller picture while trying not to hold the full-size pixels. It leaves self undecoded
// on the reduced paths, and refuses a target larger than the source on either side.
Image reduce(const Image& self, int width, int height, PixelBudget& budget) {
  const auto& s = detail::Access::state(self);
  if (width < 1 || height < 1 || width > s.width || height > s.height)
    throw ImageError("cannot reduce picture " + in_quotes(s.name) + " of " + std::to_string(s.width) + "x" +
                     std::to_string(s.height) + " to " + std::to_string(width) + "x" + std::to_string(height));
  // Decoded already (or made from pixels): nothing large is left to avoid.
  if (s.encoded.empty() || s.format == "GIF") return resize(self, width, height);
  quiet_libraries();
  cv::Mat m;
  std::string mode = s.mode;
  if (s.format == "PNG") {
    m = detail::decode_png_reduced(s.encoded, width, height);
  } else if (s.format == "JPEG") {
    check_complete(s.format, s.encoded, s.name);
    m = detail::decode_jpeg_reduced(s.encoded, s.width, s.height, width, height);
  }
  if (m.empty()) {
    // No reduced decoding for this file: decode whole when the budget allows.
    if (decode_cost(self) > budget.capacity())
      throw ImageError("cannot reduce " + s.format + " picture " + in_quotes(s.name) + " of " +
                       std::to_string(s.width) + "x" + std::to_string(s.height) +
                       ": too large to decode whole and no reduced decoding for this file");
    // The lease stays in scope until the return, so it spans both the full decoding and the
    // resize. A separate Image is opened from the bytes, so the large pixels go with that
    // temporary and are not kept in self.
    auto lease = budget.acquire(decode_cost(self));
    return resize(Image::open(s.encoded, s.name, std::nullopt), width, height);
  }
  m = to_8bit(std::move(m));
  mode = m.channels() == 1 ? "L" : m.channels() == 4 ? "RGBA" : "RGB";
  // The reduced decoders may stop at a size other than the one asked for; this last step brings it
  // to the exact target.
  if (m.cols != width || m.rows != height) {
    cv::Mat out;
    cv::resize(m, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    m = std::move(out);
  }
  return decoded(std::move(m), mode);
}

Image upright(const Image& self) {
  const auto& s = detail::Access::state(self);
  // Other formats, and pictures made from pixels, are only converted to three channels, with no
  // turning.
  if (s.format != "JPEG" || s.encoded.empty()) return convert(self, "RGB");
  check_complete(s.format, s.encoded, s.name);
  quiet_libraries();
  // The codec's colour reading applies the EXIF orientation; the plain
  // reading (pixels()) keeps the picture as stored.
  cv::Mat buf(1, static_cast<int>(s.encoded.size()), CV_8UC1, const_cast<char*>(s.encoded.data()));
  cv::Mat m;
  try {
    m = cv::imdecode(buf, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    m.release();
  }
  // The size is not compared with the header as in pixels(), because a quarter turn swaps the
  // sides: a stored 4000 x 3000 may come out as 3000 x 4000. The result is a new picture, and self
  // keeps its stored pixels and size.
  if (m.empty())
    throw ImageError("cannot decode JPEG image file " + in_quotes(s.name) + ": damaged or unsupported data");
  return decoded(std::move(m), "RGB");
}

}  // namespace opencv

}  // namespace platform::image

// The one exported entry point, with C linkage so that it can be looked up by its plain name.
extern "C" __attribute__((visibility("default"))) const platform::image::detail::PixelOps*
norvane_image_opencv_v1() {
  namespace o = platform::image::opencv;
  // Static storage keeps the table valid after the return, so the caller must not free it. The
  // size entry records how large the struct was when this module was built. Designated
  // initialisers must follow the order in which PixelOps declares its members.
  static const platform::image::detail::PixelOps table{
      .size = sizeof(platform::image::detail::PixelOps),
      .decode = o::decode,
      .pixel = o::pixel,
      .to_array = o::to_array,
      .from_array = o::from_array,
      .create = o::create,
      .from_rgb = o::from_rgb,
      .from_samples = o::from_samples,
      .samples = o::samples,
      .convert = o::convert,
      .threshold = o::threshold,
      .enhance_contrast = o::enhance_contrast,
      .resize = o::resize,
      .reduce = o::reduce,
      .upright = o::upright,
      .with_boxes = o::with_boxes,
      .stack_vertically = o::stack_vertically,
      .encode_jpeg = o::encode_jpeg,
      .encode_png = o::encode_png,
      .perceptual_hash = o::perceptual_hash,
      .find_rulings = o::find_rulings,
      .draw_rectangle = o::draw_rectangle,
      .draw_text = o::draw_text,
      .find_seals = o::find_seals,
  };
  return &table;
}
