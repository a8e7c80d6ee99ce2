// Word equations (Office Math markup, m:oMath and m:oMathPara) written as
// LaTeX math-mode text, private to the office layer: docx.cpp puts each
// equation into its paragraph's text between "$" and "$", or between "$$" and
// "$$" when it stands as a paragraph of its own.
//
// Structures read: runs, fractions, sub- and superscripts (with pre-scripts),
// radicals, n-ary operators with their limits, delimiters (\left … \right),
// functions, accents, bars, group characters, boxes, equation arrays, lower
// and upper limits and matrices. Characters go through the text layer's
// LaTeX table (Greek letters, operators, arrows …); a character the table
// lacks and that has no math-mode meaning stays as it is inside \text{}. Any
// other element reads as the text of its runs in order, so no letter or digit
// of an equation is lost.
//
// Pure: reads the tree only, any thread. Never throws for odd markup; the
// recursion is bounded by the XML parser's depth limit.
#pragma once

#include <string>

#include "platform/office/package.hpp"

namespace platform::office::omml {

// m:oMath (an equation) or m:oMathPara (a display block of equations).
bool is_equation(const XmlNode& node);
bool is_display_block(const XmlNode& node);

// The LaTeX of one m:oMath, without delimiters; "" when it holds nothing.
std::string to_latex(const XmlNode& equation);

}  // namespace platform::office::omml
