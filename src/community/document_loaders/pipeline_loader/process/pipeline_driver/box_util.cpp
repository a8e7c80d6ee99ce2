/*
 * Provides the rectangle arithmetic that layout pairing and overlap tests build on. Boxes are x0,
 * y0, x1, y1 with y growing downwards, and JSON boxes are converted once and then handled as plain
 * doubles. The ratio functions return 0 when their divisor is not positive, so degenerate boxes
 * never cause a division by zero.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/box_util.hpp"

#include <algorithm>
#include <cmath>

namespace community::document_loaders::pipeline_loader::loader_utils::box_util {

Box to_box(const Json& bbox) {
  return {bbox.at(0).get<double>(), bbox.at(1).get<double>(), bbox.at(2).get<double>(), bbox.at(3).get<double>()};
}

Json to_json(const Box& box) { return Json::array({box[0], box[1], box[2], box[3]}); }

// Each side is clamped before multiplying; otherwise a box inverted on both axes would get a
// positive area from two negative sides.
double area(const Box& b) { return std::max(0.0, b[2] - b[0]) * std::max(0.0, b[3] - b[1]); }

double intersection_area(const Box& a, const Box& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const double h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  return w > 0 && h > 0 ? w * h : 0.0;
}

// Not symmetric: the divisor is the area of bbox1. For (0,0,10,10) and (5,0,20,10) the shared 50
// gives 0.5, while swapping the arguments gives 50/150.
double calculate_overlap_area_in_bbox1_area_ratio(const Box& bbox1, const Box& bbox2) {
  const double a = area(bbox1);
  return a > 0 ? intersection_area(bbox1, bbox2) / a : 0.0;
}

double calculate_overlap_area_in_bbox1_area_ratio(const Json& bbox1, const Json& bbox2) {
  return calculate_overlap_area_in_bbox1_area_ratio(to_box(bbox1), to_box(bbox2));
}

double calculate_iou(const Box& a, const Box& b) {
  const double inter = intersection_area(a, b);
  const double uni = area(a) + area(b) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// Dividing by the smaller area makes a small box lying fully inside a large one score 1, where
// calculate_iou would stay low.
double overlap_in_smaller(const Box& a, const Box& b) {
  const double smaller = std::min(area(a), area(b));
  return smaller > 0 ? intersection_area(a, b) / smaller : 0.0;
}

Box union_box(const Box& a, const Box& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

double y_overlap_ratio(const Box& a, const Box& b) {
  const double overlap = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  const double lower = std::min(a[3] - a[1], b[3] - b[1]);
  return overlap > 0 && lower > 0 ? overlap / lower : 0.0;
}

double x_overlap_ratio(const Box& a, const Box& b) {
  const double overlap = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const double narrower = std::min(a[2] - a[0], b[2] - b[0]);
  return overlap > 0 && narrower > 0 ? overlap / narrower : 0.0;
}

// On each axis the gap is 0 when the ranges overlap or touch. For (0,0,10,10) and (13,14,20,20)
// the gaps are 3 and 4, so the distance is 5.
double box_distance(const Box& a, const Box& b) {
  const double dx = std::max({0.0, b[0] - a[2], a[0] - b[2]});
  const double dy = std::max({0.0, b[1] - a[3], a[1] - b[3]});
  return std::hypot(dx, dy);
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::box_util
