// Module `community.document_loaders.pipeline_loader.process.picture_blocks`:
// pictures on both sides of page assembly, and the cutting of page regions.
//
// - get_imgs_v2 pairs each picture body of a page with its captions and
//   footnotes: one group record per body, keys in this order: `image_body`,
//   `image_caption_list`, `image_footnote_list`.
// - ocr_cut_image_and_table cuts the regions of a page's picture, table and
//   interline-equation spans out of the page, in memory (no file is written).
// - get_qa_need_list_v2 sorts a page's blocks into pictures, tables and
//   interline equations.
// - image_extract reads a picture block's sub-blocks back into the picture's
//   text, image and caption (BlockData calls it).
//
// Records are plain maps and lists (nlohmann::ordered_json), changed in place
// where said. Nothing here keeps state; calls on different records may run on
// any threads (a pdf::Document serves one thread at a time).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/process/block_records.hpp"
#include "platform/image/image.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::process::picture_blocks {

using Json = nlohmann::ordered_json;
using block_records::PairingFn;

// Group records of one page, one per entry of the caption pairing, in its
// order. `tie_up` (the layout stage's `tie_up_category_by_distance_v3`) is
// asked first for (ImageBody, ImageCaption), then for (ImageBody,
// ImageFootnote), also on a page without pictures. A body that the footnote
// pairing does not list gets an empty footnote list. Throws what the pairing
// function throws, and nlohmann::json::out_of_range for an entry without
// `sub_bbox`, `obj_bboxes` or `sub_idx`.
Json get_imgs_v2(const Json& model_res, int page_index, const PairingFn& tie_up);

// Crops are rendered at this zoom (216 dpi), less when a crop would
// otherwise exceed kMaxCropSide pixels on a side.
inline constexpr double kCropZoom = 3.0;
inline constexpr int kMaxCropSide = 4500;

// Cuts, for every span typed "image", "table" or "interline_equation", the
// region `bbox` ([x0, y0, x1, y1] in page points, top-left origin) of page
// `page_index` of `doc` and writes on the span, in this order:
//   `score` 1 (an integer), `np_img` (the crop, in the form below),
//   `image_path` "", `image_base64` (the crop as JPEG at quality 95, in
//   standard Base64 without line breaks).
// A span whose box is unusable (not x0 < x1 and y0 < y1), or whose crop is
// empty or cannot be rendered or encoded, gets only `image_path` "" (a failed
// crop is logged at warning level and stores no image at all). Spans of other
// types are not touched. Returns `spans` itself.
// Throws nlohmann::json::out_of_range for a span without `type`, or a span of
// the three types without `bbox`; spans before it keep their changes.
Json& ocr_cut_image_and_table(Json& spans, const platform::pdf::Document& doc, int page_index);

// `np_img` form of a crop awaiting recognition: {"width": w, "height": h,
// "channels": c, "samples": <binary: rows top to bottom, no padding, channels
// in B,G,R(,A) order>}.
Json np_img_from_image(const platform::image::Image& image);
// The picture back from the `np_img` form; throws platform::image::ImageError
// for a malformed one.
platform::image::Image np_img_to_image(const Json& np_img);

// The page's blocks sorted by type: "image" blocks, "table" blocks and
// "interline_equation" blocks, each list in input order, holding pointers to
// the blocks themselves (valid while `blocks` is neither destroyed nor
// resized). Throws std::out_of_range for a block without `type` and
// std::invalid_argument when `blocks` is not a list; no partial lists.
struct QaNeedLists {
  std::vector<Json*> images, tables, interline_equations;
};
QaNeedLists get_qa_need_list_v2(Json& blocks);

// The six picture values, in this order. The two sub-block pointers point
// into the `sub_blocks` given (the maps themselves), valid while that list is
// neither destroyed nor resized.
struct ImageExtract {
  std::string image_content;      // body spans' `content`, lines joined by "\n"
  std::string image_base64_str;   // `image_base64` of the last body span carrying it
  std::string image_caption;
  std::string image_footnote;
  const Json* image_caption_block = nullptr;
  const Json* image_footnote_block = nullptr;
};

// Reads a picture block's sub-blocks (`blocks`): "image_body",
// "image_caption" and "image_footnote" sub-blocks each replace the texts of
// their kind (the last of each kind wins, also with an empty text; a later
// body without text keeps the Base64 text found before); other types are
// skipped; missing `type`, `lines`, `spans` and span keys are tolerated.
// Throws std::invalid_argument when `sub_blocks` is not a list of maps,
// nlohmann::json::type_error for a span value that is not text.
ImageExtract image_extract(const Json& sub_blocks);

}  // namespace community::document_loaders::pipeline_loader::process::picture_blocks
