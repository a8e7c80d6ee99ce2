// Reading direction: turned lines brought into a space where they read left
// to right. Plain geometry: no MuPDF here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {

Point Turn::apply(Point p) const { return Point{p.x * cos + p.y * sin, -p.x * sin + p.y * cos}; }

Point Turn::undo(Point p) const { return Point{p.x * cos - p.y * sin, p.x * sin + p.y * cos}; }

namespace {

template <class Map>
Rect corners_box(const Rect& r, Map map) {
  const Point ps[] = {map(Point{r.x0, r.y0}), map(Point{r.x1, r.y0}), map(Point{r.x0, r.y1}),
                      map(Point{r.x1, r.y1})};
  Rect out{ps[0].x, ps[0].y, ps[0].x, ps[0].y};
  for (const Point& p : ps) {
    out.x0 = std::min(out.x0, p.x);
    out.y0 = std::min(out.y0, p.y);
    out.x1 = std::max(out.x1, p.x);
    out.y1 = std::max(out.y1, p.y);
  }
  return out;
}

// Baselines this close to an axis (cos 0.99, about 8 degrees) are taken as
// on it: the lean of a scanned page is no turn of its text.
constexpr double kAxis = 0.99;

}  // namespace

Rect Turn::apply(const Rect& r) const {
  return corners_box(r, [&](Point p) { return apply(p); });
}

Rect Turn::undo(const Rect& r) const {
  return corners_box(r, [&](Point p) { return undo(p); });
}

Turn reading_turn(const Line& line) {
  const double x = line.dir.x, y = line.dir.y;
  if (line.wmode != 0 || !(std::isfinite(x) && std::isfinite(y)) || x > kAxis) return Turn{};
  if (y > kAxis) return Turn{0, 1};
  if (-x > kAxis) return Turn{-1, 0};
  if (-y > kAxis) return Turn{0, -1};
  const double length = std::hypot(x, y);
  if (!(length > 0)) return Turn{};
  return Turn{x / length, y / length};
}

std::vector<TurnedText> by_direction(const PageText& text) {
  std::vector<TurnedText> parts;
  std::vector<std::size_t> counts;
  auto part_of = [&](const Turn& turn) -> std::size_t {
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (parts[k].turn == turn) return k;
    TurnedText part{turn, PageText{}};
    part.text.bounds = turn.apply(text.bounds);
    part.text.fonts = text.fonts;
    part.text.descenders = text.descenders;
    part.text.spaces = text.spaces;
    parts.push_back(std::move(part));
    counts.push_back(0);
    return parts.size() - 1;
  };
  bool turned = false;
  for (const TextBlock& block : text.blocks)
    for (const Line& line : block.lines) turned = turned || !reading_turn(line).upright();
  if (!turned) return parts;
  for (const TextBlock& block : text.blocks) {
    // A block's lines may read in different directions: each part gets the
    // block's lines of its own direction.
    std::vector<std::size_t> slot_of_part;
    for (const Line& line : block.lines) {
      const Turn turn = reading_turn(line);
      const std::size_t k = part_of(turn);
      if (slot_of_part.size() <= k) slot_of_part.resize(k + 1, SIZE_MAX);
      PageText& out = parts[k].text;
      if (slot_of_part[k] == SIZE_MAX) {
        slot_of_part[k] = out.blocks.size();
        out.blocks.push_back(TextBlock{turn.apply(block.bbox), {}});
      }
      Line turned_line = line;
      counts[k] += line.chars.size();
      if (!turn.upright()) {
        turned_line.bbox = turn.apply(line.bbox);
        turned_line.dir = Point{1, 0};
        for (Char& c : turned_line.chars) {
          c.box = turn.apply(c.box);
          c.origin = turn.apply(c.origin);
          c.descent = std::numeric_limits<float>::quiet_NaN();
        }
      }
      out.blocks[slot_of_part[k]].lines.push_back(std::move(turned_line));
    }
  }
  for (TurnedText& part : parts)
    if (!part.turn.upright()) part.text.settle_descents();
  std::vector<std::size_t> order(parts.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
  std::vector<TurnedText> sorted;
  sorted.reserve(parts.size());
  for (std::size_t k : order) sorted.push_back(std::move(parts[k]));
  return sorted;
}

int upright_quarters(const PageText& text) {
  std::size_t upright = 0, most = 0;
  int quarters = 0;
  std::size_t counts[4] = {0, 0, 0, 0};  // by the quarters that make them upright
  for (const TextBlock& block : text.blocks)
    for (const Line& line : block.lines) {
      const Turn t = reading_turn(line);
      std::size_t n = 0;
      for (const Char& c : line.chars) n += c.c != U' ' ? 1 : 0;
      if (t.upright()) upright += n;
      else if (t.cos == -1 && t.sin == 0) counts[2] += n;
      else if (t.cos == 0 && t.sin == 1) counts[3] += n;
      else if (t.cos == 0 && t.sin == -1) counts[1] += n;
    }
  for (int q = 1; q < 4; ++q)
    if (counts[q] > most) most = counts[q], quarters = q;
  // A page mostly upright with a turned part (a landscape table under an
  // upright paragraph) stands as it is: its turned part is read turned.
  return most > 3 * upright ? quarters : 0;
}

}  // namespace platform::pdf
