#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/text_layer_formula.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfr/glyph_latex.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::text_layer_formula {

namespace {

namespace pdf = platform::pdf;
namespace gl = mfr::glyph_latex;
using loader_configs::enums::CategoryId;

constexpr char32_t kUnknown = 0xFFFD;
constexpr double kRowOverlap = 0.25;  // share of the lower line's height two lines of one row share
constexpr double kRowGap = 1.5;       // type sizes between pieces of one row
constexpr double kProseShare = 0.25;  // most of a display line may be in words of prose
constexpr double kPad = 1.0;          // points around a formula's glyphs
constexpr double kInlinePad = 0.2;    // points left and right of an inline formula: its neighbours stay prose
constexpr double kLimitSize = 0.9;    // limits are set smaller than what they stand on ...
constexpr double kLimitGap = 0.5;     // ... and at most this many sizes above or below it
constexpr double kBarReach = 0.6;     // type sizes between a fraction bar and its numerator or denominator
constexpr double kHanging = 0.45;     // type sizes below the baseline an extension piece reaches at least

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool starts_with_any(const std::string& name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.rfind(p, 0) == 0; });
}

// Face names come with a subset tag ("ABCDEF+CMMI10") or without.
std::string bare(std::string_view name) {
  const std::size_t plus = name.find('+');
  return lower(plus == std::string_view::npos ? name : name.substr(plus + 1));
}

// Characters that prose sets as often as mathematics does.
bool prose_symbol(char32_t c) { return std::u32string_view(U"–…•†‡·°µ′ﬁﬂﬀﬃﬄ").find(c) != std::u32string_view::npos; }

bool operator_char(char32_t c);

// A glyph without a character is an extension piece (a big operator's or a
// delimiter's) only by its shape: such pieces hang far below the baseline. One
// that sits on the baseline as letters do is a letter of a font without a
// character map (an ideograph, a heading's letter): prose, whatever its face.
bool unmapped_letter(const pdf::Char& c) { return c.c == kUnknown && c.box.y1 - c.origin.y < kHanging * c.size; }

// Letters of scripts other than Latin and Greek (ideographs, kana, Hangul,
// Cyrillic) and the ideographic and full-width punctuation are prose in any
// face: an exam set in a math face still writes its questions in Chinese.
bool script_prose(char32_t c) {
  if (c < 0x80 || (c >= 0x370 && c <= 0x3FF)) return false;
  return platform::text::isalpha(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65);
}

// A glyph that carries no character counts as mathematics only in a math
// face (an extension piece); elsewhere it is a glyph of a font without a
// character map, a heading's as often as a formula's.
bool math_char(char32_t c, bool in_math_font) {
  if (platform::text::isspace(c) || script_prose(c)) return false;
  if (in_math_font) return true;
  return c >= 0x80 && c != kUnknown && !prose_symbol(c) && !gl::char_latex(c).empty();
}

// Characters that only mathematics sets: letters of a math face, Greek and
// symbols such as the infinity sign. Digits, relations, punctuation (dot
// leaders are set in a math face too) and glyphs without a character are
// not enough: tables of figures and contents pages use them as well.
bool strong_math_char(char32_t c, bool in_math_font) {
  if (c == kUnknown) return false;
  if (c >= 0x370 && c <= 0x3FF) return true;  // Greek
  if (c < 0x80) return in_math_font && std::isalpha(static_cast<int>(c));
  return math_char(c, in_math_font) && !operator_char(c) &&
         std::u32string_view(U"−·⋅∗…⋯⋮⋱⟨⟩‖∣").find(c) == std::u32string_view::npos;
}

bool operator_char(char32_t c) {
  return std::u32string_view(U"=<>+±∓×÷≤≥≠≈≡∼≃≅∝∈⊂⊆∪∩→⇒⇔↦∑∏∫√∂∇").find(c) != std::u32string_view::npos;
}

// A glyph's box for grouping: one type size tall on its baseline. Extension
// pieces hang below their baseline and radical signs reach below it; their
// faces' boxes are far taller than their ink.
pdf::Rect row_box(const pdf::Char& c) {
  const double s = c.size, b = c.origin.y;
  if (c.c == kUnknown) return {c.box.x0, b - 0.2 * s, c.box.x1, b + 1.5 * s};
  if (c.c == U'√') return {c.box.x0, b - 0.75 * s, c.box.x1, b + 1.0 * s};
  return {c.box.x0, b - 0.75 * s, c.box.x1, b + 0.25 * s};
}

pdf::Rect unite(const pdf::Rect& a, const pdf::Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct Piece {  // one text-layer line
  pdf::Rect box;
  double size = 0;
  int chars = 0, math = 0, strong = 0, prose = 0;
  bool op = false;
};

// Letters of a text face in runs of one size on one baseline: a run of three
// or more is a word of prose; shorter runs in an italic face are variables
// (faces such as Times set math letters in their text italic).
Piece piece_of(const pdf::Line& line, const std::vector<bool>& math_faces, const std::vector<bool>& italic_faces) {
  Piece p;
  bool any = false;
  std::string run;
  bool run_italic = false;
  const pdf::Char* last = nullptr;
  auto end_run = [&] {
    if (run.size() >= 3 && !gl::function_name(run)) p.prose += static_cast<int>(run.size());
    else if (run_italic) p.strong += static_cast<int>(run.size());
    run.clear();
  };
  for (const pdf::Char& c : line.chars) {
    const auto face = static_cast<std::size_t>(c.font);
    const bool math_face = face < math_faces.size() && math_faces[face];
    const bool italic = face < italic_faces.size() && italic_faces[face];
    if (platform::text::isspace(c.c) || c.size <= 0) {
      end_run();
      continue;
    }
    const pdf::Rect r = row_box(c);
    p.box = any ? unite(p.box, r) : r;
    any = true;
    p.size = std::max(p.size, static_cast<double>(c.size));
    ++p.chars;
    if (unmapped_letter(c)) {
      end_run();
      last = nullptr;
      ++p.prose;
      continue;
    }
    if (math_char(c.c, math_face)) ++p.math;
    if (strong_math_char(c.c, math_face)) ++p.strong;
    if (operator_char(c.c)) p.op = true;
    if (!math_face && c.c < 0x80 && std::isalpha(static_cast<int>(c.c))) {
      const bool same = last && std::abs(last->size - c.size) <= 0.05 * c.size &&
                        std::abs(last->origin.y - c.origin.y) <= 0.1 * c.size && italic == run_italic;
      if (!same) end_run();
      run += static_cast<char>(c.c);
      run_italic = italic;
      last = &c;
      continue;
    }
    end_run();
    last = nullptr;
    // Letters of other scripts (ideographs, Cyrillic) are prose each, in any face.
    if (script_prose(c.c)) ++p.prose;
  }
  end_run();
  return p;
}

bool same_row(const Piece& a, const Piece& b) {
  const double shared = std::min(a.box.y1, b.box.y1) - std::max(a.box.y0, b.box.y0);
  const double h = std::min(a.box.height(), b.box.height());
  const double gap = std::max(a.box.x0, b.box.x0) - std::min(a.box.x1, b.box.x1);
  const double size = std::max(a.size, b.size);
  if (h > 0 && shared >= kRowOverlap * h && gap <= kRowGap * size) return true;
  // Limits: smaller type stacked right over or under a piece, sharing its
  // width.
  const bool smaller = std::min(a.size, b.size) < kLimitSize * size;
  return smaller && gap < 0 && -shared < kLimitGap * size;
}

std::size_t find(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

struct Placement {
  pdf::Rect bounds;
  double sx = 1, sy = 1;
  Json poly(const pdf::Rect& r) const {
    const double x0 = (r.x0 - bounds.x0) * sx, y0 = (r.y0 - bounds.y0) * sy;
    const double x1 = (r.x1 - bounds.x0) * sx, y1 = (r.y1 - bounds.y0) * sy;
    return Json::array({x0, y0, x1, y0, x1, y1, x0, y1});
  }
  // The item's box in points; nullopt for an item without a usable poly.
  std::optional<pdf::Rect> rect(const Json& item) const {
    const auto it = item.find("poly");
    if (it == item.end() || !it->is_array() || it->size() != 8) return std::nullopt;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (std::size_t k = 0; k < 8; k += 2) {
      if (!(*it)[k].is_number() || !(*it)[k + 1].is_number()) return std::nullopt;
      x0 = std::min(x0, (*it)[k].get<double>()), x1 = std::max(x1, (*it)[k].get<double>());
      y0 = std::min(y0, (*it)[k + 1].get<double>()), y1 = std::max(y1, (*it)[k + 1].get<double>());
    }
    return pdf::Rect{x0 / sx + bounds.x0, y0 / sy + bounds.y0, x1 / sx + bounds.x0, y1 / sy + bounds.y0};
  }
};

std::optional<Placement> placement(const pdf::Rect& bounds, const ImageArray& image) {
  if (image.empty() || bounds.width() <= 0 || bounds.height() <= 0) return std::nullopt;
  return Placement{bounds, image.width / bounds.width(), image.height / bounds.height()};
}

bool centre_inside(const pdf::Rect& box, const pdf::Rect& region) {
  const double x = (box.x0 + box.x1) / 2, y = (box.y0 + box.y1) / 2;
  return x >= region.x0 && x <= region.x1 && y >= region.y0 && y <= region.y1;
}

std::vector<bool> math_faces(const pdf::PageText& text) {
  std::vector<bool> out;
  for (const std::string& f : text.fonts) out.push_back(math_font(f));
  return out;
}

// How a character of a prose line counts towards an inline formula.
enum class Role { Prose, Break, Weak, Strong };

// Marks, bullets and signs (a circle drawn round a letter makes the copyright
// sign) that text faces and math faces alike set in prose.
bool prose_mark(char32_t c) {
  return prose_symbol(c) || std::u32string_view(U"§¶©®™•◦∙⋆○◯⃝").find(c) != std::u32string_view::npos;
}

bool greek(char32_t c) { return c >= 0x370 && c <= 0x3FF; }

Role role_of(const pdf::Char& c, bool math_face, bool greek_in_word, bool short_italic) {
  if (script_prose(c.c) || unmapped_letter(c)) return Role::Prose;
  if (math_face) {
    if (c.c == kUnknown || prose_mark(c.c)) return Role::Weak;
    return strong_math_char(c.c, true) ? Role::Strong : Role::Weak;
  }
  // Greek in a text face is a variable only standing alone: beside other
  // letters it is a word of Greek prose.
  if (greek(c.c)) return greek_in_word ? Role::Prose : Role::Strong;
  if (c.c < 0x80) {
    // Faces such as Times set variables in their text italic: one or two
    // such letters go with a formula beside them but make none.
    if (std::isalpha(static_cast<int>(c.c))) return short_italic ? Role::Weak : Role::Prose;
    if (std::isdigit(static_cast<int>(c.c)) || std::string_view("()[]=+-/<>|*^_'").find(static_cast<char>(c.c)) !=
                                                    std::string_view::npos)
      return Role::Weak;
    return Role::Break;  // sentence punctuation set in the text face
  }
  if (c.c == kUnknown || prose_mark(c.c) || platform::text::isalpha(c.c) || !math_char(c.c, false)) return Role::Prose;
  return operator_char(c.c) || !strong_math_char(c.c, false) ? Role::Weak : Role::Strong;
}

bool opening(char32_t c) { return c == U'(' || c == U'[' || c == U'|'; }
bool closing(char32_t c) { return c == U')' || c == U']' || c == U'|'; }

struct Run {
  std::vector<const pdf::Char*> chars;
  std::vector<Role> roles;
};

// A run's ends lose what belongs to the sentence rather than the formula:
// relations and operators left hanging, brackets without their partner,
// punctuation, and numbers standing apart from it.
void trim(Run& r) {
  auto has = [&](char32_t c, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (r.chars[k]->c == c) return true;
    return false;
  };
  while (!r.chars.empty() && r.roles.front() == Role::Weak) {
    const pdf::Char& c = *r.chars.front();
    const bool bracket = opening(c.c) && has(c.c == U'(' ? U')' : c.c == U'[' ? U']' : U'|', 1, r.chars.size());
    // A number or variable set close against the formula is part of it.
    const bool number_on = c.c < 0x80 && std::isalnum(static_cast<int>(c.c)) && r.chars.size() > 1 &&
                           r.chars[1]->box.x0 - c.box.x1 < 0.15 * c.size;
    if (bracket || number_on) break;
    r.chars.erase(r.chars.begin());
    r.roles.erase(r.roles.begin());
  }
  while (!r.chars.empty() && r.roles.back() == Role::Weak) {
    const pdf::Char& c = *r.chars.back();
    const std::size_t n = r.chars.size();
    const bool bracket = closing(c.c) && has(c.c == U')' ? U'(' : c.c == U']' ? U'[' : U'|', 0, n - 1);
    const bool number = c.c < 0x80 && std::isalnum(static_cast<int>(c.c));
    if (bracket || number) break;
    r.chars.pop_back();
    r.roles.pop_back();
  }
}

// Runs of mathematics inside one text-layer line: characters of math faces,
// Greek letters and math-only symbols, with the digits, brackets and
// operators between them. A run holds at least one character only
// mathematics sets; letters of a text face (italic ones too) end it.
std::vector<Run> inline_runs(const pdf::Line& line, const std::vector<bool>& math_faces,
                             const std::vector<bool>& italic_faces) {
  std::vector<Run> runs;
  const std::vector<pdf::Char>& cs = line.chars;
  std::vector<bool> math(cs.size(), false), italic(cs.size(), false), greek_in_word(cs.size(), false),
      short_italic(cs.size(), false);
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const auto face = static_cast<std::size_t>(cs[k].font);
    math[k] = face < math_faces.size() && math_faces[face];
    italic[k] = face < italic_faces.size() && italic_faces[face];
  }
  auto ascii_letter = [&](std::size_t k) { return cs[k].c < 0x80 && std::isalpha(static_cast<int>(cs[k].c)); };
  for (std::size_t b = 0; b < cs.size();) {
    if (!ascii_letter(b) || math[b]) {
      ++b;
      continue;
    }
    std::size_t e = b;
    while (e < cs.size() && ascii_letter(e) && !math[e] && italic[e] == italic[b]) ++e;
    for (std::size_t k = b; k < e; ++k) short_italic[k] = italic[b] && e - b <= 2;
    b = e;
  }
  // Letters of text faces per word (space to space).
  for (std::size_t b = 0; b < cs.size();) {
    std::size_t e = b;
    int letters = 0;
    while (e < cs.size() && !platform::text::isspace(cs[e].c)) {
      if (!math[e] && platform::text::isalpha(cs[e].c)) ++letters;
      ++e;
    }
    for (std::size_t k = b; k < e; ++k) greek_in_word[k] = letters >= 2;
    b = e + 1;
  }
  Run cur;
  auto close = [&] {
    trim(cur);
    if (std::find(cur.roles.begin(), cur.roles.end(), Role::Strong) != cur.roles.end()) runs.push_back(cur);
    cur = Run{};
  };
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const pdf::Char& c = cs[k];
    if (platform::text::isspace(c.c) || c.size <= 0) continue;
    // A wide gap parts a line's columns.
    if (!cur.chars.empty() && c.box.x0 - cur.chars.back()->box.x1 > 2.0 * c.size) close();
    const Role role = role_of(c, math[k], greek_in_word[k], short_italic[k]);
    if (role == Role::Prose || role == Role::Break) {
      close();
      continue;
    }
    cur.chars.push_back(&c);
    cur.roles.push_back(role);
  }
  close();
  return runs;
}

Json page_formulas(const pdf::PageText& text, const pdf::LineArt& art, const Placement& at, const Json& layout) {
  const std::vector<bool> faces = math_faces(text);
  std::vector<bool> italic;
  for (const std::string& f : text.fonts) italic.push_back(italic_font(f));
  std::vector<pdf::Rect> regions, others;
  std::vector<double> region_scores;
  if (layout.is_array())
    for (const Json& item : layout) {
      const int category = item.is_object() ? item.value("category_id", -1) : -1;
      const auto r = at.rect(item);
      if (!r) continue;
      if (category == CategoryId::InterlineEquation_Layout) {
        regions.push_back(*r);
        region_scores.push_back(item.value("score", 1.0));
      } else if (category == CategoryId::TableBody || category == CategoryId::ImageBody) {
        others.push_back(*r);
      }
    }

  std::vector<Piece> pieces;
  std::vector<const pdf::Line*> piece_lines;
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines) {
      // Formulas run left to right: vertical and rotated lines are left alone.
      if (line.wmode != 0 || std::abs(line.dir.y) > 0.1 || line.dir.x <= 0) continue;
      Piece p = piece_of(line, faces, italic);
      if (p.chars > 0) pieces.push_back(p), piece_lines.push_back(&line);
    }
  std::vector<std::size_t> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t j = i + 1; j < pieces.size(); ++j)
      if (same_row(pieces[i], pieces[j])) parent[find(parent, i)] = find(parent, j);
  // A fraction's numerator and denominator sit close over and under its
  // bar: every piece touching a rule joins the others touching it.
  for (const pdf::Segment& s : art.segments) {
    if (!s.horizontal) continue;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const double x = (p.box.x0 + p.box.x1) / 2, y = (p.box.y0 + p.box.y1) / 2;
      if (x < s.a.x - 1 || x > s.b.x + 1) continue;
      const double reach = kBarReach * std::max(p.size, 1.0);
      const bool touches = y < s.a.y ? s.a.y - p.box.y1 < reach : p.box.y0 - s.a.y < reach;
      if (!touches) continue;
      if (first) parent[find(parent, i)] = find(parent, *first);
      else first = i;
    }
  }
  std::vector<Piece> rows(pieces.size());
  std::vector<bool> used(pieces.size(), false);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& r = rows[find(parent, i)];
    const Piece& p = pieces[i];
    r.box = used[find(parent, i)] ? unite(r.box, p.box) : p.box;
    used[find(parent, i)] = true;
    r.size = std::max(r.size, p.size);
    r.chars += p.chars, r.math += p.math, r.strong += p.strong, r.prose += p.prose;
    r.op = r.op || p.op;
  }

  auto mathematical = [&](const Piece& r) {
    return r.chars >= 2 && r.strong >= 1 && (r.op || r.strong >= 2) && r.prose <= kProseShare * r.chars;
  };
  Json out = Json::array();
  std::vector<bool> region_used(regions.size(), false), prose_row(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!used[i]) continue;
    const Piece& r = rows[i];
    bool in_region = false;
    for (std::size_t k = 0; k < regions.size(); ++k)
      if (centre_inside(r.box, regions[k])) in_region = region_used[k] = true;
    if (in_region) continue;
    if (std::any_of(others.begin(), others.end(), [&](const pdf::Rect& o) { return centre_inside(r.box, o); })) continue;
    prose_row[i] = true;
    if (!mathematical(r)) continue;
    // A row sharing its height with two or more rows holding words is a
    // table's row (parts of one display, its number and a matrix's entries
    // do not count).
    int beside = 0;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (j == i || !used[j] || rows[j].prose == 0 || mathematical(rows[j])) continue;
      const double shared = std::min(r.box.y1, rows[j].box.y1) - std::max(r.box.y0, rows[j].box.y0);
      if (shared > 0.5 * std::min(r.box.height(), rows[j].box.height())) ++beside;
    }
    if (beside >= 2) continue;
    prose_row[i] = false;
    const pdf::Rect box{r.box.x0 - kPad, r.box.y0 - kPad, r.box.x1 + kPad, r.box.y1 + kPad};
    const double score = std::round((0.5 + 0.5 * r.math / r.chars) * 1000) / 1000;
    out.push_back(Json{{"category_id", CategoryId::InterlineEquation_YOLO}, {"poly", at.poly(box)}, {"score", score}});
  }
  // Inline formulas in the lines of rows that are no display, no table and
  // no picture. Their boxes stay close to the glyphs so that the prose
  // around them keeps its characters.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!prose_row[find(parent, i)]) continue;
    for (const Run& run : inline_runs(*piece_lines[i], faces, italic)) {
      pdf::Rect box = row_box(*run.chars.front());
      int math = 0;
      for (std::size_t k = 0; k < run.chars.size(); ++k) {
        box = unite(box, row_box(*run.chars[k]));
        if (run.roles[k] == Role::Strong || math_char(run.chars[k]->c, false)) ++math;
      }
      box = {box.x0 - kInlinePad, box.y0 - kPad, box.x1 + kInlinePad, box.y1 + kPad};
      const double share = static_cast<double>(math) / static_cast<double>(run.chars.size());
      const double score = std::round((0.5 + 0.5 * std::min(1.0, share)) * 1000) / 1000;
      out.push_back(Json{{"category_id", CategoryId::InlineEquation}, {"poly", at.poly(box)}, {"score", score}});
    }
  }
  for (std::size_t k = 0; k < regions.size(); ++k)
    if (region_used[k])
      out.push_back(Json{{"category_id", CategoryId::InterlineEquation_YOLO},
                         {"poly", at.poly(regions[k])},
                         {"score", region_scores[k]}});
  return out;
}

// Horizontal rules among the glyphs: a filled bar comes as its top and
// bottom edges, which make one rule.
std::vector<gl::Rule> rules_inside(const pdf::LineArt& art, const pdf::Rect& box) {
  std::vector<gl::Rule> found;
  for (const pdf::Segment& s : art.segments) {
    if (!s.horizontal || s.b.x - s.a.x < 1.5) continue;
    if (s.a.y < box.y0 || s.a.y > box.y1 || s.a.x < box.x0 - 1 || s.b.x > box.x1 + 1) continue;
    bool merged = false;
    for (gl::Rule& r : found)
      if (std::abs(r.x0 - s.a.x) < 0.5 && std::abs(r.x1 - s.b.x) < 0.5 && std::abs(r.y - s.a.y) < 1.5) {
        r.y = (r.y + s.a.y) / 2;
        merged = true;
        break;
      }
    if (!merged) found.push_back({s.a.x, s.b.x, s.a.y});
  }
  return found;
}

std::vector<gl::Glyph> glyphs_inside(const pdf::PageText& text, const pdf::Rect& box) {
  std::vector<gl::Glyph> out;
  std::vector<bool> italic;
  for (const std::string& f : text.fonts) italic.push_back(italic_font(f));
  for (const pdf::TextBlock& block : text.blocks)
    for (const pdf::Line& line : block.lines)
      for (const pdf::Char& c : line.chars) {
        if (platform::text::isspace(c.c) || c.size <= 0 || !centre_inside(row_box(c), box)) continue;
        gl::Glyph g{c.c, c.box, c.origin.y, c.size, false};
        g.upright = static_cast<std::size_t>(c.font) < italic.size() && !italic[c.font];
        if (c.c == kUnknown) g.box = row_box(c);
        out.push_back(g);
      }
  return out;
}

}  // namespace

bool math_font(std::string_view name) { return pdf::math_face(name); }

bool italic_font(std::string_view name) {
  const std::string n = bare(name);
  // Sloped typewriter faces set code, not variables.
  if (pdf::typewriter_face(name)) return false;
  return n.find("ital") != std::string::npos || n.find("oblique") != std::string::npos ||
         n.find("-it") != std::string::npos ||
         starts_with_any(n, {"cmmi", "cmti", "cmsl", "lmmi", "txmi", "pxmi", "rtxmi", "zplm", "cmbxti", "sfti"});
}

std::vector<Json> detect_formulas(const pdf::Document& doc, int first_page, const std::vector<ImageArray>& images,
                                  const Json& layout_res) {
  std::vector<Json> out;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int page = first_page + static_cast<int>(i);
    pdf::Document::ContentRequest request;
    request.images = false;
    request.links = false;
    request.gap_spaces = false;
    const Json empty = Json::array();
    const Json& layout = layout_res.is_array() && i < layout_res.size() ? layout_res[i] : empty;
    try {
      const pdf::Document::Content content = doc.content(page, request);
      const auto at = placement(doc.page_bounds(page), images[i]);
      out.push_back(at ? page_formulas(content.text, content.line_art, *at, layout) : Json::array());
    } catch (const pdf::PdfError&) {
      out.push_back(Json::array());  // the page's text layer cannot be read: no formulas from it
    }
  }
  return out;
}

std::vector<Json> recognise_formulas(const std::vector<Json>& mfd_res, const pdf::Document& doc, int first_page,
                                     const std::vector<ImageArray>& images) {
  std::vector<Json> out;
  for (std::size_t i = 0; i < images.size(); ++i) {
    Json formulas = Json::array();
    const Json empty = Json::array();
    const Json& found = i < mfd_res.size() && mfd_res[i].is_array() ? mfd_res[i] : empty;
    const int page = first_page + static_cast<int>(i);
    std::optional<Placement> at;
    pdf::Document::Content content;
    if (!found.empty()) {
      pdf::Document::ContentRequest request;
      request.images = false;
      request.links = false;
      request.gap_spaces = false;
      try {
        content = doc.content(page, request);
        at = placement(doc.page_bounds(page), images[i]);
      } catch (const pdf::PdfError&) {
        at.reset();
      }
    }
    if (at) {
      for (const Json& item : found) {
        const auto box = at->rect(item);
        if (!box) continue;
        std::string latex = gl::glyphs_to_latex(glyphs_inside(content.text, *box), rules_inside(content.line_art, *box));
        if (latex.empty()) continue;
        Json recognised = item;
        recognised["latex"] = std::move(latex);
        formulas.push_back(std::move(recognised));
      }
    }
    out.push_back(std::move(formulas));
  }
  return out;
}

std::vector<Json> TextLayerFormulaDetector::batch_predict(const std::vector<ImageArray>& images, int) {
  return std::vector<Json>(images.size(), Json::array());
}

std::vector<Json> TextLayerFormulaDetector::batch_predict_text(const std::vector<ImageArray>& images, int,
                                                               const pdf::Document& doc, int first_page,
                                                               const Json& layout_res) {
  return detect_formulas(doc, first_page, images, layout_res);
}

std::vector<Json> GlyphFormulaRecogniser::batch_predict(const std::vector<Json>&, const std::vector<ImageArray>& images,
                                                        int) {
  return std::vector<Json>(images.size(), Json::array());
}

std::vector<Json> GlyphFormulaRecogniser::batch_predict_text(const std::vector<Json>& mfd_res,
                                                             const std::vector<ImageArray>& images, int,
                                                             const pdf::Document& doc, int first_page) {
  return recognise_formulas(mfd_res, doc, first_page, images);
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::text_layer_formula
