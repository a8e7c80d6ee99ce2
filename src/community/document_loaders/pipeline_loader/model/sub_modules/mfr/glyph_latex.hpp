// community.document_loaders.pipeline_loader.model.sub_modules.mfr.glyph_latex:
// LaTeX of a formula read from the glyphs a PDF text layer draws for it and
// the rules (fraction bars, root bars) drawn among them. Pure; any thread.
//
// What is read:
//  - sub- and superscripts: a glyph set smaller than its row and raised or
//    lowered against the row's baseline; scripts of scripts likewise;
//  - fractions: a rule with glyphs close above and below it;
//  - roots: a rule starting at the top right of a glyph (the radical sign),
//    with a small index at the sign's upper left;
//  - big operators with limits stacked above and below them;
//  - tall delimiters (boxes over twice the usual glyph box of the formula):
//    \left / \right, balanced with "." where a partner is missing;
//  - Greek letters, operators, relations and arrows: their commands; upright
//    letter runs: function names (\sin) or \mathrm{...};
//  - rows of a multi-line display: an array, one row per line.
// Glyphs without a character (extension-font pieces reported as U+FFFD) are
// judged by shape: with limits stacked on them or at least 0.9 of their type
// size wide a sum, narrower before a subscript an integral, the other narrow
// ones in pairs parentheses (an odd one out is left out). Characters with no math-mode meaning are
// left out. The result has balanced braces and uses only commands of LaTeX's
// own math mode (no package needed).
#pragma once

#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfr::glyph_latex {

struct Glyph {
  char32_t c = 0;
  platform::pdf::Rect box;  // the glyph's box, points, y down
  double baseline = 0;      // y of its baseline
  double size = 0;          // type size, points
  bool upright = false;     // set in an upright (text) face rather than math italic
};

// A thin horizontal rule; y is its middle.
struct Rule {
  double x0 = 0, x1 = 0, y = 0;
};

// "" when nothing readable is left.
std::string glyphs_to_latex(const std::vector<Glyph>& glyphs, const std::vector<Rule>& rules);

// The command or text a character stands for in math mode; "" when it has
// none.
std::string char_latex(char32_t c);

// A function name LaTeX sets with a command of its own ("sin", "log").
bool function_name(const std::string& word);

// True when every "{" has its "}" (escaped braces aside) and every \left
// its \right.
bool balanced(const std::string& latex);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfr::glyph_latex
