// Characters for glyphs whose font gives none: a simple font without a
// ToUnicode map whose encoding names its glyphs with names outside the
// standard glyph list, or a map that gives a control character (TeX
// typewriter fonts draw visible glyphs at codes 0 to 31, and some maps copy
// those codes). MuPDF gives U+FFFD or the control for those; the glyph's own
// name in the font program often still says which character it draws (one
// name may spell a letter with its points, "shinshindotdagesh"), and where a
// Thai font misspells it, the code the font program sets it at. A Type 3
// font has no font program; its encoding may still name a glyph by its code.
// A glyph that names no character and draws nothing (a marker between words)
// is no text and is left out; only one that draws ink stays U+FFFD.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

constexpr int kReplacement = 0xFFFD;
constexpr char32_t kDottedCircle = 0x25CC;
constexpr std::size_t kMaxName = 128;
// The longest part of a name spelling several characters, and the most
// characters one glyph name is read as.
constexpr std::size_t kMaxPart = 24;
constexpr std::size_t kMaxCharacters = 8;

// A face name without its subset tag ("ABCDEF+CMMI10"), in small letters.
std::string bare_face(std::string_view font_name) {
  const std::size_t plus = font_name.find('+');
  std::string n(plus == std::string_view::npos ? font_name : font_name.substr(plus + 1));
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

// Office programs give the characters of a face laid out by the Symbol
// font's codes private-use points at 0xF000 + code, and a PDF's map may keep
// them there: a list's bullet (code 0xB7) then reads as nothing. In a face
// of that family ("Symbol", its stand-in "OpenSymbol") such a point reads as
// the character the code draws; other faces use the same points for other
// glyphs.
char32_t symbol_set_character(std::string_view font_name, int ucs) {
  struct Code {
    int point;
    char32_t c;
  };
  static constexpr Code kCodes[] = {{0xF0B7, 0x2022}};
  for (const Code& k : kCodes)
    if (k.point == ucs) return bare_face(font_name).find("symbol") != std::string::npos ? k.c : 0;
  return 0;
}

// A control character other than tab and line feed (which the text device
// takes as white space): no text, whatever a font's map says.
bool is_control(int c) { return (c >= 0 && c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F); }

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

char32_t listed_as_written(const char* name) {
  const int c = fz_unicode_from_glyph_name_strict(name);
  return c > 0 && usable(static_cast<char32_t>(c)) ? static_cast<char32_t>(c) : 0;
}

// Names fonts give outside the standard list for a character it has under
// another name: Hebrew fonts draw a point alone on a dashed circle, and
// spell qubuts as it is said.
char32_t well_known(std::string_view name) {
  struct Known {
    std::string_view name;
    char32_t c;
  };
  static constexpr Known kKnown[] = {{"circledash", kDottedCircle}, {"qibuts", 0x05BB}};
  for (const Known& k : kKnown)
    if (k.name == name) return k.c;
  return 0;
}

// A name of the standard glyph list, also without the script suffix the list
// gives some Hebrew points and marks alone ("sofpasuq" for "sofpasuqhebrew",
// "maqaf"), as Hebrew TeX fonts name them, or a well-known name outside it.
char32_t listed(const char* name) {
  constexpr std::string_view kHebrew = "hebrew";
  if (const char32_t c = listed_as_written(name)) return c;
  if (const char32_t c = well_known(name)) return c;
  const std::size_t n = std::strlen(name);
  if (n == 0 || n > kMaxName) return 0;
  char suffixed[kMaxName + kHebrew.size() + 1];
  std::memcpy(suffixed, name, n);
  kHebrew.copy(suffixed + n, kHebrew.size());
  suffixed[n + kHebrew.size()] = '\0';
  return listed_as_written(suffixed);
}

// A name of the standard list written another way, as Hebrew TeX fonts do: a
// number after it for a form placed another way ("hiriq1", "patah2"), and
// "final" after the letter instead of before it ("memfinal" for "finalmem").
// The name left must still have three letters or more ("a1" is no "a").
char32_t from_listed_variant(std::string_view name) {
  constexpr std::string_view kFinal = "final";
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  std::string_view base = name.substr(0, end);
  for (char ch : base)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return 0;
  char spelled[kMaxName + 1];
  std::size_t n = 0;
  if (base.size() > kFinal.size() + 1 && base.ends_with(kFinal)) {
    base.remove_suffix(kFinal.size());
    kFinal.copy(spelled, kFinal.size());
    n = kFinal.size();
  } else if (end == name.size()) {
    return 0;  // as written, already looked up
  }
  if (n + base.size() < 3) return 0;
  base.copy(spelled + n, base.size());
  spelled[n + base.size()] = '\0';
  return listed(spelled);
}

// Words after a point's name telling where it is set, not another character:
// a patah under a final letter is read before it ("patahfurtivum").
bool is_placement_word(std::string_view part) { return part == "furtivum"; }

// A character a part of a compound name may stand for: a Hebrew letter or
// point, or the dotted circle a point is shown alone on. Letters of other
// scripts are left out, so that a name made of short Latin glyph names
// ("fifi") is not read as a row of them.
char32_t compound_part(std::string_view part) {
  char spelled[kMaxPart + 1];
  part.copy(spelled, part.size());
  spelled[part.size()] = '\0';
  char32_t c = listed(spelled);
  if (!c) c = from_listed_variant(part);
  return (c >= 0x0591 && c <= 0x05F4) || c == kDottedCircle ? c : 0;
}

// Reads `name` from `at` on as a row of parts (longest first, trying shorter
// ones where the rest does not read); `dead` marks places already found not
// to read. Returns how many characters `out` holds, or -1.
int split_compound(std::string_view name, std::size_t at, std::size_t count, char32_t* out, bool* dead) {
  if (at == name.size()) return static_cast<int>(count);
  if (dead[at]) return -1;
  for (std::size_t len = std::min(kMaxPart, name.size() - at); len >= 2; --len) {
    const std::string_view part = name.substr(at, len);
    if (count > 0 && is_placement_word(part)) {
      if (const int n = split_compound(name, at + len, count, out, dead); n >= 0) return n;
      continue;
    }
    const char32_t c = count < kMaxCharacters ? compound_part(part) : 0;
    if (!c) continue;
    out[count] = c;
    if (const int n = split_compound(name, at + len, count + 1, out, dead); n >= 0) return n;
  }
  dead[at] = true;
  return -1;
}

// A name made of two or more names of Hebrew letters and points, as Hebrew
// TeX fonts name a letter set with its points ("shinshindotdagesh": shin,
// shin dot, dagesh; "kaffinalsheva"; "circledashdagesh"), or a point's name
// with a word of where it is set: the characters in order. A number after
// it tells a variant. 0 when the name does not read so.
std::size_t from_compound(std::string_view name, char32_t* out) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  name = name.substr(0, end);
  for (char ch : name)
    if (ch < 'a' || ch > 'z') return 0;
  bool dead[kMaxName + 1] = {};
  const int n = split_compound(name, 0, 0, out, dead);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Arabic glyph names outside the standard list, as Arabic fonts give them: a
// letter's Unicode name run together in small letters, without "ARABIC
// LETTER" ("dal", "keheh", "yehwithhamzaabove"), or a ligature's without
// "ARABIC LIGATURE" ("lamwithalef"), with the form a glyph draws after it
// ("behfinal", "alefisolated", "lamwithalefisolated": the presentation form
// of that name without "FORM"); other characters of the Arabic blocks by
// their whole name run together ("arabiccomma", "arabicindicdigitone").
constexpr std::size_t kMaxArabicKey = 48;
struct ArabicName {
  char key[kMaxArabicKey];
  char32_t c;
};
struct ArabicNames {
  ArabicName names[2400];
  std::size_t n;
};

bool in_arabic_letters(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF);
}
bool in_arabic_forms(char32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

// The key of `c`'s Unicode name, false when it has none or too long a one;
// `one_with` keeps only the first "WITH" of the name, as fonts shorten a
// ligature's ("lamwithalefhamzabelow" for LAM WITH ALEF WITH HAMZA BELOW).
bool arabic_key(char32_t c, bool one_with, char* key) {
  char name[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  if (U_FAILURE(status) || len <= 0 || len >= static_cast<int32_t>(sizeof name)) return false;
  // Letters and marks go without the words every Arabic letter's name has.
  const bool letter = (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
  std::size_t n = 0;
  bool with = false;
  const std::string_view all(name, static_cast<std::size_t>(len));
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find_first_of(" -", at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view word = all.substr(at, end - at);
    at = end + 1;
    if (word == "FORM" || (letter && (word == "ARABIC" || word == "LETTER" || word == "LIGATURE"))) continue;
    if (word == "WITH" && std::exchange(with, true) && one_with) continue;
    if (n + word.size() >= kMaxArabicKey) return false;
    for (char ch : word) key[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  key[n] = '\0';
  return n > 0;
}

// Filled once, in place: the table is too large for a stack.
void fill_arabic_names(ArabicNames& t) {
  constexpr char32_t kBlocks[][2] = {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
                                     {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}};
  for (const auto& b : kBlocks)
    for (char32_t c = b[0]; c <= b[1]; ++c)
      for (const bool one_with : {false, true}) {
        if (t.n == std::size(t.names) || !arabic_key(c, one_with, t.names[t.n].key)) break;
        // The shortened key only where it differs.
        if (one_with && std::strcmp(t.names[t.n].key, t.names[t.n - 1].key) == 0) break;
        t.names[t.n++].c = c;
      }
  // Sorted by key, the lower code first where two names give one key.
  std::sort(t.names, t.names + t.n, [](const ArabicName& a, const ArabicName& b) {
    const int k = std::strcmp(a.key, b.key);
    return k < 0 || (k == 0 && a.c < b.c);
  });
}

char32_t arabic_by_key(std::string_view key) {
  static ArabicNames table;
  static const bool filled = (fill_arabic_names(table), true);
  (void)filled;
  if (key.empty() || key.size() >= kMaxArabicKey) return 0;
  char k[kMaxArabicKey];
  key.copy(k, key.size());
  k[key.size()] = '\0';
  const ArabicName* begin = table.names;
  const ArabicName* end = begin + table.n;
  const ArabicName* at = std::lower_bound(begin, end, k, [](const ArabicName& a, const char* b) {
    return std::strcmp(a.key, b) < 0;
  });
  return at != end && std::strcmp(at->key, k) == 0 ? at->c : 0;
}

// An Arabic glyph name as above, also with "arabic" before it as some fonts
// write it ("arabickaffinal"); small letters only.
char32_t from_arabic_name(std::string_view name) {
  constexpr std::string_view kArabic = "arabic";
  for (char ch : name)
    if (ch < 'a' || ch > 'z') return 0;
  if (const char32_t c = arabic_by_key(name)) return c;
  return name.starts_with(kArabic) ? arabic_by_key(name.substr(kArabic.size())) : 0;
}

// Whether what follows a glyph name's period names the form of a joining
// letter it draws (".init", ".medi", ".fina", ".isol", maybe with more
// after): the name before it is an Arabic letter's.
bool joining_form_suffix(std::string_view suffix) {
  for (std::string_view form : {"init", "medi", "fina", "isol"})
    if (suffix.starts_with(form)) return true;
  return false;
}

// The letters an Arabic presentation form stands for (its compatibility
// decomposition, "\uFB8F" keheh final: keheh; "\uFEFB" the lam-alef
// ligature: lam, alef), into `out`: how many, 0 for any other character or
// a form whose decomposition is not Arabic letters alone (a mark's
// isolated form decomposes with a space).
std::size_t arabic_base(char32_t c, char32_t* out) {
  if (!in_arabic_forms(c)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  UChar d[16];
  const int32_t len =
      U_SUCCESS(status) ? unorm2_getRawDecomposition(nfkc, static_cast<UChar32>(c), d, 16, &status) : -1;
  if (U_FAILURE(status) || len <= 0) return 0;
  std::size_t n = 0;
  for (int32_t i = 0; i < len; ++i) {
    const auto ch = static_cast<char32_t>(d[i]);  // the Arabic blocks lie in the first plane
    if (!in_arabic_letters(ch) || n == kMaxCharacters) return 0;
    out[n++] = ch;
  }
  return n;
}

// The code a glyph stands at in one of the font program's own maps, among
// the codes of the upper half of an 8-bit set (0xA1 to 0xFB, also as a
// symbol font's 0xF0A1 to 0xF0FB); -1 when at none. Each map is looked at
// in turn and the one in use put back, all under the library's lock.
int eight_bit_code(fz_context* c, FT_Face face, int gid) {
  int code = -1;
  c->locks.lock(c->locks.user, FZ_LOCK_FREETYPE);
  FT_CharMap in_use = face->charmap;
  for (int m = 0; m < face->num_charmaps && code < 0; ++m) {
    if (face->charmaps[m]->encoding == FT_ENCODING_UNICODE || FT_Set_Charmap(face, face->charmaps[m]) != 0) continue;
    for (FT_ULong k = 0xA1; k <= 0xFB && code < 0; ++k)
      if (FT_Get_Char_Index(face, k) == static_cast<FT_UInt>(gid) ||
          FT_Get_Char_Index(face, 0xF000 + k) == static_cast<FT_UInt>(gid))
        code = static_cast<int>(k);
  }
  if (in_use) FT_Set_Charmap(face, in_use);
  c->locks.unlock(c->locks.user, FZ_LOCK_FREETYPE);
  return code;
}

// A glyph named as a Thai character by a name that spells none
// ("ThaiCharacterPhoPla", "ThaiCharacterPoPhung": PO PLA and PHO PHUNG
// misspelt), in a font laid out by the Thai standard's 8-bit codes (TIS-620:
// code 0xA1 + k draws U+0E01 + k), as Thai TeX fonts are: the character of
// its code, when that character's name ends in the same word as the glyph's.
char32_t thai_by_code(fz_context* c, fz_font* font, int gid, std::string_view name) {
  constexpr std::string_view kThai = "ThaiCharacter";
  if (!name.starts_with(kThai) || name.size() > kMaxName) return 0;
  auto* face = static_cast<FT_Face>(fz_font_ft_face(c, font));
  if (!face) return 0;
  const int code = eight_bit_code(c, face, gid);
  if (code < 0) return 0;
  const auto ch = static_cast<UChar32>(0x0E01 + (code - 0xA1));
  char spelled[kMaxName];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_charName(ch, U_UNICODE_CHAR_NAME, spelled, sizeof spelled, &status);
  if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof spelled)) return 0;
  const std::string_view unicode_name(spelled, static_cast<std::size_t>(n));
  const std::string_view last = unicode_name.substr(unicode_name.rfind(' ') + 1);
  // The glyph name's last word: from its last capital on.
  std::size_t at = name.size();
  while (at > kThai.size() && !(name[at - 1] >= 'A' && name[at - 1] <= 'Z')) --at;
  if (at <= kThai.size()) return 0;
  const std::string_view word = name.substr(at - 1);
  if (word.size() != last.size()) return 0;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((word[i] >= 'a' && word[i] <= 'z' ? word[i] - 'a' + 'A' : word[i]) != last[i]) return 0;
  return static_cast<char32_t>(ch);
}

// The name a Type 3 font's encoding gives code `code`, into `name` (empty
// when none). MuPDF keeps no names for such a font, only its resources;
// those sit in the font's dictionary, which is found through them.
void type3_glyph_name(fz_context* c, fz_font* font, int code, char* name, std::size_t size) {
  name[0] = '\0';
  auto* res = static_cast<pdf_obj*>(font->t3resources);
  const int num = res ? pdf_obj_parent_num(c, res) : 0;
  pdf_document* doc = res ? pdf_get_bound_document(c, res) : nullptr;
  if (num <= 0 || !doc) return;
  pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
  pdf_obj* dict = pdf_resolve_indirect(c, ref);  // null, not an error, when it cannot be read
  if (dict && pdf_dict_get(c, dict, PDF_NAME(Resources)) == res) {
    pdf_obj* differences = pdf_dict_get(c, pdf_dict_get(c, dict, PDF_NAME(Encoding)), PDF_NAME(Differences));
    int at = -1;
    for (int i = 0, n = pdf_array_len(c, differences); i < n && at <= code; ++i) {
      pdf_obj* item = pdf_array_get(c, differences, i);
      if (pdf_is_int(c, item)) {
        at = pdf_to_int(c, item);
      } else if (at >= 0 && pdf_is_name(c, item) && at++ == code) {
        std::snprintf(name, size, "%s", pdf_to_name(c, item));
        break;
      }
    }
  }
  pdf_drop_obj(c, ref);
}

// A Type 3 font's glyph that its encoding names by its own code in
// hexadecimal ("xA9" at code 0xA9), as TeX drivers name the glyphs of bitmap
// fonts: the character of that code in Latin-1, as glyphs named by their
// code in decimal ("a169") are read; 0 where the name is another or the code
// a control.
char32_t type3_by_code(fz_context* c, fz_font* font, int code) {
  if (!font || !font->t3procs || code < 0 || code > 0xFF) return 0;
  char name[kMaxName + 1];
  type3_glyph_name(c, font, code, name, sizeof name);
  const std::string_view n(name);
  if (n.size() != 3 || n[0] != 'x') return 0;
  const auto upper = [](char h) { return static_cast<char>(std::toupper(static_cast<unsigned char>(h))); };
  const char digits[2] = {upper(n[1]), upper(n[2])};
  char32_t value = 0;
  if (!hex_value(std::string_view(digits, 2), value) || value != static_cast<char32_t>(code)) return 0;
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) ? 0 : value;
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
  if (const char32_t c = listed(plain)) return c;
  if (const char32_t c = from_listed_variant(name)) return c;
  return from_unicode_name(name);
}

namespace {

// The characters a glyph name stands for, into `out` (kMaxCharacters room):
// how many, 0 when none. Allocates nothing, as it runs inside MuPDF's calls.
// A character read from a name that is an Arabic presentation form gives
// the letters it is a form of, as text holds them.
std::size_t characters_of_name(std::string_view name, char32_t* out) {
  const std::size_t period = name.find('.');
  const std::string_view base = name.substr(0, period);
  if (base.empty() || base.size() > kMaxName) return 0;
  char32_t c = 0;
  // "kaf.medi": the Arabic letter, though "kaf" alone is Hebrew's.
  if (period != std::string_view::npos && joining_form_suffix(name.substr(period + 1))) c = from_arabic_name(base);
  if (!c) c = unicode_from_glyph_name(name);
  if (!c) {
    if (const std::size_t n = from_compound(base, out)) return n;
    c = from_arabic_name(base);
  }
  if (!c) return 0;
  if (const std::size_t n = arabic_base(c, out)) return n;
  out[0] = c;
  return 1;
}

// Gives item `at` of `span` the characters `chars` (n of them) stand for:
// the later ones as items of no glyph after it, as MuPDF sets a map's
// several characters for one glyph. MuPDF's allocation may raise its error.
void give_characters(fz_context* c, fz_text_span* span, int at, const char32_t* chars, int n) {
  const int extra = n - 1;
  if (span->len + extra > span->cap) {
    const int cap = std::max(span->len + extra, 2 * span->cap);
    span->items = fz_realloc_array(c, span->items, cap, fz_text_item);
    span->cap = cap;
  }
  std::memmove(span->items + at + 1 + extra, span->items + at + 1,
               static_cast<std::size_t>(span->len - at - 1) * sizeof(fz_text_item));
  span->items[at].ucs = static_cast<int>(chars[0]);
  for (int k = 1; k < n; ++k) {
    fz_text_item& added = span->items[at + k];
    added = span->items[at];
    added.gid = -1;
    added.ucs = static_cast<int>(chars[k]);
  }
  span->len += extra;
}

}  // namespace

bool draws_no_ink(fz_context* c, fz_font* font, int gid) {
  auto* face = static_cast<FT_Face>(fz_font_ft_face(c, font));
  if (!face) return false;
  c->locks.lock(c->locks.user, FZ_LOCK_FREETYPE);
  const bool loaded =
      FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
  const bool empty = loaded && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points == 0;
  c->locks.unlock(c->locks.user, FZ_LOCK_FREETYPE);
  return empty;
}

std::u32string characters_from_glyph_name(std::string_view name) {
  char32_t out[kMaxCharacters];
  return std::u32string(out, characters_of_name(name, out));
}

void name_unmapped_glyphs(fz_context* c, const fz_text* text) {
  char name[kMaxName + 1];
  char32_t chars[kMaxCharacters];
  for (fz_text_span* s = text ? text->head : nullptr; s; s = s->next) {
    // Only a font program names its glyphs, and a Type 3 font's encoding
    // its codes; a control its map gives is a glyph without character.
    const bool named = s->font && fz_font_ft_face(c, s->font);
    for (int i = 0; i < s->len; ++i) {
      fz_text_item& item = s->items[i];
      if (const char32_t t = s->font ? symbol_set_character(fz_font_name(c, s->font), item.ucs) : 0) {
        item.ucs = static_cast<int>(t);
        continue;
      }
      const bool control = is_control(item.ucs);
      if (!control && item.ucs != kReplacement) continue;
      // The later characters of a glyph that a map gives several: no glyph.
      if (item.gid < 0) {
        if (control) item.ucs = -1;
        continue;
      }
      if (!named) {
        if (const char32_t t = type3_by_code(c, s->font, item.gid)) item.ucs = static_cast<int>(t);
        else if (control) item.ucs = kReplacement;
        continue;
      }
      name[0] = '\0';
      fz_get_glyph_name(c, s->font, item.gid, name, sizeof name);
      // The text object belongs to this interpretation alone; only what its
      // glyph stands for changes, which nothing drawn depends on.
      if (const std::size_t n = characters_of_name(name, chars)) {
        if (n == 1) item.ucs = static_cast<int>(chars[0]);
        else give_characters(c, s, i, chars, static_cast<int>(n));
        i += static_cast<int>(n - 1);
      } else if (const char32_t t = thai_by_code(c, s->font, item.gid, name)) {
        item.ucs = static_cast<int>(t);
      } else if (draws_no_ink(c, s->font, item.gid)) {
        // The text device leaves out a glyph that stands for no character.
        item.ucs = -1;
      } else {
        item.ucs = kReplacement;
      }
    }
  }
}

bool typewriter_face(std::string_view font_name) {
  const std::string n = bare_face(font_name);
  const bool tex_face = n.starts_with("cm") || n.starts_with("lm") || n.starts_with("ec") || n.starts_with("sf");
  // Fixed-pitch families whose names say neither "mono" nor "courier".
  static constexpr std::string_view kFamilies[] = {"lettergothic", "consola",   "lucidaconsole", "lucidatypewriter",
                                                   "lucidasanstypewriter", "inconsolata", "sourcecode", "firacode",
                                                   "menlo",        "texgyrecursor"};
  return n.find("mono") != std::string::npos || n.find("courier") != std::string::npos ||
         (tex_face && n.find("tt") != std::string::npos) ||
         std::any_of(std::begin(kFamilies), std::end(kFamilies), [&](std::string_view f) { return n.starts_with(f); });
}

bool math_face(std::string_view font_name) {
  const std::string n = bare_face(font_name);
  static constexpr std::string_view kFaces[] = {
      "cmmi", "cmsy", "cmex", "cmbsy", "msam", "msbm", "eufm", "eufb", "eusm", "eusb", "eurm", "euex",
      "rsfs", "wasy", "stmary", "esint", "lasy", "txmi", "txsy", "txex", "pxmi", "pxsy", "pxex", "rtxmi",
      "zplm", "mnsymbol", "mt-extra", "mtsy", "mtmi", "lmmi", "lmsy", "lmex", "stix"};
  return n.find("math") != std::string::npos || n == "symbol" || n.find("symbolmt") != std::string::npos ||
         std::any_of(std::begin(kFaces), std::end(kFaces), [&](std::string_view f) { return n.starts_with(f); });
}

}  // namespace platform::pdf
