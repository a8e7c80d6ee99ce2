// Letter-spaced text read as words (rules in pdf.hpp, letter_spaced_joins).
#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <vector>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

constexpr double kTouch = 0.05;         // type sizes: glyphs closer than this touch
constexpr double kMaxLetterGap = 0.5;   // type sizes: a wider gap is no letter spacing
constexpr double kEven = 0.01;          // type sizes: letter gaps alike within this
constexpr double kWordOver = 1.5;       // a word gap is at least this many letter gaps
constexpr double kMaxWordGap = 3.0;     // type sizes: a wider gap parts columns, not words
constexpr std::size_t kMinLetterGaps = 3;

double gap_size(const SpacedGlyph& a, const SpacedGlyph& b) { return std::max(a.size, b.size); }

// Glyphs that touch, one cluster: a letter with the punctuation set against
// it, or a word set without letter spacing.
struct Unit {
  std::size_t first = 0, last = 0;
  int letters = 0, digits = 0;
  // One letter (with any punctuation), no digit: a glyph standing on its own.
  bool single() const { return letters == 1 && digits == 0; }
  // Punctuation alone ("&", a dash): it may stand between spaced letters.
  bool mark() const { return letters == 0 && digits == 0; }
};

enum class Gap { kLetter, kWord, kOther };

}  // namespace

std::vector<bool> letter_spaced_joins(const std::vector<SpacedGlyph>& line) {
  std::vector<bool> out(line.size(), false);
  if (line.size() <= kMinLetterGaps) return out;
  std::vector<Unit> units;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const SpacedGlyph& g = line[k];
    const bool apart = k == 0 || g.spaced || g.x0 - line[k - 1].x1 >= kTouch * gap_size(line[k - 1], g);
    if (apart) units.push_back(Unit{k, k});
    Unit& u = units.back();
    u.last = k;
    if (text::isdigit(g.c)) ++u.digits;
    else if (text::isalpha(g.c)) ++u.letters;
  }
  // The gap before unit i, and its type size.
  auto gap = [&](std::size_t i) { return line[units[i].first].x0 - line[units[i - 1].last].x1; };
  auto size = [&](std::size_t i) { return gap_size(line[units[i - 1].last], line[units[i].first]); };
  auto drawn = [&](std::size_t i) { return line[units[i].first].spaced; };
  // The letter gap: the narrowest gap between two glyphs on their own that
  // kMinLetterGaps such gaps share (within kEven sizes). Tracking adds one
  // amount between letters, where word spaces stretch from line to line.
  std::vector<std::size_t> between;
  for (std::size_t i = 1; i < units.size(); ++i)
    if (!drawn(i) && units[i - 1].single() && units[i].single() && gap(i) <= kMaxLetterGap * size(i))
      between.push_back(i);
  std::sort(between.begin(), between.end(), [&](std::size_t a, std::size_t b) { return gap(a) < gap(b); });
  double letter = -1;
  for (std::size_t a = 0; a + kMinLetterGaps <= between.size() && letter < 0; ++a) {
    const std::size_t b = a + kMinLetterGaps - 1;
    if (gap(between[b]) - gap(between[a]) <= kEven * size(between[a])) letter = gap(between[a]);
  }
  // Letter spacing is the narrowest gap between lone letters: a narrower
  // one (a space in a table's cell, "\\u o") shows these gaps to part cells.
  if (letter < 0 || gap(between.front()) < letter - kEven * size(between.front())) return out;
  std::vector<Gap> kind(units.size(), Gap::kOther);
  for (std::size_t i = 1; i < units.size(); ++i) {
    const double g = gap(i), s = size(i);
    if (drawn(i) || (g >= kWordOver * letter && g >= letter + kEven * s && g <= kMaxWordGap * s))
      kind[i] = Gap::kWord;
    else if (std::fabs(g - letter) <= kEven * s)
      kind[i] = Gap::kLetter;
  }
  // Words: units linked by letter gaps. One that holds a word set solid (or
  // a number) shows the letter gap to be that line's word space: spaced-out
  // initials between words, single letters of a table's row.
  std::vector<std::pair<std::size_t, std::size_t>> words;  // units [from, to]
  for (std::size_t i = 0; i < units.size();) {
    std::size_t j = i;
    while (j + 1 < units.size() && kind[j + 1] == Gap::kLetter) ++j;
    if (j > i) {
      for (std::size_t u = i; u <= j; ++u)
        if (!units[u].single() && !units[u].mark()) return out;
      words.emplace_back(i, j);
    }
    i = j + 1;
  }
  // A spaced word counts where the gaps around it are word gaps (or the
  // line's ends); the line is letter-spaced when such words hold
  // kMinLetterGaps letter gaps and one of them stands beside a word gap.
  std::size_t gaps = 0;
  bool beside_word_gap = false;
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (const auto& [from, to] : words) {
    const bool open = from == 0 || kind[from] == Gap::kWord;
    const bool close = to + 1 == units.size() || kind[to + 1] == Gap::kWord;
    if (!open || !close) continue;
    kept.emplace_back(from, to);
    gaps += to - from;
    beside_word_gap = beside_word_gap || from > 0 || to + 1 < units.size();
  }
  if (gaps < kMinLetterGaps || !beside_word_gap) return out;
  for (const auto& [from, to] : kept)
    for (std::size_t u = from + 1; u <= to; ++u) out[units[u].first] = true;
  return out;
}

void join_letter_spaced_runs(PageText& text) {
  struct Piece {
    std::size_t block, line;
    double baseline, size, x0, x1;
  };
  std::vector<Piece> pieces;
  for (std::size_t b = 0; b < text.blocks.size(); ++b)
    for (std::size_t l = 0; l < text.blocks[b].lines.size(); ++l) {
      const Line& line = text.blocks[b].lines[l];
      if (line.wmode != 0 || !reading_turn(line).upright()) continue;
      Piece p{b, l, 0, 0, 0, 0};
      bool ink = false, rtl = false;
      for (const Char& c : line.chars) {
        rtl = rtl || is_right_to_left(c.c);
        if (text::isspace(c.c)) continue;
        p.x0 = ink ? std::min(p.x0, c.box.x0) : c.box.x0;
        p.x1 = ink ? std::max(p.x1, c.box.x1) : c.box.x1;
        if (!ink) p.baseline = c.origin.y;
        p.size = std::max<double>(p.size, c.size);
        ink = true;
      }
      if (ink && !rtl && p.size > 0) pieces.push_back(p);
    }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.baseline < b.baseline; });
  // Where each piece goes: into another (its index), or kept (its own).
  std::vector<std::vector<bool>> dropped(text.blocks.size());
  for (std::size_t b = 0; b < text.blocks.size(); ++b) dropped[b].assign(text.blocks[b].lines.size(), false);
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1;
    while (j < pieces.size() && pieces[j].baseline - pieces[i].baseline <= 0.2 * pieces[i].size) ++j;
    std::vector<Piece> row(pieces.begin() + static_cast<long>(i), pieces.begin() + static_cast<long>(j));
    i = j;
    std::stable_sort(row.begin(), row.end(), [](const Piece& a, const Piece& b) { return a.x0 < b.x0; });
    for (std::size_t a = 0; a < row.size();) {
      std::size_t z = a + 1;
      while (z < row.size() && row[z].x0 >= row[z - 1].x1 &&
             row[z].x0 - row[z - 1].x1 <= kMaxWordGap * std::max(row[z].size, row[z - 1].size))
        ++z;
      // The chain row[a, z): its glyphs left to right, spaces the reader made
      // up left out.
      std::vector<SpacedGlyph> glyphs;
      std::vector<std::pair<std::size_t, std::size_t>> at;  // (piece in chain, char)
      for (std::size_t k = a; k < z; ++k) {
        const Line& line = text.blocks[row[k].block].lines[row[k].line];
        for (std::size_t c = 0; c < line.chars.size(); ++c) {
          const Char& ch = line.chars[c];
          if (text::isspace(ch.c)) continue;
          glyphs.push_back(SpacedGlyph{ch.box.x0, ch.box.x1, ch.size, ch.c, false});
          at.emplace_back(k - a, c);
        }
      }
      const std::vector<bool> joins = letter_spaced_joins(glyphs);
      if (std::find(joins.begin(), joins.end(), true) == joins.end()) {
        a = z;
        continue;
      }
      // The spaces inside each spaced word go.
      std::vector<std::vector<bool>> keep(z - a);
      for (std::size_t k = a; k < z; ++k) keep[k - a].assign(text.blocks[row[k].block].lines[row[k].line].chars.size(), true);
      for (std::size_t g = 1; g < glyphs.size(); ++g)
        if (joins[g] && at[g].first == at[g - 1].first)
          for (std::size_t c = at[g - 1].second + 1; c < at[g].second; ++c) keep[at[g].first][c] = false;
      // The pieces become one line, in the place of the one first on the page.
      std::size_t first = a;
      for (std::size_t k = a; k < z; ++k)
        if (std::tie(row[k].block, row[k].line) < std::tie(row[first].block, row[first].line)) first = k;
      std::vector<Char> chars;
      Rect box = text.blocks[row[first].block].lines[row[first].line].bbox;
      for (std::size_t k = a; k < z; ++k) {
        Line& line = text.blocks[row[k].block].lines[row[k].line];
        if (k > a && !chars.empty() && !line.chars.empty() && !text::isspace(chars.back().c)) {
          Char space = chars.back();
          space.c = U' ';
          space.box.x0 = chars.back().box.x1;
          space.box.x1 = std::max(space.box.x0, line.chars.front().box.x0);
          space.origin.x = space.box.x0;
          chars.push_back(space);
        }
        // A drawn word space and the one the reader made up for the
        // tracking after it are one space.
        for (std::size_t c = 0; c < line.chars.size(); ++c)
          if (keep[k - a][c] && !(text::isspace(line.chars[c].c) && !chars.empty() && text::isspace(chars.back().c)))
            chars.push_back(line.chars[c]);
        box = Rect{std::min(box.x0, line.bbox.x0), std::min(box.y0, line.bbox.y0), std::max(box.x1, line.bbox.x1),
                   std::max(box.y1, line.bbox.y1)};
        if (k != first) {
          line.chars.clear();
          dropped[row[k].block][row[k].line] = true;
        }
      }
      Line& into = text.blocks[row[first].block].lines[row[first].line];
      into.chars = std::move(chars);
      into.bbox = box;
      a = z;
    }
  }
  for (std::size_t b = 0; b < text.blocks.size(); ++b) {
    TextBlock& block = text.blocks[b];
    std::vector<Line> kept;
    for (std::size_t l = 0; l < block.lines.size(); ++l) {
      if (dropped[b][l]) continue;
      block.bbox = Rect{std::min(block.bbox.x0, block.lines[l].bbox.x0), std::min(block.bbox.y0, block.lines[l].bbox.y0),
                        std::max(block.bbox.x1, block.lines[l].bbox.x1), std::max(block.bbox.y1, block.lines[l].bbox.y1)};
      kept.push_back(std::move(block.lines[l]));
    }
    block.lines = std::move(kept);
  }
}

}  // namespace platform::pdf
