// community.document_loaders.norvane_ppt_loader: the PowerPoint loader. A deck
// (.pptx, or .ppt converted by the office converter at construction) loads as
// one Document per slide; a pool of worker threads walks the slides, each
// slide's shapes in reading order, taking text from text frames, tables,
// groups, chart titles, freeforms and, by OCR, from pictures. Other extensions
// go to the fallback loader, whose records are returned unchanged.
//
// Also home of the picture functions and the conversion both PowerPoint
// loaders share (the mixed loader's module offers the same names).
//
// Threads: load() starts its own pool and joins it; the deck is read by all
// workers at once (the deck layer is immutable). extract_shape_text and the
// picture functions may run on any thread; OCR uses one engine per thread.
// `max_workers` is the most threads that walk slides at once; a worker that
// meets a picture waits for room in the shared pixel budget (image.hpp)
// before decoding it, so large pictures cost at most that budget together.
// Logging: the standard root logger, warnings per shape and picture.
// Errors: conversion failures (std::runtime_error with the converter's texts,
// platform::os errors for a missing program), deck opening errors
// (platform::office errors), std::invalid_argument for a pool size below 1, and
// the error of the earliest failing slide.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/module_loader.hpp"
#include "host/progress.hpp"
#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"
#include "platform/office/office.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::norvane_ppt_loader {

using Json = nlohmann::ordered_json;
using platform::framework::Document;
using platform::image::Image;
using platform::office::pptx::Shape;
using platform::office::pptx::ShapeType;
using platform::office::pptx::Slide;

inline constexpr const char* kPptxFiletype =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// ---- picture preparation and OCR text quality -------------------------------

// Grey, contrast 2.0 around the mean, threshold 128: a bilevel ("1") picture
// of the same size for OCR.
Image preprocess_image(const Image& image);
// Drops characters that are neither word characters, white space nor one of
// , . : ; @ # ( ) { } [ ] -, folds runs of line feeds, strips.
std::string clean_text(std::string_view extracted_text);
// True when more than 90% of the characters are not letters or digits. Throws
// std::domain_error ("division by zero") for empty text.
bool is_garbled(std::string_view text);
// Opens picture bytes, rendering EMF/WMF at 144 dpi where a renderer exists;
// on failure logs "Vector to raster conversion failed: ..." and opens the bytes
// plainly, whose error reaches the caller.
Image convert_vector_to_raster(std::string_view image_stream);

// OCR of a prepared picture (Tesseract, "chi_sim", --oem 1 --psm 3, one engine
// per thread). Tests may put another function in its place; an empty function
// restores the engine.
using OcrFunction = std::function<std::string(const Image&)>;
std::string ocr_text(const Image& image);
void set_ocr_function(OcrFunction fn);

// ---- shapes ------------------------------------------------------------------

// The table name of a shape type ("PICTURE", ...), "UNKNOWN_" followed by the
// value's text form for others ("UNKNOWN_None" for no type).
std::string get_shape_type_name(std::optional<ShapeType> shape_type);
// The text of one shape (own text, table block, group members, chart title,
// freeform and untyped text frames, OCR of pictures), stripped. Per-picture and
// per-road failures are logged and leave the text gathered so far; a failure
// reading the shape's own text reaches the caller.
std::string extract_shape_text(const Shape& shape, std::optional<int> slide_index = std::nullopt,
                               std::optional<int> shape_index = std::nullopt);

// The walk over one shape that both PowerPoint modules share; each module's
// extract_shape_text passes its own rules.
struct ShapeTextRules {
  // Plain loader: a failing type read is logged and taken as no type. Mixed
  // loader: it goes to the failure handler.
  bool guard_type_read = true;
  // Plain loader: OCR text of pictures. Mixed loader: pictures are opened and
  // prepared, and add nothing.
  bool ocr_pictures = true;
  // Mixed loader: the failure report names the shape's type, read anew.
  bool name_type_in_failure = false;
  // The module's own extract_shape_text, for group members.
  std::string (*member_text)(const Shape&) = nullptr;
};
std::string shape_text(const Shape& shape, std::optional<int> slide_index, std::optional<int> shape_index,
                       const ShapeTextRules& rules);

// The table block the loaders write for a table: 'Table"""' and a line feed,
// the rows (cells stripped, inner line feeds as "\n", joined by " | "), a line
// feed and '"""'. Empty text for a table without rows.
std::string table_block(const std::vector<std::vector<std::string>>& rows);

// Shapes of a slide in reading order (the deck layer's order).
using platform::office::pptx::reading_order;

// ---- conversion ---------------------------------------------------------------

// Converter time limit in seconds (NORVANE_PPT_CONVERT_TIMEOUT, default 300;
// the run caps it at 1e9).
double convert_timeout_seconds();

// Runs `program` --headless --convert-to pptx --outdir <private dir> <ppt_path>
// through the conversion layer (platform/convert: private profile, a leading
// "-" guarded as "./-") and places the result atomically beside the source as <stem>_converted.pptx.
// Returns that path. With `report`, prints the temporary directory, the
// expected output and the finished run to standard output (the mixed loader's
// developer trace). Throws std::runtime_error "PPT转换失败: <stderr>" for a
// failed run, "转换后的文件不存在" when no .pptx appeared, and whatever the
// process runner or file copy throws. Logs nothing.
std::string convert_deck(const std::string& program, const std::string& ppt_path, bool report);

// Record metadata keys shared by both PowerPoint loaders: source,
// file_directory, filename, filetype, page_number.
Json slide_metadata(const std::string& file_path, int slide_number);

// ---- the slide walk both PowerPoint loaders share -------------------------------

// The task pair of one slide: the slide and its 0-based position.
using SlideTuple = std::pair<const Slide*, int>;

// The head of a shape entry: the detailed form ("type", "position" with "left"
// and "top", "shape_number", "width", "height"; geometry in EMU or null) or
// the normal form ("shape_number", "shape_type").
Json shape_entry(const Shape& shape, const std::string& type_name, int shape_number, bool detailed);

// Builds one shape's entry; the shape's 0-based position in walk order.
using EntryFunction = std::function<Json(const Shape& shape, int shape_index)>;
// Walks one slide: its shapes in reading order (stored order, after the
// warning "Error sorting shapes at slide N: ...", when the sort fails), one
// entry each from `entry_of`. A shape whose entry fails is logged ("Error
// processing shape at slide N, shape n: ...") and recorded in the error form
// ("shape_number", "shape_type" "ERROR", "error"). Returns {"slide_number",
// "shapes"}. An unreadable slide throws its DeckError.
Json walk_slide(const SlideTuple& slide_tuple, const EntryFunction& entry_of);

// The "text" of every shape entry of a slide result that has one, in order.
std::vector<std::string> entry_texts(const Json& slide_result);

// Opens the deck at `file_path` and runs `task` once per (slide, index) pair on
// a pool of at most `max_workers` threads; the results in deck order.
template <typename Task>
auto map_slides(const std::string& file_path, Task&& task, platform::pool::WorkerCount max_workers) {
  const auto deck = platform::office::pptx::Presentation::open(file_path);
  std::vector<SlideTuple> tasks;
  for (std::size_t i = 0; i < deck.slides().size(); ++i) tasks.emplace_back(&deck.slides()[i], static_cast<int>(i));
  std::atomic<std::size_t> done{0};
  auto counted = [&](const SlideTuple& t) {
    auto result = task(t);
    host::progress::report("slides", ++done, tasks.size());
    return result;
  };
  return platform::pool::map(counted, tasks, max_workers);
}

// Lower-cased last suffix of the file name ("" when none).
std::string lower_suffix(const std::string& file_path);

// ---- developer runs ------------------------------------------------------------

// "tmp" beside the running program, where developer runs put their reports.
std::string default_report_dir();
// The local date and time as "%Y%m%d_%H%M%S", for report names.
std::string report_timestamp();
// Registers the developer command `norvane <name> DECK [--report-dir DIR]`:
// run(deck, report_dir) (default_report_dir() when not given), exit status 0;
// other words print "usage: norvane <name> DECK [--report-dir DIR]" to
// standard error (status 2); an error escaping run is printed as
// "norvane: DECK: <message>", the deck named once (status 1).
using DeckCommand = std::function<void(const std::string& deck, const std::string& report_dir)>;
void register_deck_command(const std::string& name, DeckCommand run);

// The loader's timing check (`norvane ppt-timing`): loads the deck with 1, 8
// and 32 workers and with 32 workers and detailed entries, prints the slide
// count and seconds of each, and writes the last run's records and slide
// results as JSON under `report_dir`. Errors reach the caller.
void timing_check(const std::string& deck_path, const std::string& report_dir);

// ---- the loader -----------------------------------------------------------------

class NorvanePPTLoader : public platform::framework::BaseLoader {
 public:
  // Converts a .ppt deck at once (throws as convert_deck does, after logging
  // "PPT转换过程中出错: ..."); builds the fallback loader for extensions other
  // than .pptx.
  explicit NorvanePPTLoader(std::string file_path, platform::pool::WorkerCount max_workers = 32, bool detailed_output = false);

  std::optional<std::vector<Document>> load() override;

  // Converts through `soffice` on the search path; see convert_deck.
  std::string _convert_ppt_to_pptx(const std::string& ppt_path) const;
  // One slide's result: {"slide_number", "shapes": [entries]}; per-shape
  // failures become error entries.
  Json load_page(const SlideTuple& slide_tuple) const;

  std::string file_path;
  platform::pool::WorkerCount max_workers;
  bool detailed_output;
  std::string file_extension;
  std::unique_ptr<platform::framework::UnstructuredPowerPointLoader> loader;
};

// Reads max_workers and detailed_output from host options ({} = defaults):
// a number is truncated to an integer, anything else is refused with
// std::invalid_argument; detailed_output by its truth value.
std::pair<platform::pool::WorkerCount, bool> loader_options(const Json& options);

// Registration helpers for the PowerPoint modules: a loader class built from
// (path, max_workers, detailed_output), and the module functions both
// PowerPoint modules offer.
template <typename Loader>
void register_deck_loader(const std::string& module_path, const std::string& class_name) {
  host::module_loader::register_loader(
      module_path, class_name,
      {{"max_workers", "detailed_output"},
       false,
       {{"max_workers", host::module_loader::whole_number(1, true)}, {"detailed_output", host::module_loader::true_or_false()}}},
      [](const std::string& path, const host::module_loader::Options& options) {
        auto [workers, detailed] = loader_options(options);
        return std::make_unique<Loader>(path, workers, detailed);
      });
}
void register_shape_functions(const std::string& module_path);

}  // namespace community::document_loaders::norvane_ppt_loader
