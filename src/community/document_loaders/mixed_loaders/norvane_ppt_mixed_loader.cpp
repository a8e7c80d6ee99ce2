/*
 * Turns a slide deck into one document per slide, carrying the slide's text and its pictures as
 * base64 JPEG. Construction settles the format first: a .ppt is converted and the loader then
 * works on the .pptx. Loading maps load_page over the slides; it walks the shapes, collects their
 * text and passes pictures to add_picture, and load joins both into content and metadata. The
 * picture list and the caption counter belong to the loader and are shared by its slides, so they
 * change under a mutex. Files with any other suffix go to the framework's PowerPoint loader
 * instead. A command prints a deck's text and picture hashes.
 */
#include "community/document_loaders/mixed_loaders/norvane_ppt_mixed_loader.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"
#include "platform/office/office.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader {

namespace text = platform::text;
using platform::image::Image;

namespace {

host::logging::Logger& log() { return host::logging::root(); }

// Passed to base::shape_text as a callback that leads back into extract_shape_text, so text
// reached through it is read under the same rules, but without slide and shape indexes.
std::string mixed_member_text(const Shape& shape) { return extract_shape_text(shape); }

// The customary default JPEG quality; the picture step asks for no other.
constexpr int kJpegQuality = 75;

}  // namespace

// The variable is read anew at each call, and one set to an empty string counts as unset.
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

NorvanePPTMixedLoader::NorvanePPTMixedLoader(std::string file_path_in, platform::pool::WorkerCount max_workers_in,
                                             bool detailed_output_in)
    : file_path(std::move(file_path_in)), max_workers(max_workers_in), detailed_output(detailed_output_in) {
  file_extension = base::lower_suffix(file_path);
  if (file_extension == ".ppt") {
    log().info("PPT文件: " + file_path + ", 需转换为PPTX文件");
    file_path = _convert_ppt_to_pptx(file_path);
    // Set by hand because load chooses its path by this field, not by looking at file_path again.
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
    // Rethrown so that the constructor fails too: no loader is left holding a .ppt path.
    throw;
  }
}

// Adds one picture to the loader's list, to the slide's list and, by caption, to the shape's
// entry. A failure is logged and ends here, so the slide keeps its text and its other pictures.
void NorvanePPTMixedLoader::add_picture(const Shape& shape, int slide_index, int shape_index,
                                        const std::string& text_content, const std::string& last_text_content,
                                        Json& entry, std::vector<ImageNodePtr>& slide_images) {
  // Indexes count from 0 but are shown from 1: slide_index 0 and shape_index 2 give "slide 1,
  // shape 3".
  const std::string label =
      "slide " + std::to_string(slide_index + 1) + ", shape " + std::to_string(shape_index + 1);
  try {
    const std::string blob = shape.image_blob();
    if (blob.empty()) return;
    // The node keeps its own undecoded opening, so the loader's list holds
    // pictures as stored rather than as decoded pixels.
    auto node = std::make_shared<ImageNode>(Image::open(blob, label));
    std::string jpeg;
    {
      // The same bytes are opened a second time so that encoding works on this short-lived image
      // and not on the one the node keeps.
      const Image image = Image::open(blob, label);
      // Decoding waits for room in the shared pixel budget; the pixels and
      // the room go as soon as the JPEG is made.
      const platform::image::PixelBudget::Lease lease =
          platform::image::PixelBudget::shared().acquire(platform::image::decode_cost(image));
      // Alpha and palette pictures are laid on white as RGB for JPEG.
      jpeg = image.encode_jpeg(kJpegQuality);
    }
    node->content_text = "";
    node->content_items.clear();
    node->caption_items.clear();
    node->box.reset();
    node->page_number = slide_index + 1;
    node->base64 = text::base64_encode(jpeg);
    std::string caption;
    auto alt = shape.alt_text();
    // The first non-empty source wins: alternative text, the shape's own text, then the latest
    // text on the slide. Alternative text of blanks alone counts as none.
    if (alt && !text::strip(*alt).empty()) caption = text::strip(*alt);
    else if (!text_content.empty()) caption = text_content;
    else if (!last_text_content.empty()) caption = last_text_content;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The counter moves only for pictures that found no caption, so with two numbered so far the
      // next is 图3, however many captioned ones came between.
      if (caption.empty()) caption = "图" + std::to_string(++image_counter);
      node->caption_text = caption;
      images.push_back(node);
    }
    entry["image_ref"] = caption;
    slide_images.push_back(node);
    log().debug("Extracted image from " + label + ", caption: " + caption);
  } catch (const std::exception& e) {
    log().warning("Error extracting image from " + label + ": " + e.what());
  }
}

SlideResult NorvanePPTMixedLoader::load_page(const SlideTuple& slide_tuple) {
  const int slide_index = slide_tuple.second;
  SlideResult result;
  // Local to the call, so a caption is never borrowed from another slide. It is not cleared after
  // use: two textless pictures following the text "Sales" can both be captioned "Sales".
  std::string last_text_content;
  result.info = base::walk_slide(slide_tuple, [&](const Shape& shape, int shape_index) {
    Json entry = base::shape_entry(shape, get_shape_type_name(shape.shape_type()), shape_index + 1, detailed_output);
    const std::string text_content = extract_shape_text(shape, slide_index, shape_index);
    if (!text_content.empty()) {
      entry["text"] = text_content;
      last_text_content = text_content;
    }
    if (shape.shape_type() == ShapeType::PICTURE)
      add_picture(shape, slide_index, shape_index, text_content, last_text_content, entry, result.images);
    return entry;
  });
  return result;
}

std::optional<std::vector<Document>> NorvanePPTMixedLoader::load() {
  if (file_extension != ".pptx")
    return platform::framework::UnstructuredPowerPointLoader(file_path, "paged", "fast").load();
  auto results = base::map_slides(file_path, [this](const SlideTuple& t) { return load_page(t); }, max_workers);

  std::vector<Document> documents;
  for (const SlideResult& result : results) {
    std::vector<std::string> lines = base::entry_texts(result.info);
    Json metadata = base::slide_metadata(file_path, result.info["slide_number"].get<int>());
    metadata["id"] = text::uuid4();
    metadata["data_type"] = "ppt-chunk";
    metadata["doc_content_type"] = "text";
    if (!result.images.empty()) {
      Json pictures = Json::array();
      for (const auto& node : result.images) pictures.push_back(node->base64);
      metadata["image"] = std::move(pictures);
      metadata["doc_content_type"] = "image";
      // Captions follow all of the slide's text, in the same order as the base64 array, so the
      // n-th caption line belongs to the n-th picture.
      for (const auto& node : result.images) lines.push_back("<图片>" + node->caption_text + "</图片>");
    }
    std::string content = text::join("\n", lines);
    // Both metadata copies are taken before content is moved into the document below.
    metadata["show_content"] = content;
    metadata["doc_content"] = content;
    documents.push_back(Document{std::move(content), std::move(metadata)});
  }
  return documents;
}

// Gives 16 hex digits, one bit per pixel of an 8 by 8 grey reduction, row by row with the top left
// pixel in the highest bit. If only that pixel is bright, the result is 8000000000000000.
std::string average_hash(const Image& picture) {
  const Image small = picture.convert("L").resize(8, 8);
  int grey[8][8];
  int sum = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) sum += grey[y][x] = small.pixel(x, y)[0];
  const double mean = sum / 64.0;
  std::uint64_t bits = 0;
  // A pixel equal to the mean sets its bit, so a picture of one even grey gives all ones,
  // ffffffffffffffff.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bits = (bits << 1) | (grey[y][x] >= mean ? 1u : 0u);
  // Sixteen digits and the closing null.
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
      // The hash is taken from the JPEG stored in the metadata, not from the picture's bytes in
      // the deck.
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
