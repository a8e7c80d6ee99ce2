// community.document_loaders.mixed_loaders.norvane_ppt_mixed_loader: the
// PowerPoint mixed loader. A deck loads as one "ppt-chunk" Document per slide
// whose pictures travel as base64 JPEG images, each marked in the slide text
// by an image tag ("<图片>" caption "</图片>") after the slide's texts. No OCR
// runs: a picture's caption is its alternative text, else its own text, else
// the last text before it on the slide, else "图" and a running number the
// loader keeps.
//
// Differences from the PowerPoint loader that a reader should know: a shape
// with no type is named "UNKNOWN_None"; the fallback loader is built in every
// load(); every picture node of every load() is also gathered in `images`.
// One shape whose handling fails is logged and recorded as an error entry,
// the rest of the slide and deck go on.
//
// Threads: load() runs one pool over the slides; the workers share `images`
// and `image_counter`, guarded together so that drawing a caption number is
// one step and no append is lost. A picture's pixels are decoded within the
// shared pixel budget (image.hpp) and dropped once its JPEG is made; the
// nodes keep the stored bytes only. One loader serves one caller at a time.
// Settings: NORVANE_PPT_CONVERTER, the converter program's absolute path
// (default "/usr/bin/soffice"); NORVANE_PPT_CONVERT_TIMEOUT (seconds).
// Errors: as the PowerPoint loader's.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "community/document_loaders/mixed_loaders/common_node.hpp"
#include "community/document_loaders/norvane_ppt_loader.hpp"

namespace community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader {

namespace base = community::document_loaders::norvane_ppt_loader;
using base::Json;
using base::Shape;
using base::ShapeType;
using base::Slide;
using base::SlideTuple;
using platform::framework::Document;
using ImageNode = community::document_loaders::mixed_loaders::common_node::ImageNode;
using ImageNodePtr = std::shared_ptr<ImageNode>;

// The same functions as the PowerPoint loader's module.
using base::clean_text;
using base::convert_vector_to_raster;
using base::get_shape_type_name;
using base::is_garbled;
using base::preprocess_image;

inline constexpr const char* kDefaultConverter = "/usr/bin/soffice";
// The converter program path: NORVANE_PPT_CONVERTER, else kDefaultConverter.
std::string converter_program();

// This module's shape text: the PowerPoint loader's rules without OCR (a
// picture is opened and prepared, and yields only its own text), with the
// shape's type read afresh by every road test; a failure report names the
// shape's type.
std::string extract_shape_text(const Shape& shape, std::optional<int> slide_index = std::nullopt,
                               std::optional<int> shape_index = std::nullopt);

// A 64-bit average hash of a picture as 16 hex digits: grey, shrunk to 8x8,
// one bit per cell at or above the mean. Near-identical pictures share it.
std::string average_hash(const platform::image::Image& picture);

// The developer check (`norvane ppt-mixed-check DECK`): loads the deck and
// prints each chunk's text and the hash of each of its decoded pictures, or
// the message of the error that stopped it.
void picture_check(const std::string& deck_path);

// One slide's walk: {"slide_number", "shapes"} and the slide's picture nodes.
struct SlideResult {
  Json info;
  std::vector<ImageNodePtr> images;
};

class NorvanePPTMixedLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvanePPTMixedLoader(std::string file_path, platform::pool::WorkerCount max_workers = 32, bool detailed_output = false);

  std::optional<std::vector<Document>> load() override;

  std::string _convert_ppt_to_pptx(const std::string& ppt_path) const;
  SlideResult load_page(const SlideTuple& slide_tuple);

  std::string file_path;
  platform::pool::WorkerCount max_workers;
  bool detailed_output;
  std::string file_extension;
  // Every picture node of every load(), in the order the workers reached them.
  // Read it only when no load() is running.
  std::vector<ImageNodePtr> images;
  int image_counter = 0;

 private:
  // The picture step of one PICTURE shape: a node with its caption, added to
  // the entry ("image_ref"), the slide's list and `images`; an empty picture
  // adds nothing, a failing one a warning.
  void add_picture(const Shape& shape, int slide_index, int shape_index, const std::string& text_content,
                   const std::string& last_text_content, Json& entry, std::vector<ImageNodePtr>& slide_images);

  // Guards images and image_counter.
  std::mutex mutex_;
};

}  // namespace community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader
