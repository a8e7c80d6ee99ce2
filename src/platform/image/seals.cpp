// Seal finding on OpenCV: hue masks, outline candidates, and a score from how
// well each candidate's colour and shape match a stamp.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "platform/image/image.hpp"
#include "platform/image/image_state.hpp"
#include "platform/image/opencv_backend.hpp"

namespace platform::image {

namespace {

// Pages are looked at with their longer side at most this many pixels: a
// seal stays tens of pixels wide, and the work stays bounded on huge scans.
constexpr int kWorkSide = 1600;

struct Ink {
  const char* name;
  // Hue ranges on OpenCV's 0..179 scale, and the least saturation and
  // brightness of stamp ink (faded stamps stay above them, paper, black
  // text and grey noise stay below).
  int hue_lo1, hue_hi1, hue_lo2, hue_hi2;
  int min_sat, min_val;
};
constexpr Ink kInks[] = {{"red", 0, 12, 160, 179, 60, 70}, {"blue", 95, 140, 95, 140, 60, 50}};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// 0 below `lo`, 1 above `hi`, linear between.
double ramp(double v, double lo, double hi) { return clamp01((v - lo) / (hi - lo)); }

cv::Mat ink_mask(const cv::Mat& hsv, const Ink& ink) {
  cv::Mat a, b;
  cv::inRange(hsv, cv::Scalar(ink.hue_lo1, ink.min_sat, ink.min_val), cv::Scalar(ink.hue_hi1, 255, 255), a);
  cv::inRange(hsv, cv::Scalar(ink.hue_lo2, ink.min_sat, ink.min_val), cv::Scalar(ink.hue_hi2, 255, 255), b);
  cv::Mat mask = a | b;
  // Scattered coloured specks of a noisy scan are no ink.
  cv::medianBlur(mask, mask, 3);
  return mask;
}

// The outline a candidate is measured against: an ellipse or a turned
// rectangle, as a centre and a boundary point for each angle.
struct Outline {
  bool ellipse = true;
  cv::RotatedRect shape;
  cv::Point2f boundary(double t) const {
    const double a = shape.angle * std::numbers::pi / 180.0;
    const double hw = shape.size.width / 2.0, hh = shape.size.height / 2.0;
    double u, v;
    if (ellipse) {
      u = hw * std::cos(t);
      v = hh * std::sin(t);
    } else {
      // The ray from the centre at angle t meets the rectangle's side.
      const double c = std::cos(t), s = std::sin(t);
      const double k = std::min(std::abs(c) > 1e-9 ? hw / std::abs(c) : 1e18, std::abs(s) > 1e-9 ? hh / std::abs(s) : 1e18);
      u = k * c;
      v = k * s;
    }
    return {static_cast<float>(shape.center.x + u * std::cos(a) - v * std::sin(a)),
            static_cast<float>(shape.center.y + u * std::sin(a) + v * std::cos(a))};
  }
};

cv::Mat filled(const cv::Size& size, const std::vector<cv::Point>& polygon) {
  cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
  return m;
}

std::vector<cv::Point> polygon_of(const Outline& o, int points = 96) {
  std::vector<cv::Point> out;
  for (int i = 0; i < points; ++i) {
    const cv::Point2f p = o.boundary(2 * std::numbers::pi * i / points);
    out.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  return out;
}

double iou(const cv::Mat& a, const cv::Mat& b) {
  const double inter = cv::countNonZero(a & b), uni = cv::countNonZero(a | b);
  return uni > 0 ? inter / uni : 0.0;
}

bool inked_near(const cv::Mat& mask, cv::Point2f p) {
  const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int xx = x + dx, yy = y + dy;
      if (xx >= 0 && yy >= 0 && xx < mask.cols && yy < mask.rows && mask.at<std::uint8_t>(yy, xx)) return true;
    }
  return false;
}

// Share of directions from the centre along which the border band (82% to
// 104% of the way out) holds ink: a stamp's rim is inked all round, a block of
// coloured text only here and there.
double rim_coverage(const cv::Mat& mask, const Outline& o) {
  constexpr int kRays = 90;
  int hit = 0;
  for (int i = 0; i < kRays; ++i) {
    const cv::Point2f b = o.boundary(2 * std::numbers::pi * i / kRays);
    for (double s = 0.82; s <= 1.04; s += 0.02) {
      const cv::Point2f p(static_cast<float>(o.shape.center.x + s * (b.x - o.shape.center.x)),
                          static_cast<float>(o.shape.center.y + s * (b.y - o.shape.center.y)));
      if (inked_near(mask, p)) {
        ++hit;
        break;
      }
    }
  }
  return static_cast<double>(hit) / kRays;
}

// Whether ink inside the outline holds a straight stroke across most of it
// away from the rim: a table's rulings, never a stamp's lettering.
bool has_inner_ruling(const cv::Mat& mask, const cv::Rect& box) {
  const cv::Mat roi = mask(box);
  for (const bool horizontal : {true, false}) {
    const int length = static_cast<int>((horizontal ? box.width : box.height) * 0.6);
    if (length < 5) continue;
    cv::Mat lines;
    cv::morphologyEx(roi, lines, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, horizontal ? cv::Size(length, 1) : cv::Size(1, length)));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(lines, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
      const cv::Rect r = cv::boundingRect(c);
      const double mid = horizontal ? (r.y + r.height / 2.0) / box.height : (r.x + r.width / 2.0) / box.width;
      if (mid > 0.15 && mid < 0.85) return true;
    }
  }
  return false;
}

struct Candidate {
  cv::Rect box;
  double score = 0;
  std::string shape;
};

// A local window around `box` with a margin, so outlines may reach past it.
cv::Rect window_around(const cv::Rect& box, const cv::Size& page) {
  const int margin = std::max(box.width, box.height) / 8 + 2;
  return (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & cv::Rect(cv::Point(), page);
}

// Scores the ink of `window` against `outline`, whose area there is `region`
// and whose fit to the ink's outer edge is `fit` (0..1).
std::optional<Candidate> measure(const Outline& outline, const cv::Mat& region, double fit, const cv::Rect& window,
                                 const cv::Rect& box, const cv::Mat& mask, const cv::Mat& hsv) {
  const cv::Mat local_mask = mask(window);
  const cv::Mat local_hsv = hsv(window);
  const double coverage = rim_coverage(local_mask, outline);

  const double region_pixels = cv::countNonZero(region);
  if (region_pixels <= 0) return std::nullopt;
  const cv::Mat ink_inside = local_mask & region;
  const double fill = cv::countNonZero(ink_inside) / region_pixels;

  // Ink well inside the rim (lettering, a star): stamps nearly always have it.
  Outline inner = outline;
  inner.shape.size = cv::Size2f(outline.shape.size.width * 0.72f, outline.shape.size.height * 0.72f);
  const cv::Mat inner_area = filled(window.size(), polygon_of(inner));
  const double inner_pixels = std::max(1, cv::countNonZero(inner_area));
  const double content = cv::countNonZero(local_mask & inner_area) / inner_pixels;

  // Around the ink lies paper or black print (unsaturated), not a photograph.
  cv::Mat near_ink;
  cv::dilate(local_mask, near_ink, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
  const cv::Mat background = region & ~near_ink;
  std::vector<cv::Mat> channels;
  cv::split(local_hsv, channels);
  cv::Mat neutral;
  cv::threshold(channels[1], neutral, 50, 255, cv::THRESH_BINARY_INV);
  const double background_pixels = cv::countNonZero(background);
  const double paper = background_pixels > 0 ? cv::countNonZero(neutral & background) / background_pixels : 1.0;
  const double saturation = cv::mean(channels[1], ink_inside)[0];

  const double shape_term = ramp(fit, 0.70, 1.0);
  const double rim_term = ramp(coverage, 0.55, 1.0);
  const double fill_term = fill < 0.06 ? ramp(fill, 0.02, 0.06) : 1.0 - ramp(fill, 0.55, 0.80);
  const double content_term = 0.75 + 0.25 * ramp(content, 0.0, 0.04);
  const double paper_term = ramp(paper, 0.55, 0.90);
  const double colour_term = 0.6 + 0.4 * ramp(saturation, 60, 200);
  double score = shape_term * rim_term * fill_term * content_term * paper_term * colour_term;
  if (!outline.ellipse && has_inner_ruling(ink_inside, box - window.tl())) score *= 0.2;
  if (score <= 0) return std::nullopt;

  std::string shape = "square";
  if (outline.ellipse) {
    const double w = outline.shape.size.width, h = outline.shape.size.height;
    shape = std::max(w, h) > 1.15 * std::min(w, h) ? "oval" : "round";
  }
  return Candidate{box, score, shape};
}

bool plausible_size(const cv::Rect& box, int min_side) {
  return std::min(box.width, box.height) >= min_side && std::max(box.width, box.height) <= 2.2 * std::min(box.width, box.height);
}

// Scores one outline of the closed mask, fitted as an ellipse or a turned
// rectangle, whichever matches its convex hull better.
std::optional<Candidate> judge(const std::vector<cv::Point>& contour, const cv::Mat& mask, const cv::Mat& hsv,
                               int min_side) {
  const cv::Rect box = cv::boundingRect(contour);
  if (!plausible_size(box, min_side)) return std::nullopt;
  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  if (hull.size() < 5) return std::nullopt;
  const cv::Rect window = window_around(box, mask.size());
  std::vector<cv::Point> local_hull;
  for (const cv::Point& p : hull) local_hull.push_back(p - window.tl());
  const cv::Mat hull_area = filled(window.size(), local_hull);
  const Outline round{true, cv::fitEllipse(local_hull)};
  const Outline square{false, cv::minAreaRect(local_hull)};
  const double round_fit = iou(hull_area, filled(window.size(), polygon_of(round)));
  const double square_fit = iou(hull_area, filled(window.size(), polygon_of(square)));
  const bool is_round = round_fit >= square_fit;
  return measure(is_round ? round : square, hull_area, std::max(round_fit, square_fit), window, box, mask, hsv);
}

// Two round stamps whose rims cross close into one outline with a waist on
// either side. Cut there, each side's arc still lies on its own ellipse:
// fitted to the arc alone, each is judged on its own.
std::vector<Candidate> judge_crossed(const std::vector<cv::Point>& contour, const cv::Mat& mask, const cv::Mat& hsv,
                                     int min_side) {
  std::vector<Candidate> out;
  const cv::Rect whole = cv::boundingRect(contour);
  if (contour.size() < 40 || std::min(whole.width, whole.height) < min_side) return out;
  std::vector<int> hull_index;
  cv::convexHull(contour, hull_index, false, false);
  if (hull_index.size() < 4) return out;
  std::sort(hull_index.begin(), hull_index.end());
  std::vector<cv::Vec4i> defects;
  try {
    cv::convexityDefects(contour, hull_index, defects);
  } catch (const cv::Exception&) {
    return out;  // a self-touching outline: no waist to read
  }
  std::sort(defects.begin(), defects.end(), [](const cv::Vec4i& a, const cv::Vec4i& b) { return a[3] > b[3]; });
  const double deep = 0.08 * std::min(whole.width, whole.height) * 256;  // depths are in 1/256 pixel
  if (defects.size() < 2 || defects[1][3] < deep) return out;
  const cv::Point2f a = contour[static_cast<std::size_t>(defects[0][2])];
  const cv::Point2f b = contour[static_cast<std::size_t>(defects[1][2])];
  const cv::Point2f d = b - a;
  const double length = std::hypot(d.x, d.y);
  if (length < 1) return out;
  const double keep_off = 0.04 * std::max(whole.width, whole.height);
  for (const int side : {1, -1}) {
    std::vector<cv::Point> arc;
    for (const cv::Point& p : contour) {
      const double signed_distance = (d.x * (static_cast<float>(p.y) - a.y) - d.y * (static_cast<float>(p.x) - a.x)) / length;
      if (side * signed_distance > keep_off) arc.push_back(p);
    }
    if (arc.size() < 20) continue;
    const cv::RotatedRect e = cv::fitEllipse(arc);
    const cv::Rect box = e.boundingRect() & cv::Rect(cv::Point(), mask.size());
    if (!plausible_size(box, min_side) || box.area() > 1.2 * whole.area()) continue;
    // Fit: the share of arc points within 5% of the ellipse.
    const double angle = e.angle * std::numbers::pi / 180.0;
    int on = 0;
    for (const cv::Point& p : arc) {
      const double x = p.x - static_cast<double>(e.center.x), y = p.y - static_cast<double>(e.center.y);
      const double u = x * std::cos(angle) + y * std::sin(angle), v = -x * std::sin(angle) + y * std::cos(angle);
      const double r = std::hypot(u / (e.size.width / 2.0), v / (e.size.height / 2.0));
      on += std::abs(r - 1.0) < 0.05;
    }
    const double fit = static_cast<double>(on) / static_cast<double>(arc.size());
    const cv::Rect window = window_around(box, mask.size());
    const Outline outline{true, cv::RotatedRect(e.center - cv::Point2f(window.tl()), e.size, e.angle)};
    const std::optional<Candidate> c =
        measure(outline, filled(window.size(), polygon_of(outline)), fit, window, box, mask, hsv);
    if (c) out.push_back(*c);
  }
  return out;
}

}  // namespace

namespace opencv {

std::vector<Seal> find_seals(const PixelArray& pixels) {
  detail::check_shape(pixels);
  std::vector<Seal> out;
  if (pixels.empty() || pixels.channels < 3) return out;
  const int type = pixels.channels == 3 ? CV_8UC3 : CV_8UC4;
  const cv::Mat src(pixels.height, pixels.width, type, const_cast<std::uint8_t*>(pixels.data.data()),
                    pixels.row_bytes());
  cv::Mat rgb;
  if (pixels.channels == 4) cv::cvtColor(src, rgb, cv::COLOR_RGBA2RGB);
  else rgb = src;
  const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(pixels.width, pixels.height));
  cv::Mat work;
  if (scale < 1.0) cv::resize(rgb, work, cv::Size(), scale, scale, cv::INTER_AREA);
  else work = rgb.clone();
  if (work.cols < 16 || work.rows < 16) return out;
  cv::GaussianBlur(work, work, cv::Size(3, 3), 0);
  cv::Mat hsv;
  cv::cvtColor(work, hsv, cv::COLOR_RGB2HSV);

  const int shorter = std::min(work.cols, work.rows);
  const int min_side = std::max(16, shorter / 20);
  // Closing joins a rim broken by print over it, and lettering to its rim.
  // A worn stamp's rim breaks into pieces that a closing of the first size
  // leaves apart; the second, wider one joins them (and is looked at only
  // where the first found nothing).
  const int joint = std::max(3, shorter / 150);
  for (const Ink& ink : kInks) {
    const cv::Mat mask = ink_mask(hsv, ink);
    std::vector<Candidate> kept;
    for (const int size : {joint, joint * 3}) {
      cv::Mat closed;
      cv::morphologyEx(mask, closed, cv::MORPH_CLOSE,
                       cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size)));
      std::vector<std::vector<cv::Point>> contours;
      cv::findContours(closed, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
      for (const auto& contour : contours) {
        std::vector<Candidate> found;
        if (const std::optional<Candidate> c = judge(contour, mask, hsv, min_side); c && c->score >= kSealMinScore) {
          found.push_back(*c);
        } else {
          found = judge_crossed(contour, mask, hsv, min_side);
        }
        for (const Candidate& c : found) {
          if (c.score < kSealMinScore) continue;
          const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return (k.box & c.box).area() > 0.6 * std::min(k.box.area(), c.box.area());
          });
          if (!seen) kept.push_back(c);
        }
      }
    }
    auto back = [&](int v, int limit) { return std::clamp(static_cast<int>(std::lround(v / scale)), 0, limit); };
    for (const Candidate& c : kept) {
      out.push_back({back(c.box.x, pixels.width), back(c.box.y, pixels.height), back(c.box.x + c.box.width, pixels.width),
                     back(c.box.y + c.box.height, pixels.height), c.score, ink.name, c.shape});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Seal& a, const Seal& b) { return a.score > b.score; });
  return out;
}

}  // namespace opencv

}  // namespace platform::image
