// Characters for glyphs whose font gives none: a simple font without a
// ToUnicode map whose encoding names its glyphs with names outside the
// standard glyph list. MuPDF gives U+FFFD for those; the glyph's own name in
// the font program often still says which character it draws.
#include <cstring>
#include <string_view>

#include <unicode/uchar.h>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

constexpr int kReplacement = 0xFFFD;
constexpr std::size_t kMaxName = 128;

bool usable(char32_t c) { return c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != kReplacement; }

// Hexadecimal digits, upper case only (lower-case ones make another name).
bool hex_value(std::string_view s, char32_t& out) {
  out = 0;
  for (char h : s) {
    if (h >= '0' && h <= '9') out = out * 16 + static_cast<char32_t>(h - '0');
    else if (h >= 'A' && h <= 'F') out = out * 16 + static_cast<char32_t>(h - 'A' + 10);
    else return false;
  }
  return true;
}

// "uniXXXX" (four digits; a name of several groups is a ligature, which one
// character cannot stand for) and "uXXXX" to "uXXXXXX".
char32_t from_code_name(std::string_view name) {
  char32_t c = 0;
  if (name.size() == 7 && name.substr(0, 3) == "uni" && hex_value(name.substr(3), c) && usable(c)) return c;
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && hex_value(name.substr(1), c) && usable(c)) return c;
  return 0;
}

// The character whose Unicode name the glyph name spells in camel case
// ("ThaiCharacterKoKai": THAI CHARACTER KO KAI; an underscore stands for the
// hyphen inside a word, "MaiHan_akat": MAI HAN-AKAT). A name that does not
// name one may carry one trailing word telling a form of the character
// ("ThaiCharacterSaraILeft", "…ThoThanDescless"); with it dropped, the rest
// must still name a character of at least three words.
char32_t from_unicode_name(std::string_view name) {
  char spelled[2 * kMaxName + 1];
  std::size_t n = 0;
  int words = 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    const bool upper = ch >= 'A' && ch <= 'Z', lower = ch >= 'a' && ch <= 'z', digit = ch >= '0' && ch <= '9';
    if (!upper && !lower && !digit && ch != '_') return 0;
    // A capital opens a word after a small letter, or before one (the
    // single-letter word "O" of "OAng"); the "4E00" of a code stays whole.
    const auto small = [&](std::size_t k) { return k < name.size() && name[k] >= 'a' && name[k] <= 'z'; };
    if (upper && i > 0 && name[i - 1] != '_' && (small(i - 1) || small(i + 1))) {
      spelled[n++] = ' ';
      ++words;
    }
    spelled[n++] = ch == '_' ? '-' : static_cast<char>(lower ? ch - 'a' + 'A' : ch);
  }
  spelled[n] = '\0';
  if (words < 2) return 0;
  for (int tries = 0; tries < 2; ++tries) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, spelled, &status);
    if (U_SUCCESS(status) && usable(static_cast<char32_t>(c))) return static_cast<char32_t>(c);
    char* last = std::strrchr(spelled, ' ');
    if (!last || words - 1 < 3) return 0;
    *last = '\0';
    --words;
  }
  return 0;
}

}  // namespace

char32_t unicode_from_glyph_name(std::string_view name) {
  // What follows the first period tells a variant of the same character.
  name = name.substr(0, name.find('.'));
  if (name.empty() || name.size() > kMaxName) return 0;
  if (char32_t c = from_code_name(name)) return c;
  char plain[kMaxName + 1];
  std::memcpy(plain, name.data(), name.size());
  plain[name.size()] = '\0';
  // The standard glyph list, as the library carries it.
  if (const int c = fz_unicode_from_glyph_name_strict(plain); c > 0 && usable(static_cast<char32_t>(c)))
    return static_cast<char32_t>(c);
  return from_unicode_name(name);
}

void name_unmapped_glyphs(fz_context* c, const fz_text* text) {
  char name[kMaxName + 1];
  for (const fz_text_span* s = text ? text->head : nullptr; s; s = s->next) {
    // Only a font program names its glyphs; a Type 3 font's numbers say nothing.
    if (!s->font || !fz_font_ft_face(c, s->font)) continue;
    for (int i = 0; i < s->len; ++i) {
      fz_text_item& item = s->items[i];
      if (item.ucs != kReplacement || item.gid < 0) continue;
      name[0] = '\0';
      fz_get_glyph_name(c, s->font, item.gid, name, sizeof name);
      // The text object belongs to this interpretation alone; only what its
      // glyph stands for changes, which nothing drawn depends on.
      if (const char32_t u = unicode_from_glyph_name(name)) item.ucs = static_cast<int>(u);
    }
  }
}

}  // namespace platform::pdf
