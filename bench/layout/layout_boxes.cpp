// Prints a PDF's layout elements as JSON Lines ({"page", "text"}), in the
// layout layer's reading order, for comparison with another layout analysis.
//   bench_layout_boxes FILE [LINE_MARGIN] [MAX_PAGES]
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/layout/layout.hpp"

int main(int argc, char** argv) {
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
      std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
