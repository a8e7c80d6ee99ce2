/*
 * Turns the font text of each layout element into a character count per font and size, then
 * answers questions from that table. Counting parses each distinct font text, snaps its size to
 * the font's current reference and sorts the totals before filling an insertion-ordered JSON
 * object. The two readers below rely on that order, so a map built or reordered elsewhere can
 * change their answers.
 */
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;

namespace {

std::pair<std::string, double> split_font(std::string_view font) {
  // Searching from the right keeps commas inside the name: "A,B,10.5" splits into "A,B" and 10.5.
  std::size_t comma = font.rfind(',');
  if (comma == std::string_view::npos) {
    throw text::ValueError("font text without size: " + text::py_repr(font));
  }
  return {std::string(font.substr(0, comma)), text::py_float(font.substr(comma + 1))};
}

}  // namespace

double font_size_of(std::string_view font) { return split_font(font).second; }

Json count_fonts(const platform::layout::Document& document) {
  struct Entry {
    std::string key;
    double size;
    long count;
  };
  std::vector<Entry> entries;                 // in order of first appearance
  std::map<std::string, std::size_t> where;   // key -> position in entries
  std::map<std::string, double> font_size_map;  // font name -> reference size

  // Font texts repeat on almost every element: each is parsed once.
  std::map<std::string, std::pair<std::string, double>, std::less<>> parsed;
  for (const auto& element : document.elements()) {
    const std::string content = element.text();
    const std::string& font = element.font();
    auto known = parsed.find(font);
    if (known == parsed.end()) known = parsed.emplace(font, split_font(font)).first;
    // These are copies, so snapping the size below leaves the cached parse untouched.
    auto [name, size] = known->second;
    auto ref = font_size_map.find(name);
    if (ref == font_size_map.end()) {
      font_size_map[name] = size;
    } else if (std::fabs(ref->second - size) <= 0.2) {
      size = ref->second;
    } else {
      // The reference moves, so order matters: sizes 12.0, 12.1, 12.5, 12.1 count under 12.0,
      // 12.0, 12.5 and 12.1.
      ref->second = size;
    }
    std::string key = name + "," + text::float_repr(size);
    // An existing key keeps its old position; a new one gets the index that the push below fills.
    auto [it, added] = where.emplace(key, entries.size());
    if (added) entries.push_back({key, size, 0});
    // Blanks are not counted (a blank is one code point).
    entries[it->second].count +=
        static_cast<long>(text::len(content) - std::count(content.begin(), content.end(), ' '));
  }

  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.count < b.count;
  });
  Json result = Json::object();
  for (const Entry& e : entries) result[e.key] = e.count;
  return result;
}

std::string body_font(const Json& font_count_map) {
  if (font_count_map.empty()) throw text::IndexError("font statistics are empty");
  auto best = font_count_map.begin();
  for (auto it = font_count_map.begin(); it != font_count_map.end(); ++it) {
    // The strict comparison keeps the earlier key on a tie, which in a map from count_fonts is the
    // larger size.
    if (it.value().get<long>() > best.value().get<long>()) best = it;
  }
  return best.key();
}

double smallest_font_size(const Json& font_count_map) {
  if (font_count_map.empty()) throw text::IndexError("font statistics are empty");
  std::string last;
  for (auto it = font_count_map.begin(); it != font_count_map.end(); ++it) last = it.key();
  return font_size_of(last);
}

}  // namespace community::document_loaders::norvane_pdf_loader
