// Reads a PDF once into the side object's per-page lists.
#include "community/document_loaders/pdf_plumber.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/logging.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::pdf_plumber {
namespace pdf = platform::pdf;

class PageTextSource {
 public:
  PageTextSource(std::shared_ptr<pdf::Document> doc, int page) : doc_(std::move(doc)), page_(page) {}
  explicit PageTextSource(pdf::PageText text) : page_(-1), text_(std::make_shared<pdf::PageText>(std::move(text))) {}
  const pdf::PageText& text() {
    // Only the spaces the file draws: cell text finds words by its own gap rule.
    if (!text_)
      text_ = std::make_shared<pdf::PageText>(
          doc_->content(page_, {.images = false, .line_art = false, .links = false, .gap_spaces = false}).text);
    return *text_;
  }

 private:
  std::shared_ptr<pdf::Document> doc_;
  int page_;
  std::shared_ptr<pdf::PageText> text_;
};

namespace {

// Both frames of a picture or link: top-left (top, bottom) and from the
// page bottom (y0, y1) on a page of height h.
template <class Item>
void place(Item& item, const pdf::Rect& r, double h) {
  item.x0 = r.x0;
  item.x1 = r.x1;
  item.top = r.y0;
  item.bottom = r.y1;
  item.y0 = h - r.y1;
  item.y1 = h - r.y0;
}

bool inside(const pdf::Rect& r, const BBox& b) {
  return r.x0 >= b[0] && r.y0 >= b[1] && r.x1 <= b[2] && r.y1 <= b[3];
}

// The direction a table's text reads in: the right-angle turn of the lines
// holding most of the letters inside its box, where they outnumber the
// upright ones; upright otherwise (slanted text turns no table).
pdf::Turn table_turn(const pdf::PageText& text, const pdf::Rect& box) {
  std::vector<std::pair<pdf::Turn, std::size_t>> counts;
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines) {
      const pdf::Turn turn = pdf::reading_turn(line);
      if (turn.cos * turn.sin != 0) continue;
      std::size_t n = 0;
      for (const pdf::Char& c : line.chars) {
        const double cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
        n += c.c != U' ' && cx >= box.x0 && cx <= box.x1 && cy >= box.y0 && cy <= box.y1 ? 1 : 0;
      }
      if (n == 0) continue;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == turn; });
      if (it == counts.end()) counts.emplace_back(turn, n);
      else it->second += n;
    }
  pdf::Turn best;
  std::size_t most = 0;
  for (const auto& [turn, n] : counts)
    if (n > most) best = turn, most = n;
  return best;
}

// The grid of a table's cells (page space) as its text reads: rows by the
// cells' tops in the reading space of `turn`, each over the distinct left
// edges there, with -1 where a merged cell covers the position. A table set
// turned a quarter so reads its page columns as rows.
std::vector<std::vector<int>> reading_grid(const std::vector<pdf::Rect>& cells, const pdf::Turn& turn) {
  std::vector<pdf::Rect> turned;
  turned.reserve(cells.size());
  for (const pdf::Rect& r : cells) turned.push_back(turn.apply(r));
  std::vector<int> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return turned[a].y0 != turned[b].y0 ? turned[a].y0 < turned[b].y0 : turned[a].x0 < turned[b].x0;
  });
  std::vector<double> lefts;
  for (const pdf::Rect& r : turned) lefts.push_back(r.x0);
  std::sort(lefts.begin(), lefts.end());
  lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
  std::vector<std::vector<int>> rows;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || turned[order[k]].y0 != turned[order[k - 1]].y0) rows.emplace_back(lefts.size(), -1);
    const auto column = std::lower_bound(lefts.begin(), lefts.end(), turned[order[k]].x0) - lefts.begin();
    rows.back()[static_cast<std::size_t>(column)] = order[k];
  }
  return rows;
}

// Whether the line art may rule two rows of a table: it holds three
// horizontal edges or more. Pages without are spared the words.
bool may_rule_rows(const pdf::LineArt& art) {
  return std::count_if(art.segments.begin(), art.segments.end(),
                       [](const pdf::Segment& s) { return s.horizontal; }) >= 3;
}

// Tables ruled across only (a top, a head and a bottom rule, rules under
// every row, or rows shaded by turns) whose columns no line parts: the
// columns come from the words' alignment (pdf::find_rule_tables), and the
// tables join the drawn grids of `search`, in its order, as grids of whole
// cells.
void add_rule_tables(const pdf::PageText& text, const pdf::LineArt& art, const pdf::Rect& bounds,
                           pdf::TableSearch& search) {
  if (search.gave_up || !may_rule_rows(art)) return;
  std::vector<pdf::Rect> gridded;
  for (const pdf::FoundTable& t : search.tables) gridded.push_back(t.bbox);
  const std::vector<pdf::RuleTable> found =
      pdf::find_rule_tables(pdf::page_words(text), art, gridded, bounds);
  if (found.empty()) return;
  for (const pdf::RuleTable& t : found) {
    pdf::FoundTable table;
    table.bbox = t.bbox;
    table.cells = t.cells;
    for (int r = 0; r < t.rows; ++r) {
      std::vector<int>& row = table.rows.emplace_back();
      for (int c = 0; c < t.columns; ++c) row.push_back(r * t.columns + c);
    }
    search.tables.push_back(std::move(table));
  }
  std::stable_sort(search.tables.begin(), search.tables.end(), [](const pdf::FoundTable& a, const pdf::FoundTable& b) {
    return a.bbox.y0 != b.bbox.y0 ? a.bbox.y0 < b.bbox.y0 : a.cells.front().x0 < b.cells.front().x0;
  });
}

}  // namespace

CroppedPage Page::within_bbox(const BBox& rect) const {
  BBox r = {std::max(rect[0], bbox[0]), std::max(rect[1], bbox[1]), std::min(rect[2], bbox[2]),
            std::min(rect[3], bbox[3])};
  CroppedPage out;
  if (!text_) return out;
  const pdf::PageText& text = text_->text();
  std::vector<const pdf::Char*> chars;
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines)
      for (const pdf::Char& c : line.chars)
        if (inside(text.layout_box(c, line), r)) chars.push_back(&c);
  out.text_ = pdf::lay_out_text(text, chars);
  return out;
}

CroppedPage Page::centres_within_bbox(const BBox& rect) const {
  CroppedPage out;
  if (!text_) return out;
  const pdf::PageText& text = text_->text();
  // Only the few characters kept are listed: a page may hold hundreds of links.
  std::vector<const pdf::Char*> chars;
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines)
      for (const pdf::Char& c : line.chars) {
        const pdf::Rect b = text.layout_box(c, line);
        const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        if (cx >= rect[0] && cx <= rect[2] && cy >= rect[1] && cy <= rect[3]) chars.push_back(&c);
      }
  out.text_ = pdf::lay_out_text(text, chars);
  return out;
}

plumberPDF::PageRead plumberPDF::unread_page(int page_index, const pdf::Rect* bounds, std::string warning) {
  PageRead r;
  r.page.page_number = page_index + 1;
  if (bounds) {
    r.page.width = bounds->width();
    r.page.height = bounds->height();
    r.page.bbox = {0, 0, r.page.width, r.page.height};
  }
  r.warnings.push_back(std::move(warning) + "; page skipped");
  return r;
}

namespace {

pdf::TableSearch search_tables(const pdf::PageText& text, const pdf::LineArt& art, const pdf::Rect& bounds) {
  pdf::TableSearch search = pdf::find_tables(art);
  add_rule_tables(text, art, bounds, search);
  pdf::fit_tables_to_text(search.tables, text, bounds);
  return search;
}

}  // namespace

pdf::TableSearch plumberPDF::tables_on(const pdf::Rect& bounds, const pdf::Document::Content& content) {
  pdf::TableSearch search = search_tables(content.text, content.line_art, bounds);
  // Text turned a right angle (a table set sideways, on a landscape page or
  // among upright text) is searched in its own reading space, as upright
  // text is.
  std::vector<pdf::Rect> upright;
  for (const pdf::FoundTable& t : search.tables) upright.push_back(t.bbox);
  pdf::TurnedTables turned =
      pdf::find_turned_tables(pdf::by_direction(content.text), content.line_art, bounds, upright, search_tables);
  search.gave_up = search.gave_up || turned.gave_up;
  for (pdf::TurnedTable& t : turned.tables) search.tables.push_back(std::move(t.table));
  if (!turned.tables.empty())
    std::stable_sort(search.tables.begin(), search.tables.end(), [](const pdf::FoundTable& a, const pdf::FoundTable& b) {
      return a.bbox.y0 != b.bbox.y0 ? a.bbox.y0 < b.bbox.y0 : a.bbox.x0 < b.bbox.x0;
    });
  return search;
}

plumberPDF::PageRead plumberPDF::page_from_content(const std::string& file_path, int page_index,
                                                   const pdf::Rect& bounds, pdf::Document::Content& content,
                                                   pdf::TableSearch search) {
  return build_page(file_path, page_index, bounds, content, std::move(search));
}

plumberPDF::PageRead plumberPDF::build_page(const std::string& file_path, int page_index, const pdf::Rect& bounds,
                                            pdf::Document::Content& content, pdf::TableSearch search) {
  PageRead r;
  r.page.page_number = page_index + 1;
  r.page.width = bounds.width();
  r.page.height = bounds.height();
  r.page.bbox = {0, 0, r.page.width, r.page.height};
  r.read = true;
  std::string where = file_path + ": page " + std::to_string(page_index + 1);
  r.has_text = content.draws_text;
  r.warnings = std::move(content.warnings);
  r.tables = tables_of(content.text, content.line_art, search, where);
  double h = r.page.height;
  for (pdf::Image& img : content.images) {
    Picture pic;
    place(pic, img.bbox, h);
    pic.width = img.width;
    pic.height = img.height;
    pic.stream.rawdata = std::move(img.data);
    pic.format = img.format;
    pic.png = std::move(img.png);
    r.images.push_back(std::move(pic));
  }
  for (const pdf::Link& link : content.links) {
    if (!link.external || link.uri.empty()) continue;
    Hyperlink hl;
    place(hl, link.rect, h);
    hl.uri = link.uri;
    r.links.push_back(std::move(hl));
  }
  // Table and link pages keep their characters (cell and anchor texts crop
  // them); the rest read them again if a caption is cropped there.
  if ((!search.tables.empty() || !r.links.empty()) && !content.text.blocks.empty())
    r.page.text_ = std::make_shared<PageTextSource>(std::move(content.text));
  return r;
}

namespace {

std::shared_ptr<pdf::Document> readable(std::shared_ptr<pdf::Document> doc, const std::string& file_path) {
  if (doc->needs_password()) throw pdf::PdfError(file_path + ": cannot read: the document needs a password");
  return doc;
}

}  // namespace

void plumberPDF::take_pages(std::vector<PageRead> pages) {
  auto& log = host::logging::get_logger("pdf_plumber");
  bool any_text = false, any_image = false;
  std::size_t unread = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    PageRead& r = pages[p];
    for (const std::string& w : r.warnings) log.warning(w);
    if (!r.read) ++unread;
    if (r.read && !r.page.text_) r.page.text_ = std::make_shared<PageTextSource>(doc_, static_cast<int>(p));
    any_text = any_text || r.has_text;
    any_image = any_image || !r.images.empty();
    pdf.pages.push_back(std::move(r.page));
    tables.push_back(std::move(r.tables));
    images.push_back(std::move(r.images));
    hyperlinks.push_back(std::move(r.links));
  }
  if (unread)
    log.warning(file_path_ + ": " + std::to_string(unread) + " of " + std::to_string(pages.size()) +
                " pages could not be read");
  pdf_type = any_text ? "text" : any_image ? "image" : "empty";
}

plumberPDF::plumberPDF(std::shared_ptr<pdf::Document> document, const std::string& file_path,
                       std::vector<PageRead> pages, std::string datasource_path,
                       std::optional<std::string> paser_env)
    : file_path_(file_path),
      datasource_path_(std::move(datasource_path)),
      paser_env_(std::move(paser_env)),
      doc_(readable(std::move(document), file_path)) {
  take_pages(std::move(pages));
}

plumberPDF::plumberPDF(const std::string& file_path, std::string datasource_path,
                       std::optional<std::string> paser_env)
    : plumberPDF(std::make_shared<pdf::Document>(pdf::Document::open(file_path, "pdf")), file_path,
                 std::move(datasource_path), std::move(paser_env)) {}

plumberPDF::plumberPDF(std::shared_ptr<pdf::Document> document, const std::string& file_path,
                       std::string datasource_path, std::optional<std::string> paser_env)
    : file_path_(file_path),
      datasource_path_(std::move(datasource_path)),
      paser_env_(std::move(paser_env)),
      doc_(readable(std::move(document), file_path)) {
  read_pages();
}

void plumberPDF::read_pages() {
  const std::string& file_path = file_path_;
  std::vector<PageRead> pages = pdf::map_pages(*doc_, doc_->page_count(), platform::pool::one_per_core(), [&](pdf::Document& doc, int p) {
    pdf::Rect bounds;
    try {
      bounds = doc.page_bounds(p);
    } catch (const pdf::PdfError& e) {
      return unread_page(p, nullptr, e.what());
    }
    try {
      // Text is read with the rest only where rules may make a table (three
      // of them or more, upright or turned): its cells' texts and the words
      // that give columns to rows ruled across come from it.
      pdf::Document::Content content = doc.content(p, {.text = false, .decode_images = true});
      if (content.line_art.segments.size() >= 3)
        content.text =
            doc.content(p, {.images = false, .line_art = false, .links = false, .gap_spaces = false}).text;
      pdf::TableSearch search = tables_on(bounds, content);
      return build_page(file_path, p, bounds, content, std::move(search));
    } catch (const pdf::PdfError& e) {
      return unread_page(p, &bounds, e.what());
    }
  });
  take_pages(std::move(pages));
}

std::vector<Table> plumberPDF::tables_of(const pdf::PageText& text, const pdf::LineArt& art,
                                         const pdf::TableSearch& search, const std::string& where) {
  if (search.gave_up) {
    host::logging::get_logger("pdf_plumber")
        .warning(where + ": too much line art to look for tables; page left without tables");
    return {};
  }
  if (art.truncated)
    host::logging::get_logger("pdf_plumber")
        .warning(where + ": line art beyond the collection limit ignored when looking for tables");
  if (search.tables.empty()) return {};

  // Characters by the centre of their word's first character, for cell
  // texts: a word wider than its cell stays whole in the cell it starts in
  // instead of leaving its tail to the next one.
  struct Placed {
    const pdf::Char* c;
    double cx, cy;
    std::size_t drawn;  // position in the page's drawing order
  };
  std::vector<Placed> placed;
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines) {
      // Only left-to-right lines are read as words; other characters stand alone.
      const bool across = line.wmode == 0 && line.dir.x > 0.99;
      const pdf::Char* prev = nullptr;
      double wx = 0, wy = 0;
      for (const pdf::Char& c : line.chars) {
        const pdf::Rect b = text.layout_box(c, line);
        if (!(across && prev && pdf::continues_word(*prev, c))) {
          wx = (b.x0 + b.x1) / 2;
          wy = (b.y0 + b.y1) / 2;
        }
        placed.push_back({&c, wx, wy, placed.size()});
        prev = &c;
      }
    }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.cy < b.cy; });

  std::vector<Table> out;
  for (const pdf::FoundTable& found : search.tables) {
    Table t;
    t.bbox = {found.bbox.x0, found.bbox.y0, found.bbox.x1, found.bbox.y1};
    for (const pdf::Rect& r : found.cells) t.cells.push_back({r.x0, r.y0, r.x1, r.y1});
    // Rows and columns as the cells' text reads: a table set turned on the
    // page has its page columns for rows.
    const pdf::Turn turn = table_turn(text, found.bbox);
    t.turn = turn;
    const std::vector<std::vector<int>> grid = turn.upright() ? found.rows : reading_grid(found.cells, turn);
    for (const auto& grid_row : grid) {
      Row row;
      for (int cell : grid_row) {
        if (cell < 0) {
          row.push_back(std::nullopt);
          continue;
        }
        const pdf::Rect& r = found.cells[cell];
        std::vector<const Placed*> inside;
        auto it = std::lower_bound(placed.begin(), placed.end(), r.y0,
                                   [](const Placed& p, double y) { return p.cy < y; });
        for (; it != placed.end() && it->cy < r.y1; ++it)
          if (it->cx >= r.x0 && it->cx < r.x1) inside.push_back(&*it);
        // In drawing order, which keeps a ligature's letters together.
        std::sort(inside.begin(), inside.end(), [](const Placed* a, const Placed* b) { return a->drawn < b->drawn; });
        std::vector<const pdf::Char*> chars;
        chars.reserve(inside.size());
        for (const Placed* p : inside) chars.push_back(p->c);
        row.push_back(pdf::lay_out_text(text, chars));
      }
      t.rows_.push_back(std::move(row));
    }
    out.push_back(std::move(t));
  }
  return out;
}

pdf::Pixmap plumberPDF::render(int page_index, double zoom) const {
  if (page_index < 0 || page_index >= static_cast<int>(pdf.pages.size()))
    throw std::out_of_range(file_path_ + ": no page with index " + std::to_string(page_index));
  pdf::Pixmap rgb = doc_->render(page_index, zoom, false);
  pdf::Pixmap rgba{rgb.width, rgb.height, 4, {}};
  rgba.samples.resize(static_cast<std::size_t>(rgb.width) * rgb.height * 4);
  for (std::size_t i = 0, j = 0; i < rgb.samples.size(); i += 3, j += 4) {
    rgba.samples[j] = rgb.samples[i];
    rgba.samples[j + 1] = rgb.samples[i + 1];
    rgba.samples[j + 2] = rgb.samples[i + 2];
    rgba.samples[j + 3] = 255;
  }
  return rgba;
}

pdf::Pixmap plumberPDF::preview() const { return render(current_page_, 1.0); }

pdf::Pixmap plumberPDF::preview(int page_index) const { return render(page_index, 100.0 / 72.0); }

}  // namespace community::document_loaders::pdf_plumber
