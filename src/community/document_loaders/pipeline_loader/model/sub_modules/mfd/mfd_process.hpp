// community.document_loaders.pipeline_loader.model.sub_modules.mfd.mfd_process:
// formula boxes brought into a crop's coordinates, so text detection in the
// crop can leave them to the formula items. Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::mfd_process {

using Json = nlohmann::ordered_json;

// The page's formula boxes ({"bbox": [x0, y0, x1, y1]}, page-image pixels)
// that overlap the crop, moved into crop pixels (page point (x, y) is crop
// point (x - [2] + [0], y - [3] + [1])) and clipped to the crop; an empty
// list when none concerns it.
Json get_adjusted_mfdetrec_res(const Json& single_page_mfdetrec_res,
                               const loader_utils::page_tools::UsefulList& useful_list);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::mfd_process
