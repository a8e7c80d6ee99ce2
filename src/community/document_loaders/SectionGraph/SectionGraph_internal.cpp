/*
 * Looks up graph targets by edge title, screens texts before or after the sub-heading patterns
 * run, and splits, ranks and rebuilds font keys. The heading scans take the body font's size as
 * their lower limit, then use rebuilt neighbour keys to find lines, so a key must equal an
 * element's font text character for character. Nothing is kept between calls but regular
 * expressions compiled on first use.
 */
#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"

#include "community/document_loaders/SectionGraph/graph_reads.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::SectionGraph::internal {

namespace text = platform::text;

std::vector<std::string> targets_titled(const Graph& g, const std::string& key,
                                        const std::string& title) {
  return graph_reads::targets_titled(g, key, title);
}

std::string first_target_titled(const Graph& g, const std::string& key, const std::string& title) {
  std::string out;
  // Returning true ends the walk, so `out` keeps the first match.
  g.visit_out_edges(key, [&](const std::string& v, const Attrs& edge) {
    if (edge.at("title") != title) return false;
    out = v;
    return true;
  });
  return out;
}

std::vector<text::Regex> compile_all(const std::vector<std::string>& patterns) {
  std::vector<text::Regex> out;
  out.reserve(patterns.size());
  // Order is kept: callers use a position in the result as the pattern's number.
  for (const std::string& p : patterns) out.emplace_back(p);
  return out;
}

bool sub_title_may_start(std::size_t pattern, char32_t first) {
  const bool digit = first >= U'0' && first <= U'9';
  const bool lower = first >= U'a' && first <= U'z';
  const bool letter = lower || (first >= U'A' && first <= U'Z');
  // The cases are positions in sub_title_patterns(), so reordering that list means changing them
  // too. A position without a case returns true, which merely lets its pattern run.
  switch (pattern) {
    case 0: return first == U'第';
    case 1:
    case 2: return first != 0 && std::u32string_view(U"一二三四五六七八九十").find(first) != std::u32string_view::npos;
    case 3:
    case 7: return letter;
    case 4:
    case 5:
    case 9: return digit;
    case 6: return lower;
    case 8: return first == U'(';
    default: return true;
  }
}

bool opens_with_initials(const std::string& t) {
  static const text::Regex initials(R"(^\s*[A-Za-z]\.\s*[A-Z]\.)");
  return initials.match(t).has_value();
}

bool not_a_heading_letter(const std::string& t) {
  static const text::Regex heading_letter(R"(^[A-Za-z]\.\s+\S)");
  // "A. B. Smith" passes the heading-letter pattern as well, hence the second test.
  return !heading_letter.match(t) || opens_with_initials(t);
}

FontKey split_font_key(const std::string& font) {
  const auto comma = font.rfind(',');
  if (comma == std::string::npos) {
    throw text::ValueError("font key '" + font + "' has no size after a comma");
  }
  return FontKey{font.substr(0, comma), text::py_float(font.substr(comma + 1))};
}

std::string body_font(const Json& font_count_map) {
  if (!font_count_map.is_object() || font_count_map.empty()) {
    throw text::ValueError("font statistics are empty: there is no body font");
  }
  std::string best;
  double best_count = 0;
  bool first = true;
  for (const auto& [key, count] : font_count_map.items()) {
    const double c = count.get<double>();
    // The strict comparison keeps the earlier of equal counts; `first` lets a key win even when
    // its count is zero.
    if (first || c > best_count) {
      best = key;
      best_count = c;
      first = false;
    }
  }
  return best;
}

std::string neighbour_key(const FontKey& key, double delta) {
  return key.name + "," + text::float_repr(key.size + delta);
}

}  // namespace community::document_loaders::SectionGraph::internal
