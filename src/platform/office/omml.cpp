#include "platform/office/omml.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "platform/text/text.hpp"

namespace platform::office::omml {

namespace {

namespace text = platform::text;

// How the text of runs is read where it stands.
struct Context {
  bool function_name = false;  // inside m:fName: a name such as "sin" is a command
  bool alignment = false;      // inside an equation array: "&" marks an alignment point
};

std::string convert(const XmlNode& node, Context ctx);

bool is_m(const XmlNode& n, std::string_view local) { return n.is(ns::m, local); }

// The m:val of a property (`m:<pr>/m:<name>` of the element); nullopt when the
// property is absent. A property present without a value yields "".
std::optional<std::string> property(const XmlNode& element, std::string_view pr, std::string_view name) {
  const XmlNode p = element.first_child(ns::m, pr).first_child(ns::m, name);
  if (!p) return std::nullopt;
  return p.attr("val", ns::m).value_or("");
}

// An on/off property: on when present without a value or with a true value.
bool flag(const XmlNode& element, std::string_view pr, std::string_view name) {
  const std::optional<std::string> v = property(element, pr, name);
  return v && *v != "0" && *v != "off" && *v != "false";
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) text::latex_append(out, p);
  return out;
}

std::string convert_children(const XmlNode& parent, Context ctx) {
  std::vector<std::string> parts;
  for (const XmlNode& c : parent.children()) parts.push_back(text::strip(convert(c, ctx)));
  return join(parts);
}

// The converted content of the element's argument `m:<local>`; "" when absent.
std::string argument(const XmlNode& element, std::string_view local, Context ctx) {
  return convert_children(element.first_child(ns::m, local), ctx);
}

std::string group(const std::string& latex) { return "{" + latex + "}"; }

// A script's base needs braces unless it is one character or one command word.
std::string base(const std::string& latex) {
  if (latex.empty()) return "{}";
  std::size_t pos = 0;
  text::next_code_point(latex, pos);
  if (pos == latex.size()) return latex;
  if (latex[0] == '\\') {
    std::size_t i = 1;
    while (i < latex.size() && std::isalpha(static_cast<unsigned char>(latex[i]))) ++i;
    if (i == latex.size() && i > 1) return latex;
  }
  return group(latex);
}

// ------------------------------------------------------------------ characters

// Characters that stand for themselves in math mode.
constexpr std::string_view kPlainAscii = "+-=<>()[],.;:!?/|'*@";

// Characters an equation holds that the shared table lacks: multiple
// integrals, and the double-struck italic letters set for the differential d,
// Euler's e and the imaginary unit.
const std::map<char32_t, std::string_view> kMoreSymbols = {
    {U'∬', "\\iint"},        {U'∭', "\\iiint"},      {U'⨌', "\\iiiint"},     {U'ⅆ', "\\mathrm{d}"},
    {U'ⅇ', "\\mathrm{e}"}, {U'ⅈ', "\\mathrm{i}"}, {U'ⅉ', "\\mathrm{j}"}, {U'ⅅ', "\\mathrm{D}"},
};

// Characters escaped inside \text{}.
std::string text_escaped(std::string_view s) {
  static const std::map<char, std::string_view> escapes = {
      {'\\', "\\textbackslash{}"}, {'{', "\\{"}, {'}', "\\}"}, {'$', "\\$"}, {'&', "\\&"},
      {'#', "\\#"}, {'_', "\\_"}, {'%', "\\%"}, {'^', "\\^{}"}, {'~', "\\~{}"}};
  std::string out;
  for (char c : s) {
    auto it = escapes.find(c);
    if (it != escapes.end()) out += it->second;
    else out += c;
  }
  return out;
}

// Math-mode LaTeX of a run's text, character by character. Characters with no
// math-mode form (CJK, accented letters …) are kept, in \text{}.
std::string characters_latex(std::string_view s, Context ctx) {
  std::string out;
  std::string pending;  // characters gathered for one \text{}
  auto flush = [&] {
    if (pending.empty()) return;
    const bool spaced = pending.back() == ' ';
    while (!pending.empty() && pending.back() == ' ') pending.pop_back();
    text::latex_append(out, "\\text{" + text_escaped(pending) + "}");
    if (spaced) out += ' ';
    pending.clear();
  };
  for (char32_t c : text::code_points(s)) {
    std::string piece;
    const bool plain = c < 0x80 && (std::isalnum(static_cast<int>(c)) ||
                                    kPlainAscii.find(static_cast<char>(c)) != std::string_view::npos);
    if (plain) {
      piece = std::string(1, static_cast<char>(c));
    } else if (text::isspace(c)) {
      // Kept once: math mode ignores it, a reader is helped by it.
      if (!pending.empty()) pending += ' ';
      else if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    } else if (c == U'&' && ctx.alignment) {
      continue;  // an alignment point of an equation array, not text
    } else if (auto symbol = text::latex_symbol(c)) {
      piece = std::string(*symbol);
      if (piece.empty()) continue;
    } else if (auto more = kMoreSymbols.find(c); more != kMoreSymbols.end()) {
      piece = std::string(more->second);
    } else if (auto letter = text::math_alphanumeric_letter(c)) {
      piece = std::string(1, *letter);
    } else if (c >= 0x1D7CE && c <= 0x1D7FF) {  // bold, double-struck … digits
      piece = std::string(1, static_cast<char>('0' + (c - 0x1D7CE) % 10));
    } else {
      text::append_utf8(pending, c);
      continue;
    }
    flush();
    text::latex_append(out, piece);
  }
  flush();
  return out;
}

bool ascii_word(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string run(const XmlNode& r, Context ctx) {
  std::string t;
  for (const XmlNode& c : r.children()) {
    // Some writers put the text in w:t inside a math run.
    if (is_m(c, "t") || c.is(ns::w, "t")) t += c.content();
  }
  if (ctx.function_name) {
    const std::string word = text::strip(t);
    if (text::latex_function_name(word)) return "\\" + word;
    if (word.size() > 1 && ascii_word(word)) return "\\mathrm{" + word + "}";
  }
  // Ordinary text inside an equation.
  if (flag(r, "rPr", "nor")) return t.empty() ? "" : "\\text{" + text_escaped(t) + "}";
  return characters_latex(t, ctx);
}

// ------------------------------------------------------------------ structures

std::string fraction(const XmlNode& f, Context ctx) {
  const std::string num = argument(f, "num", ctx), den = argument(f, "den", ctx);
  const std::string type = property(f, "fPr", "type").value_or("bar");
  if (type == "lin") return base(num) + "/" + base(den);
  if (type == "noBar") return "{" + num + " \\atop " + den + "}";
  return "\\frac" + group(num) + group(den);
}

std::string subscript(const XmlNode& s, Context ctx) {
  const Context inner{false, ctx.alignment};
  return base(argument(s, "e", ctx)) + "_" + group(argument(s, "sub", inner));
}

std::string superscript(const XmlNode& s, Context ctx) {
  const Context inner{false, ctx.alignment};
  return base(argument(s, "e", ctx)) + "^" + group(argument(s, "sup", inner));
}

std::string sub_superscript(const XmlNode& s, Context ctx) {
  const Context inner{false, ctx.alignment};
  return base(argument(s, "e", ctx)) + "_" + group(argument(s, "sub", inner)) + "^" +
         group(argument(s, "sup", inner));
}

std::string prescript(const XmlNode& s, Context ctx) {
  const Context inner{false, ctx.alignment};
  std::string out = "{}_" + group(argument(s, "sub", inner)) + "^" + group(argument(s, "sup", inner));
  text::latex_append(out, argument(s, "e", ctx));
  return out;
}

std::string radical(const XmlNode& r, Context ctx) {
  const std::string degree = flag(r, "radPr", "degHide") ? "" : argument(r, "deg", ctx);
  return "\\sqrt" + (degree.empty() ? "" : "[" + degree + "]") + group(argument(r, "e", ctx));
}

constexpr std::u32string_view kIntegrals = U"∫∬∭∮∯∰∱∲∳⨌";

std::string nary(const XmlNode& n, Context ctx) {
  const std::string chr = property(n, "naryPr", "chr").value_or("∫");
  const std::u32string chars = text::to_u32(chr);
  const bool integral = chars.size() == 1 && kIntegrals.find(chars[0]) != std::u32string_view::npos;
  std::string op = characters_latex(chr, ctx);
  // Limits go where the equation sets them; say so only where LaTeX's own
  // placement differs (integrals take them at the side, sums under and over).
  const std::optional<std::string> loc = property(n, "naryPr", "limLoc");
  if (loc == "undOvr" && integral) op += "\\limits";
  if (loc == "subSup" && !integral) op += "\\nolimits";
  const Context inner{false, ctx.alignment};
  const std::string sub = flag(n, "naryPr", "subHide") ? "" : argument(n, "sub", inner);
  const std::string sup = flag(n, "naryPr", "supHide") ? "" : argument(n, "sup", inner);
  if (!sub.empty()) op += "_" + group(sub);
  if (!sup.empty()) op += "^" + group(sup);
  text::latex_append(op, argument(n, "e", ctx));
  return op;
}

// The \left / \right form of a delimiter character; "." for none.
std::string delimiter(const std::string& chr, Context ctx) {
  static const std::map<std::string, std::string_view, std::less<>> forms = {
      {"", "."},           {"(", "("},           {")", ")"},           {"[", "["},
      {"]", "]"},          {"{", "\\{"},        {"}", "\\}"},        {"|", "|"},
      {"‖", "\\|"},        {"/", "/"},           {"\\", "\\backslash"}, {"⟨", "\\langle"},
      {"⟩", "\\rangle"},   {"〈", "\\langle"},   {"〉", "\\rangle"},   {"\u2329", "\\langle"},
      {"\u232A", "\\rangle"}, {"⌈", "\\lceil"},    {"⌉", "\\rceil"},    {"⌊", "\\lfloor"},
      {"⌋", "\\rfloor"},
  };
  if (auto it = forms.find(chr); it != forms.end()) return std::string(it->second);
  // Not a delimiter LaTeX can size: an invisible one, the character beside it.
  return ". " + characters_latex(chr, ctx);
}

std::string delimited(const XmlNode& d, Context ctx) {
  const std::string open = property(d, "dPr", "begChr").value_or("(");
  const std::string close = property(d, "dPr", "endChr").value_or(")");
  const std::string separator = characters_latex(property(d, "dPr", "sepChr").value_or("|"), ctx);
  std::vector<std::string> items;
  for (const XmlNode& e : d.children(ns::m, "e")) items.push_back(convert_children(e, ctx));
  std::string out = "\\left" + delimiter(open, ctx);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text::latex_append(out, separator);
    text::latex_append(out, items[i]);
  }
  std::string right = delimiter(close, ctx);
  // An unsizable closing character reads before the invisible \right.
  if (right.rfind(". ", 0) == 0) {
    text::latex_append(out, right.substr(2));
    right = ".";
  }
  return out + "\\right" + right;
}

std::string function(const XmlNode& f, Context ctx) {
  std::string out = argument(f, "fName", Context{true, ctx.alignment});
  text::latex_append(out, argument(f, "e", ctx));
  return out;
}

// Accent characters (combining and spacing forms) and their commands.
const std::map<char32_t, std::string_view> kAccents = {
    {0x0302, "\\hat"},   {U'^', "\\hat"},    {0x02C6, "\\hat"},   {0x0303, "\\tilde"}, {U'~', "\\tilde"},
    {0x02DC, "\\tilde"}, {0x0304, "\\bar"},  {0x0305, "\\bar"},   {0x00AF, "\\bar"},   {0x0307, "\\dot"},
    {0x02D9, "\\dot"},   {0x0308, "\\ddot"}, {0x00A8, "\\ddot"},  {0x20DB, "\\dddot"}, {0x030C, "\\check"},
    {0x02C7, "\\check"}, {0x0301, "\\acute"}, {0x00B4, "\\acute"}, {0x0300, "\\grave"}, {U'`', "\\grave"},
    {0x0306, "\\breve"}, {0x02D8, "\\breve"}, {0x20D7, "\\vec"},  {U'→', "\\vec"},     {0x030A, "\\mathring"},
    {0x20D6, "\\overleftarrow"}, {0x20E1, "\\overleftrightarrow"}, {0x0332, "\\underline"},
};

std::string accent(const XmlNode& a, Context ctx) {
  const std::string chr = property(a, "accPr", "chr").value_or("\xCC\x82");  // U+0302
  const std::string body = argument(a, "e", ctx);
  const std::u32string chars = text::to_u32(chr);
  if (chars.size() == 1) {
    if (auto it = kAccents.find(chars[0]); it != kAccents.end()) return std::string(it->second) + group(body);
  }
  return "\\overset" + group(characters_latex(chr, ctx)) + group(body);
}

std::string bar(const XmlNode& b, Context ctx) {
  const bool top = property(b, "barPr", "pos").value_or("bot") == "top";
  return (top ? "\\overline" : "\\underline") + group(argument(b, "e", ctx));
}

std::string group_character(const XmlNode& g, Context ctx) {
  const std::string chr = property(g, "groupChrPr", "chr").value_or("⏟");
  const bool top = property(g, "groupChrPr", "pos").value_or("bot") == "top";
  const std::string body = argument(g, "e", ctx);
  if (chr == "⏟") return "\\underbrace" + group(body);
  if (chr == "⏞") return "\\overbrace" + group(body);
  return (top ? "\\overset" : "\\underset") + group(characters_latex(chr, ctx)) + group(body);
}

std::string border_box(const XmlNode& b, Context ctx) { return "\\boxed" + group(argument(b, "e", ctx)); }

std::string rows(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? " \\\\ " : "") + lines[i];
  return out;
}

std::string equation_array(const XmlNode& a, Context ctx) {
  std::vector<std::string> lines;
  for (const XmlNode& e : a.children(ns::m, "e")) {
    lines.push_back(convert_children(e, Context{ctx.function_name, true}));
  }
  return "\\begin{array}{l}" + rows(lines) + "\\end{array}";
}

std::string matrix(const XmlNode& m, Context ctx) {
  std::vector<std::string> lines;
  for (const XmlNode& mr : m.children(ns::m, "mr")) {
    std::string line;
    bool first = true;
    for (const XmlNode& e : mr.children(ns::m, "e")) {
      if (!first) line += " & ";
      line += convert_children(e, ctx);
      first = false;
    }
    lines.push_back(std::move(line));
  }
  return "\\begin{matrix}" + rows(lines) + "\\end{matrix}";
}

// A base that takes limits as plain scripts: a function word (\lim, \max)
// or a brace set under or over its text.
bool takes_scripts(const std::string& base_latex, std::string_view brace) {
  if (base_latex.rfind(brace, 0) == 0) return true;
  return base_latex.size() > 1 && base_latex[0] == '\\' &&
         text::latex_function_name(std::string_view(base_latex).substr(1));
}

std::string lower_limit(const XmlNode& l, Context ctx) {
  const std::string body = argument(l, "e", ctx);
  const std::string lim = argument(l, "lim", Context{false, ctx.alignment});
  if (takes_scripts(body, "\\underbrace")) return body + "_" + group(lim);
  return "\\underset" + group(lim) + group(body);
}

std::string upper_limit(const XmlNode& l, Context ctx) {
  const std::string body = argument(l, "e", ctx);
  const std::string lim = argument(l, "lim", Context{false, ctx.alignment});
  if (takes_scripts(body, "\\overbrace")) return body + "^" + group(lim);
  return "\\overset" + group(lim) + group(body);
}

using Writer = std::string (*)(const XmlNode&, Context);

const std::map<std::string_view, Writer>& writers() {
  static const std::map<std::string_view, Writer> table = {
      {"r", run},
      {"f", fraction},
      {"sSub", subscript},
      {"sSup", superscript},
      {"sSubSup", sub_superscript},
      {"sPre", prescript},
      {"rad", radical},
      {"nary", nary},
      {"d", delimited},
      {"func", function},
      {"acc", accent},
      {"bar", bar},
      {"groupChr", group_character},
      {"borderBox", border_box},
      {"eqArr", equation_array},
      {"limLow", lower_limit},
      {"limUpp", upper_limit},
      {"m", matrix},
  };
  return table;
}

std::string convert(const XmlNode& node, Context ctx) {
  const std::string name = node.name();
  if (node.is(ns::w, "del") || node.is(ns::w, "moveFrom")) return "";  // deleted in a revision
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "Pr") == 0) return "";  // properties
  if (is_m(node, name)) {
    if (auto it = writers().find(name); it != writers().end()) return it->second(node, ctx);
  }
  // Arguments (m:e, m:num …), m:box, m:phant, revision marks and anything
  // unknown: the content in order.
  return convert_children(node, ctx);
}

}  // namespace

bool is_equation(const XmlNode& node) { return is_m(node, "oMath"); }
bool is_display_block(const XmlNode& node) { return is_m(node, "oMathPara"); }

std::string to_latex(const XmlNode& equation) { return text::strip(convert_children(equation, Context{})); }

}  // namespace platform::office::omml
