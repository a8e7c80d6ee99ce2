// Page pictures for a developer: elements marked by font or by group.
#include <cmath>
#include <random>

#include "community/document_loaders/marbel.hpp"

namespace community::document_loaders::marbel {

namespace layout = platform::layout;
using platform::image::PixelArray;

namespace {

// The ten colours of the qualitative "tab10" palette, 8-bit R, G, B.
constexpr std::array<platform::image::Rgb, 10> kTab10 = {{{31, 119, 180},
                                                         {255, 127, 14},
                                                         {44, 160, 44},
                                                         {214, 39, 40},
                                                         {148, 103, 189},
                                                         {140, 86, 75},
                                                         {227, 119, 194},
                                                         {127, 127, 127},
                                                         {188, 189, 34},
                                                         {23, 190, 207}}};

// A filled box over a rectangle in points (one pixel per point); a later box
// replaces the layer under it.
platform::image::Box box_of(const std::array<double, 4>& r, platform::image::Rgb color) {
  platform::image::Box b;
  b.x0 = static_cast<int>(std::lround(r[0]));
  b.y0 = static_cast<int>(std::lround(r[1]));
  b.x1 = static_cast<int>(std::lround(r[2])) - 1;
  b.y1 = static_cast<int>(std::lround(r[3])) - 1;
  b.color = color;
  b.alpha = 64;
  return b;
}

// The page (R,G,B) as RGBA with the boxes laid over it.
PixelArray marked(const PixelArray& page, const std::vector<platform::image::Box>& boxes) {
  return platform::image::Image::from_array(page).with_boxes(boxes).to_array();
}

std::array<double, 4> bounds(const platform::geometry::Geometry& g) {
  const auto b = g.bounds();
  return {b.minx, b.miny, b.maxx, b.maxy};
}

}  // namespace

double map_to_random(double a) {
  // A generator of the call's own, seeded with `a`: the same seed gives the
  // same draw, and no process-wide generator is disturbed.
  std::seed_seq seed{static_cast<std::uint64_t>(std::llround(a * 1000.0))};
  std::mt19937_64 generator(seed);
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

platform::image::Rgb get_color(double value) {
  const double x = map_to_random(value);
  const auto index = std::min<std::size_t>(9, static_cast<std::size_t>(std::floor(10 * x)));
  return kTab10[index];
}

PixelArray parserPDF::preview(const std::string& font) const {
  const PixelArray page = plumber_.preview();
  std::vector<platform::image::Box> boxes;
  const layout::ElementList on_page = document_.elements().filter_by_page(current_page);
  for (const layout::Element& e : on_page) {
    const auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
    boxes.push_back(box_of(r, {0, 0, 255}));
  }
  std::vector<std::string> fonts = get_tolerance_font(font);
  fonts.push_back(font);
  for (const std::string& f : fonts) {
    const layout::ElementList chosen = on_page.filter_by_font(f);
    for (const layout::Element& e : on_page) {
      if (!chosen.contains(e)) continue;
      const auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
      boxes.push_back(box_of(r, {255, 0, 0}));
    }
  }
  return marked(page, boxes);
}

PixelArray parserPDF::colorize_page(const layout::Document& doc, int page_number,
                                    const std::vector<std::vector<int>>& node_in_same_section) const {
  if (page_number < 1) throw MarbelError("colorize_page: pages count from 1");
  const PixelArray page = plumber_.preview(page_number - 1);
  std::vector<platform::image::Box> boxes;
  for (const layout::Element& e : doc.pages().at(static_cast<std::size_t>(page_number - 1)).elements()) {
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < node_in_same_section.size() && !position; ++i) {
      const auto& group = node_in_same_section[i];
      if (std::find(group.begin(), group.end(), e.index()) != group.end()) position = i;
    }
    if (!position) continue;
    const auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
    boxes.push_back(box_of(move_rect_up({r.begin(), r.end()}), get_color(static_cast<double>(*position))));
  }
  return marked(page, boxes);
}

}  // namespace community::document_loaders::marbel
