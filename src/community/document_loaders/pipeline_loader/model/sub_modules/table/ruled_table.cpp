#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"
#include "platform/ocr/ocr.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table {

namespace {

constexpr int kMerge = 5;        // stroke positions this close are one grid line
constexpr double kCover = 0.6;   // share of an edge a stroke must cover
constexpr int kInset = 3;        // pixels kept clear of the rulings when reading a cell
constexpr std::size_t kMaxLines = 400;  // grid lines per direction; beyond, not a table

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
    html += ">" + escape(i < texts.size() ? texts[i] : std::string()) + "</td>";
  }
  if (row >= 0) html += "</tr>";
  return html + "</table>";
}

RuledTableModel::RuledTableModel(const std::string& lang)
    : languages_(ocr::tesseract_ocr::tesseract_languages(lang)) {}

model_init::TableResult RuledTableModel::predict(const ImageArray& image) {
  const auto start = std::chrono::steady_clock::now();
  model_init::TableResult result;
  auto cells = find_cells(image);
  if (!cells.empty()) {
    auto& engine = platform::ocr::thread_engine(platform::ocr::Options{languages_, 1, 3});
    std::vector<std::string> texts;
    for (const Cell& cell : cells) {
      ImageArray inside = cut(image, cell.x0 + kInset, cell.y0 + kInset, cell.x1 - kInset, cell.y1 - kInset);
      std::string text;
      if (!inside.empty()) {
        text = engine.read_block({inside.data.data(), inside.width, inside.height, inside.channels,
                                  ocr::tesseract_ocr::kDpi})
                   .text;
      }
      texts.push_back(text);
      result.cell_boxes.push_back(ocr::tesseract_ocr::quad_of(cell.x0, cell.y0, cell.x1, cell.y1));
    }
    result.html = cells_to_html(cells, texts);
  }
  result.elapse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table
