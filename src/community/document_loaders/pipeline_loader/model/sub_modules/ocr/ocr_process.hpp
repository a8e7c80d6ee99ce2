// community.document_loaders.pipeline_loader.model.sub_modules.ocr.ocr_process:
// the box functions of OCR detection (order, merge, formula cut-outs), the
// building of text-line items from detected boxes, and the text of a whole
// OCR result.
//
// Boxes are model_init::Quad (corners top-left, top-right, bottom-right,
// bottom-left) in crop pixels. Crops awaiting recognition travel on items and
// spans under `np_img` in the form {"width", "height", "channels",
// "samples": <binary, rows top to bottom, B,G,R>}. Pure; safe from any
// thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::ocr_process {

using Json = nlohmann::ordered_json;
using model_init::ImageArray;
using model_init::Quad;

// Reading order of lines: by top edge; boxes whose tops lie within 10 pixels
// of each other form one line, read left to right.
std::vector<Quad> sorted_boxes(const std::vector<Quad>& dt_boxes);

// Boxes of one text line (vertical overlap at least 70% of the lower box) that
// follow each other with a gap of at most one line height are combined, so a
// line split by the detector is read whole. Input in sorted_boxes order.
std::vector<Quad> merge_det_boxes(const std::vector<Quad>& dt_boxes);

// Text boxes cut around the formula boxes ({"bbox"} in crop pixels) they
// overlap vertically by at least half: the parts left and right of each
// formula that are at least 4 pixels wide remain.
std::vector<Quad> update_det_boxes(const std::vector<Quad>& dt_boxes, const Json& mfd_res);

// One OcrText item per box, in page-image pixels (`poly`, `score` 1). With
// `ocr_enable` the item also carries the line cut from `ori_im` (B,G,R) as
// `np_img` and `lang`, awaiting recognition; without it the text comes from
// the PDF's text layer later. Boxes less than 2 pixels high or wide are
// dropped.
Json get_ocr_result_list(const std::vector<Quad>& boxes, const loader_utils::page_tools::UsefulList& useful_list,
                         bool ocr_enable, const ImageArray& ori_im, const std::string& lang);

// The recognised text of a whole OCR result (its lines in order, joined by
// "\n"; empty lines dropped).
std::string get_ocr_text(const std::vector<model_init::OcrLine>& ocr_result);

// The `np_img` form and back (throws std::invalid_argument for a malformed
// one).
Json np_img_from_pixels(const ImageArray& bgr);
ImageArray pixels_from_np_img(const Json& np_img);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::ocr_process
