// Accents drawn as glyphs of their own put on their letters. A text font
// without accented letters (TeX's OT1 faces) sets "ç" as a cedilla glyph
// under a "c": read glyph by glyph, the word becomes "Fran¸cois", which no
// search for the word finds.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/unorm2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/pdf/pdf_internal.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// A spacing diacritic and the combining mark it draws. The ASCII grave,
// circumflex and tilde count only where they stand over a letter, which
// the geometry below asks of every accent.
struct Accent {
  char32_t spacing;
  char32_t combining;
  bool under;        // set under the letter (a cedilla, an ogonek)
  const char* name;  // of its glyph in the standard glyph list
};
constexpr Accent kAccents[] = {
    {U'\u00B8', U'\u0327', true, "cedilla"}, {U'\u02DB', U'\u0328', true, "ogonek"},
    {U'\u00B4', U'\u0301', false, "acute"}, {U'\u02CA', U'\u0301', false, "acute"},
    {U'`', U'\u0300', false, "grave"}, {U'\u02CB', U'\u0300', false, "grave"},
    {U'\u02C6', U'\u0302', false, "circumflex"}, {U'^', U'\u0302', false, "circumflex"},
    {U'\u02DC', U'\u0303', false, "tilde"}, {U'~', U'\u0303', false, "tilde"},
    {U'\u00A8', U'\u0308', false, "dieresis"}, {U'\u02C7', U'\u030C', false, "caron"},
    {U'\u02D8', U'\u0306', false, "breve"}, {U'\u00AF', U'\u0304', false, "macron"},
    {U'\u02C9', U'\u0304', false, "macron"}, {U'\u02D9', U'\u0307', false, "dotaccent"},
    {U'\u02DA', U'\u030A', false, "ring"}, {U'\u02DD', U'\u030B', false, "hungarumlaut"},
};

// Hangul, kana and ideographs: scripts with no accented letters of their
// own, whose emphasis marks (dots or circles over each syllable) Unicode
// writes as a combining mark after the letter. Elsewhere an accent that
// composes with nothing is no accent of the letter beside it (a tone mark
// of a font whose codes read as Latin-1 letters).
bool takes_combining_marks(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

const Accent* accent_of(char32_t c) {
  for (const Accent& a : kAccents)
    if (a.spacing == c) return &a;
  return nullptr;
}

// The letter with the mark on it as one character (NFC), 0 when Unicode
// composes none. A dotless i or j takes an accent over it as the letter
// with its dot does: TeX sets "ï" as a dieresis over a dotless i.
char32_t compose(char32_t letter, const Accent& accent) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err)) return 0;
  if (!accent.under && letter == U'\u0131') letter = U'i';
  if (!accent.under && letter == U'\u0237') letter = U'j';
  const UChar32 out =
      unorm2_composePair(nfc, static_cast<UChar32>(letter), static_cast<UChar32>(accent.combining));
  return out < 0 ? 0 : static_cast<char32_t>(out);
}

// Whether the accent's ink lies where an accent of its kind stands on the
// letter: its box's centre within the letter's box, and the ink above the
// letter's x-height (0.4 of its type size over its baseline) or, for one
// set under, reaching below the baseline and not over a tenth of the size
// above it.
bool stands_on(const Char& accent, const AccentInk& ink, const Char& letter, bool under) {
  if (letter.size <= 0 || std::fabs(accent.size - letter.size) > 0.25 * letter.size) return false;
  const double centre = (accent.box.x0 + accent.box.x1) / 2;
  if (centre < letter.box.x0 || centre > letter.box.x1) return false;
  // Page space runs y downwards; the ink's heights run upwards from the
  // accent's own baseline, which TeX raises over a capital.
  const double raise = letter.origin.y - accent.origin.y;
  const double bottom = raise + ink.bottom, top = raise + ink.top;
  if (under) return bottom < 0 && top < 0.1 * letter.size;
  return bottom > 0.4 * letter.size;
}

}  // namespace

std::optional<AccentInk> accent_ink(fz_context* c, const fz_stext_char* ch) {
  if (!accent_of(static_cast<char32_t>(ch->c)) || !ch->font || ch->size <= 0) return std::nullopt;
  char err[kErrLen];
  fz_rect ink = fz_empty_rect;
  // A TeX font's own encoding maps no Unicode character to its glyphs: the
  // glyph is found by its name where the character is not.
  auto* face = static_cast<FT_Face>(fz_font_ft_face(c, ch->font));
  const char* name = accent_of(static_cast<char32_t>(ch->c))->name;
  // The name comes first: a font's built-in encoding may hold another glyph
  // at the accent's code (a Vietnamese face has a letter where Latin-1 has
  // the dieresis), and the character is looked up there.
  try_mupdf(
      c,
      [&](fz_context* ctx) {
        int gid = face && FT_HAS_GLYPH_NAMES(face) ? static_cast<int>(FT_Get_Name_Index(face, name)) : 0;
        if (gid <= 0) gid = fz_encode_character(ctx, ch->font, ch->c);
        if (gid > 0) ink = fz_bound_glyph(ctx, ch->font, gid, fz_scale(ch->size, ch->size));
      },
      err);
  if (!fz_is_empty_rect(ink) && std::isfinite(ink.y0) && std::isfinite(ink.y1)) return AccentInk{ink.y0, ink.y1};
  // A subset whose glyphs neither the character nor the name finds (codes
  // of its own, no names): a spacing accent's ink stands where every face
  // sets it, over the x-height or under the baseline. The ASCII circumflex,
  // tilde and grave are text characters too, so only their glyph can tell.
  if (ch->c < 0x80) return std::nullopt;
  const double size = ch->size;
  if (accent_of(static_cast<char32_t>(ch->c))->under) return AccentInk{-0.2 * size, 0};
  return AccentInk{0.5 * size, 0.7 * size};
}

void put_accents_on_letters(std::vector<Line>& lines, const std::vector<std::vector<std::optional<AccentInk>>>& inks) {
  if (inks.size() != lines.size()) return;
  // The block's characters in drawing order, across its horizontal
  // left-to-right lines: a raised accent may end one line and its letter
  // start the next, the reader having started a line at the change of
  // baseline.
  struct At {
    std::size_t line, k;  // a character: its line, its place there
  };
  std::vector<At> order;
  std::vector<const AccentInk*> ink;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    if (line.wmode != 0 || line.dir.x < 0.999 || inks[l].size() != line.chars.size()) continue;
    for (std::size_t k = 0; k < line.chars.size(); ++k) {
      order.push_back(At{l, k});
      ink.push_back(inks[l][k] ? &*inks[l][k] : nullptr);
    }
  }
  if (std::none_of(ink.begin(), ink.end(), [](const AccentInk* i) { return i != nullptr; })) return;
  auto at = [&](std::size_t i) -> Char& { return lines[order[i].line].chars[order[i].k]; };
  std::vector<bool> gone(order.size(), false);
  std::vector<char32_t> mark(order.size(), 0);  // a combining mark put after the letter
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!ink[k] || gone[k]) continue;
    const Accent* accent = accent_of(at(k).c);
    // TeX draws an accent before its letter (\accent) or after it (an
    // aligned overlay); a blank or another glyph between parts them.
    for (const std::size_t j : {k + 1, k - 1}) {
      if (j >= order.size() || gone[j] || mark[j] || !text::isalpha(at(j).c)) continue;
      if (!stands_on(at(k), *ink[k], at(j), accent->under)) continue;
      // A Hangul syllable under an emphasis dot takes the accent as a
      // combining mark after it: the spacing glyph before it would cut its
      // word in two.
      const char32_t both = compose(at(j).c, *accent);
      if (both != 0) at(j).c = both;
      else if (takes_combining_marks(at(j).c)) mark[j] = accent->combining;
      else continue;
      gone[k] = true;
      break;
    }
  }
  std::vector<std::vector<Char>> kept(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (gone[i]) continue;
    std::vector<Char>& into = kept[order[i].line];
    into.push_back(at(i));
    if (mark[i]) {
      into.push_back(at(i));
      into.back().c = mark[i];
    }
  }
  // A line that held nothing but the accent goes.
  std::vector<bool> taken(lines.size(), false);
  for (const At& a : order) taken[a.line] = true;
  std::size_t to = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (taken[l]) {
      if (kept[l].empty()) continue;
      lines[l].chars = std::move(kept[l]);
    }
    if (to != l) lines[to] = std::move(lines[l]);
    ++to;
  }
  lines.resize(to);
}

}  // namespace platform::pdf
