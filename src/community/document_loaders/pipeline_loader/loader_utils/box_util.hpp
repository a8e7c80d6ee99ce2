// community.document_loaders.pipeline_loader.loader_utils.box_util: box
// arithmetic of page assembly. A box is [x0, y0, x1, y1] with x0 <= x1 and
// y0 <= y1 (top-left origin; page points or pixels, as the caller's). Pure;
// safe from any thread; a box that is not four numbers throws
// nlohmann::json::type_error.
#pragma once

#include <array>

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::loader_utils::box_util {

using Json = nlohmann::ordered_json;
using Box = std::array<double, 4>;

Box to_box(const Json& bbox);
Json to_json(const Box& box);

double area(const Box& b);
// Area of the intersection, 0 when the boxes do not meet.
double intersection_area(const Box& a, const Box& b);
// Share of bbox1's area lying inside bbox2; 0 for a bbox1 without area.
double calculate_overlap_area_in_bbox1_area_ratio(const Box& bbox1, const Box& bbox2);
double calculate_overlap_area_in_bbox1_area_ratio(const Json& bbox1, const Json& bbox2);
// Intersection over union; 0 when the union has no area.
double calculate_iou(const Box& a, const Box& b);
// Share of the smaller box's area that the boxes have in common.
double overlap_in_smaller(const Box& a, const Box& b);
// The smallest box holding both.
Box union_box(const Box& a, const Box& b);
// Vertical overlap of two boxes as a share of the lower height (0..1).
double y_overlap_ratio(const Box& a, const Box& b);
// Horizontal overlap of two boxes as a share of the narrower width (0..1).
double x_overlap_ratio(const Box& a, const Box& b);
// Gap between two boxes (0 when they touch or overlap): the Euclidean distance
// between their closest edges.
double box_distance(const Box& a, const Box& b);

}  // namespace community::document_loaders::pipeline_loader::loader_utils::box_util
