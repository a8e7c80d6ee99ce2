// Line tests shared by the section graphs: which level of a level table
// (name -> pattern, in table order) a line opens, and dates among numbers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace community::document_loaders::SectionGraph {

using LevelTable = std::vector<std::pair<std::string, std::string>>;

// {level name or none, matched text}. The first level whose pattern matches
// at the line's start gives (name, match). A level whose pattern does not
// match is tried as a character set: when every character of the line's part
// before the first "、" occurs in the pattern text and the line has at most 19
// characters, the result is (none, that part); otherwise the walk goes on. A
// line holding the contents leader "………………" never opens a level. Throws
// std::invalid_argument for an empty table.
std::pair<std::optional<std::string>, std::string> check_section_prefix(const LevelTable& levels,
                                                                        const std::string& line);

// The whole text reads as a "%Y.%m.%d" date of the calendar ("2023.1.5"); an
// item number that is a date is no item number.
bool is_dotted_date(const std::string& s);

}  // namespace community::document_loaders::SectionGraph
