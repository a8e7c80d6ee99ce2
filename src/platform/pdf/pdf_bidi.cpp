// Right-to-left lines put in reading order (see visual_to_logical in pdf.hpp).

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// A gap wider than this share of a glyph's width or type size (the larger)
// is a word space, as the layout analysis takes it.
constexpr double kWordGap = 0.1;

struct BidiCloser {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

}  // namespace

bool is_right_to_left(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool has_right_to_left(std::string_view s) {
  for (char32_t c : text::code_points(s))
    if (is_right_to_left(c)) return true;
  return false;
}

bool is_mark(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

std::string visual_to_logical(std::string_view line) {
  std::size_t rtl = 0, ltr = 0;
  for (char32_t c : text::code_points(line)) {
    if (is_right_to_left(c)) ++rtl;
    else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) ++ltr;
  }
  if (rtl == 0) return std::string(line);
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, line.data(), static_cast<int32_t>(line.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(line);
  err = U_ZERO_ERROR;
  std::vector<UChar> visual(static_cast<std::size_t>(units) + 1);
  u_strFromUTF8(visual.data(), units + 1, nullptr, line.data(), static_cast<int32_t>(line.size()), &err);
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(units, 0, &err));
  if (U_FAILURE(err)) return std::string(line);
  // The inverse algorithm: the levels are found on the visual text as if it
  // were logical, and writing it reordered undoes the display order.
  ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
  const UBiDiLevel level = rtl >= ltr ? UBIDI_RTL : UBIDI_LTR;
  ubidi_setPara(bidi.get(), visual.data(), units, level, nullptr, &err);
  if (U_FAILURE(err)) return std::string(line);
  std::vector<UChar> logical(static_cast<std::size_t>(units) * 2 + 1);
  const int32_t n = ubidi_writeReordered(bidi.get(), logical.data(), static_cast<int32_t>(logical.size()),
                                         UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
  if (U_FAILURE(err)) return std::string(line);
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, logical.data(), n, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(line);
  err = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  u_strToUTF8(out.data(), bytes, nullptr, logical.data(), n, &err);
  if (U_FAILURE(err)) return std::string(line);
  return out;
}

bool mark_goes_right(double mark_x0, double mark_x1, double left_x0, double left_x1, double right_x0,
                     double right_x1) {
  const double centre = (mark_x0 + mark_x1) / 2;
  const auto away = [&](double x0, double x1) { return centre < x0 ? x0 - centre : centre > x1 ? centre - x1 : 0.0; };
  return away(right_x0, right_x1) < away(left_x0, left_x1);
}

std::string line_text(const std::vector<const Char*>& chars, Point dir) {
  std::string out;
  bool turn = false;
  for (const Char* c : chars) {
    text::append_utf8(out, c->c);
    turn = turn || is_right_to_left(c->c);
  }
  if (!turn) return out;
  // Producers that draw right-to-left text from the right often set word
  // spaces as gaps, and a space the reader inserts while the pen runs
  // backwards lands anywhere: the spaces are found again from the gaps of
  // the glyphs taken left to right, as for any line laid out here.
  // A turned line is taken along its baseline, in its reading space.
  Line along;
  along.dir = dir;
  const Turn reading = reading_turn(along);
  struct Placed {
    Rect box;
    const Char* c;
  };
  std::vector<Placed> placed;
  for (const Char* c : chars)
    if (!text::isspace(c->c)) placed.push_back(Placed{reading.apply(c->box), c});
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.box.x0 + a.box.x1 < b.box.x0 + b.box.x1; });
  out.clear();
  // Right edge of the letters so far; marks, which stand over a letter and
  // may reach past it, neither open a gap nor close one.
  std::optional<double> end;
  // Marks met since the last letter. Where a gap follows, each stays on the
  // side of the letter its centre lies nearer: a vowel sign over the word's
  // last letter (its left end) ends that word rather than opening the next.
  std::vector<const Placed*> marks;
  const Placed* last = nullptr;
  for (const Placed& p : placed) {
    const Rect& box = p.box;
    if (is_mark(p.c->c)) {
      marks.push_back(&p);
      continue;
    }
    const double margin = kWordGap * std::max<double>(box.width(), p.c->size);
    std::string next;
    const bool gap = end && box.x0 - *end > margin;
    for (const Placed* m : marks) {
      const bool right = gap && mark_goes_right(m->box.x0, m->box.x1, last->box.x0, last->box.x1, box.x0, box.x1);
      text::append_utf8(right ? next : out, m->c->c);
    }
    marks.clear();
    if (gap) out += ' ';
    out += next;
    text::append_utf8(out, p.c->c);
    end = end ? std::max(*end, box.x1) : box.x1;
    last = &p;
  }
  for (const Placed* m : marks) text::append_utf8(out, m->c->c);
  return visual_to_logical(out);
}

}  // namespace platform::pdf
