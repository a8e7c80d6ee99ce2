/*
 * Maps single characters and words to LaTeX math-mode pieces and joins such pieces into one text.
 * Symbols come from a fixed table, while letters of the mathematical alphanumeric block are worked
 * out by arithmetic on their code points. Joining looks at the end of the text written so far, to
 * see whether a command name is still open there. The table and the set of function names are
 * built on first use and stay constant, so concurrent readers need no lock.
 */
#include "platform/text/latex.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace platform::text {

namespace {

// Values are views of string literals, so a view handed out by latex_symbol stays valid for the
// whole run. Keys are single code points, and several may share a value: the micro sign and Greek
// mu both give "\\mu". If a key is listed twice, std::map keeps the first entry without a warning.
// Greek capitals shaped like Latin ones map to plain letters. The degree sign starts with an empty
// group so that its superscript has a base of its own.
const std::map<char32_t, std::string_view>& symbols() {
  static const std::map<char32_t, std::string_view> table = {
      // Greek
      {U'α', "\\alpha"}, {U'β', "\\beta"}, {U'γ', "\\gamma"}, {U'δ', "\\delta"}, {U'ε', "\\varepsilon"},
      {U'ϵ', "\\epsilon"}, {U'ζ', "\\zeta"}, {U'η', "\\eta"}, {U'θ', "\\theta"}, {U'ϑ', "\\vartheta"},
      {U'ι', "\\iota"}, {U'κ', "\\kappa"}, {U'λ', "\\lambda"}, {U'μ', "\\mu"}, {U'µ', "\\mu"}, {U'ν', "\\nu"},
      {U'ξ', "\\xi"}, {U'ο', "o"}, {U'π', "\\pi"}, {U'ϖ', "\\varpi"}, {U'ρ', "\\rho"}, {U'ϱ', "\\varrho"},
      {U'σ', "\\sigma"}, {U'ς', "\\varsigma"}, {U'τ', "\\tau"}, {U'υ', "\\upsilon"}, {U'φ', "\\varphi"},
      {U'ϕ', "\\phi"}, {U'χ', "\\chi"}, {U'ψ', "\\psi"}, {U'ω', "\\omega"}, {U'Γ', "\\Gamma"}, {U'Δ', "\\Delta"},
      {U'Θ', "\\Theta"}, {U'Λ', "\\Lambda"}, {U'Ξ', "\\Xi"}, {U'Π', "\\Pi"}, {U'Σ', "\\Sigma"}, {U'Υ', "\\Upsilon"},
      {U'Φ', "\\Phi"}, {U'Ψ', "\\Psi"}, {U'Ω', "\\Omega"}, {U'Α', "A"}, {U'Β', "B"}, {U'Ε', "E"}, {U'Ζ', "Z"},
      {U'Η', "H"}, {U'Ι', "I"}, {U'Κ', "K"}, {U'Μ', "M"}, {U'Ν', "N"}, {U'Ο', "O"}, {U'Ρ', "P"}, {U'Τ', "T"},
      {U'Χ', "X"},
      // binary operators
      {U'±', "\\pm"}, {U'∓', "\\mp"}, {U'×', "\\times"}, {U'÷', "\\div"}, {U'·', "\\cdot"}, {U'⋅', "\\cdot"},
      {U'∗', "*"}, {U'⋆', "\\star"}, {U'∘', "\\circ"}, {U'•', "\\bullet"}, {U'∪', "\\cup"}, {U'∩', "\\cap"},
      {U'∧', "\\wedge"}, {U'∨', "\\vee"}, {U'⊕', "\\oplus"}, {U'⊗', "\\otimes"}, {U'⊖', "\\ominus"},
      {U'⊙', "\\odot"}, {U'†', "\\dagger"}, {U'‡', "\\ddagger"}, {U'∖', "\\setminus"}, {U'⊓', "\\sqcap"},
      {U'⊔', "\\sqcup"}, {U'⋄', "\\diamond"}, {U'△', "\\bigtriangleup"}, {U'▽', "\\bigtriangledown"},
      {U'−', "-"}, {U'–', "-"}, {U'⊎', "\\uplus"}, {U'≀', "\\wr"},
      // relations
      {U'≤', "\\leq"}, {U'≥', "\\geq"}, {U'≠', "\\neq"}, {U'≈', "\\approx"}, {U'≡', "\\equiv"}, {U'∼', "\\sim"},
      {U'≃', "\\simeq"}, {U'≅', "\\cong"}, {U'∝', "\\propto"}, {U'≪', "\\ll"}, {U'≫', "\\gg"}, {U'⊂', "\\subset"},
      {U'⊃', "\\supset"}, {U'⊆', "\\subseteq"}, {U'⊇', "\\supseteq"}, {U'∈', "\\in"}, {U'∋', "\\ni"},
      {U'∉', "\\notin"}, {U'⊥', "\\perp"}, {U'∥', "\\parallel"}, {U'∣', "\\mid"}, {U'≺', "\\prec"},
      {U'≻', "\\succ"}, {U'⪯', "\\preceq"}, {U'⪰', "\\succeq"}, {U'⊢', "\\vdash"}, {U'⊣', "\\dashv"},
      {U'⊨', "\\models"}, {U'≍', "\\asymp"}, {U'≐', "\\doteq"}, {U'⊏', "\\sqsubset"}, {U'⊑', "\\sqsubseteq"},
      {U'⊒', "\\sqsupseteq"}, {U'⌣', "\\smile"}, {U'⌢', "\\frown"}, {U'≔', ":="},
      // arrows
      {U'→', "\\to"}, {U'←', "\\leftarrow"}, {U'↔', "\\leftrightarrow"}, {U'⇒', "\\Rightarrow"},
      {U'⇐', "\\Leftarrow"}, {U'⇔', "\\Leftrightarrow"}, {U'↦', "\\mapsto"}, {U'↑', "\\uparrow"},
      {U'↓', "\\downarrow"}, {U'⟶', "\\longrightarrow"}, {U'⟵', "\\longleftarrow"}, {U'⟹', "\\Longrightarrow"},
      {U'⟸', "\\Longleftarrow"}, {U'⟺', "\\Longleftrightarrow"}, {U'⟼', "\\longmapsto"}, {U'↗', "\\nearrow"},
      {U'↘', "\\searrow"}, {U'↙', "\\swarrow"}, {U'↖', "\\nwarrow"}, {U'⇑', "\\Uparrow"}, {U'⇓', "\\Downarrow"},
      {U'↪', "\\hookrightarrow"}, {U'↩', "\\hookleftarrow"}, {U'⇀', "\\rightharpoonup"},
      // big operators
      {U'∑', "\\sum"}, {U'∏', "\\prod"}, {U'∐', "\\coprod"}, {U'∫', "\\int"}, {U'∮', "\\oint"},
      {U'⋃', "\\bigcup"}, {U'⋂', "\\bigcap"}, {U'⨁', "\\bigoplus"}, {U'⨂', "\\bigotimes"}, {U'⨀', "\\bigodot"},
      {U'⋁', "\\bigvee"}, {U'⋀', "\\bigwedge"}, {U'⨄', "\\biguplus"}, {U'⨆', "\\bigsqcup"},
      // symbols
      {U'∞', "\\infty"}, {U'∂', "\\partial"}, {U'∇', "\\nabla"}, {U'∀', "\\forall"}, {U'∃', "\\exists"},
      {U'∅', "\\emptyset"}, {U'ℓ', "\\ell"}, {U'ℏ', "\\hbar"}, {U'ℜ', "\\Re"}, {U'ℑ', "\\Im"}, {U'ℵ', "\\aleph"},
      {U'℘', "\\wp"}, {U'√', "\\surd"}, {U'∠', "\\angle"}, {U'⊤', "\\top"}, {U'♭', "\\flat"}, {U'♯', "\\sharp"},
      {U'♮', "\\natural"}, {U'¬', "\\neg"}, {U'′', "\\prime"}, {U'…', "\\ldots"}, {U'⋯', "\\cdots"},
      {U'⋮', "\\vdots"}, {U'⋱', "\\ddots"}, {U'ı', "\\imath"}, {U'ȷ', "\\jmath"}, {U'♣', "\\clubsuit"},
      {U'♦', "\\diamondsuit"}, {U'♥', "\\heartsuit"}, {U'♠', "\\spadesuit"}, {U'◦', "\\circ"},
      {U'°', "{}^{\\circ}"}, {U'⊲', "\\lhd"}, {U'⊳', "\\rhd"},
      // delimiters
      {U'⟨', "\\langle"}, {U'⟩', "\\rangle"}, {U'⌈', "\\lceil"}, {U'⌉', "\\rceil"}, {U'⌊', "\\lfloor"},
      {U'⌋', "\\rfloor"}, {U'‖', "\\|"}, {U'{', "\\{"}, {U'}', "\\}"},
      // characters special to LaTeX
      {U'#', "\\#"}, {U'$', "\\$"}, {U'%', "\\%"}, {U'&', "\\&"}, {U'_', "\\_"}, {U'\\', "\\backslash"},
      {U'~', "\\sim"}, {U'^', "\\wedge"}, {U'"', ""}, {U'`', ""},
      // ligatures of upright words
      {U'ﬁ', "fi"}, {U'ﬂ', "fl"}, {U'ﬀ', "ff"}, {U'ﬃ', "ffi"}, {U'ﬄ', "ffl"},
  };
  return table;
}

// Letters alone extend a TeX command word; a digit or a symbol ends it. The ranges are compared
// directly, so the locale plays no part.
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool ends_with_control_word(std::string_view s) {
  // Walks back over the trailing letters, leaving i at the first of them. For "x\\alpha" as
  // written in C++, i stops at 2, just after the backslash.
  std::size_t i = s.size();
  while (i > 0 && ascii_letter(static_cast<unsigned char>(s[i - 1]))) --i;
  // Requires at least one letter with a backslash right before it, so "\\{" and "{}^{\\circ}" do
  // not count. Two backslashes before the letters are read as a line break followed by ordinary
  // text.
  return i < s.size() && i > 0 && s[i - 1] == '\\' && (i < 2 || s[i - 2] != '\\');
}

}  // namespace

std::optional<std::string_view> latex_symbol(char32_t c) {
  // An entry may hold an empty view, so a caller must tell "found, write nothing" from "not
  // found".
  if (auto it = symbols().find(c); it != symbols().end()) return it->second;
  return std::nullopt;
}

std::optional<char> math_alphanumeric_letter(char32_t c) {
  // The range covers 676 code points, which is 13 alphabets of 52 letters. The Greek letters and
  // digits later in the block fall outside it.
  if (c < 0x1D400 || c > 0x1D6A3) return std::nullopt;
  // Each alphabet runs A to Z, then a to z. Italic a is 0x1D44E: offset 78, and 78 % 52 = 26, the
  // first small letter. Places the block leaves reserved get an answer too: 0x1D455 gives 'h'.
  const int k = static_cast<int>((c - 0x1D400) % 52);
  return static_cast<char>(k < 26 ? 'A' + k : 'a' + (k - 26));
}

bool latex_function_name(std::string_view word) {
  // std::less<> lets find() take the string_view directly, without building a std::string.
  // Matching is by whole word and case, so "Pr" is found and "pr" is not.
  static const std::set<std::string, std::less<>> names = {
      "arccos", "arcsin", "arctan", "arg", "cos",    "cosh",   "cot", "coth", "csc", "deg", "det",
      "dim",    "exp",    "gcd",    "hom", "inf",    "ker",    "lg",  "lim",  "ln",  "log", "max",
      "min",    "sec",    "sin",    "sinh", "sup",   "tan",    "tanh", "Pr", "liminf", "limsup"};
  return names.find(word) != names.end();
}

void latex_append(std::string& out, std::string_view piece) {
  // Must come before piece[0] is read. Nothing is added to `out`, so a command left open there is
  // still seen by the next call.
  if (piece.empty()) return;
  // "\\in" then "A" gives "\\in A", while "\\alpha" then "2" or "\\beta" needs no space, since a
  // digit or backslash ends the name. TeX ignores the added space in math mode.
  if (ends_with_control_word(out) && ascii_letter(static_cast<unsigned char>(piece[0]))) out += ' ';
  out += piece;
}

}  // namespace platform::text
