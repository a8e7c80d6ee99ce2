// The handbook section graph: heading tagging, recursive sectioning,
// paragraph merging and sibling regrouping.
#include <unordered_set>

#include "community/document_loaders/SectionGraph/graph_reads.hpp"
#include "community/document_loaders/SectionGraph/sibling_moves.hpp"
#include "community/document_loaders/marbel.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::marbel {

namespace text = platform::text;
namespace layout = platform::layout;
namespace moves = community::document_loaders::SectionGraph::sibling_moves;
namespace graph_reads = community::document_loaders::SectionGraph::graph_reads;

namespace {

using community::document_loaders::SectionGraph::graph_reads::targets_titled;

// Characters after which a number is a quantity or a time, not an item number.
const std::vector<std::string_view> kNumberUnits = {"年", "月", "日", "时", "分", "秒", "元", "个", ":"};
// Words that open a continuation line after a number ("3天内", "2小时").
const std::vector<std::string_view> kLineUnits = {"元", "分钟", "小时", "天", "号"};

bool starts_with_any(std::string_view s, const std::vector<std::string_view>& prefixes) {
  for (std::string_view p : prefixes) {
    if (s.starts_with(p)) return true;
  }
  return false;
}

}  // namespace

// Accessor for the members that need a built graph: a call before make_graph throws MarbelError
// instead of reading an empty optional.
Graph& SectionGraph::graph() {
  if (!G) throw MarbelError("the handbook section graph has not been built");
  return *G;
}
const Graph& SectionGraph::graph() const {
  if (!G) throw MarbelError("the handbook section graph has not been built");
  return *G;
}
// The reference points into the node's own attributes, so it must not outlive the node; merge_leaf
// removes nodes and therefore works on stripped copies of titles.
const std::string& SectionGraph::title_of(Key key) const {
  return graph().node(key).at("title").get_ref<const std::string&>();
}

// ---- reads shared with the section graph class ----------------------------------

std::string SectionGraph::get_parent_path(Key node) const { return graph_reads::parent_path(graph(), node); }

std::vector<platform::graph::SubgraphView<Key>> SectionGraph::subgraph(
    const std::optional<std::string>& query, const std::optional<std::vector<Key>>& nodes) const {
  return graph_reads::subgraph(graph(), query, nodes);
}

std::vector<layout::Element*> SectionGraph::merge_close_element(const std::vector<layout::Element*>& elements) {
  return graph_reads::merge_close_element(elements);
}

// ---- line tests -------------------------------------------------------------------------

std::pair<std::string, int> SectionGraph::check_prefix(const std::string& line) const {
  if (patterns.empty()) throw MarbelError("check_prefix: no item patterns are set");
  std::string matched;
  int index = -1;
  // The first matching pattern wins, so the order of the list decides which index a line gets.
  // With no match the index stays -1.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (auto m = text::re::match(patterns[i], line)) {
      matched = *m->group(0);
      index = static_cast<int>(i);
      break;
    }
  }
  if (matched.empty()) return {matched, index};
  // Here and in the unit tests below only the number is cleared and the index is kept, so a caller
  // must test the text, not the index, to learn whether the line is an item.
  if (community::document_loaders::SectionGraph::is_dotted_date(matched)) return {"", index};
  // The text after the last occurrence of the number.
  const std::string after = text::strip(text::split(line, matched).back());
  // With the default patterns "3个" gives "3" and the rest "个", a quantity, so no item number comes
  // back.
  if (starts_with_any(after, kNumberUnits)) return {"", index};
  // A pattern that backtracked inside a longer number ("202" of "2023年"):
  // the whole number is followed by a unit, so it is a quantity.
  std::string_view tail = std::string_view(line).substr(matched.size());
  // The default number pattern gives up a digit when a unit follows: "12.50元" matches as "12.5"
  // with the tail "0元". Skipping the remaining digits and dots reaches "元", and the number is
  // cleared.
  if (!tail.empty() && tail.front() >= '0' && tail.front() <= '9') {
    while (!tail.empty() && ((tail.front() >= '0' && tail.front() <= '9') || tail.front() == '.')) {
      tail.remove_prefix(1);
    }
    if (starts_with_any(text::lstrip(tail), kNumberUnits)) return {"", index};
  }
  return {matched, index};
}

std::pair<std::optional<std::string>, std::string> SectionGraph::check_section_prefix(
    const std::string& line) const {
  return community::document_loaders::SectionGraph::check_section_prefix(section_patterns, line);
}

// ---- building ------------------------------------------------------------------------------

SectionGraph& SectionGraph::make_graph(std::vector<std::string>& titles, const layout::ElementList& elements,
                                       const layout::Document& doc, const std::string& root_node_name) {
  // Emplacing drops the graph of an earlier build. The root shares the integer key space with the
  // elements, so its key must differ from every element index.
  G.emplace(Attrs{{"node_key", "element_id"}});
  const Key root = static_cast<Key>(doc.element_count());
  root_id = root;
  document = doc.deep_copy();
  G->add_node(root, Attrs{{"title", root_node_name}, {"label", root_node_name}, {"page_number", 1}, {"x", 0},
                          {"y", 0}});
  // With no elements the graph is the root alone and titles is not extended. Going on would make
  // split_section read elements[0] of an empty list.
  if (elements.empty()) return *this;
  // Tagging has to come before split_section, which finds the headings of a level by these tags.
  find_section(elements);
  // The level names go after the keys already in titles, and split_section uses the first key for
  // the outermost level. Keys supplied by the caller thus divide the document before the levels
  // do.
  for (const auto& [name, pattern] : section_patterns) titles.push_back(name);
  split_section(root, titles, elements, doc);
  // Merging runs before regrouping because it recognises the start of a paragraph chain by its
  // single incoming edge and follows the "next" edges, both of which regrouping rewires.
  merge_leaf(root);
  find_common_prefix_section({root});
  host::utils::logger().info("graph build finished.");
  return *this;
}

void SectionGraph::find_section(const layout::ElementList& elements) {
  for (layout::Element& e : elements) {
    const auto [level, matched] = check_section_prefix(e.text());
    // A line that only looks like a level (no level name) is no heading: no
    // null tag is stored, so no key can select it.
    if (!matched.empty() && level) e.add_tag(*level);
  }
}

void SectionGraph::split_section(Key parent, const std::vector<std::string>& keys,
                                 const layout::ElementList& elements, const layout::Document& doc) {
  // Each call spends one key: its headings hang under the parent, each heading's section is split
  // with the remaining keys, and lines left over become content of the parent. Elements are marked
  // ignored once placed, so outer calls do not take them again. The list must not be empty.
  Graph& g = graph();
  auto add_element_node = [&](const layout::Element& e, bool heading) {
    Attrs attrs{{"title", e.text()}};
    if (heading) attrs.set("label", e.text());
    attrs.set("page_number", e.page_number());
    attrs.set("x", e.bounding_box.x0);
    attrs.set("y", e.bounding_box.y0);
    g.add_node(e.index(), attrs);
  };
  if (!keys.empty()) {
    const std::string& key = keys.front();
    const std::vector<std::string> rest(keys.begin() + 1, keys.end());
    // A key can be a font key or a level name, so the font is tried first and the tag only when no
    // element has that font.
    layout::ElementList candidates = elements.filter_by_font(key);
    if (candidates.empty()) candidates = elements.filter_by_tag(key);
    std::optional<Key> previous;
    layout::Sectioning sectioning = doc.sectioning();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      layout::Element& h = candidates[static_cast<long>(i)];
      // A section begins with its own heading, which can match a later key too, for instance by
      // font first and by level tag next. Skipping it prevents an edge from the heading to itself.
      if (h.index() == parent) continue;
      add_element_node(h, true);
      g.add_edge(parent, h.index(), Attrs{{"title", "hasTitle"}, {"weight", 5}});
      if (previous) {
        g.add_edge(*previous, h.index(), Attrs{{"title", "next"}, {"color", moves::edge_colour()}});
      }
      previous = h.index();
      layout::ElementList section_elements;
      if (i + 1 < candidates.size()) {
        const layout::Section section = sectioning.create_section(
            h.text(), h, candidates[static_cast<long>(i + 1)], false);
        section_elements = elements.filter_by_section(section.unique_name());
      } else {
        // The last heading has no follower to end its section, so the section runs through the
        // last element of the list.
        sectioning.create_section(h.text(), h, h, true);
        section_elements = elements.between(h, elements[-1], true);
      }
      split_section(h.index(), rest, section_elements, doc);
      // The heading is ignored only after the recursion, because the nested call expects it as the
      // first element of its section.
      h.ignore();
    }
  }
  // Content: what no heading's section has taken.
  std::optional<Key> previous;
  layout::Element& first = elements[0];
  // In a nested call the first element is normally the heading itself, already a node. Then
  // previous stays empty and the first content line gets no incoming "next" edge, which is how
  // merge_leaf recognises a chain's start.
  if (!g.has_node(first.index())) {
    add_element_node(first, false);
    g.add_edge(parent, first.index(), Attrs{{"title", "hasContent"}});
    previous = first.index();
    first.ignore();
  }
  for (layout::Element& e : elements.slice(1)) {
    add_element_node(e, false);
    g.add_edge(parent, e.index(), Attrs{{"title", "hasContent"}});
    if (previous) g.add_edge(*previous, e.index(), Attrs{{"title", "next"}});
    previous = e.index();
    e.ignore();
  }
}

// ---- paragraph merging ---------------------------------------------------------------------

void SectionGraph::merge_leaf(Key parent) {
  Graph& g = graph();
  const std::vector<Key> headings = targets_titled(g, parent, "hasTitle");
  std::vector<Key> chains;
  for (Key c : targets_titled(g, parent, "hasContent")) {
    // One incoming edge means only the parent's "hasContent" edge and no "next", so the node opens
    // a chain. Later lines are reached by walking.
    if (g.in_degree(c) == 1) chains.push_back(c);
  }
  for (Key h : headings) merge_leaf(h);

  // The edge is not removed, only given a light weight and the colour of a paragraph start;
  // regrouping still needs it to walk the siblings.
  auto unlink_edge_visualization = [&](Key from, Key to) {
    Attrs& e = g.edge(from, to);
    e.set("weight", 1);
    e.set("color", moves::edge_colour());
  };
  // A merged paragraph keeps the key of its last line, so the font compared is that of the line
  // directly before the candidate.
  auto font_of = [&](Key key) -> const std::string& { return document->element(key).font(); };

  for (Key start : chains) {
    Key node = start;
    // A placeholder that has no item number under the default patterns, so the first numbered line
    // after the start has nothing to be compared with and is not merged.
    std::string pre_line = "not line";
    std::unordered_set<Key> seen{node};
    while (true) {
      const auto next = moves::first_target_titled(g, node, "next");
      if (!next) break;
      const Key x = *next;
      // A "next" loop (only a loaded, hand-made graph has one) ends the walk.
      if (!seen.insert(x).second) break;
      const std::string line = text::strip(title_of(x));
      const std::string matched = check_prefix(line).first;
      bool merge = false;
      bool continuation = false;
      if (!line.empty()) {
        if (matched.empty()) {
          continuation = true;
        } else {
          // The text between the number's first and second occurrence.
          const std::vector<std::string> parts = text::split(line, matched);
          // "3天内" gives the number "3" followed by "天内", so the line continues the sentence before
          // it instead of opening item 3.
          continuation = parts.size() > 1 && starts_with_any(text::strip(parts[1]), kLineUnits);
        }
      }
      if (continuation) {
        merge = font_of(node) == font_of(x);
      } else {
        const std::string pre_matched = check_prefix(pre_line).first;
        const std::u32string m = text::to_u32(matched);
        const std::u32string p = text::to_u32(pre_matched);
        bool pre_line_check = false;
        // Covers the step from one digit to two: after "1.9" comes "1.10", which starts with "1."
        // and is no shorter. Otherwise equal length and the same first character are enough, as
        // with "1.2" and "1.3", while "1" and "2" do not pair.
        if (m.size() > 2 && m[m.size() - 3] == U'.' && p.size() >= 2 && p[p.size() - 2] == U'.') {
          pre_line_check = !p.empty() && m.starts_with(p.substr(0, p.size() - 1)) && m.size() >= p.size();
        } else {
          pre_line_check = !p.empty() && m.starts_with(p.substr(0, 1)) && m.size() == p.size();
        }
        const std::string temp_line = text::strip(title_of(node)) + line;
        // Neighbouring short items are joined only while the combined text stays within 250
        // characters; beyond that the new line opens its own paragraph and its number becomes the
        // one to compare with.
        if (text::len(temp_line) > 250 || !pre_line_check) {
          pre_line = matched;
        } else {
          merge = true;
          std::vector<Key> kids;
          g.visit_out_edges(x, [&](const Key& v, const Attrs& edge) {
            const Json* t = edge.find("title");
            if (t != nullptr && !(t->is_string() && t->get_ref<const std::string&>().empty())) {
              kids.push_back(v);
            }
            return false;
          });
          if (!kids.empty()) {
            const std::string kid = check_prefix(text::strip(title_of(kids.front()))).first;
            // If "1.2" is followed by "1.2.1", it heads deeper items and must stay a node of its
            // own, so that they can later be grouped under it.
            if (kid.starts_with(matched) && text::len(kid) > text::len(matched)) merge = false;
          }
        }
      }
      if (!merge) {
        unlink_edge_visualization(node, x);
        node = x;
        continue;
      }
      // Merge `node` into `x`: the paragraph keeps the key of its last line.
      Attrs& xa = g.node(x);
      xa.set("title", text::strip(title_of(node)) + line);
      Json merged = Json::array();
      if (const Json* before = g.node(node).find("merged")) merged = *before;
      merged.push_back(node);
      xa.set("merged", merged);
      // The incoming edges must be copied before the node is removed, since removal deletes them.
      // This links the preceding paragraph to x and keeps the chain whole; x already has its own
      // outgoing "next" edge.
      for (const auto& [u, v] : g.in_edges(node)) g.add_edge(u, x, g.edge(u, v));
      g.remove_node(node);
      // The merged text starts with its first line's number, so the following lines are compared
      // with the number that opened the paragraph.
      pre_line = xa.at("title").get<std::string>();
      node = x;
    }
  }
}

// ---- sibling regrouping ----------------------------------------------------------------------

void SectionGraph::move_nodes_to_new_parent(Key new_parent, const std::vector<Key>& nodes) {
  moves::move_nodes_to_new_parent(graph(), new_parent, nodes);
}

void SectionGraph::find_common_prefix_sibling(const std::vector<Key>& content_start_nodes) {
  moves::find_common_prefix_sibling<Key>(graph(), content_start_nodes,
                                         [this](const Key& k) { return check_prefix(title_of(k)).first; });
}

void SectionGraph::find_common_prefix_section(const std::vector<Key>& root_nodes) {
  for (Key r : root_nodes) {
    host::utils::logger().debug(title_of(r));
    // Subheadings are finished first; the recursion ends at a heading without further headings.
    find_common_prefix_section(targets_titled(graph(), r, "hasTitle"));
    const std::vector<Key> content = targets_titled(graph(), r, "hasContent");
    std::vector<std::string> chapters;
    // Numbers are read before any edge moves, and chapters[i] must stay the number of content[i],
    // as both the move below and the search for starts rely on it.
    for (Key c : content) chapters.push_back(check_prefix(title_of(c)).first);

    moves::move_under_numbered(graph(), content, chapters);

    // Apart from the general graph's: a run opens at a deeper number, not at a longer common prefix.
    auto parts = [](const std::string& number) { return text::split(number, ".").size(); };
    std::vector<Key> starts;
    // For numbers "1", "1.1", "1.2", "2" only "1" becomes a start, and the walk then puts "1.1"
    // and "1.2" under it. "10" after "1" shares the prefix but has no more parts, so it opens no
    // run. Writing the bound as i + 1 avoids unsigned wrap-around for empty content.
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
      if (!chapters[i].empty() && chapters[i + 1].starts_with(chapters[i]) &&
          parts(chapters[i + 1]) > parts(chapters[i])) {
        starts.push_back(content[i]);
      }
    }
    find_common_prefix_sibling(starts);
  }
}

}  // namespace community::document_loaders::marbel
