#include "community/document_loaders/mixed_loaders/norvane_ppt_mixed_loader.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "platform/framework/unstructured_ppt.hpp"
#include "platform/image/image.hpp"
#include "platform/office/pptx.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/codec.hpp"
#include "platform/text/pystr.hpp"

namespace community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader {

namespace pptx = platform::office::pptx;
namespace text = platform::text;
using platform::image::Image;

namespace {

host::logging::Logger& log() { return host::logging::root(); }

Json geometry_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

std::string mixed_member_text(const Shape& shape) { return extract_shape_text(shape); }

// The customary default JPEG quality; the picture step asks for no other.
constexpr int kJpegQuality = 75;

}  // namespace

std::string converter_program() {
  const char* v = std::getenv("NORVANE_PPT_CONVERTER");
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(kDefaultConverter);
}

std::string extract_shape_text(const Shape& shape, std::optional<int> slide_index, std::optional<int> shape_index) {
  base::ShapeTextRules rules;
  rules.guard_type_read = false;
  rules.ocr_pictures = false;
  rules.name_type_in_failure = true;
  rules.member_text = mixed_member_text;
  return base::shape_text(shape, slide_index, shape_index, rules);
}

NorvanePPTMixedLoader::NorvanePPTMixedLoader(std::string file_path_in, long long max_workers_in,
                                             bool detailed_output_in)
    : file_path(std::move(file_path_in)), max_workers(max_workers_in), detailed_output(detailed_output_in) {
  file_extension = base::lower_suffix(file_path);
  if (file_extension == ".ppt") {
    log().info("PPT文件: " + file_path + ", 需转换为PPTX文件");
    file_path = _convert_ppt_to_pptx(file_path);
    file_extension = ".pptx";
  } else if (file_extension == ".pptx") {
    log().info("PPTX文件: " + file_path + ", 无需转换直接加载");
  } else {
    log().info("其他类型的PPT文件，使用默认解析器: " + file_extension);
  }
}

std::string NorvanePPTMixedLoader::_convert_ppt_to_pptx(const std::string& ppt_path) const {
  try {
    std::string final_path = base::convert_deck(converter_program(), ppt_path, true);
    log().info("PPT转换PPTX成功: " + ppt_path + " -> " + final_path);
    return final_path;
  } catch (const std::exception& e) {
    log().error(std::string("PPT转换过程中出错: ") + e.what());
    throw;
  }
}

std::vector<ImageNodePtr> NorvanePPTMixedLoader::images_snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images;
}

SlideResult NorvanePPTMixedLoader::load_page(const SlideTuple& slide_tuple) {
  const Slide& slide = *slide_tuple.first;
  const int slide_index = slide_tuple.second;
  const std::string slide_label = std::to_string(slide_index + 1);

  // An unreadable slide is the caller's error, not a sorting problem.
  const std::vector<pptx::ShapePtr>& stored = slide.shapes();
  std::vector<pptx::ShapePtr> ordered;
  try {
    ordered = base::reading_order(stored);
  } catch (const std::exception& e) {
    log().warning("Error sorting shapes at slide " + slide_label + ": " + e.what());
    ordered = stored;
  }

  SlideResult result;
  Json shapes = Json::array();
  std::string last_text_content;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const Shape& shape = *ordered[i];
    const int shape_index = static_cast<int>(i);
    const std::string shape_label = std::to_string(shape_index + 1);
    // One shape's failure stays with that shape.
    try {
      const auto type = shape.shape_type();
      Json entry = Json::object();
      if (detailed_output) {
        entry["type"] = get_shape_type_name(type);
        Json position = Json::object();
        position["left"] = geometry_json(shape.left());
        position["top"] = geometry_json(shape.top());
        entry["position"] = position;
        entry["shape_number"] = shape_index + 1;
        entry["width"] = geometry_json(shape.width());
        entry["height"] = geometry_json(shape.height());
      } else {
        entry["shape_number"] = shape_index + 1;
        entry["shape_type"] = get_shape_type_name(type);
      }
      const std::string text_content = extract_shape_text(shape, slide_index, shape_index);
      if (!text_content.empty()) {
        entry["text"] = text_content;
        last_text_content = text_content;
      }
      if (shape.shape_type() == ShapeType::PICTURE) {
        try {
          const std::string blob = shape.image_blob();
          if (!blob.empty()) {
            const std::string name = "slide " + slide_label + ", shape " + shape_label;
            Image image = Image::open(blob, name);
            // The node keeps its own undecoded opening, so the loader's list
            // holds pictures as stored rather than as decoded pixels.
            auto node = std::make_shared<ImageNode>(Image::open(blob, name));
            // Alpha and palette pictures are laid on white as RGB for JPEG.
            const std::string jpeg = image.encode_jpeg(kJpegQuality);
            node->content_text = "";
            node->content_items.clear();
            node->caption_items.clear();
            node->box.reset();
            node->page_number = slide_index + 1;
            node->base64 = text::base64_encode(jpeg);
            std::string caption;
            auto alt = shape.alt_text();
            if (alt && !text::strip(*alt).empty()) caption = text::strip(*alt);
            else if (!text_content.empty()) caption = text_content;
            else if (!last_text_content.empty()) caption = last_text_content;
            std::lock_guard<std::mutex> lock(mutex_);
            if (caption.empty()) caption = "图" + std::to_string(++image_counter);
            node->caption_text = caption;
            entry["image_ref"] = node->caption_text;
            result.images.push_back(node);
            images.push_back(node);
          }
          if (!blob.empty())
            log().debug("Extracted image from slide " + slide_label + ", shape " + shape_label +
                        ", caption: " + entry["image_ref"].get<std::string>());
        } catch (const std::exception& e) {
          log().warning("Error extracting image from slide " + slide_label + ", shape " + shape_label + ": " +
                        e.what());
        }
      }
      shapes.push_back(std::move(entry));
    } catch (const std::exception& e) {
      log().warning("Error processing shape at slide " + slide_label + ", shape " + shape_label + ": " + e.what());
      Json entry = Json::object();
      entry["shape_number"] = shape_index + 1;
      entry["shape_type"] = "ERROR";
      entry["error"] = e.what();
      shapes.push_back(std::move(entry));
    }
  }
  result.info = Json::object();
  result.info["slide_number"] = slide_index + 1;
  result.info["shapes"] = std::move(shapes);
  return result;
}

std::optional<std::vector<Document>> NorvanePPTMixedLoader::load() {
  if (file_extension != ".pptx")
    return platform::framework::UnstructuredPowerPointLoader(file_path, "paged", "fast").load();
  const auto deck = pptx::Presentation::open(file_path);
  std::vector<SlideTuple> tasks;
  for (std::size_t i = 0; i < deck.slides().size(); ++i) tasks.emplace_back(&deck.slides()[i], static_cast<int>(i));
  auto results = platform::pool::map([this](const SlideTuple& t) { return load_page(t); }, tasks, max_workers);

  std::vector<Document> documents;
  for (const SlideResult& result : results) {
    std::vector<std::string> lines;
    for (const Json& entry : result.info["shapes"])
      if (entry.contains("text")) lines.push_back(entry["text"].get<std::string>());
    Json metadata = base::slide_metadata(file_path, result.info["slide_number"].get<int>());
    metadata["id"] = text::uuid4();
    metadata["data_type"] = "ppt-chunk";
    metadata["doc_content_type"] = "text";
    if (!result.images.empty()) {
      Json pictures = Json::array();
      for (const auto& node : result.images) pictures.push_back(node->base64);
      metadata["image"] = std::move(pictures);
      metadata["doc_content_type"] = "image";
      for (const auto& node : result.images) lines.push_back("<图片>" + node->caption_text + "</图片>");
    }
    std::string content = text::join("\n", lines);
    metadata["show_content"] = content;
    metadata["doc_content"] = content;
    documents.push_back(Document{std::move(content), std::move(metadata)});
  }
  return documents;
}

std::string average_hash(const Image& picture) {
  const Image small = picture.convert("L").resize(8, 8);
  const cv::Mat& grey = small.pixels();
  const double mean = cv::mean(grey)[0];
  std::uint64_t bits = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bits = (bits << 1) | (grey.at<unsigned char>(y, x) >= mean ? 1u : 0u);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return hex;
}

void picture_check(const std::string& deck_path) {
  try {
    NorvanePPTMixedLoader loader(deck_path);
    const std::vector<Document> docs = *loader.load();
    for (const Document& doc : docs) {
      std::cout << doc.page_content << "\n";
      if (doc.metadata.contains("image"))
        for (const Json& b64 : doc.metadata["image"])
          std::cout << "  picture hash: " << average_hash(Image::open(text::base64_decode(b64.get<std::string>())))
                    << "\n";
    }
    std::cout.flush();
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
}

namespace {

const host::module_loader::Registration kRegistration([] {
  const std::string module = "community.document_loaders.mixed_loaders.norvane_ppt_mixed_loader";
  base::register_deck_loader<NorvanePPTMixedLoader>(module, "NorvanePPTMixedLoader");
  base::register_shape_functions(module);
  host::module_loader::register_command("ppt-mixed-check", "ppt-mixed-check DECK",
                                        [](const std::vector<std::string>& args) {
                                          if (args.size() != 1) {
                                            std::cerr << "usage: norvane ppt-mixed-check DECK" << std::endl;
                                            return 2;
                                          }
                                          picture_check(args[0]);
                                          return 0;
                                        });
});

}  // namespace

}  // namespace community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader
