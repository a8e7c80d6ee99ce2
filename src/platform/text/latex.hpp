// LaTeX forms of characters and words for formulas written as LaTeX (math
// mode): Greek letters, operators, relations, arrows, big operators, symbols,
// delimiters and the characters special to LaTeX, as one table of data that
// every formula writer reads. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The math-mode command or text that stands for `c` ("\\alpha" for α, "\\{"
// for "{"); an empty text for characters that have no math-mode meaning and
// are left out (straight quotes); nullopt when the table has no entry.
std::optional<std::string_view> latex_symbol(char32_t c);

// The plain Latin letter of a letter in the mathematical alphanumeric block
// (italic, bold, script … forms); nullopt for any other character.
std::optional<char> math_alphanumeric_letter(char32_t c);

// A function name LaTeX sets with a command of its own ("sin", "log", "lim").
bool latex_function_name(std::string_view word);

// Appends `piece` to `out`, with a space between when `out` ends in a command
// word and `piece` starts with a letter, so "\\alpha" and "x" never read as
// "\\alphax".
void latex_append(std::string& out, std::string_view piece);

}  // namespace platform::text
