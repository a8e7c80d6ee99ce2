/*
 * Draws synthetic pictures with OpenCV: plain text, and document pages carrying seals whose inked
 * boxes are returned beside the image. seal_page paints in a fixed order: text, then headings,
 * tables and photo over it, then the seals as multiplied ink, and noise last. One random
 * generator, seeded from the drawing, is passed through the helpers, so the numbers one helper
 * takes shift what later ones get. Matrices hold channels in blue, green, red order and become an
 * Image through detail::Access. overlap scores a found seal against a drawn box.
 */
#include "platform/image/image_testing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <opencv2/imgproc.hpp>

#include "platform/image/image_internal.hpp"

namespace platform::image::testing {

Image text_picture(int width, int height, const std::vector<std::string>& lines, int first_baseline,
                   int line_step, double scale, int thickness) {
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  int y = first_baseline;
  for (const auto& line : lines) {
    cv::putText(m, line, cv::Point(30, y), cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), thickness,
                cv::LINE_AA);
    y += line_step;
  }
  return detail::Access::from_mat(m);
}

Image clear_light_pixels(const Image& picture, int level) {
  const Image converted = picture.convert("RGBA");
  // The clone is needed because convert can hand back the same pixel buffer for a picture that
  // already has four channels; writing into it would change the caller's picture.
  cv::Mat rgba = detail::Access::pixels(converted).clone();
  for (int y = 0; y < rgba.rows; ++y)
    for (int x = 0; x < rgba.cols; ++x) {
      auto& p = rgba.at<cv::Vec4b>(y, x);
      // Channel 0 is blue. The test is strict: with level 200, a blue of 200 stays and 201 is
      // cleared.
      if (p[0] > level) p = cv::Vec4b(0, 0, 0, 0);
    }
  return detail::Access::from_mat(rgba);
}

namespace {

// Swaps the ends for OpenCV's channel order: {210, 30, 40} becomes (40, 30, 210).
cv::Scalar bgr(const Colour& rgb) { return cv::Scalar(rgb[2], rgb[1], rgb[0]); }

std::string random_word(std::mt19937& rng) {
  static const char* kWords[] = {"the", "notice", "office", "county", "report", "budget", "approved", "of",
                                 "meeting", "and", "board", "is", "hereby", "year", "plan", "section"};
  return kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
}

// One letter turned by `degrees` about its middle, drawn into `ink` at `at`.
void turned_letter(cv::Mat& ink, const std::string& letter, cv::Point2f at, double degrees, double scale,
                   int thickness) {
  // The tile grows with the letter so that turning it does not cut its corners: scale 1.0 gives a
  // side of 68 pixels.
  const int side = static_cast<int>(60 * scale) + 8;
  cv::Mat glyph = cv::Mat::zeros(side, side, CV_8UC1);
  int base = 0;
  const cv::Size size = cv::getTextSize(letter, cv::FONT_HERSHEY_DUPLEX, scale, thickness, &base);
  cv::putText(glyph, letter, cv::Point((side - size.width) / 2, (side + size.height) / 2), cv::FONT_HERSHEY_DUPLEX,
              scale, cv::Scalar(255), thickness, cv::LINE_AA);
  const cv::Mat turn =
      cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(side) / 2, static_cast<float>(side) / 2), degrees, 1.0);
  cv::warpAffine(glyph, glyph, turn, glyph.size());
  // Clips the tile to the canvas. With side 68 and at.x 20 the tile would start at -14, so place.x
  // becomes 0 and the source rectangle below starts 14 pixels into the glyph, keeping both the
  // same size.
  const cv::Rect place = cv::Rect(static_cast<int>(at.x) - side / 2, static_cast<int>(at.y) - side / 2, side, side) &
                         cv::Rect(0, 0, ink.cols, ink.rows);
  const cv::Rect from(place.x - (static_cast<int>(at.x) - side / 2), place.y - (static_cast<int>(at.y) - side / 2),
                      place.width, place.height);
  cv::Mat target = ink(place);
  // Taking the maximum keeps ink already there: a plain copy would let the black corners of this
  // tile erase a neighbouring letter.
  cv::max(target, glyph(from), target);
}

// The seal's ink (0..255) on a square canvas of side `canvas`, centred.
cv::Mat seal_ink(const SealDrawing& s, int canvas, std::mt19937& rng) {
  cv::Mat ink = cv::Mat::zeros(canvas, canvas, CV_8UC1);
  const cv::Point2f c(static_cast<float>(canvas) / 2, static_cast<float>(canvas) / 2);
  // Height counts for an oval alone; round and square seals use the width for both sides.
  const int w = s.width, h = s.shape == "oval" ? s.height : s.width;
  // The rim is 1/22 of the shorter side but at least 3 pixels: a 220 pixel seal gets 10.
  const int rim = std::max(3, std::min(w, h) / 22);
  const double letter_scale = std::min(w, h) / 300.0;
  if (s.shape == "square") {
    cv::rectangle(ink, cv::Point(static_cast<int>(c.x) - w / 2 + rim / 2, static_cast<int>(c.y) - h / 2 + rim / 2),
                  cv::Point(static_cast<int>(c.x) + w / 2 - rim / 2, static_cast<int>(c.y) + h / 2 - rim / 2),
                  cv::Scalar(255), rim, cv::LINE_AA);
    if (s.lettering) {
      const char* four[] = {"A", "K", "M", "R"};
      for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks left or right and i / 2 picks upper or lower, so the four letters fill
        // the quadrants in reading order.
        const cv::Point2f at(c.x + (i % 2 ? 0.22f : -0.22f) * static_cast<float>(w),
                             c.y + (i / 2 ? 0.22f : -0.22f) * static_cast<float>(h));
        turned_letter(ink, four[i], at, 0, std::min(w, h) / 75.0, std::max(2, rim));
      }
    }
  } else {
    // The radii are drawn in by half the rim because the stroke is centred on the curve. For width
    // 220 and rim 10 the radius is 105 and the ink spans 100 to 110, so the outer size stays 220.
    cv::ellipse(ink, c, cv::Size(w / 2 - rim / 2, h / 2 - rim / 2), 0, 0, 360, cv::Scalar(255), rim, cv::LINE_AA);
    if (s.lettering) {
      // Letters along the upper arc, each upright to the rim.
      const int letters = 14;
      for (int i = 0; i < letters; ++i) {
        const double t = std::numbers::pi * (1.1 + 0.8 * i / (letters - 1));  // 198..342 degrees
        const cv::Point2f at(c.x + static_cast<float>(0.72 * (w / 2.0) * std::cos(t)),
                             c.y + static_cast<float>(0.72 * (h / 2.0) * std::sin(t)));
        const std::string letter(1, static_cast<char>('A' + rng() % 26));
        // OpenCV turns counter-clockwise for positive degrees, while t runs clockwise because y
        // points down. At the top, t = 270 gives -360, an unturned letter; at the left end, t =
        // 198 gives -288, the same as 72 counter-clockwise.
        turned_letter(ink, letter, at, -(t * 180 / std::numbers::pi + 90), letter_scale * 1.6, std::max(2, rim / 2));
      }
      int base = 0;
      const cv::Size size = cv::getTextSize("SEAL 01", cv::FONT_HERSHEY_DUPLEX, letter_scale * 1.2, 2, &base);
      cv::putText(ink, "SEAL 01", cv::Point(static_cast<int>(c.x) - size.width / 2, static_cast<int>(c.y + 0.45 * h / 2)),
                  cv::FONT_HERSHEY_DUPLEX, letter_scale * 1.2, cv::Scalar(255), 2, cv::LINE_AA);
    }
    if (s.star) {
      std::vector<cv::Point> star;
      const double r = 0.22 * std::min(w, h) / 2.0;
      for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, starting straight up; odd ones lie at 0.4 of the radius
        // and form the notches. The centre is raised by 0.05 of the height, away from the text
        // below it.
        const double t = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double rr = i % 2 ? r * 0.4 : r;
        star.emplace_back(static_cast<int>(c.x + rr * std::cos(t)), static_cast<int>(c.y - 0.05 * h + rr * std::sin(t)));
      }
      cv::fillPoly(ink, std::vector<std::vector<cv::Point>>{star}, cv::Scalar(255), cv::LINE_AA);
    }
  }
  if (s.wear > 0) {
    std::uniform_int_distribution<int> x(0, canvas - 1);
    // The number of holes follows the canvas area, not the inked area: canvas 334 with wear 0.1
    // gives 278 holes of radius 2 to 4, many of which may fall on blank canvas.
    const int holes = static_cast<int>(s.wear * canvas * canvas / 40.0);
    for (int i = 0; i < holes; ++i) cv::circle(ink, cv::Point(x(rng), x(rng)), 2 + static_cast<int>(rng() % 3), cv::Scalar(0), -1);
  }
  // Turning comes after the wear, so the holes turn with the seal. The canvas side is 1.5 times
  // the longer side, more than a square's diagonal of about 1.42, so the corners stay inside.
  const cv::Mat turn = cv::getRotationMatrix2D(c, s.angle, 1.0);
  cv::warpAffine(ink, ink, turn, ink.size());
  return ink;
}

void body_text(cv::Mat& page, bool blue_links, std::mt19937& rng) {
  for (int y = 120; y < page.rows - 60; y += 34) {
    int x = 70;
    while (x < page.cols - 140) {
      const std::string w = random_word(rng);
      // The generator is asked for a second number only when links are on, so switching blue_links
      // changes the words that follow even with the same seed.
      const bool link = blue_links && rng() % 9 == 0;
      const cv::Scalar colour = link ? cv::Scalar(200, 60, 20) : cv::Scalar(20, 20, 20);
      cv::putText(page, w, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.7, colour, 2, cv::LINE_AA);
      const int width = cv::getTextSize(w, cv::FONT_HERSHEY_SIMPLEX, 0.7, 2, nullptr).width;
      if (link) cv::line(page, cv::Point(x, y + 4), cv::Point(x + width, y + 4), colour, 2);
      x += width + 14;
    }
  }
}

void red_table(cv::Mat& page, cv::Rect area, int rows, int cols) {
  const cv::Scalar red(40, 30, 210);
  // The white fill removes body text under the table before the rules are drawn.
  cv::rectangle(page, area, cv::Scalar(255, 255, 255), -1);
  for (int r = 0; r <= rows; ++r) {
    // Multiplying before dividing spreads the rounding and puts the last rule exactly on the edge:
    // height 100 in 3 rows gives 0, 33, 66 and 100.
    const int y = area.y + area.height * r / rows;
    cv::line(page, cv::Point(area.x, y), cv::Point(area.x + area.width, y), red, 3);
  }
  for (int k = 0; k <= cols; ++k) {
    const int x = area.x + area.width * k / cols;
    cv::line(page, cv::Point(x, area.y), cv::Point(x, area.y + area.height), red, 3);
  }
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k)
      cv::putText(page, r == 0 ? "Total" : "12.5", cv::Point(area.x + area.width * k / cols + 10, area.y + area.height * r / rows + 30),
                  cv::FONT_HERSHEY_SIMPLEX, 0.7, r == 0 ? red : cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
}

void photo(cv::Mat& page, cv::Rect area, std::mt19937& rng) {
  cv::Mat pic(area.size(), CV_8UC3);
  for (int y = 0; y < pic.rows; ++y)
    for (int x = 0; x < pic.cols; ++x)
      pic.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(90 + 100 * x / pic.cols),
                                          static_cast<std::uint8_t>(140 + 60 * y / pic.rows), 70);
  for (int i = 0; i < 12; ++i) {
    const cv::Point at(static_cast<int>(rng() % pic.cols), static_cast<int>(rng() % pic.rows));
    cv::ellipse(pic, at, cv::Size(20 + static_cast<int>(rng() % 60), 15 + static_cast<int>(rng() % 40)),
                static_cast<double>(rng() % 180), 0, 360,
                cv::Scalar(static_cast<double>(rng() % 256), static_cast<double>(rng() % 256), static_cast<double>(rng() % 256)), -1, cv::LINE_AA);
  }
  const int r = std::min(pic.cols, pic.rows) / 5;
  // The disk and ring come after the random ellipses so that none of these covers them; the blur
  // then softens their edges with the rest.
  cv::circle(pic, cv::Point(pic.cols / 4, pic.rows / 2), r, cv::Scalar(30, 30, 200), -1, cv::LINE_AA);
  cv::circle(pic, cv::Point(3 * pic.cols / 4, pic.rows / 2), r, cv::Scalar(30, 30, 200), r / 6, cv::LINE_AA);
  cv::GaussianBlur(pic, pic, cv::Size(5, 5), 0);
  // The area must lie wholly within the page, since taking page(area) fails otherwise.
  pic.copyTo(page(area));
}

}  // namespace

DrawnPage seal_page(const PageDrawing& drawing) {
  std::mt19937 rng(drawing.seed);
  cv::Mat page(drawing.height, drawing.width, CV_8UC3, cv::Scalar(255, 255, 255));
  if (drawing.body_text) body_text(page, drawing.blue_links, rng);
  int y = 70;
  for (const std::string& heading : drawing.red_headings) {
    const cv::Size size = cv::getTextSize(heading, cv::FONT_HERSHEY_DUPLEX, 2.0, 4, nullptr);
    // Clears a band behind the heading, from 10 pixels above the letters to 14 below the baseline;
    // the intersection with the page keeps it in bounds.
    const cv::Rect band(0, y - size.height - 10, drawing.width, size.height + 24);
    cv::rectangle(page, band & cv::Rect(0, 0, drawing.width, drawing.height), cv::Scalar(255, 255, 255), -1);
    cv::putText(page, heading, cv::Point((drawing.width - size.width) / 2, y), cv::FONT_HERSHEY_DUPLEX, 2.0,
                cv::Scalar(30, 20, 200), 4, cv::LINE_AA);
    y += size.height + 40;
  }
  if (drawing.red_table) {
    red_table(page, cv::Rect(drawing.width / 10, drawing.height / 3, drawing.width * 7 / 10, drawing.height / 7), 4, 3);
    red_table(page, cv::Rect(drawing.width / 10, drawing.height * 2 / 3, drawing.width / 5, drawing.width / 5), 2, 2);
  }
  if (drawing.photo) photo(page, cv::Rect(drawing.width / 2, drawing.height * 3 / 5, drawing.width * 2 / 5, drawing.height / 5), rng);

  std::vector<Box> drawn;
  for (const SealDrawing& s : drawing.seals) {
    const int canvas = static_cast<int>(std::max(s.width, s.height) * 1.5) + 4;
    const cv::Mat ink = seal_ink(s, canvas, rng);
    const cv::Point origin(s.cx - canvas / 2, s.cy - canvas / 2);
    // The box starts inside out, so the first inked pixel sets its four edges. A seal with no such
    // pixel on the page keeps x0 above x1, and overlap gives 0 for it.
    Box box{drawing.width, drawing.height, 0, 0, {}, 255};
    const cv::Scalar colour = bgr(s.rgb);
    for (int yy = 0; yy < canvas; ++yy)
      for (int xx = 0; xx < canvas; ++xx) {
        const double a = ink.at<std::uint8_t>(yy, xx) / 255.0 * 0.9;
        const int px = origin.x + xx, py = origin.y + yy;
        if (a <= 0 || px < 0 || py < 0 || px >= drawing.width || py >= drawing.height) continue;
        auto& p = page.at<cv::Vec3b>(py, px);
        // Multiplies the paper by the ink colour at strength a, at most 0.9. White 255 under a red
        // level of 210 becomes 255 * (0.1 + 0.9 * 210 / 255), cut to 214; a text level of 20 drops
        // to 16.
        for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(p[ch] * (1 - a + a * colour[ch] / 255.0));
        // Faint edge pixels tint the page but do not widen the box; x1 and y1 end one past the
        // last counted pixel.
        if (a > 0.3) {
          box.x0 = std::min(box.x0, px);
          box.y0 = std::min(box.y0, py);
          box.x1 = std::max(box.x1, px + 1);
          box.y1 = std::max(box.y1, py + 1);
        }
      }
    drawn.push_back(box);
  }
  if (drawing.noise > 0) {
    // Signed 16-bit samples are needed because noise goes below zero and sums may pass 255; the
    // conversion back to 8 bits clamps them.
    cv::Mat noise(page.size(), CV_16SC3);
    cv::RNG noise_rng(drawing.seed);
    noise_rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(drawing.noise));
    cv::Mat wide;
    page.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(page, CV_8UC3);
    cv::GaussianBlur(page, page, cv::Size(3, 3), 0);
  }
  return DrawnPage{detail::Access::from_mat(page), std::move(drawn)};
}

double overlap(const Box& a, const Seal& b) {
  const int x0 = std::max(a.x0, b.x0), y0 = std::max(a.y0, b.y0);
  const int x1 = std::min(a.x1, b.x1), y1 = std::min(a.y1, b.y1);
  // Boxes that merely touch count as apart. This also returns before the division when either box
  // is empty.
  if (x1 <= x0 || y1 <= y0) return 0;
  const double inter = static_cast<double>(x1 - x0) * (y1 - y0);
  const double all = static_cast<double>(a.x1 - a.x0) * (a.y1 - a.y0) + static_cast<double>(b.x1 - b.x0) * (b.y1 - b.y0);
  // The shared area is counted twice in the sum, so it is taken off once. Two 10 x 10 boxes
  // shifted by 5 share 50 of 200 - 50 = 150, giving 1/3.
  return inter / (all - inter);
}

}  // namespace platform::image::testing
