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

// Source listings set in a proportional font on a column grid: each token (a
// word, a mark) fills a box as many columns wide as it has glyphs, its
// glyphs spread evenly inside (one gap before, between and after them), and
// a blank is an empty column. The gaps inside a word then differ from word
// to word and may pass for word spaces, while every box is a whole number
// of columns and the boxes of a word and the mark after it adjoin.
constexpr double kEvenGap = 0.005;   // type sizes: the gaps of one token alike within this
constexpr double kMinSpread = 0.02;  // type sizes: a token spread less shows no grid
constexpr double kSameColumn = 0.02;  // tokens whose columns agree within this share a grid
constexpr double kOnGrid = 0.1;       // a token's column this close to the pitch fills its columns
constexpr double kAdjoin = 0.3;       // pitches: boxes closer than this adjoin
constexpr double kExact = 0.005;      // columns: a lone mark's box adjoins a word's within this
constexpr double kMaxSpread = 0.45;   // pitches: glyphs of a token no further apart (word spaces are)

class Grid {
 public:
  explicit Grid(const std::vector<SpacedGlyph>& line) : line_(line), owner_(line.size(), kNone) {
    for (std::size_t i = 1; i < line.size();) {
      std::size_t j = i;
      while (j + 1 < line.size() && !line[j + 1].spaced && !line[i].spaced &&
             std::fabs(gap(j + 1) - gap(i)) <= kEvenGap * size(j + 1))
        ++j;
      // A run of equal gaps that starts at the last glyph of a token leaves
      // that glyph to it.
      const std::size_t first = owner_[i - 1] == kNone ? i - 1 : i;
      if (j >= first + 2) {
        double widths = 0;
        for (std::size_t k = first; k <= j; ++k) widths += line[k].x1 - line[k].x0;
        const auto n = static_cast<double>(j - first + 1);
        const double g = gap(j);
        for (std::size_t k = first; k <= j; ++k) owner_[k] = tokens_.size();
        tokens_.push_back(Token{first, j, g, (widths + (n + 1) * g) / n});
      }
      i = j + 1;
    }
  }

  // The column the line's tokens share: two tokens spread by unlike gaps
  // (tracking spreads every word alike) whose columns agree, or one beside
  // a mark set on its column; 0 when none.
  double own_pitch() const {
    std::vector<const Token*> spread;
    for (const Token& t : tokens_)
      if (spread_out(t)) spread.push_back(&t);
    std::sort(spread.begin(), spread.end(), [](const Token* a, const Token* b) { return a->column < b->column; });
    std::size_t best_from = 0, best_count = 0;
    for (std::size_t a = 0; a < spread.size(); ++a) {
      std::size_t b = a;
      double low = spread[a]->gap, high = spread[a]->gap;
      while (b + 1 < spread.size() && spread[b + 1]->column - spread[a]->column <= kSameColumn * spread[a]->column) {
        ++b;
        low = std::min(low, spread[b]->gap);
        high = std::max(high, spread[b]->gap);
      }
      const std::size_t count = b - a + 1;
      if (count >= 2 && high - low > 2 * kEvenGap * line_[spread[a]->first].size && count > best_count) {
        best_from = a;
        best_count = count;
      }
    }
    if (best_count > 0) return spread[best_from + best_count / 2]->column;
    // A line of one word: a mark of its own (no letter, no digit) beside
    // the word, its column centred on it, whose box adjoins the word's or
    // lies one blank column away, to the point.
    for (const Token* t : spread) {
      const double x0 = line_[t->first].x0 - t->gap, x1 = line_[t->last].x1 + t->gap;
      auto mark_box = [&](std::size_t k, bool before) {
        if (owner_[k] != kNone || text::isalpha(line_[k].c) || text::isdigit(line_[k].c)) return false;
        const double mid = (line_[k].x0 + line_[k].x1) / 2;
        const double d = before ? x0 - (mid + t->column / 2) : (mid - t->column / 2) - x1;
        return std::fabs(d) <= kExact * t->column || std::fabs(d - t->column) <= kExact * t->column;
      };
      if ((t->first > 0 && mark_box(t->first - 1, true)) || (t->last + 1 < line_.size() && mark_box(t->last + 1, false)))
        return t->column;
    }
    return 0;
  }

  // Joins inside and between adjoining boxes of the grid: the line's own,
  // else one of `pitches` that a token of the line spread out fills.
  std::vector<bool> joins(const std::vector<double>& pitches) const {
    std::vector<bool> out(line_.size(), false);
    double pitch = own_pitch();
    for (std::size_t p = 0; p < pitches.size() && pitch == 0; ++p)
      for (const Token& t : tokens_)
        if (spread_out(t) && std::fabs(t.column - pitches[p]) <= kSameColumn * pitches[p]) pitch = pitches[p];
    if (pitch <= 0) return out;
    // Boxes left to right: a token's, or one column centred on a glyph of
    // none.
    struct Box {
      std::size_t first, last;
      double x0, x1;
      bool fits;
    };
    std::vector<Box> boxes;
    for (std::size_t k = 0; k < line_.size();) {
      if (owner_[k] != kNone) {
        const Token& t = tokens_[owner_[k]];
        boxes.push_back(Box{t.first, t.last, line_[t.first].x0 - t.gap, line_[t.last].x1 + t.gap,
                            std::fabs(t.column - pitch) <= kOnGrid * pitch && t.gap <= kMaxSpread * pitch &&
                                (t.gap < kMinSpread * line_[t.first].size || spread_out(t))});
        k = t.last + 1;
      } else {
        const double mid = (line_[k].x0 + line_[k].x1) / 2;
        boxes.push_back(Box{k, k, mid - pitch / 2, mid + pitch / 2, true});
        ++k;
      }
    }
    // A glyph of no token stands on the grid where a box beside it that does
    // lies whole columns away (a lone letter among words of prose does not).
    auto whole_columns = [&](double d) {
      const double k = std::round(d / pitch);
      return k >= 0 && std::fabs(d - k * pitch) <= kAdjoin * pitch;
    };
    auto lone = [&](const Box& b) { return owner_[b.first] == kNone; };
    std::vector<bool> fits(boxes.size());
    for (std::size_t b = 0; b < boxes.size(); ++b) fits[b] = boxes[b].fits && !lone(boxes[b]);
    for (std::size_t b = 1; b < boxes.size(); ++b)
      if (lone(boxes[b]) && fits[b - 1] && whole_columns(boxes[b].x0 - boxes[b - 1].x1)) fits[b] = true;
    for (std::size_t b = boxes.size(); b-- > 1;)
      if (lone(boxes[b - 1]) && fits[b] && whole_columns(boxes[b].x0 - boxes[b - 1].x1)) fits[b - 1] = true;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (!fits[b]) continue;
      for (std::size_t k = boxes[b].first + 1; k <= boxes[b].last; ++k) out[k] = true;
      if (b > 0 && fits[b - 1] && !line_[boxes[b].first].spaced && boxes[b].x0 - boxes[b - 1].x1 < kAdjoin * pitch)
        out[boxes[b].first] = true;
    }
    return out;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Glyphs first to last spread by one gap, the column each fills.
  struct Token {
    std::size_t first, last;
    double gap, column;
  };

  double gap(std::size_t i) const { return line_[i].x0 - line_[i - 1].x1; }
  double size(std::size_t i) const { return gap_size(line_[i - 1], line_[i]); }
  // A word spread over its columns: letters and digits only (a listing sets
  // any other character in a box of its own), no nearer to a letter or
  // digit beside it than to its own (a listing's boxes add their gaps; a
  // mark too wide for its column may overlap), gaps as wide as a token's
  // spreads and no wider. Prose spaced by a formula's or a justified line's
  // even gaps ("m − i", "of a paragraph") is none.
  bool spread_out(const Token& t) const {
    const double s = line_[t.first].size;
    for (std::size_t k = t.first; k <= t.last; ++k)
      if (!word_character(line_[k].c)) return false;
    const double tight = t.gap - kEvenGap * s;
    // The gap before glyph k, `other` the glyph beside the token across it.
    auto near = [&](std::size_t k, std::size_t other) {
      return !line_[k].spaced && (text::isalpha(line_[other].c) || text::isdigit(line_[other].c)) && gap(k) < tight;
    };
    if ((t.first > 0 && near(t.first, t.first - 1)) || (t.last + 1 < line_.size() && near(t.last + 1, t.last + 1)))
      return false;
    return t.gap >= kMinSpread * s && t.gap <= kMaxLetterGap * s;
  }
  static bool word_character(char32_t c) { return text::isalpha(c) || text::isdigit(c) || c == U'_' || c == U'@'; }

  const std::vector<SpacedGlyph>& line_;
  std::vector<std::size_t> owner_;  // the token each glyph belongs to, or kNone
  std::vector<Token> tokens_;
};

}  // namespace

namespace {

// Tracking: one amount added between the letters of a line.
std::vector<bool> tracked_joins(const std::vector<SpacedGlyph>& line) {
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

}  // namespace

double line_pitch(const std::vector<SpacedGlyph>& line) { return Grid(line).own_pitch(); }

std::vector<bool> letter_spaced_joins(const std::vector<SpacedGlyph>& line, const std::vector<double>& pitches) {
  std::vector<bool> out = tracked_joins(line);
  const std::vector<bool> pitched = Grid(line).joins(pitches);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = out[k] || pitched[k];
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
  // Chains of pieces, one baseline, left to right: each row's pieces apart
  // by gaps up to kMaxWordGap sizes. Their glyphs left to right, spaces the
  // reader made up left out.
  struct Chain {
    std::vector<Piece> row;  // the chain's pieces
    std::vector<SpacedGlyph> glyphs;
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (piece in chain, char)
  };
  std::vector<Chain> chains;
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
      Chain chain;
      chain.row.assign(row.begin() + static_cast<long>(a), row.begin() + static_cast<long>(z));
      for (std::size_t k = 0; k < chain.row.size(); ++k) {
        const Line& line = text.blocks[chain.row[k].block].lines[chain.row[k].line];
        for (std::size_t c = 0; c < line.chars.size(); ++c) {
          const Char& ch = line.chars[c];
          if (text::isspace(ch.c)) continue;
          chain.glyphs.push_back(SpacedGlyph{ch.box.x0, ch.box.x1, ch.size, ch.c, false});
          chain.at.emplace_back(k, c);
        }
      }
      chains.push_back(std::move(chain));
      a = z;
    }
  }
  // The column grids the page's lines show, for lines of a listing that
  // show none on their own.
  std::vector<double> pitches;
  for (const Chain& chain : chains)
    if (const double p = line_pitch(chain.glyphs); p > 0) pitches.push_back(p);
  // Where each piece goes: into another, or kept.
  std::vector<std::vector<bool>> dropped(text.blocks.size());
  for (std::size_t b = 0; b < text.blocks.size(); ++b) dropped[b].assign(text.blocks[b].lines.size(), false);
  for (const Chain& chain : chains) {
    const std::vector<Piece>& row = chain.row;
    const std::vector<bool> joins = letter_spaced_joins(chain.glyphs, pitches);
    if (std::find(joins.begin(), joins.end(), true) == joins.end()) continue;
    // The spaces inside each spaced word go; so does the one between two
    // pieces where a word runs on across it.
    std::vector<std::vector<bool>> keep(row.size());
    std::vector<bool> run_on(row.size(), false);
    for (std::size_t k = 0; k < row.size(); ++k) keep[k].assign(text.blocks[row[k].block].lines[row[k].line].chars.size(), true);
    for (std::size_t g = 1; g < chain.glyphs.size(); ++g) {
      if (!joins[g]) continue;
      const auto [piece, c] = chain.at[g];
      if (piece == chain.at[g - 1].first)
        for (std::size_t d = chain.at[g - 1].second + 1; d < c; ++d) keep[piece][d] = false;
      else
        run_on[piece] = true;
    }
    // The pieces become one line, in the place of the one first on the page.
    std::size_t first = 0;
    for (std::size_t k = 0; k < row.size(); ++k)
      if (std::tie(row[k].block, row[k].line) < std::tie(row[first].block, row[first].line)) first = k;
    std::vector<Char> chars;
    Rect box = text.blocks[row[first].block].lines[row[first].line].bbox;
    for (std::size_t k = 0; k < row.size(); ++k) {
      Line& line = text.blocks[row[k].block].lines[row[k].line];
      if (k > 0 && !run_on[k] && !chars.empty() && !line.chars.empty() && !text::isspace(chars.back().c)) {
        Char space = chars.back();
        space.c = U' ';
        space.box.x0 = chars.back().box.x1;
        space.box.x1 = std::max(space.box.x0, line.chars.front().box.x0);
        space.origin.x = space.box.x0;
        chars.push_back(space);
      }
      // A drawn word space and the one the reader made up for the
      // tracking after it are one space; a word running on across pieces
      // takes none of the spaces the reader put at the piece's edges.
      if (run_on[k])
        while (!chars.empty() && text::isspace(chars.back().c)) chars.pop_back();
      bool ink = false;
      for (std::size_t c = 0; c < line.chars.size(); ++c) {
        const bool blank = text::isspace(line.chars[c].c);
        if (!keep[k][c] || (blank && !chars.empty() && text::isspace(chars.back().c))) continue;
        if (blank && run_on[k] && !ink) continue;
        ink = ink || !blank;
        chars.push_back(line.chars[c]);
      }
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
