/*
 * Decides at construction whether a PDF is read from its text layer or by OCR, then loads it along
 * that road. The constructor opens the document, turns away one that needs a password, and stores
 * the verdict of classify_pdf_file(), which load() only consults. Classification tries the first
 * pages for text, then collects character records, samples their fonts, and last counts
 * placeholders in the text; the first check that fails sends the file to OCR. The text and image
 * helpers serve the OCR road.
 */
#include "community/document_loaders/norvane_general_pdf_loader.hpp"

#include <algorithm>

#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_general_pdf_loader {

namespace text = platform::text;

namespace {

// A fixed seed: the font sample of one file always draws the same records.
constexpr std::uint64_t kSampleSeed = 0x6e6f7276616e65ULL;

// Pages examined for character records, records drawn per page.
constexpr int kMaxExaminedPages = 10000;
constexpr std::size_t kMaxDraws = 100;

}  // namespace

// The comparison is strict: 3 special characters among 10 pass, 4 among 10 do not. Full-width
// punctuation lies outside the allowed set and counts as special.
bool is_garbled(std::string_view s) {
  static const text::Regex special = text::re::compile(R"([^\u4e00-\u9fff\w\s\.,!?;:()\[\]{}"\'-])");
  const std::size_t total = text::len(s);
  if (total == 0) return false;
  const std::size_t count = special.finditer(s).size();
  return static_cast<double>(count) > 0.3 * static_cast<double>(total);
}

std::string clean_text(std::string_view s) {
  static const text::Regex runs = text::re::compile(R"(\s+)");
  return text::strip(runs.sub(" ", s));
}

platform::image::Image preprocess_image(const platform::image::Image& image) {
  return image.mode() == "L" ? image : image.convert("L");
}

std::vector<CharRecord> page_char_records(const platform::pdf::PageText& page) {
  std::vector<CharRecord> out;
  // An index outside the page's font table gives an empty name, which the font sample cannot
  // match.
  auto font_name = [&](int font) {
    return font >= 0 && static_cast<std::size_t>(font) < page.fonts.size() ? page.fonts[static_cast<std::size_t>(font)]
                                                                           : std::string();
  };
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines) {
      // A span: a run of the line's characters that share font and size.
      std::size_t i = 0;
      while (i < line.chars.size()) {
        std::size_t j = i;
        CharRecord r;
        r.fontname = font_name(line.chars[i].font);
        r.size = line.chars[i].size;
        platform::pdf::Rect box = line.chars[i].box;
        while (j < line.chars.size() && line.chars[j].font == line.chars[i].font &&
               line.chars[j].size == line.chars[i].size) {
          const auto& c = line.chars[j];
          text::append_utf8(r.text, c.c);
          box.x0 = std::min(box.x0, c.box.x0);
          box.y0 = std::min(box.y0, c.box.y0);
          box.x1 = std::max(box.x1, c.box.x1);
          box.y1 = std::max(box.y1, c.box.y1);
          ++j;
        }
        // Must come before the empty check: otherwise continue would return to the same i and the
        // loop would not end.
        i = j;
        if (r.text.empty()) continue;
        r.x0 = box.x0;
        r.y0 = r.top = box.y0;
        r.x1 = box.x1;
        r.y1 = r.bottom = box.y1;
        r.width = box.x1 - box.x0;
        r.height = box.y1 - box.y0;
        out.push_back(std::move(r));
      }
    }
  return out;
}

bool bookmaker_font_dominates(const PageChars& pages, std::mt19937_64& random) {
  std::size_t counted = 0;
  for (const auto& records : pages) {
    if (records.empty()) continue;
    // Draws are made with replacement, so a page where the font is rare can be missed: 30 records
    // get 30 draws, 500 get 100.
    const std::size_t k = std::min(records.size(), kMaxDraws);
    std::uniform_int_distribution<std::size_t> pick(0, records.size() - 1);
    for (std::size_t d = 0; d < k; ++d) {
      if (text::lower(records[pick(random)].fontname).find("fzbookmaker") != std::string::npos) {
        ++counted;  // a page counts once
        break;
      }
    }
  }
  // Pages without records still count in the total: 3 matching pages among 10 give 3 > 5.0, false.
  return static_cast<double>(counted) > 0.5 * static_cast<double>(pages.size());
}

bool detect_invalid_chars_pymupdf(const platform::pdf::Document& doc) {
  static const text::Regex placeholder = text::re::compile(R"(\(cid:\d+\))");
  std::string whole;
  const int pages = std::min(doc.page_count(), 5);
  for (int i = 0; i < pages; ++i) {
    const std::string page = doc.text(i);
    whole += page;
    const auto matches = static_cast<double>(placeholder.finditer(page).size());
    if (matches > 0.1 * static_cast<double>(text::len(page))) return true;
  }
  // Catches what the page test cannot: a four-digit placeholder takes 10 characters, so four of
  // them in 40 give 4 > 4.0, false above, but 4 > 2.0 here. Without text it is 0 > 0, false.
  const auto matches = static_cast<double>(placeholder.finditer(whole).size());
  return matches > 0.05 * static_cast<double>(text::len(whole));
}

// file_path_ has to be declared ahead of doc_ in the class: members initialise in declaration
// order, and doc_ opens the path held by the member.
NorvaneGeneralPDFLoader::NorvaneGeneralPDFLoader(std::string file_path)
    : file_path_(std::move(file_path)),
      doc_(platform::pdf::Document::open(file_path_, "pdf")),
      random_(kSampleSeed) {
  if (doc_.needs_password())
    throw GeneralPdfLoaderError("cannot read PDF '" + file_path_ + "': it is encrypted and needs a password");
  pdf_type_ = classify_pdf_file();
}

std::string NorvaneGeneralPDFLoader::classify_pdf_file() {
  const int pages = doc_.page_count();
  if (pages < 1) throw GeneralPdfLoaderError("PDF文档为空或无法加载: " + file_path_);

  bool has_text = false;
  for (int i = 0; i < std::min(pages, 3) && !has_text; ++i) has_text = !text::strip(doc_.text(i)).empty();
  if (!has_text) return "ocr";

  // Stays unset when the first pages hold no text. A blank page adds an empty entry, so index i
  // remains page i.
  page_chars_.emplace();
  for (int i = 0; i < std::min(pages, kMaxExaminedPages); ++i)
    page_chars_->push_back(page_char_records(doc_.text_page(i)));
  if (std::all_of(page_chars_->begin(), page_chars_->end(), [](const auto& p) { return p.empty(); }))
    return "ocr";
  if (bookmaker_font_dominates(*page_chars_, random_)) return "ocr";
  if (detect_invalid_chars_pymupdf(doc_)) return "ocr";
  return "txt";
}

std::optional<std::vector<Document>> NorvaneGeneralPDFLoader::load() {
  return pdf_type_ == "txt" ? load_text_layer() : load_by_ocr();
}

std::vector<Document> NorvaneGeneralPDFLoader::load_text_layer() const {
  auto records = platform::framework::PyPDFLoader(file_path_).load().value_or(std::vector<Document>{});
  // The reader counts pages from 0; the records leave here counted from 1, as on the OCR road.
  for (auto& r : records)
    if (r.metadata.contains("page") && r.metadata["page"].is_number_integer())
      r.metadata["page"] = r.metadata["page"].get<long long>() + 1;
  host::utils::logger().info("using general pdf loader: pdf file: " + file_path_ +
                             ", result length: " + std::to_string(records.size()));
  return records;
}

}  // namespace community::document_loaders::norvane_general_pdf_loader
