// Plain pixel arrays on OpenCV: drawing and ruling-line extraction.
#include <algorithm>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "platform/image/image.hpp"
#include "platform/image/image_internal.hpp"
#include "platform/image/opencv_backend.hpp"

namespace platform::image {

namespace {

// Wraps plain pixel arrays in OpenCV matrices to find long straight dark lines, to draw rectangles
// and text, and to convert to and from images. A matrix made here shares the array's memory, so
// drawing lands straight in the caller's pixels, and the array must outlive it. Line finding goes
// from grey to an ink mask, then through one opening per direction to bounding boxes. Images hold
// blue first and arrays red first, so to_array swaps the channels.
cv::Mat view_of(const PixelArray& p) {
  int type = p.channels == 1 ? CV_8UC1 : p.channels == 3 ? CV_8UC3 : CV_8UC4;
  return cv::Mat(p.height, p.width, type, const_cast<std::uint8_t*>(p.data.data()), p.row_bytes());
}

// Corners are inclusive, hence the minus 1: a blob at x 10 that is 50 wide gives x0 10 and x1 59.
// Rulings that touch in the mask come out as one stroke.
std::vector<Stroke> strokes_of(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Stroke> out;
  for (const auto& c : contours) {
    cv::Rect r = cv::boundingRect(c);
    out.push_back({r.x, r.y, r.x + r.width - 1, r.y + r.height - 1});
  }
  return out;
}

}  // namespace

namespace opencv {

Rulings find_rulings(const PixelArray& pixels, int min_length) {
  detail::check_shape(pixels);
  Rulings out;
  if (pixels.empty()) return out;
  cv::Mat grey;
  cv::Mat src = view_of(pixels);
  if (pixels.channels == 1) grey = src;
  else cv::cvtColor(src, grey, pixels.channels == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
  // Ink is what is clearly darker than its neighbourhood; a fixed level would
  // lose grey rulings on a white page and see everything on a tinted one.
  cv::Mat ink;
  // A pixel is ink when it is at least 10 levels below the mean of its 15x15 surroundings: with a
  // mean of 200, values up to 190 count.
  cv::adaptiveThreshold(grey, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
  auto length_for = [&](int side) {
    // Without a positive min_length the limit follows the side: 1000 pixels give 50, while 400
    // would give 20 and is raised to 30.
    return min_length > 0 ? min_length : std::max(30, side / 20);
  };
  cv::Mat horizontal, vertical;
  // Opening with a bar one pixel thick keeps just the runs at least as long as the bar, so the
  // short strokes of letters drop out.
  cv::morphologyEx(ink, horizontal, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(length_for(pixels.width), 1)));
  cv::morphologyEx(ink, vertical, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, length_for(pixels.height))));
  out.horizontal = strokes_of(horizontal);
  out.vertical = strokes_of(vertical);
  auto by_pos = [](const Stroke& a, const Stroke& b) { return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0); };
  std::sort(out.horizontal.begin(), out.horizontal.end(), by_pos);
  std::sort(out.vertical.begin(), out.vertical.end(),
            [](const Stroke& a, const Stroke& b) { return std::tie(a.x0, a.y0) < std::tie(b.x0, b.y0); });
  return out;
}

PixelArray to_array(const Image& self) {
  const cv::Mat& bgr = detail::Access::pixels(self);
  cv::Mat m;
  if (bgr.channels() == 3) cv::cvtColor(bgr, m, cv::COLOR_BGR2RGB);
  else if (bgr.channels() == 4) cv::cvtColor(bgr, m, cv::COLOR_BGRA2RGBA);
  else m = bgr.clone();
  PixelArray out(m.rows, m.cols, m.channels());
  // The flat copy needs rows without gaps, which a fresh conversion or a clone provides.
  std::copy(m.data, m.data + out.data.size(), out.data.begin());
  return out;
}

Image from_array(const PixelArray& pixels) {
  detail::check_shape(pixels);
  if (pixels.empty()) throw ImageError("cannot wrap an empty pixel array");
  return from_rgb(pixels.data.data(), pixels.width, pixels.height, pixels.channels, pixels.row_bytes());
}

void draw_rectangle(PixelArray& pixels, int x1, int y1, int x2, int y2, Colour colour, int thickness) {
  detail::check_shape(pixels);
  if (pixels.empty()) return;
  cv::Mat view = view_of(pixels);
  // The view is red first, so the colour goes in unswapped; the 255 makes the shape opaque where
  // there is an alpha channel.
  cv::rectangle(view, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(colour[0], colour[1], colour[2], 255),
                thickness);
}

void draw_text(PixelArray& pixels, const std::string& text, int x, int y, double scale, Colour colour,
               int thickness) {
  detail::check_shape(pixels);
  if (pixels.empty()) return;
  // OpenCV's Hershey fonts draw ASCII, so each longer UTF-8 character becomes one question mark: a
  // two-byte accented letter gives one, not two.
  std::string ascii;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ascii += static_cast<char>(c);
    } else if ((c & 0xC0) == 0xC0) {
      ascii += '?';  // the lead byte of a character outside ASCII; its continuation bytes are skipped
    }
  }
  cv::Mat view = view_of(pixels);
  cv::putText(view, ascii, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, scale,
              cv::Scalar(colour[0], colour[1], colour[2], 255), thickness);
}

}  // namespace opencv

}  // namespace platform::image
