// Page pictures for a developer: elements marked by font or by group.
#include <cmath>
#include <random>

#include "community/document_loaders/marbel.hpp"

namespace community::document_loaders::marbel {

namespace layout = platform::layout;
using platform::image::PixelArray;

namespace {

// The ten colours of the qualitative "tab10" palette, 8-bit R, G, B.
constexpr std::array<std::array<int, 3>, 10> kTab10 = {{{31, 119, 180},
                                                         {255, 127, 14},
                                                         {44, 160, 44},
                                                         {214, 39, 40},
                                                         {148, 103, 189},
                                                         {140, 86, 75},
                                                         {227, 119, 194},
                                                         {127, 127, 127},
                                                         {188, 189, 34},
                                                         {23, 190, 207}}};

struct Rgba {
  int r, g, b, a;
};

// RGBA overlay, every pixel transparent; a filled rectangle replaces the
// pixels under it (no blending on the overlay).
struct Overlay {
  PixelArray pixels;
  explicit Overlay(const PixelArray& page) : pixels(page.height, page.width, 4, 0) {}
  void fill(double x0, double y0, double x1, double y1, Rgba c) {
    const int left = std::max(0, static_cast<int>(std::lround(x0)));
    const int top = std::max(0, static_cast<int>(std::lround(y0)));
    const int right = std::min(pixels.width, static_cast<int>(std::lround(x1)));
    const int bottom = std::min(pixels.height, static_cast<int>(std::lround(y1)));
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        std::uint8_t* p = pixels.row(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(c.r);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.b);
        p[3] = static_cast<std::uint8_t>(c.a);
      }
    }
  }
  // The page (RGB) as RGBA with the overlay laid over it (alpha compositing).
  PixelArray over(const PixelArray& page) const {
    PixelArray out(page.height, page.width, 4, 255);
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const std::uint8_t* s = page.row(y) + page.channels * x;
        const std::uint8_t* o = pixels.row(y) + 4 * x;
        std::uint8_t* d = out.row(y) + 4 * x;
        for (int c = 0; c < 3; ++c) {
          d[c] = static_cast<std::uint8_t>(std::lround((o[c] * o[3] + s[c] * (255 - o[3])) / 255.0));
        }
      }
    }
    return out;
  }
};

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

std::array<int, 3> get_color(double value) {
  const double x = map_to_random(value);
  const auto index = std::min<std::size_t>(9, static_cast<std::size_t>(std::floor(10 * x)));
  return kTab10[index];
}

PixelArray parserPDF::preview(const std::string& font) const {
  const PixelArray page = plumber_.preview();
  Overlay overlay(page);
  const layout::ElementList on_page = document_.elements().filter_by_page(current_page);
  for (const layout::Element& e : on_page) {
    const auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
    overlay.fill(r[0], r[1], r[2], r[3], {0, 0, 255, 64});
  }
  std::vector<std::string> fonts = get_tolerance_font(font);
  fonts.push_back(font);
  for (const std::string& f : fonts) {
    const layout::ElementList chosen = on_page.filter_by_font(f);
    for (const layout::Element& e : on_page) {
      if (!chosen.contains(e)) continue;
      const auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
      overlay.fill(r[0], r[1], r[2], r[3], {255, 0, 0, 64});
    }
  }
  return overlay.over(page);
}

PixelArray parserPDF::colorize_page(const layout::Document& doc, int page_number,
                                    const std::vector<std::vector<int>>& node_in_same_section) const {
  if (page_number < 1) throw MarbelError("colorize_page: pages count from 1");
  const PixelArray page = plumber_.preview(page_number - 1);
  Overlay overlay(page);
  for (const layout::Element& e : doc.pages().at(static_cast<std::size_t>(page_number - 1)).elements()) {
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < node_in_same_section.size() && !position; ++i) {
      const auto& group = node_in_same_section[i];
      if (std::find(group.begin(), group.end(), e.index()) != group.end()) position = i;
    }
    if (!position) continue;
    const auto c = get_color(static_cast<double>(*position));
    auto r = bounds(bbox_to_rect(e.bounding_box, e.page_number()));
    // Moved up by half its height.
    const double half = (r[3] - r[1]) / 2;
    overlay.fill(r[0], r[1] - half, r[2], r[3] - half, {c[0], c[1], c[2], 64});
  }
  return overlay.over(page);
}

}  // namespace community::document_loaders::marbel
