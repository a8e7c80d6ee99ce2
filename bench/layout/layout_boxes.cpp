// Prints a PDF's layout elements as JSON Lines ({"page", "text"}), in the
// layout layer's reading order, for comparison with another layout analysis.
//   bench_layout_boxes FILE [LINE_MARGIN] [MAX_PAGES] [--boxes]
// --boxes adds each element's font and box (x0, y0, x1, y1), for reading by eye.
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/layout/layout.hpp"

int main(int argc, char** argv) {
  bool boxes = false;
  if (argc > 1 && std::string(argv[argc - 1]) == "--boxes") {
    boxes = true;
    --argc;
  }
  if (argc < 2) {
    std::cerr << "usage: bench_layout_boxes FILE [LINE_MARGIN] [MAX_PAGES]\n";
    return 2;
  }
  platform::layout::LoadOptions options;
  if (argc > 2) options.line_margin = std::strtod(argv[2], nullptr);
  long max_pages = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  try {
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
