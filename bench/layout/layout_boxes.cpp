// Prints a PDF's layout elements as JSON Lines ({"page", "text"}), in the
// layout layer's reading order, for comparison with another layout analysis.
//   bench_layout_boxes FILE [LINE_MARGIN] [MAX_PAGES] [--boxes | --drawn]
// --boxes adds each element's font and box (x0, y0, x1, y1), for reading by eye.
// --drawn adds "drawn": the median position, in the page's drawing order, of
// the characters inside the element's box. Where the producer draws text in
// reading order (TeX sets each column in turn), increasing "drawn" along our
// order means our order is right.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"

namespace {

int drawn_order(const std::string& path, double line_margin, long max_pages) {
  platform::pdf::Document doc = platform::pdf::Document::open(path, "pdf");
  int pages = doc.page_count();
  if (max_pages > 0 && max_pages < pages) pages = static_cast<int>(max_pages);
  for (int p = 0; p < pages; ++p) {
    platform::pdf::Rect bounds = doc.page_bounds(p);
    platform::pdf::PageText text =
        doc.content(p, {.images = false, .line_art = false, .links = false, .gap_spaces = false}).text;
    std::vector<const platform::pdf::Char*> chars = text.chars();
    std::vector<platform::pdf::Rect> boxes;
    boxes.reserve(chars.size());
    for (const platform::pdf::Char* c : chars) boxes.push_back(text.layout_box(*c));
    platform::layout::ArrangedPage page =
        platform::layout::arrange_page(bounds.width(), bounds.height(), text, line_margin);
    for (const auto& e : page.elements) {
      std::vector<std::size_t> inside;
      for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i]->c == U' ') continue;
        double x = (boxes[i].x0 + boxes[i].x1) / 2, y = (boxes[i].y0 + boxes[i].y1) / 2;
        if (x >= e.box.x0 && x <= e.box.x1 && y >= e.box.y0 && y <= e.box.y1) inside.push_back(i);
      }
      std::string joined;
      for (const std::string& l : e.lines) joined += (joined.empty() ? "" : "\n") + l;
      nlohmann::ordered_json j{{"page", p + 1}, {"text", joined}};
      if (!inside.empty()) j["drawn"] = inside[inside.size() / 2];
      std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool boxes = false, drawn = false;
  if (argc > 1 && std::string(argv[argc - 1]) == "--boxes") {
    boxes = true;
    --argc;
  } else if (argc > 1 && std::string(argv[argc - 1]) == "--drawn") {
    drawn = true;
    --argc;
  }
  if (argc < 2) {
    std::cerr << "usage: bench_layout_boxes FILE [LINE_MARGIN] [MAX_PAGES] [--boxes | --drawn]\n";
    return 2;
  }
  platform::layout::LoadOptions options;
  if (argc > 2) options.line_margin = std::strtod(argv[2], nullptr);
  long max_pages = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  try {
    if (drawn) return drawn_order(argv[1], options.line_margin, max_pages);
    platform::layout::Document doc = platform::layout::load(argv[1], options);
    for (const platform::layout::Element& e : doc.elements()) {
      if (max_pages > 0 && e.page_number() > max_pages) break;
      nlohmann::ordered_json j{{"page", e.page_number()}, {"text", e.text(false)}};
      if (boxes) {
        const auto& b = e.bounding_box;
        j["font"] = e.font();
        j["box"] = {b.x0, b.y0, b.x1, b.y1};
      }
      std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
