// Text drawn twice over itself: filled and then stroked, or a bold face
// simulated by a second drawing a fraction of a point aside. The page shows
// each such character once, so it is read once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/pdf/pdf_internal.hpp"
#include "platform/text/text.hpp"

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

// A second draw of a glyph is as wide as the first. The later letter of a
// ligature glyph ("لا"), which comes without width at the glyph's end, is no
// draw of the same letter set next there.
bool same_width(const Char& a, const Char& b) {
  return std::abs(a.box.width() - b.box.width()) <= 0.25 * std::max(a.box.width(), b.box.width()) + 0.01;
}

}  // namespace

void drop_repeated_draws(PageText& text) {
  struct Seen {
    Point origin;
    Char* ch;
    bool in_place;  // a blank right after the character before it in its line
  };
  std::unordered_map<Key, std::vector<Seen>, KeyHash> seen;
  std::vector<Char*> dropped;
  auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / kMaxShift)); };
  for (TextBlock& block : text.blocks) {
    for (Line& line : block.lines) {
      for (std::size_t k = 0; k < line.chars.size(); ++k) {
        Char& ch = line.chars[k];
        const std::int64_t size = std::llround(ch.size * 10.0);
        const std::int64_t x = cell(ch.origin.x), y = cell(ch.origin.y);
        // Half the glyph's advance at most: the next letter of a word, however
        // condensed, stands a whole advance on.
        // The later letter of a ligature glyph, without width, shifts with
        // its glyph.
        double advance = std::max(ch.box.width(), ch.box.height() * std::abs(line.dir.y));
        if (advance < 0.01 && !is_mark(ch.c)) advance = ch.size;
        const double tolerance = std::min({kMaxShift, 0.15 * ch.size, 0.5 * advance});
        Seen* earlier = nullptr;
        for (std::int64_t dx = -1; dx <= 1 && !earlier; ++dx)
          for (std::int64_t dy = -1; dy <= 1 && !earlier; ++dy) {
            auto it = seen.find(Key{ch.c, size, x + dx, y + dy});
            if (it == seen.end()) continue;
            for (Seen& s : it->second)
              if (s.ch && std::abs(s.origin.x - ch.origin.x) <= tolerance &&
                  std::abs(s.origin.y - ch.origin.y) <= tolerance && same_width(*s.ch, ch)) {
                earlier = &s;
                break;
              }
          }
        const bool blank = text::isspace(ch.c);
        const bool in_place = blank && k > 0 && line.dir.x > 0.9 &&
                              std::abs(ch.box.x0 - line.chars[k - 1].box.x1) <= 0.25 * ch.size;
        if (earlier && in_place && !earlier->in_place) {
          // A blank shows nothing, so only its place among the letters
          // counts: some producers set a line's word spaces once ahead of
          // its letters and again between them, and the one between them
          // is read.
          dropped.push_back(earlier->ch);
          earlier->ch = nullptr;
          earlier = nullptr;
        }
        if (earlier) {
          dropped.push_back(&ch);
          continue;
        }
        seen[Key{ch.c, size, x, y}].push_back(Seen{ch.origin, &ch, in_place});
      }
    }
  }
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  for (TextBlock& block : text.blocks) {
    for (Line& line : block.lines)
      std::erase_if(line.chars, [&](const Char& c) { return std::binary_search(dropped.begin(), dropped.end(), &c); });
    std::erase_if(block.lines, [](const Line& l) { return l.chars.empty(); });
  }
  std::erase_if(text.blocks, [](const TextBlock& b) { return b.lines.empty(); });
}

}  // namespace platform::pdf
