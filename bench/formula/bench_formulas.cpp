// Prints the display formulas the pipeline's text-layer formula models find
// on pages of a PDF, as JSON Lines ({"page", "bbox", "score", "latex"}; page
// from 1, bbox in points), for counting and compiling by bench/formula/run.sh.
//   bench_formulas FILE [FIRST_PAGE LAST_PAGE]   (default: every page)
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/text_layer_formula.hpp"

namespace tf = community::document_loaders::pipeline_loader::model::sub_modules::mfd::text_layer_formula;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: bench_formulas FILE [FIRST_PAGE LAST_PAGE]\n";
    return 2;
  }
  try {
    const platform::pdf::Document doc = platform::pdf::Document::open(argv[1]);
    const int first = argc == 4 ? std::atoi(argv[2]) : 1;
    const int last = argc == 4 ? std::atoi(argv[3]) : doc.page_count();
    tf::TextLayerFormulaDetector mfd;
    tf::GlyphFormulaRecogniser mfr;
    for (int page = first - 1; page < last && page < doc.page_count(); ++page) {
      // One pixel per point: the boxes come back in points.
      const platform::pdf::Rect b = doc.page_bounds(page);
      const std::vector<tf::ImageArray> images{
          tf::ImageArray(static_cast<int>(b.height()), static_cast<int>(b.width()), 3, 255)};
      const double sx = images[0].width / b.width(), sy = images[0].height / b.height();
      const auto found = mfd.batch_predict_text(images, 1, doc, page, nlohmann::ordered_json::array());
      const auto read = mfr.batch_predict_text(found, images, 16, doc, page);
      for (const auto& item : read[0]) {
        const auto& p = item["poly"];
        nlohmann::ordered_json out{{"page", page + 1},
                                   {"bbox", {p[0].get<double>() / sx, p[1].get<double>() / sy,
                                             p[4].get<double>() / sx, p[5].get<double>() / sy}},
                                   {"score", item["score"]},
                                   {"latex", item["latex"]}};
        std::cout << out.dump() << "\n";
      }
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
