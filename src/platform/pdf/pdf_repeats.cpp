// Text drawn twice over itself: filled and then stroked, or a bold face
// simulated by a second drawing a fraction of a point aside. The page shows
// each such character once, so it is read once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// Offsets up to this many points count (a simulated bold moves a fraction of
// a point; the grid below is searched one cell around).
constexpr double kMaxShift = 2.0;

struct Key {
  char32_t c;
  std::int64_t size, x, y;  // size in tenths of a point; origin in grid cells
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::uint64_t h = k.c;
    for (std::int64_t v : {k.size, k.x, k.y}) h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

}  // namespace

void drop_repeated_draws(PageText& text) {
  std::unordered_map<Key, std::vector<Point>, KeyHash> seen;
  auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / kMaxShift)); };
  for (TextBlock& block : text.blocks) {
    for (Line& line : block.lines) {
      std::vector<Char> kept;
      kept.reserve(line.chars.size());
      for (const Char& ch : line.chars) {
        const std::int64_t size = std::llround(ch.size * 10.0);
        const std::int64_t x = cell(ch.origin.x), y = cell(ch.origin.y);
        // Half the glyph's advance at most: the next letter of a word, however
        // condensed, stands a whole advance on.
        const double advance = std::max(ch.box.width(), ch.box.height() * std::abs(line.dir.y));
        const double tolerance = std::min({kMaxShift, 0.15 * ch.size, 0.5 * advance});
        bool repeat = false;
        for (std::int64_t dx = -1; dx <= 1 && !repeat; ++dx)
          for (std::int64_t dy = -1; dy <= 1 && !repeat; ++dy) {
            auto it = seen.find(Key{ch.c, size, x + dx, y + dy});
            if (it == seen.end()) continue;
            repeat = std::any_of(it->second.begin(), it->second.end(), [&](const Point& p) {
              return std::abs(p.x - ch.origin.x) <= tolerance && std::abs(p.y - ch.origin.y) <= tolerance;
            });
          }
        if (repeat) continue;
        seen[Key{ch.c, size, x, y}].push_back(ch.origin);
        kept.push_back(ch);
      }
      line.chars = std::move(kept);
    }
    std::erase_if(block.lines, [](const Line& l) { return l.chars.empty(); });
  }
  std::erase_if(text.blocks, [](const TextBlock& b) { return b.lines.empty(); });
}

}  // namespace platform::pdf
