/*
 * Turns raw text-detection quads into layout items ready for recognition. Quads are reduced to
 * upright rectangles, ordered into reading lines, joined where neighbours belong together, cut
 * around formulas, and finally shifted back to page coordinates with their pixels attached.
 * Merging compares a box only with the one before it, so it depends on the order that sorting
 * produces. Formula boxes travel the opposite way, from page to crop coordinates, before they can
 * be used for cutting.
 */
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/ocr_process.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/mfd_process.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::ocr_process {

namespace {

using model_init::Point;

struct Rect {
  double x0, y0, x1, y1;
};

// Takes the upright bounds of the corners, so the slant of a tilted quad is lost from here on.
Rect rect_of(const Quad& q) {
  Rect r{q[0].x, q[0].y, q[0].x, q[0].y};
  for (const Point& p : q) {
    r.x0 = std::min(r.x0, p.x), r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x), r.y1 = std::max(r.y1, p.y);
  }
  return r;
}

// Corners run clockwise from the top left; sorted_boxes relies on corner 0 being the top-left one.
Quad quad_of(const Rect& r) { return Quad{Point{r.x0, r.y0}, Point{r.x1, r.y0}, Point{r.x1, r.y1}, Point{r.x0, r.y1}}; }

}  // namespace

std::vector<Quad> sorted_boxes(const std::vector<Quad>& dt_boxes) {
  std::vector<Quad> boxes = dt_boxes;
  // Sorting strictly by top edge alone would misplace words on a slightly uneven line: tops 100
  // and 104 with left edges 300 and 50 come out right to left, and the pass below swaps them.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Quad& a, const Quad& b) {
    return a[0].y < b[0].y || (a[0].y == b[0].y && a[0].x < b[0].x);
  });
  // One bubble pass per box keeps lines whose tops differ by under 10 pixels
  // in left-to-right order.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    // The condition tests j before decrementing it, so the body runs from i down to 0 without the
    // unsigned index wrapping around.
    for (std::size_t j = i + 1; j-- > 0;) {
      if (std::abs(boxes[j + 1][0].y - boxes[j][0].y) < 10 && boxes[j + 1][0].x < boxes[j][0].x) {
        std::swap(boxes[j], boxes[j + 1]);
      } else {
        break;
      }
    }
  }
  return boxes;
}

// Joins boxes on one line when they overlap by at least 70 percent of the lower height and the gap
// is no wider than the greater height. With two boxes 20 high, a gap of 10 merges and a gap of 25
// starts a new box.
std::vector<Quad> merge_det_boxes(const std::vector<Quad>& dt_boxes) {
  std::vector<Rect> out;
  for (const Quad& q : dt_boxes) {
    const Rect r = rect_of(q);
    if (!out.empty()) {
      Rect& last = out.back();
      const double overlap = std::min(last.y1, r.y1) - std::max(last.y0, r.y0);
      const double lower = std::min(last.y1 - last.y0, r.y1 - r.y0);
      const double height = std::max(last.y1 - last.y0, r.y1 - r.y0);
      const double gap = r.x0 - last.x1;
      if (lower > 0 && overlap >= 0.7 * lower && gap >= -2 && gap <= height) {
        // The grown box stays the last one, so a run of several neighbours collapses into a single
        // box.
        last = Rect{std::min(last.x0, r.x0), std::min(last.y0, r.y0), std::max(last.x1, r.x1), std::max(last.y1, r.y1)};
        continue;
      }
    }
    out.push_back(r);
  }
  std::vector<Quad> quads;
  for (const Rect& r : out) quads.push_back(quad_of(r));
  return quads;
}

// Removes formulas from text lines so that they are not read as text. A line from 0 to 100 with a
// formula from 40 to 60 becomes the pieces 0 to 40 and 60 to 100.
std::vector<Quad> update_det_boxes(const std::vector<Quad>& dt_boxes, const Json& mfd_res) {
  std::vector<Rect> pieces;
  for (const Quad& q : dt_boxes) pieces.push_back(rect_of(q));
  for (const Json& f : mfd_res) {
    const Json& b = f.at("bbox");
    const Rect fr{b.at(0).get<double>(), b.at(1).get<double>(), b.at(2).get<double>(), b.at(3).get<double>()};
    std::vector<Rect> next;
    for (const Rect& r : pieces) {
      const double overlap = std::min(r.y1, fr.y1) - std::max(r.y0, fr.y0);
      // Demanding half of the lower height keeps a formula on a neighbouring line from cutting
      // this one when the two merely graze.
      const bool meets = fr.x0 < r.x1 && fr.x1 > r.x0 && overlap >= 0.5 * std::min(r.y1 - r.y0, fr.y1 - fr.y0);
      if (!meets) {
        next.push_back(r);
        continue;
      }
      // Leftovers narrower than 4 pixels are dropped, so a line that the formula covers completely
      // disappears.
      if (fr.x0 - r.x0 >= 4) next.push_back(Rect{r.x0, r.y0, fr.x0, r.y1});
      if (r.x1 - fr.x1 >= 4) next.push_back(Rect{fr.x1, r.y0, r.x1, r.y1});
    }
    // The next formula is applied to the remaining pieces, which lets several formulas split the
    // same line.
    pieces = std::move(next);
  }
  std::vector<Quad> quads;
  for (const Rect& r : pieces) quads.push_back(quad_of(r));
  return quads;
}

Json np_img_from_pixels(const ImageArray& bgr) {
  Json j = Json::object();
  j["width"] = bgr.width;
  j["height"] = bgr.height;
  j["channels"] = bgr.channels;
  j["samples"] = Json::binary(std::vector<std::uint8_t>(bgr.data.begin(), bgr.data.end()));
  return j;
}

// Inverse of np_img_from_pixels. The byte count must equal width x height x channels, because
// later row access trusts the stated shape.
ImageArray pixels_from_np_img(const Json& np_img) {
  if (!np_img.is_object() || !np_img.contains("samples") || !np_img["samples"].is_binary())
    throw std::invalid_argument("np_img: not a crop");
  const int w = np_img.at("width").get<int>(), h = np_img.at("height").get<int>(), c = np_img.at("channels").get<int>();
  const auto& bytes = np_img["samples"].get_binary();
  if (w < 0 || h < 0 || (c != 1 && c != 3 && c != 4) ||
      bytes.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c))
    throw std::invalid_argument("np_img: the samples do not fit the stated shape");
  ImageArray a;
  a.width = w, a.height = h, a.channels = c;
  a.data.assign(bytes.begin(), bytes.end());
  return a;
}

// Boxes arrive relative to the crop ori_im and leave in page pixels. With useful_list[0] at 50 and
// useful_list[2] at 200, a crop x of 80 becomes 230.
Json get_ocr_result_list(const std::vector<Quad>& boxes, const loader_utils::page_tools::UsefulList& useful_list,
                         bool ocr_enable, const ImageArray& ori_im, const std::string& lang) {
  const double dx = useful_list[2] - useful_list[0], dy = useful_list[3] - useful_list[1];
  Json items = Json::array();
  for (const Quad& q : boxes) {
    Rect r = rect_of(q);
    // Clamping to the crop must happen before the copy below, which reads the rows of ori_im
    // directly.
    r.x0 = std::max(0.0, r.x0), r.y0 = std::max(0.0, r.y0);
    r.x1 = std::min(static_cast<double>(ori_im.width), r.x1), r.y1 = std::min(static_cast<double>(ori_im.height), r.y1);
    if (r.x1 - r.x0 < 2 || r.y1 - r.y0 < 2) continue;
    Json item = Json::object();
    item["category_id"] = loader_configs::enums::CategoryId::OcrText;
    item["poly"] = Json::array({r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy, r.x0 + dx, r.y1 + dy});
    item["score"] = 1.0;
    // Text stays empty here; the attached np_img and lang are what a later recognition step needs
    // to fill it.
    item["text"] = "";
    if (ocr_enable && !ori_im.empty()) {
      // Rounding outwards keeps partly covered pixels: 10.4 to 20.2 copies columns 10 to 20, 11 in
      // all. The upper bound was clamped to a whole number, so rounding up cannot leave the image.
      const int x0 = static_cast<int>(r.x0), y0 = static_cast<int>(r.y0);
      const int x1 = static_cast<int>(std::ceil(r.x1)), y1 = static_cast<int>(std::ceil(r.y1));
      ImageArray line(y1 - y0, x1 - x0, ori_im.channels, 255);
      for (int y = y0; y < y1; ++y)
        std::copy_n(ori_im.row(y) + static_cast<std::size_t>(x0) * static_cast<std::size_t>(ori_im.channels),
                    line.row_bytes(), line.row(y - y0));
      item["np_img"] = np_img_from_pixels(line);
      item["lang"] = lang;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::string get_ocr_text(const std::vector<model_init::OcrLine>& ocr_result) {
  std::string out;
  for (const auto& line : ocr_result) {
    // Skipping empty lines here avoids blank lines and stray separators in the joined text.
    if (line.text.empty()) continue;
    if (!out.empty()) out += "\n";
    out += line.text;
  }
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::ocr_process

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::mfd_process {

// Applies the reverse shift of get_ocr_result_list: with u[0] at 50 and u[2] at 200, a page x of
// 230 becomes 80. Boxes are then clipped to the extent in u[6] and u[7].
Json get_adjusted_mfdetrec_res(const Json& single_page_mfdetrec_res, const loader_utils::page_tools::UsefulList& u) {
  Json out = Json::array();
  const double dx = u[0] - u[2], dy = u[1] - u[3];
  for (const Json& f : single_page_mfdetrec_res) {
    const Json& b = f.at("bbox");
    double x0 = b.at(0).get<double>() + dx, y0 = b.at(1).get<double>() + dy;
    double x1 = b.at(2).get<double>() + dx, y1 = b.at(3).get<double>() + dy;
    x0 = std::max(0.0, x0), y0 = std::max(0.0, y0);
    x1 = std::min(static_cast<double>(u[6]), x1), y1 = std::min(static_cast<double>(u[7]), y1);
    // A formula lying wholly outside the crop ends up with no width or height after clipping and
    // is left out.
    if (x1 <= x0 || y1 <= y0) continue;
    out.push_back(Json{{"bbox", Json::array({x0, y0, x1, y1})}});
  }
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::mfd_process
