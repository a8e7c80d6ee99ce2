// community.document_loaders.norvane_general_pdf_loader: a PDF read either
// from its text layer or, for scanned and garbled files, by OCR of each page.
//
// The constructor opens the file once and classifies it ("txt" or "ocr") by a
// fixed chain of tests: no text on the first three pages, no character
// records at all, more than half of the examined pages (at most 10,000) set
// in a font whose name holds "fzbookmaker" (judged on up to 100 records drawn
// per page with replacement), or text dominated by "(cid:N)" placeholders
// all mean "ocr". The draws come from a generator of the loader's own, seeded
// with a fixed value, so one file always gets one verdict.
//
// load(): "txt" hands the file to the framework's PyPDFLoader and raises each
// record's "page" by 1. "ocr" renders every page at zoom 2 (144 dpi), turns it
// grey and reads it with Tesseract ("chi_sim", "--oem 1 --psm 3"): one record
// per page, in page order, text empty when the result is empty or garbled,
// metadata id, data_type "doc-chunk", path [], doc_content_type "text",
// summary "", page_number (1-based), source. A page that fails gives an empty
// record and the error line "第N页OCR处理失败: <reason>"; the rest go on.
// Pages are recognised in parallel (rendering, which shares the one open
// document, one page at a time); records and log lines keep page order.
//
// Threads: a loader is used by one thread at a time. Errors:
// GeneralPdfLoaderError for a document without pages ("PDF文档为空或无法加载:
// <path>") or one that needs a password; the PDF layer's PdfError for a file
// that cannot be opened or a page that cannot be read while classifying; its
// DocumentLimitError for a document past its work limits.
#pragma once

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::norvane_general_pdf_loader {

using platform::framework::Document;

class GeneralPdfLoaderError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// One character record of the classification: a character of a per-character
// list, or a whole span's or line's text; the box in points from the page's
// top-left corner (top == y0, bottom == y1).
struct CharRecord {
  std::string fontname;
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, top = 0, bottom = 0, width = 0, height = 0, size = 0;
};
using PageChars = std::vector<std::vector<CharRecord>>;

// More than 0.3 of the text's code points are special: anything but CJK
// Unified Ideographs (U+4E00..U+9FFF), word characters, white space and
// . , ! ? ; : ( ) [ ] { } " ' -. Empty text is not garbled.
bool is_garbled(std::string_view text);
// Runs of white space become one blank; the ends are trimmed.
std::string clean_text(std::string_view text);
// The picture in mode "L" (the same picture when it is grey already).
platform::image::Image preprocess_image(const platform::image::Image& image);

// The records of one page's structured text: one per span of text (a run of
// characters of one line sharing font and size).
std::vector<CharRecord> page_char_records(const platform::pdf::PageText& text);
// More than half of `pages` (empty pages counted) drew a record whose
// lower-cased font name holds "fzbookmaker".
bool bookmaker_font_dominates(const PageChars& pages, std::mt19937_64& random);
// "(cid:N)" placeholders: more than 0.1 of one page's code points among the
// first five pages, or more than 0.05 of their whole text.
bool detect_invalid_chars_pymupdf(const platform::pdf::Document& doc);

// Reads one grey page picture (tests and benchmarks replace the engine).
using PageRecognizer = std::function<std::string(const platform::image::Image& grey)>;

class NorvaneGeneralPDFLoader : public platform::framework::BaseLoader {
 public:
  explicit NorvaneGeneralPDFLoader(std::string file_path);

  const std::string& file_path() const { return file_path_; }
  const platform::pdf::Document& pymupdf_obj() const { return doc_; }
  const std::string& pdf_type() const { return pdf_type_; }
  // Set once the text-presence test passed; nullopt when the file was judged
  // a scan before that.
  const std::optional<PageChars>& page_chars() const { return page_chars_; }

  // Runs the classification again (fresh draws); pdf_type() is unchanged.
  std::string classify_pdf_file();

  std::optional<std::vector<Document>> load() override;

  // Pages recognised at once (default: one per core; below 1 refused when
  // load() starts) and the engine.
  void set_max_workers(platform::pool::WorkerCount workers) { max_workers_ = workers; }
  void set_recognizer(PageRecognizer recognizer) { recognizer_ = std::move(recognizer); }

 private:
  std::vector<Document> load_text_layer() const;
  std::vector<Document> load_by_ocr() const;

  std::string file_path_;
  platform::pdf::Document doc_;
  std::mt19937_64 random_;
  std::optional<PageChars> page_chars_;
  std::string pdf_type_;
  platform::pool::WorkerCount max_workers_ = platform::pool::one_per_core();
  PageRecognizer recognizer_;
};

}  // namespace community::document_loaders::norvane_general_pdf_loader
