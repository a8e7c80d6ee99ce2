/*
 * Replaces each page's detections with those that have a usable polygon, adding an upright box
 * divided by that page's scale ratio. The caller's JSON is edited in place and returned by
 * reference. A bad ratio throws, leaving earlier pages already rewritten.
 */
#include "community/document_loaders/pipeline_loader/process/preprocess.hpp"

#include <algorithm>
#include <stdexcept>

namespace community::document_loaders::pipeline_loader::process::preprocess {

namespace {

double ratio_of(const Json& scale_ratio, std::size_t page) {
  // An array is indexed by page, and at() throws if it is too short; any other value serves every
  // page.
  const Json& r = scale_ratio.is_array() ? scale_ratio.at(page) : scale_ratio;
  // The negated comparison also rejects NaN.
  if (!r.is_number() || !(r.get<double>() > 0))
    throw std::invalid_argument("pre_process: scale ratio of page " + std::to_string(page) + " must be a positive number");
  return r.get<double>();
}

}  // namespace

Json& pre_process(Json& model_res, const Json& scale_ratio) {
  for (std::size_t page = 0; page < model_res.size(); ++page) {
    Json& items = model_res[page];
    if (!items.is_array()) continue;
    const double ratio = ratio_of(scale_ratio, page);
    Json kept = Json::array();
    for (Json& item : items) {
      const Json* poly = item.is_object() && item.contains("poly") ? &item["poly"] : nullptr;
      if (!poly || !poly->is_array() || poly->size() < 8 ||
          !std::all_of(poly->begin(), poly->end(), [](const Json& v) { return v.is_number(); }))
        continue;
      double x0 = (*poly)[0].get<double>(), y0 = (*poly)[1].get<double>(), x1 = x0, y1 = y0;
      // A trailing unpaired coordinate is ignored.
      for (std::size_t k = 0; k + 1 < poly->size(); k += 2) {
        x0 = std::min(x0, (*poly)[k].get<double>()), x1 = std::max(x1, (*poly)[k].get<double>());
        y0 = std::min(y0, (*poly)[k + 1].get<double>()), y1 = std::max(y1, (*poly)[k + 1].get<double>());
      }
      if (!(x1 > x0 && y1 > y0)) continue;
      // With ratio 2, corners spanning (10, 20) to (110, 60) give [5, 10, 55, 30]; poly itself
      // stays unscaled.
      item["bbox"] = Json::array({x0 / ratio, y0 / ratio, x1 / ratio, y1 / ratio});
      kept.push_back(std::move(item));
    }
    items = std::move(kept);
  }
  return model_res;
}

}  // namespace community::document_loaders::pipeline_loader::process::preprocess
