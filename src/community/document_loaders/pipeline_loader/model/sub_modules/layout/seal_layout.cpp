/*
 * Appends the seals found on each page's pixels to the wrapped model's items for that page, one
 * image at a time.
 */
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/seal_layout.hpp"

#include "platform/image/image.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::seal_layout {

Json seal_items(const ImageArray& image, int seal_cls_id) {
  Json items = Json::array();
  for (const platform::image::Seal& s : platform::image::find_seals(image)) {
    // Corners run clockwise from the top left: a box from (10, 20) to (50, 60) gives 10, 20, 50,
    // 20, 50, 60, 10, 60.
    items.push_back(Json{{"label", "seal"},
                         {"cls_id", seal_cls_id},
                         {"score", s.score},
                         {"poly", Json::array({s.x0, s.y0, s.x1, s.y0, s.x1, s.y1, s.x0, s.y1})}});
  }
  return items;
}

std::vector<Json> SealLayoutModel::batch_predict(const std::vector<ImageArray>& images, int batch_size) {
  std::vector<Json> pages = inner_ ? inner_->batch_predict(images, batch_size) : std::vector<Json>(images.size(), Json::array());
  // Pages pair with images by index; if the wrapped model returns fewer pages, the images past
  // them get no seals.
  for (std::size_t i = 0; i < images.size() && i < pages.size(); ++i) {
    for (Json& item : seal_items(images[i], seal_cls_id_)) pages[i].push_back(std::move(item));
  }
  return pages;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::seal_layout
