/*
 * Reads table markup in one forward scan into a flat list of nodes, then collects rows and cells
 * by walking that list. The scan looks for the next "<": text before it becomes a text node, and
 * the markup step consumes a tag or comment and hands back the offset where scanning resumes. A
 * stack of open elements decides the parent of each new node. Rows, cells and cell text come from
 * the same pre-order walk, nested three deep, so they follow document order.
 */
#include "community/document_loaders/pipeline_loader/process/table_blocks/table_blocks_html.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks::html_table {
namespace {

namespace text = platform::text;

// One element or one run of text; children by index, in document order.
struct Node {
  std::string name;   // lower-case element name; "" for text
  std::string text;   // decoded text of a text node
  std::vector<std::size_t> children;
};

constexpr std::array<std::string_view, 14> kVoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
    "param", "source", "track", "wbr"};

bool is_void(std::string_view name) {
  return std::find(kVoidElements.begin(), kVoidElements.end(), name) != kVoidElements.end();
}

bool is_raw_text(std::string_view name) { return name == "script" || name == "style"; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == ':' || c == '_';
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces letters in place and keeps the length, so an offset found in the lowered copy also fits
// the input.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class TreeBuilder {
 public:
  // Node 0 is the document itself. close() stops above it and markup() pops just the element it
  // has opened, so open_ is never empty and open_.back() can be read unchecked.
  TreeBuilder() { nodes_.push_back(Node{}); open_.push_back(0); }

  std::vector<Node> build(std::string_view html) {
    std::size_t pos = 0;
    while (pos < html.size()) {
      std::size_t lt = html.find('<', pos);
      if (lt == std::string_view::npos) lt = html.size();
      if (lt > pos) add_text(html.substr(pos, lt - pos), true);
      if (lt >= html.size()) break;
      // Every path through markup() returns an offset past lt, which is what lets this loop end.
      pos = markup(html, lt);
    }
    // Moves the nodes out while open_ keeps its state, so a builder serves one build() call.
    return std::move(nodes_);
  }

 private:
  // Reads the markup at html[lt] == '<' and returns the offset after it.
  std::size_t markup(std::string_view html, std::size_t lt) {
    std::size_t i = lt + 1;
    // The search for the end starts after both opening dashes, so these cannot count as part of
    // the closing mark. An unclosed comment swallows the rest of the input.
    if (html.substr(i, 3) == "!--") {
      std::size_t end = html.find("-->", i + 3);
      return end == std::string_view::npos ? html.size() : end + 3;
    }
    if (i < html.size() && (html[i] == '!' || html[i] == '?')) return skip_to_gt(html, i);
    bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    if (i >= html.size() || !is_letter(html[i])) {
      if (closing) return skip_to_gt(html, i);  // "</ x>" and the like: dropped
      add_text("<", false);                     // a lone "<" is text
      return lt + 1;
    }
    std::size_t start = i;
    while (i < html.size() && is_name_char(html[i])) ++i;
    std::string name = lower_ascii(html.substr(start, i - start));
    bool self_closing = false;
    i = skip_attributes(html, i, self_closing);
    if (closing) {
      close(name);
      return i;
    }
    open(name);
    if (self_closing || is_void(name)) {
      // The node stays in the tree as a child of its parent; popping it makes what follows its
      // sibling.
      open_.pop_back();
    } else if (is_raw_text(name)) {
      // Raw text runs to the matching end tag and is no table text.
      open_.pop_back();
      std::size_t found = lower_ascii(html.substr(i)).find("</" + name);
      return found == std::string::npos ? html.size() : skip_to_gt(html, i + found);
    }
    return i;
  }

  static std::size_t skip_to_gt(std::string_view html, std::size_t i) {
    std::size_t end = html.find('>', i);
    return end == std::string_view::npos ? html.size() : end + 1;
  }

  // Skips attributes up to and including the closing ">" (quoted values may
  // hold ">"); notes a "/" just before it.
  static std::size_t skip_attributes(std::string_view html, std::size_t i, bool& self_closing) {
    char quote = 0;
    for (; i < html.size(); ++i) {
      char c = html[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        self_closing = i > 0 && html[i - 1] == '/';
        return i + 1;
      }
    }
    return html.size();
  }

  void open(const std::string& name) {
    std::size_t index = nodes_.size();
    nodes_.push_back(Node{name, "", {}});
    nodes_[open_.back()].children.push_back(index);
    open_.push_back(index);
  }

  void close(const std::string& name) {
    // Searches from the innermost element outwards. With the document, tr, td and b open, an end
    // tag for td matches at k = 2 and leaves the document and tr.
    for (std::size_t k = open_.size(); k-- > 1;) {
      if (nodes_[open_[k]].name == name) {
        open_.resize(k);
        return;
      }
    }
  }

  // Decoding comes after the split at "<", so a character reference for "<" ends up as text and
  // opens no element.
  void add_text(std::string_view raw, bool decode) {
    std::size_t index = nodes_.size();
    nodes_.push_back(Node{"", decode ? text::html_unescape(raw) : std::string(raw), {}});
    nodes_[open_.back()].children.push_back(index);
  }

  std::vector<Node> nodes_;
  std::vector<std::size_t> open_;  // open elements, the document node first
};

// Calls fn(index) for every node below `root` in document order (pre-order),
// without recursion so deep nesting cannot exhaust the stack.
template <class Fn>
void walk_below(const std::vector<Node>& nodes, std::size_t root, Fn fn) {
  // Pushed in reverse so that the first child lies on top of the stack and is visited first.
  std::vector<std::size_t> stack(nodes[root].children.rbegin(), nodes[root].children.rend());
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    fn(n);
    const auto& kids = nodes[n].children;
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

std::string text_below(const std::vector<Node>& nodes, std::size_t root) {
  std::string out;
  walk_below(nodes, root, [&](std::size_t n) {
    // Element names start with a letter, so an empty name marks a text node; the document node has
    // one too, but the walk skips its root.
    if (nodes[n].name.empty()) out += nodes[n].text;
  });
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> read_rows(std::string_view html) {
  std::vector<Node> nodes = TreeBuilder().build(html);
  std::vector<std::vector<std::string>> rows;
  walk_below(nodes, 0, [&](std::size_t row) {
    if (nodes[row].name != "tr") return;
    std::vector<std::string> cells;
    walk_below(nodes, row, [&](std::size_t cell) {
      if (nodes[cell].name == "td" || nodes[cell].name == "th")
        cells.push_back(text::strip(text_below(nodes, cell)));
    });
    // A row without cells is kept as an empty list.
    rows.push_back(std::move(cells));
  });
  return rows;
}

}  // namespace community::document_loaders::pipeline_loader::process::table_blocks::html_table
