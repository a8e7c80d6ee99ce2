/*
 * Checks the conversion of Office Math markup to LaTeX by comparing whole output strings, blanks
 * included. Small string builders put together markup fragments, latex_of wraps them in an
 * equation root, sends them through the office XML parser and returns what to_latex gives. Most
 * structures are covered by one table of independent cases, and separate tests cover nesting, the
 * Strict namespace and equations that hold nothing. The builders escape nothing, so a fragment has
 * to be well-formed XML before it goes in.
 */
#include "platform/office/omml.hpp"

#include <gtest/gtest.h>

namespace office = platform::office;
namespace omml = platform::office::omml;

namespace {

// The transitional URI, the default for latex_of; the Strict test passes the other form in its
// place.
constexpr const char* kMathNs = "http://schemas.openxmlformats.org/officeDocument/2006/math";

// Runs one fragment through the real parser, so a malformed body ends the test with an XmlError
// rather than a mismatch. The tree dies with the local document on return; the result is a string
// of its own and holds no node.
std::string latex_of(const std::string& body, const std::string& math_ns = kMathNs) {
  // The w prefix is bound next to m because the revision and control-property cases use w:
  // elements inside the equation.
  const std::string xml = "<m:oMath xmlns:m=\"" + math_ns +
                          "\" xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + body +
                          "</m:oMath>";
  const auto doc = office::XmlDocument::parse(xml, "equation");
  // EXPECT is needed here because GoogleTest's ASSERT macros work only in functions that return
  // void. After a failed check the conversion still runs, and its result is compared too.
  EXPECT_TRUE(omml::is_equation(doc.root()));
  return omml::to_latex(doc.root());
}

// One run holding one text. The text goes in as it stands, so a caller writes &amp;amp; for an
// ampersand, as the equation-array case does; xml:space keeps leading and trailing blanks
// significant.
std::string r(const std::string& t) { return "<m:r><m:t xml:space=\"preserve\">" + t + "</m:t></m:r>"; }
// An element holding `inner`: an argument (m:sub …) or a property set (m:fPr …).
std::string arg(const std::string& name, const std::string& inner) {
  // For example, arg("sub", r("i")) gives an m:sub element around one run, and an empty inner
  // gives an element with no content, as in the hidden-degree case.
  return "<m:" + name + ">" + inner + "</m:" + name + ">";
}
// Yields exactly what arg yields; the separate name marks at the call site that the content is a
// property set and not an argument.
std::string pr(const std::string& name, const std::string& props) { return arg(name, props); }
std::string e(const std::string& inner) { return arg("e", inner); }
// An empty v still writes the attribute, which differs from leaving the element out: endChr with
// "" expects "\right.", while a delimiter without endChr expects "\right)".
std::string val(const std::string& name, const std::string& v) { return "<m:" + name + " m:val=\"" + v + "\"/>"; }

// One row of the table: the label printed on failure, the markup placed inside the equation root,
// and the exact LaTeX expected.
struct Case {
  const char* what;
  std::string omml;
  std::string latex;
};

TEST(Omml, WritesEachStructureAsLatex) {
  // Shared by two rows: alone it must give x_{i}, and as the base of a sum it must give the same
  // text after the limits.
  const std::string sub_i = "<m:sSub>" + e(r("x")) + arg("sub", r("i")) + "</m:sSub>";
  // The n-ary rows fix when a placement command is written: just where the markup departs from the
  // operator's usual layout. A sum with undOvr gives plain \sum, and with subSup it gives
  // \sum\nolimits; an integral is the reverse, plain by default and \int\limits with undOvr. A row
  // with an empty or hidden limit must lose the whole _{} or ^{} part.
  const std::vector<Case> cases = {
      {"run text", r("x+1=2"), "x+1=2"},
      {"symbols from the table", r("α≤β→∞"), "\\alpha\\leq\\beta\\to\\infty"},
      {"a command word never runs into a letter", r("αx") + r("πr"), "\\alpha x\\pi r"},
      {"characters special to LaTeX", r("{a}#%_"), "\\{a\\}\\#\\%\\_"},
      {"letters without a math form kept as text", r("速度 v=λf"), "\\text{速度} v=\\lambda f"},
      {"ordinary text run", "<m:r><m:rPr><m:nor/></m:rPr><m:t>if x&gt;0 &amp; y</m:t></m:r>",
       "\\text{if x>0 \\& y}"},
      {"math alphanumeric letters", r("𝑥𝐁"), "xB"},
      {"differential d", r("rⅆrⅆθ"), "r\\mathrm{d}r\\mathrm{d}\\theta"},
      {"fraction", "<m:f>" + arg("num", r("a")) + arg("den", r("b+c")) + "</m:f>", "\\frac{a}{b+c}"},
      {"linear fraction", "<m:f>" + pr("fPr", val("type", "lin")) + arg("num", r("a")) + arg("den", r("b+c")) +
                              "</m:f>",
       "a/{b+c}"},
      {"stacked without bar", "<m:f>" + pr("fPr", val("type", "noBar")) + arg("num", r("n")) + arg("den", r("k")) +
                                  "</m:f>",
       "{n \\atop k}"},
      {"superscript", "<m:sSup>" + e(r("x")) + arg("sup", r("2")) + "</m:sSup>", "x^{2}"},
      {"superscript of a longer base", "<m:sSup>" + e(r("ab")) + arg("sup", r("n")) + "</m:sSup>", "{ab}^{n}"},
      {"subscript", sub_i, "x_{i}"},
      {"sub-superscript", "<m:sSubSup>" + e(r("x")) + arg("sub", r("i")) + arg("sup", r("2")) + "</m:sSubSup>",
       "x_{i}^{2}"},
      {"pre-scripts", "<m:sPre>" + arg("sub", r("6")) + arg("sup", r("14")) + e(r("C")) + "</m:sPre>",
       "{}_{6}^{14}C"},
      {"radical with degree", "<m:rad>" + arg("deg", r("3")) + e(r("x")) + "</m:rad>", "\\sqrt[3]{x}"},
      {"radical, degree hidden", "<m:rad>" + pr("radPr", val("degHide", "1")) + arg("deg", "") + e(r("x+1")) +
                                     "</m:rad>",
       "\\sqrt{x+1}"},
      {"sum with limits", "<m:nary>" + pr("naryPr", val("chr", "∑") + val("limLoc", "undOvr")) +
                              arg("sub", r("i=1")) + arg("sup", r("n")) + e(sub_i) + "</m:nary>",
       "\\sum_{i=1}^{n}x_{i}"},
      {"sum with limits at the side", "<m:nary>" + pr("naryPr", val("chr", "∑") + val("limLoc", "subSup") +
                                                                   val("supHide", "1")) +
                                          arg("sub", r("k")) + arg("sup", "") + e(r("a")) + "</m:nary>",
       "\\sum\\nolimits_{k}a"},
      {"integral is the default operator", "<m:nary>" + arg("sub", r("0")) + arg("sup", r("1")) + e(r("f dx")) +
                                               "</m:nary>",
       "\\int_{0}^{1}f dx"},
      {"integral with limits under and over", "<m:nary>" + pr("naryPr", val("limLoc", "undOvr")) +
                                                  arg("sub", r("D")) + arg("sup", "") + e(r("g")) + "</m:nary>",
       "\\int\\limits_{D}g"},
      {"double integral, no limits", "<m:nary>" + pr("naryPr", val("chr", "∬") + val("subHide", "on") +
                                                                  val("supHide", "on")) +
                                         arg("sub", "") + arg("sup", "") + e(r("h")) + "</m:nary>",
       "\\iint h"},
      {"product", "<m:nary>" + pr("naryPr", val("chr", "∏")) + arg("sub", r("p")) + arg("sup", "") + e(r("p")) +
                      "</m:nary>",
       "\\prod_{p}p"},
      {"parentheses by default", "<m:d>" + e(r("x+1")) + "</m:d>", "\\left(x+1\\right)"},
      {"delimiters and separator", "<m:d>" + pr("dPr", val("begChr", "{") + val("sepChr", ",") + val("endChr", "}")) +
                                       e(r("a")) + e(r("b")) + "</m:d>",
       "\\left\\{a,b\\right\\}"},
      {"one-sided delimiter", "<m:d>" + pr("dPr", val("begChr", "|") + val("endChr", "")) + e(r("x")) + "</m:d>",
       "\\left|x\\right."},
      {"angle brackets and default separator", "<m:d>" + pr("dPr", val("begChr", "⟨") + val("endChr", "⟩")) +
                                                   e(r("a")) + e(r("b")) + "</m:d>",
       "\\left\\langle a|b\\right\\rangle"},
      {"angle brackets of the older block", "<m:d>" + pr("dPr", val("begChr", "\u2329") + val("endChr", "\u232A")) +
                                                e(r("a")) + "</m:d>",
       "\\left\\langle a\\right\\rangle"},
      {"known function", "<m:func>" + arg("fName", r("sin")) + e(r("x")) + "</m:func>", "\\sin x"},
      {"other function name", "<m:func>" + arg("fName", r("sgn")) + e(r("x")) + "</m:func>", "\\mathrm{sgn}x"},
      {"limit under a function name", "<m:func>" + arg("fName", "<m:limLow>" + e(r("lim")) + arg("lim", r("n→∞")) +
                                                                    "</m:limLow>") +
                                          e(r("a")) + "</m:func>",
       "\\lim_{n\\to\\infty}a"},
      {"accent by default a hat", "<m:acc>" + e(r("a")) + "</m:acc>", "\\hat{a}"},
      {"vector accent", "<m:acc>" + pr("accPr", val("chr", "\u20D7")) + e(r("v")) + "</m:acc>", "\\vec{v}"},
      {"tilde accent", "<m:acc>" + pr("accPr", val("chr", "\u0303")) + e(r("n")) + "</m:acc>", "\\tilde{n}"},
      {"bar over", "<m:bar>" + pr("barPr", val("pos", "top")) + e(r("z")) + "</m:bar>", "\\overline{z}"},
      {"bar under by default", "<m:bar>" + e(r("z")) + "</m:bar>", "\\underline{z}"},
      {"brace under with a label",
       "<m:limLow>" + e("<m:groupChr>" + e(r("a+b")) + "</m:groupChr>") + arg("lim", r("n")) + "</m:limLow>",
       "\\underbrace{a+b}_{n}"},
      {"arrow over", "<m:groupChr>" + pr("groupChrPr", val("chr", "→") + val("pos", "top")) + e(r("x")) +
                         "</m:groupChr>",
       "\\overset{\\to}{x}"},
      {"limit over", "<m:limUpp>" + e(r("=")) + arg("lim", r("def")) + "</m:limUpp>", "\\overset{def}{=}"},
      {"limit under", "<m:limLow>" + e(r("max")) + arg("lim", r("x")) + "</m:limLow>", "\\underset{x}{max}"},
      {"box is only grouping", "<m:box>" + e(r("dx")) + "</m:box>", "dx"},
      {"bordered box", "<m:borderBox>" + e(r("E=m") + "<m:sSup>" + e(r("c")) + arg("sup", r("2")) + "</m:sSup>") +
                           "</m:borderBox>",
       "\\boxed{E=mc^{2}}"},
      {"equation array", "<m:eqArr>" + e(r("x&amp;=1")) + e(r("y&amp;=2")) + "</m:eqArr>",
       "\\begin{array}{l}x=1 \\\\ y=2\\end{array}"},
      {"matrix in parentheses",
       "<m:d><m:e><m:m><m:mr>" + e(r("1")) + e(r("0")) + "</m:mr><m:mr>" + e(r("0")) + e(r("1")) +
           "</m:mr></m:m></m:e></m:d>",
       "\\left(\\begin{matrix}1 & 0 \\\\ 0 & 1\\end{matrix}\\right)"},
      {"unknown structure reads as its text in order",
       "<m:mystery><m:e>" + r("ab") + "</m:e><m:e>" + r("12") + "</m:e></m:mystery>", "ab12"},
      {"deleted revision left out", "<w:del>" + r("zz") + "</w:del><w:ins>" + r("y") + "</w:ins>", "y"},
      {"properties are not content", "<m:ctrlPr><w:rPr><w:i/></w:rPr></m:ctrlPr>" + r("k"), "k"},
  };
  // A mismatch is reported with its label and the loop goes on, so one run shows each wrong row.
  // An exception from the parser does end the loop.
  for (const Case& c : cases) EXPECT_EQ(latex_of(c.omml), c.latex) << c.what;
}

// Covers a superscript inside a radical inside a numerator, where each level has to close its own
// braces before the next sibling is written.
TEST(Omml, NestedStructuresKeepTheirOrder) {
  // x = (-b ± √(b²-4ac)) / 2a
  const std::string root = "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/>" +
                           e("<m:sSup>" + e(r("b")) + arg("sup", r("2")) + "</m:sSup>" + r("-4ac")) + "</m:rad>";
  // The run "-b±" and the radical are siblings inside the numerator, so their texts must join in
  // that order: "-b\pm" and then "\sqrt{b^{2}-4ac}", with no blank needed because a backslash
  // follows \pm.
  const std::string formula = r("x=") + "<m:f>" + arg("num", r("-b±") + root) + arg("den", r("2a")) + "</m:f>";
  EXPECT_EQ(latex_of(formula), "x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}");
}

// The parser replaces the Strict math URI with the transitional one while loading, so both
// is_equation and to_latex see the same namespace for either form. Without that step the root
// check in latex_of would fail as well.
TEST(Omml, StrictNamespaceReadsAsTransitional) {
  EXPECT_EQ(latex_of("<m:f>" + arg("num", r("1")) + arg("den", r("2")) + "</m:f>",
                     "http://purl.oclc.org/ooxml/officeDocument/math"),
            "\\frac{1}{2}");
}

// No child at all and a run of two blanks must both give "", which is how a caller can tell that
// an equation holds nothing.
TEST(Omml, EmptyEquationIsEmpty) {
  EXPECT_EQ(latex_of(""), "");
  EXPECT_EQ(latex_of(r("  ")), "");
}

}  // namespace
