/*
 * Carries pictures through page assembly: pairs bodies with captions and footnotes, cuts page
 * regions onto span records, sorts blocks by type and reads sub-blocks back into text and image.
 * Cutting takes each span through a type check, a box check, a clipped render and JPEG encoding,
 * and stores the crop only when all of these succeed. Pairing and sub-block reading go through the
 * block_records helpers, which receive the picture keys and types from here. Sorted lists and
 * extracts hold pointers into the caller's records, not copies.
 */
#include "community/document_loaders/pipeline_loader/process/picture_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::picture_blocks {
namespace {

namespace enums = community::document_loaders::pipeline_loader::loader_configs::enums;
namespace pdf = platform::pdf;
namespace image = platform::image;

// A type that is not a string means "do not cut". The test has to come first because get_ref
// throws on any other kind of value.
bool is_cut_type(const Json& type) {
  if (!type.is_string()) return false;
  const auto& t = type.get_ref<const std::string&>();
  return t == enums::ContentType::Image || t == enums::ContentType::Table ||
         t == enums::ContentType::InterlineEquation;
}

// STAND-IN for the box utilities' `check_img_bbox`: a box can be cut when it
// has four finite numbers with x0 < x1 and y0 < y1.
bool check_img_bbox(const Json& bbox) {
  // cut_region reads the four entries as doubles without testing them, so this check must run
  // before it.
  if (!bbox.is_array() || bbox.size() != 4) return false;
  for (const Json& v : bbox)
    if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
  // Strict comparison refuses flat boxes too: [10, 10, 10, 20] has no width and is not cut.
  return bbox[0].get<double>() < bbox[2].get<double>() &&
         bbox[1].get<double>() < bbox[3].get<double>();
}

// The region rendered from the page, clipped to the page; nullopt when
// nothing of it lies on the page. Throws PdfError or ImageError.
std::optional<image::Image> cut_region(const pdf::Document& doc, int page_index,
                                       const Json& bbox) {
  pdf::Rect page = doc.page_bounds(page_index);
  pdf::Rect r{std::max(bbox[0].get<double>(), page.x0), std::max(bbox[1].get<double>(), page.y0),
              std::min(bbox[2].get<double>(), page.x1), std::min(bbox[3].get<double>(), page.y1)};
  // Clipping can turn a box inside out. On a page 600 points wide, a box from x 650 to 700 becomes
  // 650 to 600 and is given up here, which also keeps the divisor below above zero.
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return std::nullopt;
  // A region 2000 points long gets 4500 / 2000 = 2.25 instead of 3; up to 1500 points the full
  // zoom holds.
  double zoom = std::min(kCropZoom, kMaxCropSide / std::max(r.width(), r.height()));
  pdf::Pixmap pix = doc.render(page_index, zoom, false, r);
  if (pix.width <= 0 || pix.height <= 0) return std::nullopt;
  return image::Image::from_rgb(pix.samples.data(), pix.width, pix.height, pix.channels,
                                static_cast<std::size_t>(pix.width) *
                                    static_cast<std::size_t>(pix.channels));
}

}  // namespace

// The record keys and the categories are both listed as body, caption, footnote; keep the two
// orders in step.
Json get_imgs_v2(const Json& model_res, int page_index, const PairingFn& tie_up) {
  return block_records::group_bodies(
      model_res, page_index, tie_up,
      {"image_body", "image_caption_list", "image_footnote_list", enums::CategoryId::ImageBody,
       enums::CategoryId::ImageCaption, enums::CategoryId::ImageFootnote});
}

Json np_img_from_image(const image::Image& picture) {
  image::Image::Samples s = picture.samples();
  return Json{{"width", s.width},
              {"height", s.height},
              {"channels", s.channels},
              {"samples", Json::binary(std::move(s.data))}};
}

image::Image np_img_to_image(const Json& np_img) {
  // Presence is tested before indexing because operator[] on a const object requires the key to
  // exist.
  if (!np_img.is_object() || !np_img.contains("samples") || !np_img["samples"].is_binary())
    throw image::ImageError("np_img holds no samples");
  image::Image::Samples s;
  // A missing size becomes 0 and is left for from_samples to judge.
  s.width = np_img.value("width", 0);
  s.height = np_img.value("height", 0);
  s.channels = np_img.value("channels", 0);
  const auto& bytes = np_img["samples"].get_binary();
  s.data.assign(bytes.begin(), bytes.end());
  return image::Image::from_samples(s);
}

Json& ocr_cut_image_and_table(Json& spans, const pdf::Document& doc, int page_index) {
  for (Json& span : spans) {
    if (!is_cut_type(span.at("type"))) continue;
    // This reference points into the span. ordered_json keeps its members in a vector, so adding a
    // key may move them; bbox must not be read after the first write below.
    const Json& bbox = span.at("bbox");
    if (!check_img_bbox(bbox)) {
      span["image_path"] = "";
      continue;
    }
    std::optional<image::Image> crop;
    std::string jpeg;
    try {
      crop = cut_region(doc, page_index, bbox);
      // Encoding happens before anything is written, so a failure here cannot leave a span with a
      // score and samples but no Base64 text.
      if (crop) jpeg = crop->encode_jpeg(95);
    } catch (const std::exception& e) {
      // The crop may already exist when encoding throws; resetting it sends the span down the same
      // path as an empty crop.
      crop.reset();
      host::utils::logger().warning("cannot cut region " + bbox.dump() + " of page " +
                                    std::to_string(page_index + 1) + ": " + e.what());
    }
    if (!crop) {
      // An empty or failed crop stores no image at all.
      span["image_path"] = "";
      continue;
    }
    span["score"] = 1;
    span["np_img"] = np_img_from_image(*crop);
    span["image_path"] = "";
    span["image_base64"] = platform::text::base64_encode(jpeg);
  }
  return spans;
}

QaNeedLists get_qa_need_list_v2(Json& blocks) {
  if (!blocks.is_array())
    throw std::invalid_argument(std::string("get_qa_need_list_v2: blocks must be a list, got ") +
                                blocks.type_name());
  QaNeedLists out;
  // Iterates by reference because the addresses stored below must be those of the caller's blocks.
  for (Json& block : blocks) {
    const Json* type = block_records::find(block, "type");
    if (type == nullptr) throw std::out_of_range("get_qa_need_list_v2: a block has no 'type'");
    if (*type == enums::BlockType::Image) out.images.push_back(&block);
    else if (*type == enums::BlockType::Table) out.tables.push_back(&block);
    else if (*type == enums::BlockType::InterlineEquation)
      out.interline_equations.push_back(&block);
  }
  return out;
}

ImageExtract image_extract(const Json& sub_blocks) {
  ImageExtract out;
  block_records::Notes notes = block_records::read_sub_blocks(
      sub_blocks, "image_extract",
      {enums::BlockType::ImageBody, enums::BlockType::ImageCaption, enums::BlockType::ImageFootnote},
      [&](const Json& body) {
        // The text is replaced for each body, even by an empty one, whereas the Base64 text
        // changes only when a span carries it. A second body without an image therefore keeps the
        // first one's.
        out.image_content = block_records::sub_block_text(body, "content");
        const Json* lines = block_records::find(body, "lines");
        if (block_records::is_empty(lines)) return;
        for (const Json& line : *lines) {
          const Json* spans = block_records::find(line, "spans");
          if (spans == nullptr) continue;
          // Later spans overwrite earlier ones. A value that is not a string is stored as its JSON
          // text, so the number 5 becomes "5".
          for (const Json& span : *spans)
            if (const Json* b64 = block_records::find(span, "image_base64"))
              out.image_base64_str = b64->is_string() ? b64->get<std::string>() : b64->dump();
        }
      });
  // The body results are already in `out` through the lambda's capture; captions and footnotes
  // wait in `notes` until the walk is over.
  block_records::take_notes(std::move(notes), {out.image_caption, out.image_footnote, out.image_caption_block,
                                               out.image_footnote_block});
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::process::picture_blocks
