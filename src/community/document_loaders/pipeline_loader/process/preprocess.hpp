// community.document_loaders.pipeline_loader.process.preprocess: layout
// results made ready for page assembly.
//
// pre_process gives every layout result item of every page a `bbox`
// [x0, y0, x1, y1] in page points: its `poly` corners divided by the page's
// scale ratio (page-image pixels per point). `scale_ratio` is one number for
// every page or a list with one number per page (pages rendered at a reduced
// zoom because of their size have their own). Items without a usable `poly`
// and items whose box has no area are removed. Returns `model_res` itself.
// Throws std::invalid_argument for a ratio that is not a positive number.
#pragma once

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::process::preprocess {

using Json = nlohmann::ordered_json;

Json& pre_process(Json& model_res, const Json& scale_ratio);

}  // namespace community::document_loaders::pipeline_loader::process::preprocess
