// Font statistics of the structured PDF loader: how many characters the PDF
// sets in each font and size, and the readings the other steps take from them
// (the body font, the size of a font text).
//
// A font text is a font name, a comma and a size ("SimSun,12.0"); only the
// part after the last comma is the size. Pure functions; a font text without
// comma or with a size that is no number raises platform::text::ValueError.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/layout/layout.hpp"

namespace community::document_loaders::norvane_pdf_loader {

using Json = nlohmann::ordered_json;

// Font text -> number of characters (blanks U+0020 excepted) over every
// element of the document. Sizes of one font within 0.2 of its current
// reference size count under the reference. Keys ordered by size, largest
// first, then by count, smallest first, then by first appearance.
Json count_fonts(const platform::layout::Document& document);

// The size of a font text.
double font_size_of(std::string_view font);

// The key with the largest count (the earliest on a tie). Throws
// platform::text::IndexError for an empty map.
std::string body_font(const Json& font_count_map);

// The size of the map's last key: the smallest size, the step by which the
// caption searches widen. Throws platform::text::IndexError for an empty map.
double smallest_font_size(const Json& font_count_map);

}  // namespace community::document_loaders::norvane_pdf_loader
