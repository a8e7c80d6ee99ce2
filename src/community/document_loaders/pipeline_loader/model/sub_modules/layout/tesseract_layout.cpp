#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"

#include <algorithm>
#include <numeric>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/text_layer_layout.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout {

using loader_configs::enums::CategoryId;
using platform::ocr::BlockKind;
using platform::ocr::Box;

namespace {

constexpr int kDpi = 200;
// Shortest stroke that may be a table ruling at kDpi (5 mm).
constexpr int kMinRuling = 40;
// More strokes than this is line art, not a table; pairing them all would be quadratic.
constexpr std::size_t kMaxStrokes = 2000;

int area(const Box& b) { return std::max(0, b.x1 - b.x0) * std::max(0, b.y1 - b.y0); }

int overlap_area(const Box& a, const Box& b) {
  Box i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return area(i);
}

bool overlaps_horizontally(const Box& a, const Box& b) { return std::min(a.x1, b.x1) > std::max(a.x0, b.x0); }

Json poly_of(const Box& b) {
  return Json::array({b.x0, b.y0, b.x1, b.y0, b.x1, b.y1, b.x0, b.y1});
}

double median_line_height(const std::vector<platform::ocr::LayoutBlock>& blocks) {
  std::vector<int> heights;
  for (const auto& b : blocks)
    for (const auto& l : b.lines) heights.push_back(l.y1 - l.y0);
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

double tallest_line(const platform::ocr::LayoutBlock& b) {
  int tallest = 0;
  for (const auto& l : b.lines) tallest = std::max(tallest, l.y1 - l.y0);
  return tallest;
}

// A ruled table is mostly paper; a picture whose edges happen to cross like
// rulings is not.
constexpr double kMinPaper = 0.6;

// Share of near-white pixels in the box (every 4th pixel each way is enough).
double paper_share(const ImageArray& image, const Box& b) {
  std::size_t white = 0, seen = 0;
  const auto ch = static_cast<std::size_t>(image.channels);
  for (int y = std::max(0, b.y0); y < std::min(image.height, b.y1); y += 4)
    for (int x = std::max(0, b.x0); x < std::min(image.width, b.x1); x += 4) {
      const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * ch;
      bool light = true;
      for (std::size_t c = 0; c < std::min<std::size_t>(ch, 3); ++c) light = light && p[c] >= 200;
      white += light;
      ++seen;
    }
  return seen ? static_cast<double>(white) / static_cast<double>(seen) : 0;
}

struct UnionFind {
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

}  // namespace

std::vector<Box> ruled_table_regions(const ImageArray& image) {
  auto rulings = platform::image::find_rulings(image, kMinRuling);
  const auto& hs = rulings.horizontal;
  const auto& vs = rulings.vertical;
  std::vector<Box> regions;
  if (hs.size() < 2 || vs.size() < 2 || hs.size() + vs.size() > kMaxStrokes) return regions;
  const std::size_t n = hs.size() + vs.size();
  UnionFind groups(n);
  constexpr int tol = 3;
  for (std::size_t i = 0; i < hs.size(); ++i)
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const auto& h = hs[i];
      const auto& v = vs[j];
      if (v.x0 <= h.x1 + tol && v.x1 >= h.x0 - tol && h.y0 <= v.y1 + tol && h.y1 >= v.y0 - tol)
        groups.join(i, hs.size() + j);
    }
  struct Acc {
    Box box{1 << 30, 1 << 30, -1, -1};
    int h = 0, v = 0;
  };
  std::vector<Acc> acc(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = i < hs.size() ? hs[i] : vs[i - hs.size()];
    Acc& a = acc[groups.find(i)];
    a.box = {std::min(a.box.x0, s.x0), std::min(a.box.y0, s.y0), std::max(a.box.x1, s.x1 + 1),
             std::max(a.box.y1, s.y1 + 1)};
    (i < hs.size() ? a.h : a.v)++;
  }
  for (const Acc& a : acc)
    if (a.h >= 2 && a.v >= 2 && paper_share(image, a.box) >= kMinPaper) regions.push_back(a.box);
  std::sort(regions.begin(), regions.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
  return regions;
}

Json items_to_json(std::vector<Item> items, double median) {
  // Captions by position.
  const int reach = static_cast<int>(2 * (median > 0 ? median : 20));
  auto is_body = [](const Item& it) {
    return it.category == CategoryId::ImageBody || it.category == CategoryId::TableBody;
  };
  for (auto& it : items) {
    const bool candidate = (it.category == CategoryId::Text && it.lines <= 3) ||
                           it.category == CategoryId::ImageCaption;
    if (!candidate) continue;
    const Item* below_picture = nullptr;
    const Item* above_table = nullptr;
    const Item* below_table = nullptr;
    for (const auto& body : items) {
      if (!is_body(body) || !overlaps_horizontally(body.box, it.box)) continue;
      const int gap_below = it.box.y0 - body.box.y1;  // caption under the body
      const int gap_above = body.box.y0 - it.box.y1;  // caption over the body
      if (body.category == CategoryId::ImageBody && gap_below >= -2 && gap_below <= reach) below_picture = &body;
      if (body.category == CategoryId::TableBody && gap_above >= -2 && gap_above <= reach) above_table = &body;
      if (body.category == CategoryId::TableBody && gap_below >= -2 && gap_below <= reach) below_table = &body;
    }
    if (below_picture) it.category = CategoryId::ImageCaption;
    else if (above_table || below_table) it.category = CategoryId::TableCaption;
    else if (it.category == CategoryId::ImageCaption) it.category = CategoryId::Text;  // nothing to caption
  }

  Json out = Json::array();
  for (const auto& it : items)
    out.push_back(Json{{"category_id", it.category}, {"poly", poly_of(it.box)}, {"score", 1.0}});
  return out;
}

Json layout_items(const std::vector<platform::ocr::LayoutBlock>& blocks, const std::vector<Box>& ruled_tables) {
  const double median = median_line_height(blocks);
  std::vector<Item> items;
  std::vector<bool> table_placed(ruled_tables.size(), false);
  auto inside_table = [&](const Box& b) -> int {
    for (std::size_t t = 0; t < ruled_tables.size(); ++t)
      if (area(b) > 0 && overlap_area(b, ruled_tables[t]) * 2 > area(b)) return static_cast<int>(t);
    return -1;
  };
  for (const auto& block : blocks) {
    int t = inside_table(block.box);
    if (t >= 0) {
      // The block is part of a ruled table: the table stands in its place.
      if (!table_placed[static_cast<std::size_t>(t)]) {
        items.push_back({CategoryId::TableBody, ruled_tables[static_cast<std::size_t>(t)]});
        table_placed[static_cast<std::size_t>(t)] = true;
      }
      continue;
    }
    int category = CategoryId::Abandon;
    switch (block.kind) {
      case BlockKind::flowing_text:
      case BlockKind::pullout_text:
      case BlockKind::vertical_text:
        category = block.lines.size() <= 2 && median > 0 && tallest_line(block) >= 1.4 * median
                       ? CategoryId::Title
                       : CategoryId::Text;
        break;
      case BlockKind::heading_text: category = CategoryId::Title; break;
      case BlockKind::caption_text: category = CategoryId::ImageCaption; break;  // settled below
      // The engine's table guess has no ruling grid behind it: its words are
      // read as text rather than forced into cells.
      case BlockKind::table: category = CategoryId::Text; break;
      case BlockKind::image: category = CategoryId::ImageBody; break;
      case BlockKind::equation: category = CategoryId::InterlineEquation_Layout; break;
      default: category = CategoryId::Abandon; break;
    }
    items.push_back({category, block.box, static_cast<int>(block.lines.size())});
  }
  for (std::size_t t = 0; t < ruled_tables.size(); ++t)
    if (!table_placed[t]) items.push_back({CategoryId::TableBody, ruled_tables[t]});

  return items_to_json(std::move(items), median);
}

Json TesseractLayoutModel::predict(const ImageArray& image) const {
  if (image.empty()) return Json::array();
  // Layout analysis needs no language model beyond the script's shapes;
  // English data starts fastest.
  auto& engine = platform::ocr::thread_engine(platform::ocr::Options{"eng", 1, 3});
  auto blocks = engine.analyse_layout({image.data.data(), image.width, image.height, image.channels, kDpi});
  return layout_items(blocks, ruled_table_regions(image));
}

std::vector<Json> TesseractLayoutModel::batch_predict(const std::vector<ImageArray>& images, int) {
  return platform::pool::Workers::shared().map([this](const ImageArray& image) { return predict(image); },
                                               images);
}

std::vector<Json> TesseractLayoutModel::batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                                           const platform::pdf::Document& doc, int first_page) {
  auto from_text = text_layer_layout::text_layer_layout(doc, first_page, images);
  std::vector<ImageArray> without_text;
  for (std::size_t i = 0; i < images.size(); ++i)
    if (!from_text[i]) without_text.push_back(images[i]);
  std::vector<Json> analysed = without_text.empty() ? std::vector<Json>{} : batch_predict(without_text, batch_size);
  std::vector<Json> out;
  std::size_t next = 0;
  for (auto& page : from_text) out.push_back(page ? std::move(*page) : std::move(analysed.at(next++)));
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout
