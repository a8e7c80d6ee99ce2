#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <tuple>

#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/scanned_rule_table.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table {

namespace {

constexpr int kMerge = 5;        // stroke positions this close are one grid line
constexpr double kCover = 0.6;   // share of an edge a stroke must cover
constexpr int kInset = 3;        // pixels kept clear of the rulings when reading a cell
constexpr std::size_t kMaxLines = 400;  // grid lines per direction; beyond, not a table
constexpr int kGlyph = 8;               // pixels: the least extent of a glyph each way
constexpr int kMinVerticalRule = 40;   // pixels: the layout's shortest ruling (5 mm at 200 dpi)
constexpr int kPaperMargin = 12;       // pixels of paper round a cell cut between lines

struct Line {
  int pos;  // centre, pixels
  std::vector<std::pair<int, int>> runs;  // covered spans along the line
};

// Groups strokes by their centre across the line direction.
std::vector<Line> grid_lines(const std::vector<platform::image::Stroke>& strokes, bool horizontal) {
  std::vector<std::pair<int, std::pair<int, int>>> marks;  // centre, span
  for (const auto& s : strokes) {
    if (horizontal) marks.push_back({(s.y0 + s.y1) / 2, {s.x0, s.x1}});
    else marks.push_back({(s.x0 + s.x1) / 2, {s.y0, s.y1}});
  }
  std::sort(marks.begin(), marks.end());
  std::vector<Line> lines;
  for (const auto& [centre, span] : marks) {
    if (lines.empty() || centre - lines.back().pos > kMerge) lines.push_back({centre, {}});
    lines.back().runs.push_back(span);
  }
  return lines;
}

// How much of [a, b] the line's runs cover, as a share.
double covered(const Line& line, int a, int b) {
  if (b <= a) return 1;
  std::vector<std::pair<int, int>> parts;
  for (auto [r0, r1] : line.runs) {
    int lo = std::max(a, r0), hi = std::min(b, r1);
    if (hi > lo) parts.push_back({lo, hi});
  }
  std::sort(parts.begin(), parts.end());
  int total = 0, end = a;
  for (auto [lo, hi] : parts) {
    lo = std::max(lo, end);
    if (hi > lo) {
      total += hi - lo;
      end = hi;
    }
  }
  return static_cast<double>(total) / (b - a);
}

// A grid ruled inside only (rules under every row, column rules between
// the columns, none at the table's outer edges) would lose its first and
// last columns: where two or more row rules run past the outermost column
// rule, the grid is closed at the innermost of their ends.
void close_open_sides(const std::vector<Line>& rows, std::vector<Line>& cols) {
  if (rows.size() < 2 || cols.empty()) return;
  std::vector<int> lefts, rights;
  for (const Line& row : rows) {
    int lo = row.runs.front().first, hi = row.runs.front().second;
    for (auto [a, b] : row.runs) lo = std::min(lo, a), hi = std::max(hi, b);
    if (lo < cols.front().pos - kMerge) lefts.push_back(lo);
    if (hi > cols.back().pos + kMerge) rights.push_back(hi);
  }
  const std::pair<int, int> height{rows.front().pos, rows.back().pos};
  if (lefts.size() >= 2) cols.insert(cols.begin(), Line{*std::max_element(lefts.begin(), lefts.end()), {height}});
  if (rights.size() >= 2) cols.push_back(Line{*std::min_element(rights.begin(), rights.end()), {height}});
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

// Something is drawn: a few dark pixels.
bool has_ink(const ImageArray& image) {
  const auto ch = static_cast<std::size_t>(image.channels);
  int dark = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.row(y)[static_cast<std::size_t>(x) * ch] < 128 && ++dark >= 8) return true;
  return false;
}

// Dark pixels reaching across kGlyph rows and kGlyph columns or more: a
// glyph, not what is left of a ruling at the cell's side.
bool holds_glyphs(const ImageArray& image) {
  const auto ch = static_cast<std::size_t>(image.channels);
  int top = image.height, bottom = -1, left = image.width, right = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.row(y)[static_cast<std::size_t>(x) * ch] < 128)
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
  return bottom - top + 1 >= kGlyph && right - left + 1 >= kGlyph;
}

ImageArray cut(const ImageArray& image, int x0, int y0, int x1, int y1) {
  x0 = std::clamp(x0, 0, image.width);
  x1 = std::clamp(x1, x0, image.width);
  y0 = std::clamp(y0, 0, image.height);
  y1 = std::clamp(y1, y0, image.height);
  ImageArray out(y1 - y0, x1 - x0, image.channels);
  const auto ch = static_cast<std::size_t>(image.channels);
  for (int y = y0; y < y1; ++y)
    std::copy(image.row(y) + static_cast<std::size_t>(x0) * ch, image.row(y) + static_cast<std::size_t>(x1) * ch,
              out.row(y - y0));
  return out;
}

}  // namespace

std::vector<Cell> find_cells(const ImageArray& image) {
  if (image.empty()) return {};
  const int min_length = std::max(10, std::min(image.width, image.height) / 10);
  auto rulings = platform::image::find_rulings(image, min_length);
  auto rows = grid_lines(rulings.horizontal, true);
  auto cols = grid_lines(rulings.vertical, false);
  close_open_sides(rows, cols);
  if (rows.size() < 2 || cols.size() < 2 || rows.size() > kMaxLines || cols.size() > kMaxLines) return {};
  const int R = static_cast<int>(rows.size()) - 1, C = static_cast<int>(cols.size()) - 1;
  auto index = [C](int r, int c) { return static_cast<std::size_t>(r * C + c); };
  std::vector<std::size_t> parent(static_cast<std::size_t>(R * C));
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto join = [&](std::size_t a, std::size_t b) { parent[find(a)] = find(b); };
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      // Separator to the right: vertical line c+1 over this row's height.
      if (c + 1 < C && covered(cols[static_cast<std::size_t>(c + 1)], rows[static_cast<std::size_t>(r)].pos,
                               rows[static_cast<std::size_t>(r + 1)].pos) < kCover)
        join(index(r, c), index(r, c + 1));
      // Separator below: horizontal line r+1 over this column's width.
      if (r + 1 < R && covered(rows[static_cast<std::size_t>(r + 1)], cols[static_cast<std::size_t>(c)].pos,
                               cols[static_cast<std::size_t>(c + 1)].pos) < kCover)
        join(index(r, c), index(r + 1, c));
    }
  // One cell per group, spanning the group's rows and columns.
  std::vector<int> group_cell(parent.size(), -1);
  std::vector<Cell> cells;
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      std::size_t g = find(index(r, c));
      if (group_cell[g] < 0) {
        group_cell[g] = static_cast<int>(cells.size());
        cells.push_back({r, c, r, c});
      }
      Cell& cell = cells[static_cast<std::size_t>(group_cell[g])];
      cell.r1 = std::max(cell.r1, r);
      cell.c1 = std::max(cell.c1, c);
      cell.c0 = std::min(cell.c0, c);
    }
  for (Cell& cell : cells) {
    cell.x0 = cols[static_cast<std::size_t>(cell.c0)].pos;
    cell.x1 = cols[static_cast<std::size_t>(cell.c1 + 1)].pos;
    cell.y0 = rows[static_cast<std::size_t>(cell.r0)].pos;
    cell.y1 = rows[static_cast<std::size_t>(cell.r1 + 1)].pos;
  }
  return cells;
}

std::string cells_to_html(const std::vector<Cell>& cells, const std::vector<std::string>& texts) {
  std::string html = "<table>";
  int row = -1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    while (row < cell.r0) {
      if (row >= 0) html += "</tr>";
      html += "<tr>";
      ++row;
    }
    html += "<td";
    if (cell.r1 > cell.r0) html += " rowspan=\"" + std::to_string(cell.r1 - cell.r0 + 1) + "\"";
    if (cell.c1 > cell.c0) html += " colspan=\"" + std::to_string(cell.c1 - cell.c0 + 1) + "\"";
    // A cell read from pixels comes in lines; they join as the text layer's do.
    html += ">" + escape(i < texts.size() ? platform::text::join_cell_lines(texts[i]) : std::string()) + "</td>";
  }
  if (row >= 0) html += "</tr>";
  return html + "</table>";
}

RuledTableModel::RuledTableModel(const std::string& lang)
    : languages_(ocr::tesseract_ocr::tesseract_languages(lang)) {}

model_init::TableResult RuledTableModel::predict(const ImageArray& image) {
  std::vector<Cell> cells;
  // Without a vertical rule of the layout's length, the crop holds a table
  // ruled across only (the largest one): in a short crop the grid's shorter
  // reach would take glyphs' stems for column rules. One inner column rule
  // (a grid ruled inside only) keeps the grid.
  if (platform::image::find_rulings(image, kMinVerticalRule).vertical.empty()) {
    std::size_t most = 0;
    for (auto& t : scanned_rule_table::find_rule_tables(image)) {
      const auto area = static_cast<std::size_t>(t.box.x1 - t.box.x0) * static_cast<std::size_t>(t.box.y1 - t.box.y0);
      if (area > most) most = area, cells = std::move(t.cells);
    }
  }
  if (!cells.empty()) return read_table(image, cells, nullptr, kPaperMargin);
  return read_table(image, find_cells(image), nullptr);
}

model_init::TableResult RuledTableModel::predict_with_text(const ImageArray& image,
                                                           const model_init::TableTextLayer& text_layer) {
  if (text_layer.cells.empty()) return read_table(image, find_cells(image), text_layer.text);
  return read_table(image, cells_of_boxes(text_layer.cells, text_layer.reading_cells), text_layer.text, 0,
                    text_layer.reading_cells.empty());
}

model_init::TableResult RuledTableModel::read_table(
    const ImageArray& image, const std::vector<Cell>& cells,
    const std::function<std::string(const std::array<double, 4>&)>& text_layer, int margin, bool pixels) {
  const auto start = std::chrono::steady_clock::now();
  model_init::TableResult result;
  if (!cells.empty()) {
    std::vector<std::string> texts;
    for (const Cell& cell : cells) {
      std::string text;
      if (text_layer)
        text = text_layer({static_cast<double>(cell.x0), static_cast<double>(cell.y0), static_cast<double>(cell.x1),
                           static_cast<double>(cell.y1)});
      // The text layer is the truth where it has characters; pixels are read
      // only where it has none and something is drawn.
      if (text.empty() && pixels) {
        ImageArray inside = cut(image, cell.x0 + kInset, cell.y0 + kInset, cell.x1 - kInset, cell.y1 - kInset);
        if (margin > 0 && !inside.empty()) inside = platform::image::on_paper(inside, margin);
        if (!inside.empty() && (!text_layer || has_ink(inside))) {
          const platform::ocr::Raster raster{inside.data.data(), inside.width, inside.height, inside.channels,
                                             ocr::tesseract_ocr::kDpi};
          text = platform::ocr::lease_engine(platform::ocr::Options{languages_, 1, 3},
                                             platform::ocr::reading_size(raster))
                     ->read_block(raster)
                     .text;
          // A short figure alone in a tight cell (a total flush with the
          // rules) is at times given up at the page's resolution, and read
          // at twice its size.
          if (text.empty() && holds_glyphs(inside)) {
            const ImageArray large = platform::image::Image::from_array(inside)
                                         .resize(2 * inside.width, 2 * inside.height)
                                         .to_array();
            const platform::ocr::Raster twice{large.data.data(), large.width, large.height, large.channels,
                                              2 * ocr::tesseract_ocr::kDpi};
            text = platform::ocr::lease_engine(platform::ocr::Options{languages_, 1, 3},
                                               platform::ocr::reading_size(twice))
                       ->read_block(twice)
                       .text;
          }
        }
      }
      texts.push_back(text);
      result.cell_boxes.push_back(ocr::tesseract_ocr::quad_of(cell.x0, cell.y0, cell.x1, cell.y1));
    }
    result.html = cells_to_html(cells, texts);
  }
  result.elapse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::vector<Cell> cells_of_boxes(const std::vector<std::array<double, 4>>& boxes,
                                 const std::vector<std::array<double, 4>>& reading) {
  const std::vector<std::array<double, 4>>& placed = reading.size() == boxes.size() ? reading : boxes;
  // Grid lines: the distinct cell edges, edges within kMerge pixels being one.
  auto grid = [&](int lo, int hi) {
    std::vector<double> edges;
    for (const auto& b : placed) edges.insert(edges.end(), {b[static_cast<std::size_t>(lo)], b[static_cast<std::size_t>(hi)]});
    std::sort(edges.begin(), edges.end());
    std::vector<double> lines;
    for (double e : edges)
      if (lines.empty() || e - lines.back() > kMerge) lines.push_back(e);
    return lines;
  };
  const std::vector<double> xs = grid(0, 2), ys = grid(1, 3);
  auto at = [](const std::vector<double>& lines, double v) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (std::abs(lines[i] - v) < std::abs(lines[best] - v)) best = i;
    return static_cast<int>(best);
  };
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& b = boxes[i];
    const auto& p = placed[i];
    Cell c;
    c.c0 = at(xs, p[0]);
    c.c1 = std::max(c.c0, at(xs, p[2]) - 1);
    c.r0 = at(ys, p[1]);
    c.r1 = std::max(c.r0, at(ys, p[3]) - 1);
    c.x0 = static_cast<int>(std::lround(b[0]));
    c.y0 = static_cast<int>(std::lround(b[1]));
    c.x1 = static_cast<int>(std::lround(b[2]));
    c.y1 = static_cast<int>(std::lround(b[3]));
    cells.push_back(c);
  }
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return std::tie(a.r0, a.c0) < std::tie(b.r0, b.c0); });
  return cells;
}

namespace {

// The grids and the tables ruled across only of text, line art and a page
// box in one space.
platform::pdf::TableSearch upright_tables(const platform::pdf::PageText& text, const platform::pdf::LineArt& art,
                                          const platform::pdf::Rect& bounds) {
  namespace pdf = platform::pdf;
  pdf::TableSearch search = pdf::find_tables(art);
  pdf::fit_tables_to_text(search.tables, text, bounds);
  std::vector<pdf::Rect> gridded;
  for (const pdf::FoundTable& t : search.tables) gridded.push_back(t.bbox);
  for (pdf::RuleTable& t : pdf::find_rule_tables(pdf::page_words(text), art, gridded, bounds)) {
    pdf::FoundTable found;
    found.bbox = t.bbox;
    found.cells = std::move(t.cells);
    search.tables.push_back(std::move(found));
  }
  return search;
}

}  // namespace

std::vector<TextLayerTable> text_layer_tables(const platform::pdf::PageText& text, const platform::pdf::LineArt& art,
                                              const platform::pdf::Rect& bounds) {
  namespace pdf = platform::pdf;
  const pdf::TableSearch search = upright_tables(text, art, bounds);
  std::vector<TextLayerTable> out;
  std::vector<pdf::Rect> upright;
  for (const pdf::FoundTable& t : search.tables) {
    out.push_back({t.bbox, t.cells, pdf::Turn{}});
    upright.push_back(t.bbox);
  }
  for (pdf::TurnedTable& t : pdf::find_turned_tables(pdf::by_direction(text), art, bounds, upright, upright_tables).tables)
    out.push_back({t.table.bbox, std::move(t.table.cells), t.turn});
  return out;
}

model_init::TableTextLayer table_text_layer(const platform::pdf::Document& doc, int page, const PagePlacement& crop) {
  namespace pdf = platform::pdf;
  pdf::Document::ContentRequest request;
  request.images = false;
  request.links = false;
  pdf::Document::Content content = doc.content(page, request);
  const pdf::Rect bounds = doc.page_bounds(page);
  // Crop pixels to page points and back. Held by value: the cells' text
  // reader keeps this after the function returns.
  auto to_points = [bounds, crop](const std::array<double, 4>& b) {
    return pdf::Rect{bounds.x0 + (b[0] + crop.left) / crop.sx, bounds.y0 + (b[1] + crop.top) / crop.sy,
                     bounds.x0 + (b[2] + crop.left) / crop.sx, bounds.y0 + (b[3] + crop.top) / crop.sy};
  };
  auto to_pixels = [&](const pdf::Rect& r) {
    return std::array<double, 4>{(r.x0 - bounds.x0) * crop.sx - crop.left, (r.y0 - bounds.y0) * crop.sy - crop.top,
                                 (r.x1 - bounds.x0) * crop.sx - crop.left, (r.y1 - bounds.y0) * crop.sy - crop.top};
  };
  const pdf::Rect region = to_points({0, 0, static_cast<double>(crop.width), static_cast<double>(crop.height)});
  model_init::TableTextLayer layer;
  // The table, drawn grid or rule-only, upright or set sideways, that lies
  // most inside the crop is the table's.
  const std::vector<TextLayerTable> tables = text_layer_tables(content.text, content.line_art, bounds);
  const TextLayerTable* table = nullptr;
  double best = 0.5;
  for (const TextLayerTable& t : tables) {
    const double w = std::min(t.bbox.x1, region.x1) - std::max(t.bbox.x0, region.x0);
    const double h = std::min(t.bbox.y1, region.y1) - std::max(t.bbox.y0, region.y0);
    const double area = t.bbox.width() * t.bbox.height();
    const double inside = w > 0 && h > 0 && area > 0 ? w * h / area : 0;
    if (inside > best) best = inside, table = &t;
  }
  const pdf::Turn turn = table ? table->turn : pdf::Turn{};
  if (table)
    for (const pdf::Rect& cell : table->cells) {
      layer.cells.push_back(to_pixels(cell));
      if (turn.upright()) continue;
      const auto& b = layer.cells.back();
      const pdf::Rect r = turn.apply(pdf::Rect{b[0], b[1], b[2], b[3]});
      layer.reading_cells.push_back({r.x0, r.y0, r.x1, r.y1});
    }
  if (!turn.upright()) {
    // A cell of a table set sideways takes the characters whose centres lie
    // in it, laid out in their reading space (pdf::lay_out_text): words set
    // at another angle in it stay in it.
    auto text = std::make_shared<const pdf::PageText>(std::move(content.text));
    layer.text = [text, to_points](const std::array<double, 4>& box) {
      const pdf::Rect cell = to_points(box);
      std::vector<const pdf::Char*> chars;
      for (const pdf::TextBlock& block : text->blocks)
        for (const pdf::Line& line : block.lines)
          for (const pdf::Char& c : line.chars) {
            const pdf::Rect b = text->layout_box(c, line);
            const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            if (cx >= cell.x0 && cx < cell.x1 && cy >= cell.y0 && cy < cell.y1) chars.push_back(&c);
          }
      return pdf::lay_out_text(*text, chars);
    };
    return layer;
  }
  auto words = std::make_shared<const std::vector<pdf::Word>>(pdf::page_words(content.text));
  layer.text = [words, to_points](const std::array<double, 4>& box) {
    return pdf::cell_text(*words, to_points(box));
  };
  return layer;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table
