// The built-in layout analyser with seals: another layout model's items for
// each page, followed by the seals found on the page's pixels
// (platform::image::find_seals: red or blue stamps, round, oval or square).
//
// A seal item is {"label": "seal", "cls_id": <the id given>, "score": <the
// finder's confidence>, "poly": the box's corners as eight numbers}; it names
// its class the way a trained layout detector does, so callers that select by
// label and class id take it as it stands. It has no "category_id": the
// pipeline's layout categories have no seal.
//
// Threads: as safe as the wrapped model (the finder keeps no state).
// Errors: those of the wrapped model; platform::image::ImageError for a
// malformed page array.
#pragma once

#include <memory>
#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::seal_layout {

using model_init::ImageArray;
using model_init::Json;

class SealLayoutModel : public model_init::LayoutModel {
 public:
  // `inner` may be null: only seals are reported then.
  SealLayoutModel(std::shared_ptr<model_init::LayoutModel> inner, int seal_cls_id)
      : inner_(std::move(inner)), seal_cls_id_(seal_cls_id) {}
  // Pages are R,G,B.
  std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int batch_size) override;

 private:
  std::shared_ptr<model_init::LayoutModel> inner_;
  int seal_cls_id_;
};

// The seal items of one R,G,B page, best first.
Json seal_items(const ImageArray& image, int seal_cls_id);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::seal_layout
