/*
 * Checks the direction of each typed relationship in a Cypher query against the schema's triples
 * and turns round those that fit only in reverse. The call operator first maps variables to labels
 * over the whole query, then walks the patterns from left to right, asking fits() about each.
 * Corrections are gathered as edits and applied only after the walk, so the offsets found in the
 * query stay valid. One pattern that fits neither way discards them all and gives an empty result.
 */
#include "platform/framework/cypher.hpp"

#include <algorithm>
#include <map>

#include "platform/text/text.hpp"

namespace platform::framework {
namespace {

const text::Regex& node_label_re() {
  static const text::Regex re(R"(\(\s*(\w*)\s*(?::\s*(`[^`]+`|\w+))?)");
  return re;
}
// Groups: 1 left node, 2 "<", 3 the text inside the brackets, 4 ">", 5 right node. A node with
// parentheses inside it does not match.
const text::Regex& pattern_re() {
  static const text::Regex re(R"((\([^()]*\))\s*(<?)\s*-\s*\[([^\[\]]*)\]\s*-\s*(>?)\s*(\([^()]*\)))");
  return re;
}

std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') return s.substr(1, s.size() - 2);
  return s;
}

struct Node {
  std::string var, label;
};

Node parse_node(const std::string& text) {
  Node n;
  if (auto m = node_label_re().match(text)) {
    n.var = m->group_or(1);
    n.label = unquote(m->group_or(2));
  }
  return n;
}

// For "r:KNOWS*1..2" the text after the colon is cut at "*", giving KNOWS. The search for a stop
// starts at the first non-blank, so a space right after the colon does not empty the list.
std::vector<std::string> rel_types(const std::string& inside) {
  auto colon = inside.find(':');
  if (colon == std::string::npos) return {};
  std::string types = inside.substr(colon + 1);
  for (char stop : {'*', '{', ' '}) {
    auto cut = types.find(stop, types.find_first_not_of(' '));
    if (cut != std::string::npos) types.resize(cut);
  }
  std::vector<std::string> out;
  for (const auto& t : text::split(types, "|")) {
    std::string name = unquote(text::strip(text::lstrip(text::strip(t), ":")));
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

}  // namespace

// An empty source or target matches any label, but all three parts must agree on the same triple.
bool CypherQueryCorrector::fits(const std::string& source, const std::vector<std::string>& types,
                                const std::string& target) const {
  for (const auto& s : schemas_)
    if ((source.empty() || s.left_node == source) && (target.empty() || s.right_node == target) &&
        std::find(types.begin(), types.end(), s.relation) != types.end())
      return true;
  return false;
}

std::string CypherQueryCorrector::operator()(const std::string& query) const {
  // Labels of variables, from their first labelled occurrence.
  std::map<std::string, std::string> labels;
  static const text::Regex any_node(R"(\([^()]*\))");
  for (const auto& m : any_node.finditer(query)) {
    Node n = parse_node(*m.group());
    if (!n.var.empty() && !n.label.empty() && !labels.count(n.var)) labels[n.var] = n.label;
  }
  auto label_of = [&](const Node& n) {
    if (!n.label.empty()) return n.label;
    auto it = labels.find(n.var);
    return it == labels.end() ? std::string() : it->second;
  };

  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  std::size_t pos = 0;
  while (auto m = pattern_re().search(query, pos)) {
    // Set before any continue, or an unchecked pattern would be found again without end.
    pos = static_cast<std::size_t>(m->start(5));  // the right node may start the next pattern
    std::vector<std::string> types = rel_types(m->group_or(3));
    if (types.empty()) continue;
    std::string left = label_of(parse_node(m->group_or(1)));
    std::string right = label_of(parse_node(m->group_or(5)));
    bool to_left = !m->group_or(2).empty(), to_right = !m->group_or(4).empty();
    if (to_left == to_right) {  // undirected (or both arrows): either orientation will do
      if (fits(left, types, right) || fits(right, types, left)) continue;
      return "";
    }
    std::string source = to_right ? left : right, target = to_right ? right : left;
    if (fits(source, types, target)) continue;
    if (!fits(target, types, source)) return "";
    // Turn the arrow round: rewrite the text between the two nodes.
    std::size_t begin = m->end_byte(1), end = m->start_byte(5);
    // The bracket text is kept as written, so variables, ranges and properties survive: "-[r:T]->"
    // becomes "<-[r:T]-".
    std::string middle = "-[" + m->group_or(3) + "]-";
    edits.push_back({begin, end, to_right ? "<" + middle : middle + ">"});
  }
  std::string out = query;
  // Replacing from the last edit to the first keeps the earlier byte offsets right even when a
  // replacement changes the length.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) out.replace(it->begin, it->end - it->begin, it->text);
  return out;
}

}  // namespace platform::framework
