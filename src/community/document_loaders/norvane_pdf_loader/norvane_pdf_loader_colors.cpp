/*
 * Turns integers into repeatable colours and does the page rectangle arithmetic. Each draw
 * function builds a fresh generator from its seed, so no state passes from one call to the next.
 * The palette choice maps a uniform draw to one of ten entries and repeats with a raised seed
 * until the similarity test lets the candidate through. The order of draws inside the generator is
 * part of the result: one extra or missing draw changes the colours that follow.
 */
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_colors.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace community::document_loaders::norvane_pdf_loader {

namespace {

// The reference MT19937 with array seeding and the 53-bit uniform draw.
class Mt19937 {
 public:
  // The sign is dropped, so -3 and 3 give the same sequence; negating as unsigned also covers the
  // smallest 64-bit value. The loop runs at least once, so seed 0 yields the key {0} and never an
  // empty one. For 2^40 + 5 the key is {5, 256}.
  explicit Mt19937(std::int64_t seed) {
    std::uint64_t magnitude = seed < 0 ? 0 - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
    std::vector<std::uint32_t> key;
    do {
      key.push_back(static_cast<std::uint32_t>(magnitude & 0xffffffffu));
      magnitude >>= 32;
    } while (magnitude);
    init_by_array(key);
  }

  std::uint32_t next() {
    if (index_ >= kN) twist();
    std::uint32_t y = mt_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }

  // Joins 27 and 26 bits into a 53-bit integer and divides by 2^53, so the result stays below 1.
  // The high part must be drawn first.
  double uniform() {
    std::uint32_t a = next() >> 5, b = next() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
  }

  // 0..255 inclusive: 9 bits, drawn again while out of range.
  int byte() {
    for (;;) {
      std::uint32_t r = next() >> 23;
      if (r < 256) return static_cast<int>(r);
    }
  }

 private:
  static constexpr int kN = 624, kM = 397;

  void init_genrand(std::uint32_t s) {
    mt_[0] = s;
    for (int i = 1; i < kN; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + i;
    // Marks the state as used up, so the first draw regenerates it.
    index_ = kN;
  }

  void init_by_array(const std::vector<std::uint32_t>& key) {
    init_genrand(19650218u);
    int i = 1;
    std::size_t j = 0;
    for (std::size_t k = std::max<std::size_t>(kN, key.size()); k; --k) {
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
      ++i;
      ++j;
      if (i >= kN) {
        // The last word is copied to slot 0 because the next step, at slot 1, reads its
        // predecessor.
        mt_[0] = mt_[kN - 1];
        i = 1;
      }
      if (j >= key.size()) j = 0;
    }
    for (int k = kN - 1; k; --k) {
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - i;
      ++i;
      if (i >= kN) {
        mt_[0] = mt_[kN - 1];
        i = 1;
      }
    }
    mt_[0] = 0x80000000u;
  }

  void twist() {
    for (int i = 0; i < kN; ++i) {
      std::uint32_t y = (mt_[i] & 0x80000000u) | (mt_[(i + 1) % kN] & 0x7fffffffu);
      // Works in place and upwards: from i = 227 on, the word 397 places ahead wraps round to one
      // already renewed.
      mt_[i] = mt_[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    index_ = 0;
  }

  std::uint32_t mt_[kN];
  int index_ = kN;
};

// The qualitative palette "tab10", components already scaled to 0..255.
constexpr Color kTab10[10] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},
                              {148, 103, 189}, {140, 86, 75}, {227, 119, 194}, {127, 127, 127},
                              {188, 189, 34},  {23, 190, 207}};

}  // namespace

double map_to_random(std::int64_t a, std::int64_t b) { return Mt19937(a + b).uniform(); }

Color random_color(std::int64_t seed) {
  Mt19937 gen(seed);
  Color c;
  for (int& v : c) v = gen.byte();
  return c;
}

Color random_color(const Rect& cell) {
  double sum = cell[0] + cell[1] + cell[2] + cell[3];
  // A damaged cell box must not make the seed undefined.
  std::int64_t seed = std::isfinite(sum) && std::fabs(sum) < 9.0e18 ? static_cast<std::int64_t>(sum) : 0;
  return random_color(seed);
}

bool is_similar(const Color& color1, const Color& color2, double threshold) {
  double distance = 0;
  for (int i = 0; i < 3; ++i) {
    double d = color1[i] - color2[i];
    distance += d * d;
  }
  return distance < threshold * threshold;
}

// A draw below 1 keeps the index within 0..9; 0.3238 picks entry 3, {214, 39, 40}. The loop can
// end for any last colour, as the palette has entries more than 100 apart and one colour cannot be
// within 50 of both.
Color get_color(std::int64_t value, std::int64_t last_position, const Color& last_color) {
  for (;;) {
    double normalized_value = map_to_random(value, last_position);
    Color candidate = kTab10[static_cast<int>(10 * normalized_value)];
    ++last_position;
    if (!is_similar(candidate, last_color, 50)) return candidate;
  }
}

Rect move_rect_up(const Rect& rect) {
  double half = (rect[3] - rect[1]) / 2.0;
  return {rect[0], rect[1] - half, rect[2], rect[3] - half};
}

Rect scale_rect(const Rect& rect) {
  return {rect[0] * kScaleFactor, rect[1] * kScaleFactor, rect[2] * kScaleFactor, rect[3] * kScaleFactor};
}

}  // namespace community::document_loaders::norvane_pdf_loader
