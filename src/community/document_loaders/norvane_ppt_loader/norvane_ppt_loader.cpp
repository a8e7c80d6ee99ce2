/*
 * Turns a PowerPoint deck into text records. The constructor settles the path, converting a .ppt
 * first; load() then has pool threads run load_page, which passes walk_slide a callback that
 * builds one entry per shape, and joins the entries' texts slide by slide. The text comes from
 * shape_text, which starts with the shape's own text and appends pieces according to its type,
 * descending into groups and sending pictures through preparation and OCR. Errors are caught at
 * the picture, then the shape, then the entry, so the rest of the slide still loads. The OCR
 * override is shared between threads under a mutex.
 */
#include "community/document_loaders/norvane_ppt_loader.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "host/logging.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_ppt_loader {

using platform::framework::truthy;
namespace text = platform::text;
namespace pptx = platform::office::pptx;

namespace {

host::logging::Logger& log() { return host::logging::root(); }

std::string message_of(const std::exception& e) { return e.what(); }

// Tests the optional and not the number, so a coordinate of 0 prints as "0" and only a missing one
// as "None".
std::string geometry_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "None"; }

Json geometry_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Slide and shape labels for messages: index + 1, or "?" without an index.
std::string index_label(std::optional<int> index) { return index ? std::to_string(*index + 1) : "?"; }

// Guards ocr_override(): worker threads read the function while another thread may be replacing
// it. As function-local statics, both objects are built on first use, whichever caller comes
// first.
std::mutex& ocr_mutex() {
  static std::mutex m;
  return m;
}
OcrFunction& ocr_override() {
  static OcrFunction fn;
  return fn;
}

}  // namespace

// ---- picture preparation and OCR text quality -------------------------------

Image preprocess_image(const Image& image) {
  // Grey comes first because the later steps work on brightness alone. With a mean of 120,
  // contrast 2.0 moves a grey of 130 to 140 and one of 100 to 80, so the two end up clearly on
  // opposite sides of 128.
  return image.convert("L").enhance_contrast(2.0).threshold(128);
}

std::string clean_text(std::string_view extracted_text) {
  // Underscores survive because \w includes them. The patterns are static, so they are compiled
  // once and then shared by the worker threads.
  static const text::Regex kDelete(R"([^\w\s,.:;@#(){}[\]-])");
  static const text::Regex kFeeds(R"(\n+)");
  std::string t = kDelete.sub("", extracted_text);
  // Folding must follow the deletion, which can bring line feeds together: "a\n*\nb" first becomes
  // "a\n\nb" and only then "a\nb".
  t = kFeeds.sub("\n", t);
  return text::strip(t);
}

bool is_garbled(std::string_view text_in) {
  // The underscore is named separately because \W leaves it out. White space counts as non-word
  // too, so widely spaced text moves towards the limit.
  static const text::Regex kNonWord(R"([\W_]+)");
  std::size_t non_word = 0;
  for (const std::string& run : kNonWord.findall(text_in)) non_word += text::len(run);
  std::size_t total = text::len(text_in);
  if (total == 0) throw std::domain_error("division by zero");
  // The limit itself passes: 9 of 10 characters give 0.9 and are accepted, while 19 of 20 give
  // 0.95 and are garbled. Both lengths come from text::len, so they are counted in the same unit.
  return static_cast<double>(non_word) / static_cast<double>(total) > 0.9;
}

Image convert_vector_to_raster(std::string_view image_stream) {
  try {
    // No metafile renderer is linked in: the image layer refuses EMF and WMF
    // with its reason, and the plain opening below decides the picture's fate.
    return Image::open(image_stream);
  } catch (const std::exception& e) {
    log().warning("Vector to raster conversion failed: " + message_of(e));
  }
  // Outside the handler, so a second failure reaches picture_road, which logs it as the picture's
  // own error. A picture that fails both openings therefore leaves two warnings.
  return Image::open(image_stream);
}

std::string ocr_text(const Image& image) {
  OcrFunction fn;
  {
    // The function is copied under the lock but called after its release. Holding the lock during
    // the call would make the workers' OCR run one at a time, and the copy stays valid if
    // set_ocr_function replaces the original meanwhile.
    std::lock_guard<std::mutex> lock(ocr_mutex());
    fn = ocr_override();
  }
  if (fn) return fn(image);
  return platform::ocr::image_to_string(image, {.lang = "chi_sim", .oem = 1, .psm = 3});
}

void set_ocr_function(OcrFunction fn) {
  std::lock_guard<std::mutex> lock(ocr_mutex());
  ocr_override() = std::move(fn);
}

// ---- shapes ------------------------------------------------------------------

std::string get_shape_type_name(std::optional<ShapeType> shape_type) {
  // A type missing from this table gets the "UNKNOWN_" form even if the deck layer can name it, so
  // a new ShapeType has to be added here to be reported by its name.
  static const ShapeType kTable[] = {
      ShapeType::AUTO_SHAPE, ShapeType::PICTURE,   ShapeType::TEXT_BOX, ShapeType::GROUP,
      ShapeType::TABLE,      ShapeType::CHART,     ShapeType::PLACEHOLDER, ShapeType::LINE,
      ShapeType::FREEFORM,   ShapeType::DIAGRAM,   ShapeType::MEDIA,    ShapeType::EMBEDDED_OLE_OBJECT,
      ShapeType::LINKED_PICTURE, ShapeType::COMMENT, ShapeType::MIXED};
  if (shape_type)
    for (ShapeType t : kTable)
      if (t == *shape_type) return pptx::type_name(t);
  return "UNKNOWN_" + (shape_type ? pptx::to_string(*shape_type) : std::string("None"));
}

std::string table_block(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    // Stripping comes before the escaping, so outer line feeds vanish and only inner ones become a
    // visible backslash and n. This keeps each row on one line: the cells "a " and "b\nc" give a |
    // b\nc.
    for (const std::string& cell : row) cells.push_back(text::replace(text::strip(cell), "\n", "\\n"));
    lines.push_back(text::join(" | ", cells));
  }
  // Tests for rows, not for content: a table whose cells are all empty still gets its block.
  if (lines.empty()) return "";
  return "Table\"\"\"\n" + text::join("\n", lines) + "\n\"\"\"";
}

namespace {

// The space separates the piece from what came before. If content is still empty, the final strip
// in shape_text removes it.
void add_piece(std::string& content, const std::string& piece) { content += " " + piece; }

// The picture road: OCR text of the picture, or nothing with a warning.
void picture_road(const Shape& shape, std::optional<int> slide_index, std::optional<int> shape_index,
                  bool ocr, std::string& content) {
  const std::string image_stream = shape.image_blob();  // failures go to the shape's handler
  try {
    std::string format = platform::image::detect_format(image_stream);
    Image image = (format == "EMF" || format == "WMF") ? convert_vector_to_raster(image_stream)
                                                       : Image::open(image_stream);
    // Opening read the header only: wait for room in the shared pixel budget
    // before decoding, and hold it until the picture has been read.
    const platform::image::PixelBudget::Lease lease =
        platform::image::PixelBudget::shared().acquire(platform::image::decode_cost(image));
    Image processed = preprocess_image(image);
    // Without OCR the picture is still decoded, inside the handler and under the lease, so one
    // that cannot be decoded is logged here just as it would be with OCR.
    if (!ocr) {
      // Prepared but not read: what the picture says travels as the picture.
      processed.decode();
      return;
    }
    std::string extracted = text::strip(ocr_text(processed));
    // The empty test must come first, because is_garbled throws on empty text. Accepted text has
    // at least a tenth letters or digits, which clean_text keeps, so the added piece is not blank.
    if (!extracted.empty() && !is_garbled(extracted)) {
      add_piece(content, clean_text(extracted));
    } else {
      log().warning("garbled image text: " + extracted);
    }
  } catch (const std::exception& e) {
    if (slide_index && shape_index)
      log().warning("Error processing image at slide " + index_label(slide_index) + ", shape " +
                    index_label(shape_index) + ": " + message_of(e));
    else
      log().warning("Error processing image: " + message_of(e));
  }
}

void untyped_road(const Shape& shape, std::optional<int> slide_index, std::optional<int> shape_index,
                  std::string& content) {
  std::string width = geometry_text(shape.width()), height = geometry_text(shape.height());
  std::string left = geometry_text(shape.left()), top = geometry_text(shape.top());
  log().warning("未知类型形状(None): 幻灯片=" + index_label(slide_index) + ", 形状编号=" +
                index_label(shape_index) + ", 位置=(左" + left + ",上" + top + "), 大小=" + width + "x" + height);
  auto frame = shape.text();
  if (frame && !text::strip(*frame).empty()) add_piece(content, text::strip(*frame));
}

// Gives extract_shape_text the one-argument form member_text requires, since default arguments are
// not part of a function pointer's type. Members thus carry no indexes, and their messages show
// "?" for slide and shape.
std::string plain_member_text(const Shape& shape) { return extract_shape_text(shape); }

}  // namespace

std::string shape_text(const Shape& shape, std::optional<int> slide_index, std::optional<int> shape_index,
                       const ShapeTextRules& rules) {
  std::string content;
  auto own = shape.text();  // outside the handler: its failure is the caller's
  // Line feeds become spaces here, so "Title\nSub" starts the content as "Title Sub".
  if (own && !text::strip(*own).empty()) content = text::strip(text::replace(*own, "\n", " "));

  try {
    std::optional<ShapeType> type;
    if (rules.guard_type_read) {
      try {
        type = shape.shape_type();
      } catch (const std::exception& e) {
        log().warning("无法获取形状类型 at slide " + index_label(slide_index) + ", shape " +
                      index_label(shape_index) + ": " + message_of(e));
        // An empty type leads to the untyped branch below, so a shape whose type cannot be read is
        // still reported with its geometry and searched for text.
        type.reset();
      }
    } else {
      type = shape.shape_type();
    }
    // An empty optional equals none of the enum values, so a shape without a type falls through to
    // the last branch. Types without a branch, such as TEXT_BOX, contribute just the own text read
    // above.
    if (type == ShapeType::PICTURE) {
      picture_road(shape, slide_index, shape_index, rules.ocr_pictures, content);
    } else if (type == ShapeType::TABLE) {
      std::string block = table_block(shape.table_rows());
      if (!block.empty()) add_piece(content, block);
    } else if (type == ShapeType::GROUP) {
      std::vector<std::string> texts;
      for (const auto& member : shape.shapes()) {
        // The rules must set member_text before a group is met, as its default is null. With the
        // plain loader's rules the call leads back into shape_text, so nested groups are followed
        // to any depth. The members' texts join the content only after the whole loop has
        // finished.
        std::string t = rules.member_text(*member);
        if (!t.empty()) texts.push_back(t);
      }
      if (!texts.empty()) add_piece(content, text::join(" ", texts));
    } else if (type == ShapeType::CHART) {
      auto title = shape.chart_title();
      if (title) add_piece(content, text::strip(*title));
    } else if (type == ShapeType::FREEFORM) {
      auto frame = shape.text();
      if (frame && !text::strip(*frame).empty()) add_piece(content, text::strip(*frame));
    } else if (!type) {
      untyped_road(shape, slide_index, shape_index, content);
    }
  } catch (const std::exception& e) {
    // Both indexes are needed for a warning, so a failure inside a group member read through
    // plain_member_text is not logged at this point. Either way, the content gathered before the
    // failure is returned.
    if (slide_index && shape_index) {
      std::string what = "Error processing shape at slide ";
      if (rules.name_type_in_failure) {
        auto type = shape.shape_type();  // a failure here is the caller's
        what = "Error processing shape type " + (type ? pptx::to_string(*type) : std::string("None")) + " at slide ";
      }
      log().warning(what + index_label(slide_index) + ", shape " + index_label(shape_index) + ": " + message_of(e));
    }
  }
  return text::strip(content);
}

std::string extract_shape_text(const Shape& shape, std::optional<int> slide_index,
                               std::optional<int> shape_index) {
  ShapeTextRules rules;
  rules.member_text = plain_member_text;
  return shape_text(shape, slide_index, shape_index, rules);
}

// ---- records -------------------------------------------------------------------

std::string lower_suffix(const std::string& file_path) { return text::lower(platform::os::suffix(file_path)); }

Json slide_metadata(const std::string& file_path, int slide_number) {
  return platform::framework::slide_metadata(file_path, kPptxFiletype, slide_number);
}

// ---- the slide walk ----------------------------------------------------------------

Json shape_entry(const Shape& shape, const std::string& type_name, int shape_number, bool detailed) {
  // The Json type keeps insertion order, so the order of these assignments is the key order in the
  // written output.
  Json entry = Json::object();
  if (detailed) {
    entry["type"] = type_name;
    Json position = Json::object();
    position["left"] = geometry_json(shape.left());
    position["top"] = geometry_json(shape.top());
    entry["position"] = std::move(position);
    entry["shape_number"] = shape_number;
    entry["width"] = geometry_json(shape.width());
    entry["height"] = geometry_json(shape.height());
  } else {
    entry["shape_number"] = shape_number;
    entry["shape_type"] = type_name;
  }
  return entry;
}

Json walk_slide(const SlideTuple& slide_tuple, const EntryFunction& entry_of) {
  const Slide& slide = *slide_tuple.first;
  const int slide_index = slide_tuple.second;
  const std::string slide_label = std::to_string(slide_index + 1);

  // An unreadable slide is the caller's error, not a sorting problem.
  const std::vector<pptx::ShapePtr>& stored = slide.shapes();
  std::vector<pptx::ShapePtr> ordered;
  try {
    ordered = reading_order(stored);
  } catch (const std::exception& e) {
    log().warning("Error sorting shapes at slide " + slide_label + ": " + message_of(e));
    // The failed sort may have left nothing in ordered, so it is refilled with the stored order
    // and no shape is lost.
    ordered = stored;
  }

  Json shapes = Json::array();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // Numbers follow the walk order, and a failing shape keeps its place: if the second of three
    // fails, the entries are 1, 2 (as "ERROR") and 3. The callback receives the 0-based position.
    const int n = static_cast<int>(i) + 1;
    try {
      shapes.push_back(entry_of(*ordered[i], n - 1));
    } catch (const std::exception& e) {
      log().warning("Error processing shape at slide " + slide_label + ", shape " + std::to_string(n) + ": " +
                    message_of(e));
      // The error form has no "text" key, so entry_texts passes over it and the message stays out
      // of the slide's document.
      Json entry = Json::object();
      entry["shape_number"] = n;
      entry["shape_type"] = "ERROR";
      entry["error"] = message_of(e);
      shapes.push_back(std::move(entry));
    }
  }
  Json result = Json::object();
  result["slide_number"] = slide_index + 1;
  result["shapes"] = std::move(shapes);
  return result;
}

std::vector<std::string> entry_texts(const Json& slide_result) {
  std::vector<std::string> texts;
  // The result must contain "shapes", as walk_slide's results do: operator[] on a const Json does
  // not allow a missing key.
  for (const Json& entry : slide_result["shapes"])
    if (entry.contains("text")) texts.push_back(entry["text"].get<std::string>());
  return texts;
}

std::pair<platform::pool::WorkerCount, bool> loader_options(const Json& options) {
  platform::pool::WorkerCount max_workers = 32;
  bool detailed = false;
  if (options.is_object()) {
    if (options.contains("max_workers")) {
      // Numbers are truncated towards zero, so 2.9 gives 2; true counts as 1 and false as 0.
      // Infinity and NaN fail the finite test and are refused along with strings and null. Range
      // checking is not done here, so 0 or a negative number is passed on.
      const Json& v = options["max_workers"];
      if (v.is_boolean()) max_workers = v.get<bool>() ? 1 : 0;
      else if (v.is_number_integer()) max_workers = v.get<platform::pool::WorkerCount>();
      else if (v.is_number_float() && std::isfinite(v.get<double>()))
        // Truncated; a value beyond the integer range stays beyond any sensible pool size.
        max_workers = static_cast<platform::pool::WorkerCount>(std::clamp(v.get<double>(), -9.2e18, 9.2e18));
      else
        throw std::invalid_argument("max_workers must be an integer, not " + std::string(v.type_name()) + ": " +
                                    v.dump());
    }
    if (options.contains("detailed_output")) detailed = truthy(options["detailed_output"]);
  }
  return {max_workers, detailed};
}

// ---- the loader -----------------------------------------------------------------

NorvanePPTLoader::NorvanePPTLoader(std::string file_path_in, platform::pool::WorkerCount max_workers_in, bool detailed_output_in)
    : file_path(std::move(file_path_in)), max_workers(max_workers_in), detailed_output(detailed_output_in) {
  // The suffix is taken in lower case, so "Deck.PPT" is converted too. After a conversion both the
  // path and the extension describe the new file, and the later steps, including the metadata
  // source, see only the .pptx.
  file_extension = lower_suffix(file_path);
  if (file_extension == ".ppt") {
    file_path = _convert_ppt_to_pptx(file_path);
    file_extension = ".pptx";
  }
  if (file_extension != ".pptx")
    loader = std::make_unique<platform::framework::UnstructuredPowerPointLoader>(file_path, "paged", "fast");
}

std::string NorvanePPTLoader::_convert_ppt_to_pptx(const std::string& ppt_path) const {
  try {
    return convert_deck("soffice", ppt_path, false);
  } catch (const std::exception& e) {
    // convert_deck logs nothing itself, so the failure is recorded here; the bare throw then
    // passes on the same exception with its type intact.
    log().error("PPT转换过程中出错: " + message_of(e));
    throw;
  }
}

Json NorvanePPTLoader::load_page(const SlideTuple& slide_tuple) const {
  const int slide_index = slide_tuple.second;
  // Runs on several pool threads at once and only reads the loader's members. A failing type read
  // costs just the name, whereas a failure in the geometry or the shape's own text escapes the
  // callback and becomes walk_slide's error entry.
  return walk_slide(slide_tuple, [&](const Shape& shape, int shape_index) {
    std::string type_name;
    try {
      auto type = shape.shape_type();
      type_name = type ? get_shape_type_name(type) : "UNRECOGNIZED";
    } catch (const std::exception& e) {
      log().warning("Error getting shape type at slide " + std::to_string(slide_index + 1) + ", shape " +
                    std::to_string(shape_index + 1) + ": " + message_of(e));
      type_name = "UNRECOGNIZED";
    }
    Json entry = shape_entry(shape, type_name, shape_index + 1, detailed_output);
    std::string t = extract_shape_text(shape, slide_index, shape_index);
    // The key is left out for a shape without text, so entry_texts yields no blank lines when the
    // slide is joined.
    if (!t.empty()) entry["text"] = t;
    return entry;
  });
}

std::optional<std::vector<Document>> NorvanePPTLoader::load() {
  // loader is built only for extensions other than .pptx, so this test is what keeps a null
  // pointer from being used. file_extension is a public member and must keep the value the
  // constructor gave it.
  if (file_extension != ".pptx") return loader->load();
  auto results = map_slides(file_path, [this](const SlideTuple& t) { return load_page(t); }, max_workers);
  std::vector<Document> documents;
  // A slide without text still yields a document, with empty content, so the records match the
  // deck's slides one to one.
  for (const Json& result : results)
    documents.push_back(Document{text::join("\n", entry_texts(result)),
                                 slide_metadata(file_path, result["slide_number"].get<int>())});
  return documents;
}

void register_shape_functions(const std::string& module_path) {
  // Only the names are handed over, no callables, so their spelling here is exactly what is
  // registered under the module path.
  for (const char* fn : {"preprocess_image", "clean_text", "is_garbled", "convert_vector_to_raster",
                         "get_shape_type_name", "extract_shape_text"})
    host::module_loader::register_function(module_path, fn);
}

}  // namespace community::document_loaders::norvane_ppt_loader
