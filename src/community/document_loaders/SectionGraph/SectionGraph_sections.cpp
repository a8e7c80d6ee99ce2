// SectionGraph: section splitting (headings nested by containment, content
// runs under their holders) and close-element merging.
#include <cmath>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/SectionGraph/SectionGraph_internal.hpp"
#include "community/document_loaders/SectionGraph/graph_reads.hpp"
#include "host/logging.hpp"

namespace community::document_loaders::SectionGraph {

namespace layout = platform::layout;

namespace {

// The part of an index-ordered list whose `_index` lies in [first, last],
// found by binary search: cutting a long list into many sections then costs
// each section its own length, not the whole list's.
ElementList index_range(const ElementList& list, int first, int last) {
  // Returns the position of the first element whose index is not below the given one, or the list
  // size if there is none. With indices 3, 5, 8 and a range of 4 to 8, the positions are 1 and 3,
  // so the slice holds 5 and 8.
  auto position = [&list](int index) {
    long lo = 0, hi = static_cast<long>(list.size());
    while (lo < hi) {
      const long mid = lo + (hi - lo) / 2;
      if (list[mid].index() < index) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return list.slice(position(first), position(last + 1));
}

}  // namespace

// ---- section splitting --------------------------------------------------------------

layout::Section SectionGraph::make_section(const std::string& name, const Element& start,
                                           const Element& end, bool include_last_element) {
  // The sectioning must be set before any section can be cut; otherwise this throws instead of
  // dereferencing an empty pointer.
  if (!parsed_.secitoning) throw std::logic_error("SectionGraph has no sectioning: build the graph first");
  return parsed_.secitoning->create_section(name, start, end, include_last_element);
}

// Gives one cut per title, in title order: each runs up to the next title, and the last one runs
// through lastElement inclusive. No titles gives no cuts.
std::vector<SectionGraph::SectionCut> SectionGraph::cut_sections(const Elements& titles,
                                                                 const Element& lastElement) {
  std::vector<SectionCut> cuts;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < titles.size(); ++i) {
    SectionCut cut{std::nullopt, titles[i], titles[i + 1]};
    try {
      cut.section = make_section(titles[i]->text(), *titles[i], *titles[i + 1], false);
    } catch (const std::exception& e) {
      auto& root = host::logging::root();
      root.error("An error occurred when create section: " + std::string(e.what()));
      root.error("Start element: " + titles[i]->repr());
      root.error("End element: " + titles[i + 1]->repr());
    }
    // Pushed even when the section could not be made, so the caller still knows which span start
    // and end cover.
    cuts.push_back(std::move(cut));
  }
  if (!titles.empty()) {
    Element* last = titles.back();
    cuts.push_back(SectionCut{make_section(last->text(), *last, lastElement, true), last,
                              const_cast<Element*>(&lastElement)});
  }
  return cuts;
}

// Cuts without a section are dropped, so the result can be shorter than titles and must not be
// matched to it by position.
std::vector<layout::Section> SectionGraph::create_sections(const Elements& titles,
                                                           const Element& lastElement) {
  std::vector<layout::Section> out;
  for (SectionCut& cut : cut_sections(titles, lastElement)) {
    if (cut.section) out.push_back(std::move(*cut.section));
  }
  return out;
}

// Links every kept node to the parent and chains neighbours in reading order. For parent 4, nodes
// 4, 5, 6 and skip_index 4, the edges are 4 to 5 and 4 to 6 as hasContent, and 5 to 6 as next.
void SectionGraph::attach_content_run(const std::string& parent, const ElementList& nodes,
                                      std::optional<int> skip_index) {
  std::string previous;
  for (const Element& e : nodes) {
    if (skip_index && e.index() == *skip_index) continue;
    add_node(e);
    const std::string key = std::to_string(e.index());
    graph().add_edge(parent, key, Attrs{{"title", "hasContent"}});
    if (!previous.empty()) graph().add_edge(previous, key, Attrs{{"title", "next"}});
    previous = key;
  }
}

void SectionGraph::split_sub_section(std::int64_t root_id_arg, const Elements& titles,
                                     const ElementList& elements, Walk& walk) {
  const std::string parent = std::to_string(root_id_arg);
  if (titles.empty()) {
    attach_content_run(parent, elements, std::nullopt);
    return;
  }

  const ElementList preface = elements.before(*titles.front(), false);
  if (!preface.empty()) {
    process_subsection_elements(find_sub_titles(walk.ignore_font, preface), root_id_arg, preface,
                                walk, false);
  }

  for (SectionCut& cut : cut_sections(titles, elements[-1])) {
    if (!cut.section) {
      // The layout layer refused this section (logged above). Its heading and
      // text stay in the document as content of the parent rather than being
      // dropped.
      const ElementList covered = index_range(elements, cut.start->index(), cut.end->index() - 1);
      // Only a cut that ends at the next title can lack a section, so the range stops one index
      // short of that title, which opens its own cut. For titles at 4 and 9 it covers 4 to 8.
      attach_content_run(parent, covered, std::nullopt);
      continue;
    }
    const ElementList section_elements =
        index_range(elements, cut.section->start_element().index(), cut.section->end_element().index());
    Element& heading = cut.section->start_element();
    add_node(heading);
    graph().add_edge(parent, std::to_string(heading.index()),
                     Attrs{{"title", "hasTitle"}, {"weight", 5}});
    bool listed = false;
    for (const std::string& f : walk.ignore_font) listed = listed || f == heading.font();
    // The heading's font joins the list before the search below, so find_sub_titles gets it among
    // the ignored fonts. Walk is passed by reference, so the change is seen by the whole
    // recursion.
    if (!listed) walk.ignore_font.push_back(heading.font());
    const Elements subs = find_sub_titles(walk.ignore_font, section_elements.slice(1), &heading);
    process_subsection_elements(subs, heading.index(), section_elements, walk, true);
  }
}

void SectionGraph::process_subsection_elements(const Elements& subtitles,
                                               std::int64_t first_element_index,
                                               const ElementList& nodes, Walk& walk,
                                               bool is_in_section) {
  if (!subtitles.empty()) {
    // The heading is already a node and must be cut off here. Left in, it would fall into the
    // preface before the first subtitle and be attached as content of itself.
    split_sub_section(first_element_index, subtitles, is_in_section ? nodes.slice(1) : nodes, walk);
    return;
  }
  // Reached only when there are no subtitles left. The check matters because pop_back on an empty
  // container is undefined.
  if (!walk.ignore_font.empty()) walk.ignore_font.pop_back();
  attach_content_run(std::to_string(first_element_index), nodes,
                     is_in_section ? std::optional<int>(static_cast<int>(first_element_index))
                                   : std::nullopt);
}

// ---- close-element merging ----------------------------------------------------------

Elements SectionGraph::merge_close_element(const Elements& elements) {
  return graph_reads::merge_close_element(elements);
}

}  // namespace community::document_loaders::SectionGraph
