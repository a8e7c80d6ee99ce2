// community.document_loaders.pipeline_loader: the model-driven PDF loader.
//
// NorvanePDFLoader reads a PDF through the recognition pipeline: it decides
// whether the file has a usable text layer ("txt") or must be read by OCR
// ("ocr"), renders the pages at 200 dpi in batches (so a long file never has
// all its page images in memory; in OCR mode within kOcrPageBudget), runs the
// model analysis on each batch, and
// assembles the pages (process/pipeline_driver.hpp). Headings are found with
// TitleDetect and nested with SubTitleDetect; every other block becomes one
// record under the path of the headings above it.
//
// Record (Document metadata; page_content is the path joined by ":" and ":"
// before a text, the summary and ":\n" before a table or picture, the
// separator only when both the summary and the content are there), keys in
// this order:
//   source            the file path as given
//   id                random UUID text
//   data_type         "text", "table" or "image"
//   show_content      text: the paragraph; table: its HTML; picture: caption
//   path              heading texts from the top down (a list)
//   doc_content       text: the paragraph; table: its CSV (the HTML when no
//                     CSV can be made); picture: caption and the text read in
//                     the picture, joined by "\n"
//   doc_content_type  "text", "table" or "image"
//   summary           table / picture caption (and footnote), "" for text
//   page_number       1-based page of the block
//   image             pictures only: the picture as JPEG in Base64
//   links             only on a block that carries links: each as
//                     {from_text, extended_exact_to_text} (the cited entries'
//                     text) or, for a web link, {type, from_page,
//                     extended_from_text, uri}
// A heading with nothing under it is a text record of its own text.
//
// Options: figure_ocr_enable (read text inside pictures; default true),
// lang (a pipeline language code for every page; default: detected per
// page), parse_method ("auto", "txt" or "ocr"), formula_enable (default
// false; formulas are read from the text layer only), table_enable (default
// true). A recognised display formula is a text record "$$<LaTeX>$$".
//
// Errors: PipelineLoadError for a file that is not a PDF, is encrypted, has
// no pages, or whose pages all fail to render; the configuration reader's
// errors for a missing pipeline configuration. A page that fails to render is
// logged at warning level and yields no records. Threads: one loader, one
// thread; the models spread their work over the shared worker team.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader {

using Json = nlohmann::ordered_json;
using platform::framework::Document;

class PipelineLoadError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

struct PipelineOptions {
  bool figure_ocr_enable = true;
  std::optional<std::string> lang;
  std::string parse_method = "auto";
  bool formula_enable = false;
  bool table_enable = true;
  int batch_pages = 16;  // pages rendered and analysed together
  double dpi = 200;
};

// "txt" when the sampled pages (up to 10, spread over the file) carry on
// average at least kMinTextChars characters, or at least half of them carry
// kMinPageChars readable characters each, and at most a tenth of the
// characters are unreadable (replacement characters or private-use code
// points); else "ocr".
inline constexpr double kMinTextChars = 50;
inline constexpr int kMinPageChars = 5;
std::string classify_pdf(const platform::pdf::Document& doc);

// Text-layer mode: pictures the PDF draws (at least kMinPictureShare of the
// page and at most 80% of it) that the layout found no picture or table for
// become picture bodies of the page's layout items (page `page`, `ratio`
// page-image pixels per point); text blocks inside such a picture are
// dropped, and the nearest short text block (at most kCaptionHeight points
// high) within kCaptionGap points below it, else above it, overlapping it
// sideways, becomes its caption.
inline constexpr double kMinPictureShare = 0.02;
inline constexpr double kCaptionGap = 30;
inline constexpr double kCaptionHeight = 40;
void add_embedded_pictures(const platform::pdf::Document& doc, int page, Json& items, double ratio);

// Text-layer mode takes layout and table cells from the text layer: a page
// that has characters is rendered at kTextLayerDpi (its picture serves only
// what the layer lacks); a page without is rendered at the `dpi` option for
// the image analysis.
inline constexpr double kTextLayerDpi = 72;

// Page batches: consecutive page ranges (first, last, 0-based, inclusive) of
// at most `max_pages` pages whose images at `dpi` (3 bytes a pixel) take at
// most `budget` bytes together; a page larger than the budget is a batch of
// its own. OCR mode renders and analyses the pages batch by batch within
// kOcrPageBudget, so that the page images, and the region crops cut from
// them, held at once do not grow with the page count (a 200-dpi letter page
// is 11 MB); text mode renders most pages at 72 dpi and takes max_pages.
inline constexpr std::size_t kOcrPageBudget = std::size_t{48} << 20;
std::vector<std::pair<int, int>> page_batches(const platform::pdf::Document& doc, double dpi, int max_pages,
                                              std::size_t budget);

// The records of assembled page records (pdf_info_list of process), in
// reading order; `pdf_type` is "txt" or "ocr" (font sizes weigh in heading
// detection only for "txt").
std::vector<Json> build_records(Json& pdf_info_list, std::string_view pdf_type);

// One record as a Document (see above).
Document record_document(const Json& record, const std::string& source);

class NorvanePDFLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvanePDFLoader(std::string file_path, PipelineOptions options = {})
      : file_path_(std::move(file_path)), options_(std::move(options)) {}
  std::optional<std::vector<Document>> load() override;

 private:
  std::string file_path_;
  PipelineOptions options_;
};

}  // namespace community::document_loaders::pipeline_loader
