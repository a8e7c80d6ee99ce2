#include "community/document_loaders/pipeline_loader/model/sub_modules/mfr/glyph_latex.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfr::glyph_latex {

namespace {

namespace pdf = platform::pdf;

constexpr char32_t kUnknown = 0xFFFD;
constexpr double kScriptSize = 0.85;   // a glyph below this share of its row's size may be a script
constexpr double kScriptShift = 0.12;  // ... when its baseline is this many sizes off the row's
constexpr double kLimitShift = 0.8;    // limits sit this many sizes above or below the row's baseline
constexpr double kTallDelimiter = 2.0; // delimiters this much taller than the usual glyph: \left / \right
constexpr double kRowGap = 1.3;        // baselines further apart than this many sizes are rows of their own

enum class Kind { Plain, BigOp, Open, Close, Fence, Unknown, Radical, Word };

struct Atom {
  pdf::Rect box;
  double baseline = 0;
  double size = 0;
  std::string latex;
  Kind kind = Kind::Plain;
  bool composite = false;
  bool upright_letter = false;
  bool scripted = false;  // already carries _{} or ^{}
  char32_t c = 0;
  // Middle of the ink: glyph boxes span the face's full ascent and descent,
  // so the middle of the x-height stands for the glyph.
  double mid() const {
    if (composite) return (box.y0 + box.y1) / 2;
    if (kind == Kind::Unknown) return baseline + 0.5 * size;  // extension pieces hang from their baseline
    return baseline - 0.3 * size;
  }
  double xmid() const { return (box.x0 + box.x1) / 2; }
};

bool is_big_operator(char32_t c) {
  return std::u32string_view(U"∑∏∐∫∮⋃⋂⨁⨂⨀⋁⋀⨄⨆").find(c) != std::u32string_view::npos;
}
bool is_opening(char32_t c) { return std::u32string_view(U"([{⟨⌈⌊").find(c) != std::u32string_view::npos; }
bool is_closing(char32_t c) { return std::u32string_view(U")]}⟩⌉⌋").find(c) != std::u32string_view::npos; }
bool is_fence(char32_t c) { return c == U'|' || c == U'‖' || c == U'∣' || c == U'∥'; }

// Function names whose limits TeX stacks under them in displays.
bool limit_word(const std::string& latex) {
  return latex == "\\lim" || latex == "\\limsup" || latex == "\\liminf" || latex == "\\max" ||
         latex == "\\min" || latex == "\\sup" || latex == "\\inf" || latex == "\\det" || latex == "\\gcd" ||
         latex == "\\Pr";
}

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

pdf::Rect unite(const pdf::Rect& a, const pdf::Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Atom composite_of(const std::vector<Atom>& parts, std::string latex) {
  Atom a;
  a.composite = true;
  a.latex = std::move(latex);
  a.box = parts.front().box;
  for (const Atom& p : parts) {
    // An extension piece's box spans its face's whole height; its own
    // position is what counts.
    pdf::Rect b = p.box;
    if (p.kind == Kind::Unknown && !p.composite) b.y0 = b.y1 = p.mid();
    a.box = unite(a.box, b);
    a.size = std::max(a.size, p.size);
  }
  return a;
}

std::string layout(std::vector<Atom> atoms, bool top);

// Fractions and roots, innermost (shortest rule) first.
void apply_rules(std::vector<Atom>& atoms, std::vector<Rule> rules) {
  std::sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.x1 - a.x0 < b.x1 - b.x0; });
  for (const Rule& r : rules) {
    // Root: the rule starts at the top right of the radical sign.
    std::optional<std::size_t> sign;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const Atom& a = atoms[i];
      if (a.composite || (a.c != U'√' && a.kind != Kind::Unknown)) continue;
      const double tol = 0.3 * a.size + 0.5;
      if (std::abs(a.box.x1 - r.x0) <= tol && std::abs(a.baseline - r.y) <= tol) sign = i;
    }
    if (sign) {
      const Atom s = atoms[*sign];
      const double floor = s.kind == Kind::Unknown ? r.y + 3.5 * s.size : std::min(s.box.y1, r.y + 1.6 * s.size);
      std::vector<Atom> body, index, rest;
      for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (i == *sign) continue;
        const Atom& a = atoms[i];
        const bool under = a.xmid() > r.x0 && a.xmid() < r.x1 && a.mid() > r.y && a.mid() < floor;
        const bool idx = a.size < kScriptSize * s.size && a.xmid() < s.box.x0 + 0.7 * (s.box.x1 - s.box.x0) &&
                         a.xmid() > s.box.x0 - s.size && a.baseline < r.y + 0.9 * s.size && a.mid() > r.y - s.size;
        (under ? body : idx ? index : rest).push_back(a);
      }
      if (body.empty()) continue;
      std::string latex = "\\sqrt";
      if (!index.empty()) latex += "[" + layout(index, false) + "]";
      latex += "{" + layout(body, false) + "}";
      std::vector<Atom> parts = body;
      Atom bar;
      bar.box = {r.x0, r.y, r.x1, r.y};
      parts.push_back(bar);
      Atom root = composite_of(parts, std::move(latex));
      root.box.x0 = std::min(root.box.x0, s.box.x0);
      root.size = std::max(root.size, s.size);
      root.baseline = body.front().baseline;
      rest.push_back(std::move(root));
      atoms = std::move(rest);
      continue;
    }
    // Fraction: glyphs close above and below the rule, within its length
    // ("close" in the formula's type size: scripts in a numerator or
    // denominator stand as far from the bar as their base letters).
    double size = 0;
    for (const Atom& a : atoms) size = std::max(size, a.size);
    std::vector<Atom> num, den, rest;
    for (const Atom& a : atoms) {
      const bool within = a.xmid() >= r.x0 - 0.5 && a.xmid() <= r.x1 + 0.5;
      if (within && a.mid() < r.y && r.y - a.box.y1 < size) num.push_back(a);
      else if (within && a.mid() > r.y && a.box.y0 - r.y < size) den.push_back(a);
      else rest.push_back(a);
    }
    if (num.empty() || den.empty()) continue;
    std::vector<Atom> parts = num;
    parts.insert(parts.end(), den.begin(), den.end());
    Atom frac = composite_of(parts, "\\frac{" + layout(num, false) + "}{" + layout(den, false) + "}");
    frac.box.x0 = std::min(frac.box.x0, r.x0);
    frac.box.x1 = std::max(frac.box.x1, r.x1);
    frac.baseline = r.y + 0.25 * frac.size;  // the bar lies on the math axis
    rest.push_back(std::move(frac));
    atoms = std::move(rest);
  }
}

// Upright letter runs: function names, else \mathrm{...}. Glyphs off the
// run's baseline (limits under "lim") do not break it.
std::vector<Atom> join_upright_words(std::vector<Atom> row) {
  std::vector<Atom> out;
  std::vector<bool> used(row.size(), false);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (used[i]) continue;
    if (!row[i].upright_letter) {
      out.push_back(row[i]);
      continue;
    }
    const double size = row[i].size;
    std::vector<std::size_t> run{i};
    for (std::size_t j = i + 1; j < row.size(); ++j) {
      if (std::abs(row[j].baseline - row[i].baseline) >= 0.1 * size) continue;
      const Atom& last = row[run.back()];
      if (!row[j].upright_letter || row[j].box.x0 - last.box.x1 >= 0.15 * size) break;
      run.push_back(j);
    }
    if (run.size() == 1) {
      out.push_back(row[i]);
      continue;
    }
    std::string word;
    std::vector<Atom> parts;
    for (std::size_t k : run) {
      used[k] = true;
      word += row[k].latex;
      parts.push_back(row[k]);
    }
    Atom w = composite_of(parts, platform::text::latex_function_name(word) ? "\\" + word : "\\mathrm{" + word + "}");
    w.composite = false;  // sits on its baseline like a glyph
    w.kind = Kind::Word;
    w.baseline = parts.front().baseline;
    out.push_back(std::move(w));
  }
  std::stable_sort(out.begin(), out.end(), [](const Atom& a, const Atom& b) { return a.box.x0 < b.box.x0; });
  return out;
}

// One row: big operators take their limits, extension pieces are judged,
// scripts attach to what they follow, tall delimiters pair up.
std::string layout_row(std::vector<Atom> row, double base, double size) {
  std::sort(row.begin(), row.end(), [](const Atom& a, const Atom& b) { return a.box.x0 < b.box.x0; });
  auto is_script = [&](const Atom& a) {
    return a.kind != Kind::Unknown && a.size < kScriptSize * size && std::abs(a.baseline - base) > kScriptShift * size;
  };
  row = join_upright_words(std::move(row));
  // Limits stacked over a big operator or under a function name ("lim").
  for (std::size_t i = 0; i < row.size(); ++i) {
    Atom& op = row[i];
    const bool takes_limits = op.kind == Kind::BigOp || op.kind == Kind::Unknown ||
                              (op.kind == Kind::Word && limit_word(op.latex));
    if (op.composite || !takes_limits) continue;
    std::vector<Atom> upper, lower, rest;
    std::vector<bool> taken(row.size(), false);
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j == i) continue;
      const Atom& a = row[j];
      const bool over = a.kind != Kind::Unknown && a.xmid() > op.box.x0 - 0.1 * size &&
                        a.xmid() < op.box.x1 + 0.1 * size && a.size < 0.95 * size;
      if (over && a.baseline < base - kLimitShift * size) upper.push_back(a), taken[j] = true;
      else if (over && a.baseline > base + kLimitShift * size) lower.push_back(a), taken[j] = true;
    }
    // A limit wider than its operator ("1 <= i <= n"): the small glyphs on
    // its baseline that continue it sideways.
    for (std::vector<Atom>* limit : {&upper, &lower}) {
      for (bool grew = !limit->empty(); grew;) {
        grew = false;
        for (std::size_t j = 0; j < row.size(); ++j) {
          const Atom& a = row[j];
          if (j == i || taken[j] || a.kind == Kind::Unknown || a.size >= 0.95 * size) continue;
          const bool next_to = std::any_of(limit->begin(), limit->end(), [&](const Atom& l) {
            return std::abs(a.baseline - l.baseline) < 0.25 * size &&
                   std::max(a.box.x0, l.box.x0) - std::min(a.box.x1, l.box.x1) < 0.4 * size;
          });
          if (next_to) limit->push_back(a), taken[j] = true, grew = true;
        }
      }
    }
    if (upper.empty() && lower.empty()) continue;
    std::string latex = op.kind == Kind::Unknown ? "\\sum" : op.latex;
    if (!lower.empty()) latex += "_{" + layout(lower, false) + "}";
    if (!upper.empty()) latex += "^{" + layout(upper, false) + "}";
    std::vector<Atom> parts = upper;
    parts.insert(parts.end(), lower.begin(), lower.end());
    parts.push_back(op);
    Atom big = composite_of(parts, std::move(latex));
    big.composite = false;
    big.kind = Kind::Plain;
    big.scripted = true;
    big.baseline = base;
    big.size = size;
    for (std::size_t j = 0; j < row.size(); ++j)
      if (j != i && !taken[j]) rest.push_back(row[j]);
    rest.push_back(std::move(big));
    std::sort(rest.begin(), rest.end(), [](const Atom& a, const Atom& b) { return a.box.x0 < b.box.x0; });
    row = std::move(rest);
    i = static_cast<std::size_t>(-1);  // the row changed: look again from the start
  }
  // Extension pieces left: wide ones are sums; a narrow one followed by a
  // subscript is an integral; the other narrow ones pair up as parentheses.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < row.size(); ++i) {
    Atom& a = row[i];
    if (a.kind != Kind::Unknown) continue;
    if (a.box.x1 - a.box.x0 >= 0.9 * a.size) {
      a.kind = Kind::Plain, a.latex = "\\sum";
    } else if (i + 1 < row.size() && is_script(row[i + 1]) && row[i + 1].baseline > base &&
               row[i + 1].box.x0 - a.box.x1 < 0.5 * size) {
      a.kind = Kind::Plain, a.latex = "\\int";
    } else {
      pending.push_back(i);
    }
  }
  for (std::size_t k = 0; k < pending.size(); ++k) {
    Atom& a = row[pending[k]];
    if (k + 1 == pending.size() && pending.size() % 2 == 1) {
      a.kind = Kind::Plain, a.latex = "";  // nothing to tell it by
    } else if (k % 2 == 0) {
      a.kind = Kind::Open, a.latex = "(";
    } else {
      a.kind = Kind::Close, a.latex = ")";
    }
  }

  std::string out;
  int depth = 0, unopened = 0;
  bool after_fence_open = false;
  std::optional<std::size_t> last_base;
  bool last_scripted = false;
  for (std::size_t i = 0; i < row.size();) {
    const Atom& a = row[i];
    if (is_script(a)) {
      std::vector<Atom> sup, sub;
      std::size_t j = i;
      while (j < row.size() && is_script(row[j])) {
        (row[j].baseline < base ? sup : sub).push_back(row[j]);
        ++j;
      }
      if (!last_base || last_scripted) out += "{}";
      if (!sub.empty()) out += "_{" + layout(sub, false) + "}";
      if (!sup.empty()) out += "^{" + layout(sup, false) + "}";
      last_scripted = true;
      i = j;
      continue;
    }
    std::string piece = a.latex;
    if (a.kind == Kind::Open) {
      piece = "\\left" + piece;
      ++depth;
    } else if (a.kind == Kind::Close) {
      piece = "\\right" + piece;
      if (depth == 0) ++unopened;
      else --depth;
    } else if (a.kind == Kind::Fence) {
      if (!after_fence_open) {
        piece = "\\left" + piece;
        ++depth;
      } else {
        piece = "\\right" + piece;
        --depth;
      }
      after_fence_open = !after_fence_open;
    }
    platform::text::latex_append(out, piece);
    if (!piece.empty()) {
      last_base = i;
      last_scripted = a.scripted;
    }
    ++i;
  }
  std::string head;
  for (int k = 0; k < unopened; ++k) head += "\\left.";
  for (int k = 0; k < depth; ++k) out += "\\right.";
  return head + out;
}

// Atoms of one formula (or of one part of it: a numerator, a script).
std::string layout(std::vector<Atom> atoms, bool top) {
  if (atoms.empty()) return "";
  double size = 0;
  for (const Atom& a : atoms)
    if (a.kind != Kind::Unknown) size = std::max(size, a.size);
  if (size <= 0)
    for (const Atom& a : atoms) size = std::max(size, a.size);
  std::vector<double> baselines;
  for (const Atom& a : atoms)
    if (a.kind != Kind::Unknown && a.size >= kScriptSize * size) baselines.push_back(a.baseline);
  if (baselines.empty())
    for (const Atom& a : atoms) baselines.push_back(a.baseline);
  std::sort(baselines.begin(), baselines.end());
  // Rows: base-size baselines in runs no more than kRowGap sizes apart.
  std::vector<double> rows;  // each row's middle baseline
  std::vector<std::vector<double>> groups;
  for (double b : baselines) {
    if (groups.empty() || !top || b - groups.back().back() > kRowGap * size) groups.emplace_back();
    groups.back().push_back(b);
  }
  if (!top) groups = {baselines};
  for (const auto& g : groups) rows.push_back(g[g.size() / 2]);
  std::vector<std::vector<Atom>> members(rows.size());
  for (Atom& a : atoms) {
    const double y = a.kind == Kind::Unknown ? a.mid() : a.baseline;
    std::size_t best = 0;
    for (std::size_t r = 1; r < rows.size(); ++r)
      if (std::abs(rows[r] - y) < std::abs(rows[best] - y)) best = r;
    members[best].push_back(std::move(a));
  }
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string t = layout_row(std::move(members[r]), rows[r], size);
    if (!t.empty()) texts.push_back(std::move(t));
  }
  if (texts.empty()) return "";
  if (texts.size() == 1) return texts.front();
  std::string out = "\\begin{array}{l}";
  for (std::size_t r = 0; r < texts.size(); ++r) out += (r ? " \\\\ " : "") + texts[r];
  return out + "\\end{array}";
}

}  // namespace

std::string char_latex(char32_t c) {
  if (c < 0x80) {
    if (ascii_letter(c) || (c >= U'0' && c <= U'9')) return std::string(1, static_cast<char>(c));
    if (std::string_view("+-=<>()[],.;:!?/|'*@").find(static_cast<char>(c)) != std::string_view::npos)
      return std::string(1, static_cast<char>(c));
  }
  if (auto symbol = platform::text::latex_symbol(c)) return std::string(*symbol);
  if (auto letter = platform::text::math_alphanumeric_letter(c)) return std::string(1, *letter);
  return "";
}

std::string glyphs_to_latex(const std::vector<Glyph>& glyphs, const std::vector<Rule>& rules) {
  // Faces differ in how tall they make every glyph's box: a delimiter is tall
  // against the boxes of its own formula's largest glyphs.
  double largest = 0;
  for (const Glyph& g : glyphs)
    if (g.c != kUnknown) largest = std::max(largest, g.size);
  std::vector<double> heights;
  for (const Glyph& g : glyphs)
    if (g.c != kUnknown && g.size >= 0.95 * largest && g.size > 0 && !platform::text::isspace(g.c) &&
        !is_opening(g.c) && !is_closing(g.c) && !is_fence(g.c))
      heights.push_back(g.box.height() / g.size);
  double usual = 1;
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    usual = std::max(1.0, heights[heights.size() / 2]);
  }
  std::vector<Atom> atoms;
  for (const Glyph& g : glyphs) {
    if (platform::text::isspace(g.c) || g.size <= 0) continue;
    Atom a;
    a.box = g.box;
    a.baseline = g.baseline;
    a.size = g.size;
    a.c = g.c;
    if (g.c == kUnknown) {
      a.kind = Kind::Unknown;
    } else {
      a.latex = char_latex(g.c);
      if (a.latex.empty()) continue;
      const double tall = g.box.height() / g.size / usual;
      if (is_big_operator(g.c)) a.kind = Kind::BigOp;
      else if (tall > kTallDelimiter && is_opening(g.c)) a.kind = Kind::Open;
      else if (tall > kTallDelimiter && is_closing(g.c)) a.kind = Kind::Close;
      else if (tall > kTallDelimiter && is_fence(g.c)) a.kind = Kind::Fence;
      else if (g.c == U'√') a.kind = Kind::Radical;
      a.upright_letter = g.upright && ascii_letter(g.c);
    }
    atoms.push_back(std::move(a));
  }
  apply_rules(atoms, rules);
  return layout(std::move(atoms), true);
}

bool function_name(const std::string& word) { return platform::text::latex_function_name(word); }

bool balanced(const std::string& latex) {
  int depth = 0;
  for (std::size_t i = 0; i < latex.size(); ++i) {
    if (latex[i] == '\\') {
      ++i;  // an escaped character, or the first letter of a command
      continue;
    }
    if (latex[i] == '{') ++depth;
    if (latex[i] == '}' && --depth < 0) return false;
  }
  if (depth != 0) return false;
  auto count = [&](std::string_view word) {
    int n = 0;
    for (std::size_t at = latex.find(word); at != std::string::npos; at = latex.find(word, at + 1))
      if (at + word.size() >= latex.size() || !ascii_letter(static_cast<unsigned char>(latex[at + word.size()]))) ++n;
    return n;
  };
  return count("\\left") == count("\\right");
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfr::glyph_latex
