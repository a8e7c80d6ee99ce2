#include "community/document_loaders/pipeline_loader.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model_registry.hpp"
#include "community/document_loaders/pipeline_loader/process/link_resolver.hpp"
#include "community/document_loaders/pipeline_loader/process/paragraph_process.hpp"
#include "community/document_loaders/pipeline_loader/process/pipeline_driver.hpp"
#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"
#include "community/document_loaders/pipeline_loader/text_structure/heading_finder.hpp"
#include "host/utils.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader {

namespace {

namespace pdf = platform::pdf;
namespace text = platform::text;
namespace pt = loader_utils::page_tools;
namespace pd = process::pipeline_driver;
namespace doc_model = text_structure::document;
namespace hf = text_structure::heading_finder;
using loader_configs::enums::SupportedPdfParseMethod;

host::logging::Logger& logger() { return host::utils::logger(); }

bool readable(char32_t c) { return c != 0xFFFD && !(c >= 0xE000 && c <= 0xF8FF); }

// The main font of a block's text spans (text layer only): name and size.
void set_block_font(Json& block, std::map<std::pair<std::string, double>, std::size_t>& counts) {
  std::map<std::pair<std::string, double>, std::size_t> local;
  if (!block.contains("lines")) return;
  for (const Json& line : block["lines"])
    for (const Json& span : line["spans"])
      if (span.contains("font") && span.contains("size"))
        local[{span["font"].get<std::string>(), span["size"].get<double>()}] +=
            span.value("chars", std::size_t{1});
  if (local.empty()) return;
  auto best = std::max_element(local.begin(), local.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  block["fontname"] = best->first.first;
  block["fontsize"] = best->first.second;
  for (const auto& [font, n] : local) counts[font] += n;
}

std::string size_text(double size) { return text::float_repr(size); }

struct Node {
  std::shared_ptr<doc_model::Section> section;
  std::vector<std::string> path;  // headings above it
};

Json record_of(const doc_model::BlockData& block, const std::vector<std::string>& path) {
  Json r = Json::object();
  r["id"] = text::uuid4();
  std::string data_type = "text", show, content, summary;
  Json image;
  if (block.type_is("table") && block.table()) {
    const auto& t = *block.table();
    data_type = "table";
    show = t.table_html_content;
    content = t.table_content;
    summary = t.table_caption;
    if (!t.table_footnote.empty()) summary += (summary.empty() ? "" : "\n") + t.table_footnote;
  } else if (block.type_is("image") && block.picture()) {
    const auto& p = *block.picture();
    data_type = "image";
    summary = p.image_caption;
    if (!p.image_footnote.empty()) summary += (summary.empty() ? "" : "\n") + p.image_footnote;
    show = summary;
    content = summary;
    if (!p.image_content.empty()) content += (content.empty() ? "" : "\n") + p.image_content;
    image = p.image_base64_str;
  } else {
    show = content = block.str();
  }
  r["data_type"] = data_type;
  r["show_content"] = show;
  r["path"] = path;
  r["doc_content"] = content;
  r["doc_content_type"] = data_type;
  r["summary"] = summary;
  r["page_number"] = block.page_number();
  if (data_type == "image") r["image"] = image;
  // The block's resolved citations, in the link utilities' cleaned form, so
  // the cited entries' text reaches the chunk that cites them; the two halves
  // of a range split over two links give one entry.
  Json links = Json::array();
  for (Json& link : process::link_resolver::clean_links(block.links()))
    if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
  if (!links.empty()) r["links"] = std::move(links);
  return r;
}

// A caption opens with its label, a float's name and number ("Table 1.",
// "Fig. 3:", "Figure 2.4", "TABLE IV", "表 1"): set bold or large, it is still
// a caption, never a heading.
bool opens_with_caption_label(const std::string& content) {
  static const text::Regex label(
      R"(^\s*(?:table|tab\.|figure|fig\.|algorithm|listing|表|图|圖)\s*(?:[0-9]+(?:[.\-][0-9]+)*|\s(?-i:[IVXLC]+))(?:[.:：]|\s|$))",
      text::re::IGNORECASE);
  return static_cast<bool>(label.search(content));
}

// A character of the unified Han block.
bool is_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// A heading names something: a lone mark or number, a web address or a
// caption's label does not (CJK headings may be short).
bool can_be_heading(const std::string& content) {
  const std::string lower = text::lower(content);
  if (lower.find("://") != std::string::npos || text::startswith(lower, "www.")) return false;
  if (opens_with_caption_label(content)) return false;
  int letters = 0;
  bool ideograph = false;
  for (char32_t c : text::to_u32(content)) {
    letters += text::isalpha(c) ? 1 : 0;
    ideograph = ideograph || is_han(c);
  }
  return letters >= 2 || (letters >= 1 && ideograph);
}

// A heading's words start with a capital after its number ("2 of 4" is a
// page's footer, "2 the kernel" a sentence).
bool opens_with_capital(const std::string& content) {
  for (char32_t c : text::to_u32(content))
    if (text::isalpha(c)) return !text::islower(c);
  return true;
}

// A title the layout found on a page image is a heading unless it opens in
// lower case: then it goes on with the sentence above it (a caption's last
// lines set bold). After a section number any word may come first
// ("6.3.2 attach() and detach()").
bool ocr_title_may_be_heading(const std::string& content) {
  static const text::Regex numbered(R"(^\s*\d+(\.\d+)*\.?\s)");
  return numbered.search(content) || opens_with_capital(content);
}

// Without a text layer nothing tells a numbered heading's size or weight
// from the text's; the layout types a larger, bolder or taller line a title
// itself. A block it left as text may still be a numbered heading the layout
// could not tell apart (small capitals), but only as a line of its own that
// does not end a clause or sentence: "2. Improved commands," in a list, or a
// paragraph that opens with a number, is prose.
bool ocr_text_may_be_heading(const Json& block, const std::string& content) {
  // Pieces of one row (a line-number column's number beside the heading)
  // are one line.
  if (block.contains("lines") && block["lines"].is_array()) {
    std::vector<std::pair<double, double>> rows;
    for (const Json& line : block["lines"]) {
      if (!line.contains("bbox") || !line["bbox"].is_array() || line["bbox"].size() < 4) continue;
      const double y0 = line["bbox"][1].get<double>(), y1 = line["bbox"][3].get<double>();
      const bool same = std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
        return 2 * (std::min(r.second, y1) - std::max(r.first, y0)) >= std::min(r.second - r.first, y1 - y0);
      });
      if (!same) rows.emplace_back(y0, y1);
    }
    if (rows.size() > 1 || (rows.empty() && block["lines"].size() > 1)) return false;
  }
  const std::u32string cps = text::to_u32(content);
  if (cps.empty()) return false;
  static const std::u32string kClauseEnds = U",;.\uFF0C\uFF1B\u3001";
  if (kClauseEnds.find(cps.back()) != std::u32string::npos) return false;
  return opens_with_capital(content);
}

// The left edge of a page's body, in page points: the median left edge of
// the lines of its text blocks (a margin note's few lines, a centred
// caption's, paragraphs' indented first lines and a listing's column of
// comments, read as blocks of their own, are outnumbered). nullopt without
// them.
std::optional<double> body_left_edge(const Json& page) {
  std::vector<double> lefts;
  for (const Json& block : page["para_blocks"]) {
    if (block.value("type", "") != "text" || !block.contains("lines") || !block["lines"].is_array()) continue;
    for (const Json& line : block["lines"])
      if (line.contains("bbox") && line["bbox"].is_array() && line["bbox"].size() >= 4)
        lefts.push_back(line["bbox"][0].get<double>());
  }
  if (lefts.empty()) return std::nullopt;
  std::nth_element(lefts.begin(), lefts.begin() + static_cast<std::ptrdiff_t>(lefts.size() / 2), lefts.end());
  return lefts[lefts.size() / 2];
}

// The height of one of a block's lines, in page points: its box's height
// over its lines; 0 without a box.
double block_line_height(const Json& block) {
  if (!block.contains("bbox") || !block["bbox"].is_array() || block["bbox"].size() < 4) return 0;
  const double height = block["bbox"][3].get<double>() - block["bbox"][1].get<double>();
  const std::size_t lines = block.contains("lines") && block["lines"].is_array() ? block["lines"].size() : 0;
  return height / static_cast<double>(std::max<std::size_t>(1, lines));
}

// A block stands well in from the body's left edge: by more than three of
// its lines' heights (a paragraph's indent is one or two).
bool stands_well_in(const Json& block, double body_left) {
  const double line_height = block_line_height(block);
  return line_height > 0 && block["bbox"][0].get<double>() - body_left > 3 * line_height;
}

// A manual shows what a heading looks like by setting one in its text: a
// sentence ending on a colon announces it, and the display stands under it
// away from the body's left edge (centred, as the example's own layout puts
// it). A heading of the document starts at the body's edge or its indent,
// and no sentence leads into it: the display is text, whatever it says.
bool shown_under_announcement(const Json& block, const std::string& previous, std::optional<double> body_left) {
  if (!body_left || !text::endswith(previous, {":", "\uFF1A"})) return false;
  return stands_well_in(block, *body_left);
}

// A manual shows a title page or a heading by setting one in its text: the
// display stands well in from the body's left edge (centred, as the
// example's own layout puts it), under the body's text and over more of the
// display (the sample's author and date lines). A heading of the document is
// followed by its section's text at the body's edge, or by its first
// sub-heading; a title page's title has no body text above it. The display's
// lines head nothing, whatever they say. One flag per block of the page.
std::vector<char> shown_in_display(const Json& page, const std::optional<double>& body_left) {
  const Json& blocks = page["para_blocks"];
  std::vector<char> shown(blocks.size(), 0);
  if (!body_left) return shown;
  auto is_text = [&](std::size_t k) {
    const std::string type = blocks[k].value("type", "");
    return type == "text" || type == "title";
  };
  std::vector<std::size_t> order;  // the blocks read, the page's left-out lines passed over
  for (std::size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k].value("type", "") != "discarded") order.push_back(k);
  for (std::size_t i = 1; i + 1 < order.size(); ++i) {
    const std::size_t k = order[i], before = order[i - 1], after = order[i + 1];
    if (!is_text(k) || !is_text(before) || !is_text(after)) continue;
    if (!stands_well_in(blocks[k], *body_left) || !stands_well_in(blocks[after], *body_left)) continue;
    // Under the body's text, or under the display's own line. A paper's
    // journal line over its title (a line or two opening the page) is no
    // body text: that text comes after the page's first block, or is a
    // paragraph or listing of three lines or more.
    const Json& above = blocks[before];
    const std::size_t lines = above.contains("lines") && above["lines"].is_array() ? above["lines"].size() : 0;
    const bool under_body = above.value("type", "") == "text" && (i >= 2 || lines >= 3) &&
                            block_line_height(above) > 0 && !stands_well_in(above, *body_left);
    if (under_body || shown[before]) shown[k] = 1;
  }
  return shown;
}

// The text of one line of a block: its spans' contents joined.
std::string line_content(const Json& line) {
  std::string out;
  if (line.contains("spans") && line["spans"].is_array())
    for (const Json& span : line["spans"])
      if (span.contains("content") && span["content"].is_string()) out += span["content"].get<std::string>();
  return text::strip(out);
}

// The box round lines that all carry one; nullopt otherwise.
std::optional<Json> lines_box(const Json& lines) {
  std::optional<Json> box;
  for (const Json& line : lines) {
    if (!line.contains("bbox") || !line["bbox"].is_array() || line["bbox"].size() < 4) return std::nullopt;
    const Json& b = line["bbox"];
    if (!box) {
      box = b;
      continue;
    }
    for (int i = 0; i < 2; ++i) (*box)[i] = std::min((*box)[i].get<double>(), b[i].get<double>());
    for (int i = 2; i < 4; ++i) (*box)[i] = std::max((*box)[i].get<double>(), b[i].get<double>());
  }
  return box;
}

// A section heading stacked under the heading of the section it opens ("第 4
// 节 编译方式" over "4.1 编译方式"), read from a scan as one title of two
// lines: a later line opening with a dotted section number of its own starts
// a second heading. Each becomes a title block of its lines, so each heads
// its own level.
void split_stacked_headings(Json& page) {
  static const text::Regex numbered(R"(^[0-9]+(\.[0-9]+)+\s*\S)");
  Json blocks = Json::array();
  for (Json& block : page["para_blocks"]) {
    std::size_t at = 0;
    if (block.value("type", "") == "title" && block.contains("lines") && block["lines"].is_array())
      for (std::size_t k = 1; k < block["lines"].size() && at == 0; ++k)
        if (numbered.search(line_content(block["lines"][k]))) at = k;
    if (at == 0) {
      blocks.push_back(std::move(block));
      continue;
    }
    Json lower = block;
    Json& upper = block;
    Json& lines = upper["lines"];
    lower["lines"] = Json(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
    for (Json* part : {&upper, &lower})
      if (auto box = lines_box((*part)["lines"])) (*part)["bbox"] = std::move(*box);
    blocks.push_back(std::move(upper));
    blocks.push_back(std::move(lower));
  }
  page["para_blocks"] = std::move(blocks);
}

// Whether a text holds a Han character.
bool holds_han(const std::string& content) {
  const std::u32string cps = text::to_u32(content);
  return std::any_of(cps.begin(), cps.end(), is_han);
}

// Same-size headings' glyph heights differ by a tenth at most (a Latin
// word's descender below the Han); a size step is more.
constexpr double kSmallerHeading = 0.9;

// A scan shows no font size, but a heading set in Han shows its size in its
// glyphs' height, the same for every character (a Latin line's ascenders
// and descenders make its height tell little). A numbered section's
// unnumbered headings ("引号", "省略号" under "2.3.5 标点符号"), set in a
// smaller face than the numbered heading before them on the page, stand
// one level under it, not beside it.
bool under_numbered_heading(const doc_model::Section& open, const doc_model::Section& heading) {
  if (!open.heading || !heading.heading || !open.serial_number || heading.serial_number) return false;
  if (open.heading->page_number() != heading.heading->page_number()) return false;
  if (!holds_han(open.heading->str()) || !holds_han(heading.heading->str())) return false;
  const double numbered = block_line_height(open.heading->origin_block());
  const double unnumbered = block_line_height(heading.heading->origin_block());
  return numbered > 0 && unnumbered > 0 && unnumbered < kSmallerHeading * numbered;
}

// A record says something: text, or a picture.
bool has_substance(const Json& r) {
  if (!text::strip(r["doc_content"].get<std::string>()).empty()) return true;
  return r.contains("image") && r["image"].is_string() && !r["image"].get<std::string>().empty();
}

int category(const Json& item) { return item.value("category_id", -1); }

std::array<double, 4> pixel_box(const Json& item) {
  const Json& p = item["poly"];
  return {p[0].get<double>(), p[1].get<double>(), p[4].get<double>(), p[5].get<double>()};
}

double overlap_share(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]), h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  const double area = (a[2] - a[0]) * (a[3] - a[1]);
  return w > 0 && h > 0 && area > 0 ? w * h / area : 0.0;
}

}  // namespace

void add_embedded_pictures(const pdf::Document& doc, int page, Json& items, double ratio) {
  using loader_configs::enums::CategoryId;
  const pdf::Rect bounds = doc.page_bounds(page);
  const double page_area = bounds.width() * bounds.height();
  pdf::Document::ContentRequest request;
  request.text = false;
  request.line_art = false;
  request.links = false;
  for (const pdf::Image& img : doc.content(page, request).images) {
    const pdf::Rect r{std::max(img.bbox.x0, bounds.x0), std::max(img.bbox.y0, bounds.y0),
                      std::min(img.bbox.x1, bounds.x1), std::min(img.bbox.y1, bounds.y1)};
    const double area = r.width() * r.height();
    // Small marks are no figures, and a picture filling the page is a scan.
    if (r.width() <= 0 || r.height() <= 0 || area < kMinPictureShare * page_area || area > 0.8 * page_area) continue;
    const std::array<double, 4> box{(r.x0 - bounds.x0) * ratio, (r.y0 - bounds.y0) * ratio, (r.x1 - bounds.x0) * ratio,
                                    (r.y1 - bounds.y0) * ratio};
    bool known = false;
    for (const Json& item : items)
      if ((category(item) == CategoryId::ImageBody || category(item) == CategoryId::TableBody) &&
          overlap_share(box, pixel_box(item)) > 0.5)
        known = true;
    if (known) continue;
    Json kept = Json::array();
    for (Json& item : items) {
      // Text the layout read inside the picture belongs to it.
      if ((category(item) == CategoryId::Text || category(item) == CategoryId::Title) &&
          overlap_share(pixel_box(item), box) > 0.8)
        continue;
      kept.push_back(std::move(item));
    }
    items = std::move(kept);
    // A short text block just below the picture (or else just above it),
    // overlapping it sideways, is its caption.
    Json* caption = nullptr;
    double best = kCaptionGap * ratio;
    for (Json& item : items) {
      if (category(item) != CategoryId::Text) continue;
      const auto b = pixel_box(item);
      if (b[2] <= box[0] || b[0] >= box[2] || b[3] - b[1] > kCaptionHeight * ratio) continue;
      const double gap = b[1] >= box[3] ? b[1] - box[3] : (b[3] <= box[1] ? box[1] - b[3] + 0.5 : -1);
      if (gap >= 0 && gap < best) best = gap, caption = &item;
    }
    if (caption) (*caption)["category_id"] = CategoryId::ImageCaption;
    items.push_back(Json{{"category_id", CategoryId::ImageBody},
                         {"poly", Json::array({box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]})},
                         {"score", 1.0}});
  }
}

std::vector<std::pair<int, int>> page_batches(const pdf::Document& doc, double dpi, int max_pages,
                                              std::size_t budget) {
  std::vector<std::pair<int, int>> batches;
  const int pages = doc.page_count();
  const int most = std::max(1, max_pages);
  std::size_t held = 0;
  for (int p = 0; p < pages; ++p) {
    std::size_t bytes = 0;  // a page that cannot be measured fails where it is rendered
    try {
      const auto size = doc.render_size(p, dpi / 72.0);
      bytes = 3 * static_cast<std::size_t>(std::max(0, size.width)) * static_cast<std::size_t>(std::max(0, size.height));
    } catch (const std::exception&) {
    }
    const bool fits = !batches.empty() && batches.back().second - batches.back().first + 1 < most &&
                      held + bytes <= budget;
    if (fits) {
      batches.back().second = p;
      held += bytes;
    } else {
      batches.emplace_back(p, p);
      held = bytes;
    }
  }
  return batches;
}


std::string classify_pdf(const pdf::Document& doc) {
  const int pages = doc.page_count();
  if (pages <= 0) return std::string(SupportedPdfParseMethod::OCR);
  const int samples = std::min(pages, 10);
  double chars = 0, bad = 0;
  int pages_with_text = 0;
  for (int k = 0; k < samples; ++k) {
    const int page = static_cast<int>(static_cast<long long>(k) * pages / samples);
    int on_page = 0;
    for (char32_t c : text::to_u32(pt::extract_page_text(doc, page))) {
      if (text::isspace(c)) continue;
      ++chars;
      if (!readable(c)) ++bad;
      else ++on_page;
    }
    if (on_page >= kMinPageChars) ++pages_with_text;
  }
  // Short documents (a memo converted from a word processor) count by pages.
  const bool enough = chars / samples >= kMinTextChars || 2 * pages_with_text >= samples;
  const bool usable = chars > 0 && enough && bad <= 0.1 * chars;
  return std::string(usable ? SupportedPdfParseMethod::TXT : SupportedPdfParseMethod::OCR);
}

// The LaTeX an equation block's spans carry, joined by spaces.
static std::string equation_latex(const Json& block) {
  std::string out;
  auto add = [&](const Json& spans) {
    for (const Json& span : spans) {
      const std::string piece = text::strip(span.value("content", ""));
      if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
    }
  };
  if (block.contains("lines"))
    for (const Json& line : block["lines"])
      if (line.contains("spans")) add(line["spans"]);
  if (out.empty() && block.contains("spans")) add(block["spans"]);
  return out;
}

std::vector<Json> build_records(Json& pdf_info_list, std::string_view pdf_type) {
  // Font statistics first: the reference size of heading detection.
  std::map<std::pair<std::string, double>, std::size_t> counts;
  for (Json& page : pdf_info_list)
    if (page.contains("para_blocks"))
      for (Json& block : page["para_blocks"]) set_block_font(block, counts);
  std::vector<std::pair<std::string, std::size_t>> fonts;
  for (const auto& [font, n] : counts) fonts.emplace_back(font.first + "," + size_text(font.second), n);
  std::stable_sort(fonts.begin(), fonts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  Json font_count_map = Json::object();
  for (const auto& [key, n] : fonts) font_count_map[key] = n;

  const hf::TitleDetect title_detect(pdf_type == SupportedPdfParseMethod::TXT ? font_count_map : Json::object());
  const hf::SubTitleDetect sub_detect;
  std::vector<std::shared_ptr<doc_model::BlockData>> keep_alive;
  std::vector<Json> records;
  std::vector<Node> stack;  // open headings, outermost first
  std::vector<std::pair<Node, bool>> headings;  // every heading; whether anything came under it
  int next_id = 0;
  auto current_path = [&] {
    std::vector<std::string> path;
    for (const Node& n : stack) path.push_back(text::strip(n.section->heading_text()));
    return path;
  };
  const bool ocr = pdf_type == SupportedPdfParseMethod::OCR;
  for (Json& page : pdf_info_list) {
    if (!page.contains("para_blocks")) continue;
    const int page_idx = page.value("page_idx", 0);
    if (ocr) split_stacked_headings(page);
    const std::optional<double> body_left = ocr ? body_left_edge(page) : std::nullopt;
    const std::vector<char> displayed = shown_in_display(page, body_left);
    std::string previous;  // the text of the page's block before this one
    for (std::size_t k = 0; k < page["para_blocks"].size(); ++k) {
      Json& block = page["para_blocks"][k];
      const std::string type = block.value("type", "");
      if (type == "discarded") continue;
      const std::string before = std::exchange(previous, "");
      std::optional<std::string> content;
      if (type == "interline_equation") {
        // A recognised display formula is a text record of its LaTeX.
        const std::string latex = equation_latex(block);
        if (latex.empty()) continue;
        content = "$$" + latex + "$$";
      } else if (type == "text" || type == "title") {
        content = text::strip(process::paragraph_process::merge_para_with_text(block));
        if (content->empty()) continue;
        previous = *content;
      }
      auto data = std::make_shared<doc_model::BlockData>(block, page_idx, content);
      keep_alive.push_back(data);
      bool heading = false;
      const bool may_be_heading =
          ((type == "title" && (!ocr || ocr_title_may_be_heading(*content))) ||
           (type == "text" && (!ocr || ocr_text_may_be_heading(block, *content)))) &&
          !(ocr && (shown_under_announcement(block, before, body_left) || displayed[k]));
      if (may_be_heading && can_be_heading(*content)) {
        try {
          heading = static_cast<bool>(title_detect.detect(*data, pdf_type));
        } catch (const std::exception& e) {
          logger().warning("heading detection failed on page " + std::to_string(page_idx + 1) + ": " + e.what());
        }
      }
      if (!heading) {
        if (type == "image" || type == "table" || !data->str().empty()) {
          Json r = record_of(*data, current_path());
          if (has_substance(r)) {
            records.push_back(std::move(r));
            for (auto& [n, used] : headings)
              for (const Node& open : stack)
                if (open.section == n.section) used = true;
          }
        }
        continue;
      }
      auto section = std::make_shared<doc_model::Section>(data, 0, next_id++, true);
      while (!stack.empty()) {
        bool sub = false;
        try {
          sub = sub_detect.detect(*stack.back().section, *section);
        } catch (const std::exception& e) {
          logger().warning("sub-heading detection failed on page " + std::to_string(page_idx + 1) + ": " + e.what());
        }
        if (sub || (ocr && under_numbered_heading(*stack.back().section, *section))) break;
        stack.pop_back();
      }
      if (!stack.empty()) stack.back().section->append_children(section);
      Node node{section, current_path()};
      section->path = node.path;
      section->level = static_cast<int>(stack.size()) + 1;
      headings.emplace_back(node, false);
      stack.push_back(node);
    }
  }
  // A heading with nothing under it keeps its words as a record of its own.
  for (auto& [node, used] : headings) {
    if (used || !node.section->heading) continue;
    bool has_child_heading = !node.section->children.empty();
    if (has_child_heading) continue;
    Json r = record_of(*node.section->heading, node.path);
    const int page = r["page_number"].get<int>();
    auto at = std::find_if(records.begin(), records.end(),
                           [&](const Json& x) { return x["page_number"].get<int>() > page; });
    records.insert(at, std::move(r));
  }
  return records;
}

Document record_document(const Json& record, const std::string& source) {
  Document d;
  d.metadata["source"] = source;
  for (auto it = record.begin(); it != record.end(); ++it) d.metadata[it.key()] = it.value();
  const std::string type = record.value("data_type", "text");
  if (type == "text") {
    std::string prefix;
    for (const Json& h : record["path"]) prefix += h.get<std::string>() + ":";
    d.page_content = prefix + record.value("doc_content", "");
  } else {
    // The separator stands only between a caption and a content: an
    // uncaptioned picture without OCR text is an empty text, not ":\n".
    const std::string summary = record.value("summary", "");
    const std::string content = record.value("doc_content", "");
    d.page_content = summary.empty() ? content : content.empty() ? summary : summary + ":\n" + content;
  }
  return d;
}

std::optional<std::vector<Document>> NorvanePDFLoader::load() {
  platform::os::require_regular_file(file_path_);
  pdf::Document doc = [&] {
    try {
      return pdf::Document::open(file_path_, "application/pdf");
    } catch (const pdf::PdfError& e) {
      throw PipelineLoadError("cannot read " + file_path_ + " as a PDF: " + e.what());
    }
  }();
  if (!doc.is_pdf()) throw PipelineLoadError("cannot read " + file_path_ + ": not a PDF");
  if (doc.needs_password()) throw PipelineLoadError("cannot read " + file_path_ + ": the PDF is encrypted");
  const int pages = doc.page_count();
  if (pages <= 0) throw PipelineLoadError("cannot read " + file_path_ + ": the PDF has no pages");
  // Pages whose text mostly reads in another direction than the page stands
  // (turned by its /Rotate, or drawn turned on an upright page) are read
  // upright: their images, text layer and layout alike. The same reading
  // marks the pages that draw nothing, which are then neither rendered nor
  // analysed.
  std::string unturned;
  std::vector<char> draws_nothing;
  std::optional<std::vector<unsigned char>> turned = pdf::upright_file(doc, &unturned, &draws_nothing);
  if (!unturned.empty()) logger().warning(file_path_ + ": turned pages are read as they stand: " + unturned);
  if (turned) {
    // Every later stage (the page images too) reads the same file.
    try {
      doc = pdf::Document::open_bytes(std::move(*turned), "pdf", file_path_);
    } catch (const pdf::PdfError& e) {
      throw PipelineLoadError("cannot read " + file_path_ + " with its pages turned upright: " + e.what());
    }
    turned.reset();
  }
  // The bytes the document holds: those of a file turned upright, none for
  // one read from disk by its path (a scan's run to tens of MB, not kept in
  // memory). Assembly takes only their digest, which no record holds.
  const std::vector<unsigned char>& bytes = doc.bytes();

  const std::string parse_mode = options_.parse_method == "auto" ? classify_pdf(doc) : options_.parse_method;
  if (parse_mode != SupportedPdfParseMethod::TXT && parse_mode != SupportedPdfParseMethod::OCR)
    throw std::invalid_argument("parse_method must be auto, txt or ocr, got '" + options_.parse_method + "'");
  logger().info("pipeline: " + file_path_ + ": " + std::to_string(pages) + " pages, parse mode " + parse_mode);
  const std::string device = loader_configs::loader_settings::get_device();

  // Stage times, logged at the end (the benchmark reads them).
  double t_render = 0, t_analyse = 0;
  auto now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  Json model_res = Json::array(), page_langs = Json::array(), ratios = Json::array();
  int failed = 0;
  const bool text_mode = parse_mode == SupportedPdfParseMethod::TXT;
  const auto batches = page_batches(doc, text_mode ? kTextLayerDpi : options_.dpi, options_.batch_pages,
                                    text_mode ? SIZE_MAX : kOcrPageBudget);
  const bool detect_langs = !(options_.lang && !options_.lang->empty());
  for (const auto& [start, end] : batches) {
    double t0 = now();
    const double analysed_before = t_analyse;
    // A page that draws nothing has nothing to lay out or recognise: it is
    // neither rendered nor analysed and keeps an empty layout, so a document
    // of many empty pages costs little more than its page tree.
    std::vector<char> blank;
    for (int p = start; p <= end; ++p) blank.push_back(draws_nothing.at(static_cast<std::size_t>(p)));
    const bool any_drawn = std::count(blank.begin(), blank.end(), 0) > 0;
    // The batch's pages, each rendered on its own: one bad page must not
    // cost its neighbours.
    std::vector<pt::PageImage> images(static_cast<std::size_t>(end - start + 1));
    auto render_one = [&](int p, double dpi) {
      pt::PageImage& img = images[static_cast<std::size_t>(p - start)];
      try {
        img = pt::render_page(doc, dpi, p);
      } catch (const std::exception& e) {
        img = pt::PageImage{};
        logger().warning("page " + std::to_string(p + 1) + " of " + file_path_ + " cannot be rendered: " + e.what());
      }
      // A scan's page picture is drawn on its page alone: decoded, it would
      // stay in the document's cache beside the next pages' until the batch
      // is rendered, as large as the rendered pages themselves.
      if (!text_mode) doc.release_cache();
    };
    for (int p = start; p <= end; ++p)
      if (!blank[static_cast<std::size_t>(p - start)]) render_one(p, text_mode ? kTextLayerDpi : options_.dpi);
    if (text_mode)
      for (int p = start; p <= end; ++p)
        if (!blank[static_cast<std::size_t>(p - start)] && text::strip(pt::extract_page_text(doc, p)).empty())
          render_one(p, options_.dpi);
    // Neighbouring pages that draw are analysed together, from their first.
    std::vector<pd::ImageArray> batch_images;
    int run_start = start;
    auto analyse_run = [&] {
      if (batch_images.empty()) return;
      const double t1 = now();
      auto analysed = pd::analyze_with_model(device, doc, model_registry::ModelSingleton::instance(),
                                             std::move(batch_images), 1.0, options_.formula_enable,
                                             options_.table_enable, options_.lang, options_.figure_ocr_enable,
                                             parse_mode, run_start);
      batch_images.clear();
      if (analysed) {
        for (Json& p : analysed->images_layout_res) {
          const int page = static_cast<int>(model_res.size());
          if (parse_mode == SupportedPdfParseMethod::TXT)
            add_embedded_pictures(doc, page, p, ratios[static_cast<std::size_t>(page)].get<double>());
          model_res.push_back(std::move(p));
        }
        for (Json& l : analysed->page_langs) page_langs.push_back(std::move(l));
      }
      t_analyse += now() - t1;
    };
    for (int p = start; p <= end; ++p) {
      if (blank[static_cast<std::size_t>(p - start)]) {
        analyse_run();
        model_res.push_back(Json::array());
        ratios.push_back(1.0);
        // No text, so no language; the later pages' languages keep their places.
        if (detect_langs) page_langs.push_back(nullptr);
        continue;
      }
      if (batch_images.empty()) run_start = p;
      pt::PageImage& img = images.at(static_cast<std::size_t>(p - start));
      const double width = doc.page_bounds(p).width();
      if (img.img.empty() || width <= 0) {
        if (img.img.empty()) ++failed;
        // A page that could not be rendered is analysed as a blank page.
        batch_images.emplace_back(8, 8, 3, 255);
        ratios.push_back(1.0);
        continue;
      }
      ratios.push_back(img.img.width / width);
      batch_images.push_back(std::move(img.img));
    }
    images.clear();
    // The batch's pictures, loaded and decoded to render and check its pages,
    // are not needed again; kept, they would fill the document's cache page
    // by page (up to its limit, far above a batch).
    doc.release_cache();
    analyse_run();
    doc.release_cache();
    // A batch's readings free many MB in small pieces spread over the heap,
    // which the allocator keeps; handing the free pages back before the next
    // batch keeps a long scan from growing the process batch by batch.
    if (!text_mode && any_drawn) malloc_trim(0);
    t_render += now() - t0 - (t_analyse - analysed_before);
  }
  if (failed == pages) throw PipelineLoadError("cannot read " + file_path_ + ": no page could be rendered");

  double t0 = now();
  pd::ProcessResult assembled =
      pd::process(std::move(model_res), page_langs, doc, ratios, bytes, parse_mode, 0, std::nullopt,
                  "result_view/output", options_.formula_enable, options_.lang, device, false,
                  options_.figure_ocr_enable, false);
  const double t_assemble = now() - t0;
  // The records are built from each page's paragraphs alone: its blocks
  // before the paragraphs were split, its lists of pictures, tables and
  // equations and its left-out blocks go before the records are built.
  for (Json& page : assembled.pdf_info_list)
    if (page.is_object())
      for (const char* key : {"preproc_blocks", "images", "tables", "interline_equations", "discarded_blocks"})
        page.erase(key);
  t0 = now();
  std::vector<Document> docs;
  for (const Json& r : build_records(assembled.pdf_info_list, parse_mode)) docs.push_back(record_document(r, file_path_));
  logger().info("pipeline stages: render " + pd::round2(t_render) + " s, analysis " + pd::round2(t_analyse) +
                " s, assembly " + pd::round2(t_assemble) + " s, headings and records " + pd::round2(now() - t0) + " s");
  if (docs.empty()) logger().warning(file_path_ + ": no text, table or picture was found");
  return docs;
}

}  // namespace community::document_loaders::pipeline_loader
