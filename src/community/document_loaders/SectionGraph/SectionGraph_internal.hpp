// Helpers shared by the SectionGraph_*.cpp files; not part of the module's face.
#pragma once

#include <string>
#include <vector>

#include "community/document_loaders/SectionGraph.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph::internal {

// Targets of `key`'s out-edges whose "title" is `title`, in out-edge order.
std::vector<std::string> targets_titled(const Graph& g, const std::string& key,
                                        const std::string& title);
// The first target of such an edge, or "" when there is none.
std::string first_target_titled(const Graph& g, const std::string& key, const std::string& title);

// Each pattern of a class table compiled once (the same flags as the
// module-level match functions use).
std::vector<platform::text::Regex> compile_all(const std::vector<std::string>& patterns);

// False when sub-heading pattern `pattern` (an index into
// SectionGraph::sub_title_patterns()) cannot match a text whose first code
// point is `first` (0 for an empty text): every pattern is tried from the
// text's start and opens with a fixed character class. Saves running the
// patterns on the many lines that cannot be sub-headings.
bool sub_title_may_start(std::size_t pattern, char32_t first);

// A person's initials open the text ("W. N. Venables", "A.B. Smith"): a
// letter and a full stop there is no heading number.
bool opens_with_initials(const std::string& text);

// True when a text that the letters-and-full-stop sub-heading pattern matches
// does not open with a heading letter: a heading letter is one Latin letter, a
// full stop and white space before the title ("A. Scope"). Words ("dev.",
// "Max.", "cex.sub") and initials are not.
bool not_a_heading_letter(const std::string& text);

// A font text split at its LAST comma: font names may hold commas themselves
// ("Arial,Bold,12.0"). Throws platform::text::ValueError when there is no comma
// or the size does not read as a number.
struct FontKey {
  std::string name;
  double size = 0;
};
FontKey split_font_key(const std::string& font);

// The key with the largest count (the first of equal counts); throws
// platform::text::ValueError for empty statistics.
std::string body_font(const Json& font_count_map);

// name + "," + the size plus `delta`, written as the shortest text that reads
// back as the same double ("12.1", "10.299999999999999").
std::string neighbour_key(const FontKey& key, double delta);

}  // namespace community::document_loaders::SectionGraph::internal
