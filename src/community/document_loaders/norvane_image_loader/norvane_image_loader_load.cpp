// The image loader's OCR sources and records.
#include "community/document_loaders/norvane_image_loader.hpp"

#include <algorithm>
#include <cmath>

#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "host/celery_app.hpp"
#include "host/utils.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_image_loader {

namespace image = platform::image;
namespace model_init = pipeline_loader::model::sub_modules::model_init;

namespace {

// JPEG quality of the attached picture.
constexpr int kJpegQuality = 75;

// The plain text form of one recognised element; empty for none.
std::string text_form(const Json& element) {
  if (element.is_null()) return "";
  if (element.is_string()) return element.get<std::string>();
  if (element.is_boolean()) return element.get<bool>() ? "True" : "False";
  return element.dump();
}

bool is_empty_element(const Json& element) {
  return element.is_null() || (element.is_string() && element.get<std::string>().empty());
}

}  // namespace

std::optional<NorvaneImageLoader::OcrPicture> NorvaneImageLoader::read_for_ocr() const {
  try {
    // Within the default limit only: the constructor's raised limit serves
    // the reduced copy, never a full decoding of a huge file.
    const image::Image file = image::Image::open_file(file_path_, kDefaultPixelLimit);
    const double pixels = static_cast<double>(file.width()) * static_cast<double>(file.height());
    if (pixels <= static_cast<double>(kOcrPixels)) {
      image::PixelBudget::Lease lease = image::PixelBudget::shared().acquire(image::decode_cost(file));
      return OcrPicture{file.upright(), std::move(lease)};
    }
    // Larger pictures are decoded straight into a copy of kOcrPixels at most
    // (as stored: a JPEG's orientation tag is not applied to it).
    const double scale = std::sqrt(static_cast<double>(kOcrPixels) / pixels);
    const int width = std::max(1, static_cast<int>(file.width() * scale));
    const int height = std::max(1, static_cast<int>(file.height() * scale));
    host::utils::logger().info("OCR reads " + file_path_ + " reduced to " + std::to_string(width) + "x" +
                               std::to_string(height));
    image::PixelBudget::Lease lease = image::PixelBudget::shared().acquire(
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 6);
    return OcrPicture{file.reduce(width, height).convert("RGB"), std::move(lease)};
  } catch (const image::DecompressionBombError& e) {
    // The picture opened (reduced, for the record); OCR does not decode one
    // this large, so its text is not read. Said once, for both OCR roads.
    if (!too_large_for_ocr_said_) {
      host::utils::logger().warning("OCR does not read " + file_path_ + ", too large to decode for OCR: " + e.what());
    }
    too_large_for_ocr_said_ = true;
    return std::nullopt;
  } catch (const image::ImageError&) {
    host::utils::logger().error("无法读取图像文件: " + file_path_);
    return std::nullopt;
  }
}

Json NorvaneImageLoader::_get_metadata() const { return Json{{"source", file_path_}}; }

std::optional<Json> NorvaneImageLoader::_get_ocr_result_with_preloaded_model() const {
  auto& log = host::utils::logger();
  try {
    auto model = host::celery_app::get_preloaded_ocr_model();
    if (!model) {
      log.warning("无法获取预加载的OCR模型，回退到标准PaddleOCR");
      return std::nullopt;
    }
    log.info("使用预加载的OCR模型进行图像识别");
    auto picture = read_for_ocr();
    if (!picture) return std::nullopt;
    Json answer = model->ocr(picture->picture, true, true, true);
    if (!answer.is_array() || answer.empty()) return Json::array();
    if (answer[0].is_null()) return std::nullopt;
    if (!answer[0].is_array()) throw std::runtime_error("the model's answer holds no list of lines");
    return answer[0];
  } catch (const std::exception& e) {
    log.warning(std::string("使用预加载模型失败: ") + e.what() + "，回退到标准PaddleOCR");
    return std::nullopt;
  }
}

std::optional<Json> NorvaneImageLoader::_get_ocr_result_with_standard_model() const {
  try {
    model_init::AtomModelSingleton atom;
    const std::string device = host::celery_app::device_for_torch(pipeline_loader::loader_configs::loader_settings::get_device());
    model_init::OcrModelArgs args;
    args.atom_model_name = "ocr";
    args.det_db_unclip_ratio = 1.5;
    args.det_db_box_thresh = 0.6;
    args.lang = "ch";
    args.device = device;
    auto model = atom.get_atom_model(args);
    auto picture = read_for_ocr();
    if (!picture) return std::nullopt;
    // The pipeline's OCR model takes B,G,R pictures and answers per picture.
    auto answer = model->ocr({image::swap_red_blue(picture->picture.to_array())}, true, true);
    Json lines = Json::array();
    if (!answer.empty())
      for (const auto& line : answer[0]) lines.push_back(line.text);
    return lines;
  } catch (const platform::ocr::EngineStartError&) {
    // No engine at all (language data missing): the picture's text cannot
    // be read, which an empty record would report as success.
    throw;
  } catch (const std::exception& e) {
    host::utils::logger().error(std::string("标准PaddleOCR识别失败: ") + e.what());
    return Json::array();
  }
}

std::optional<std::vector<Document>> NorvaneImageLoader::load() {
  Json lines = Json::array();
  if (ocr_) {
    auto result = _get_ocr_result_with_preloaded_model();
    if (!result) result = _get_ocr_result_with_standard_model();
    if (result && result->is_array()) lines = std::move(*result);
  }

  Json metadata = _get_metadata();
  const bool has_picture = img_->width() > 0 && img_->height() > 0;
  if (has_picture) {
    const image::PixelBudget::Lease lease = image::PixelBudget::shared().acquire(image::decode_cost(*img_));
    const std::string jpeg = img_->convert("RGB").encode_jpeg(kJpegQuality);
    metadata = Json{{"id", platform::text::uuid4()},
                    {"data_type", "doc-chunk"},
                    {"show_content", ""},
                    {"path", Json::array()},
                    {"doc_content", ""},
                    {"doc_content_type", "image"},
                    {"summary", ""},
                    {"image", Json::array({platform::text::base64_encode(jpeg)})},
                    {"page_number", 1}};
  }

  std::vector<Document> records;
  if (mode_ == "elements") {
    // Each record gets an id of its own: a store keyed by id keeps them all.
    auto with_own_id = [&] {
      Json m = metadata;
      if (m.contains("id")) m["id"] = platform::text::uuid4();
      return m;
    };
    for (const auto& element : lines) {
      if (is_empty_element(element)) {
        records.push_back(Document{"", with_own_id()});
        break;
      }
      records.push_back(Document{text_form(element), with_own_id()});
    }
  } else if (mode_ == "single") {
    std::string joined;
    bool first = true;
    for (const auto& element : lines) {
      if (is_empty_element(element)) continue;
      if (!first) joined += "\n";
      joined += text_form(element);
      first = false;
    }
    std::string content = "<图片></图片>";
    if (!platform::text::strip(joined).empty()) {
      content = "<图片>" + joined + "</图片>";
      metadata["doc_content"] = joined;
    }
    metadata["summary"] = content;
    records.push_back(Document{content, metadata});
  }
  return records;
}

}  // namespace community::document_loaders::norvane_image_loader
