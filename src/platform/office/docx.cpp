#include "platform/office/docx.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/office/omml.hpp"

namespace platform::office::docx {

namespace {

bool is_w(const XmlNode& n, std::string_view local) { return n.is(ns::w, local); }

std::optional<std::string> w_val(const XmlNode& n) { return n ? n.attr("val", ns::w) : std::nullopt; }

std::optional<int> to_int(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const int v = std::stoi(*s, &used);
    if (used != s->size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The branch of alternate content that is read: the first mc:Choice, else
// mc:Fallback; null when it has neither.
XmlNode chosen_branch(const XmlNode& alternate) {
  if (XmlNode choice = alternate.first_child(ns::mc, "Choice")) return choice;
  return alternate.first_child(ns::mc, "Fallback");
}

bool is_alternate(const XmlNode& n) { return n.is(ns::mc, "AlternateContent"); }

// Wrappers read through as if absent, around blocks, rows, cells or runs: the
// content to read is their content element's (w:sdtContent) or their own
// children, and for alternate content the chosen branch's.
XmlNode read_through(const XmlNode& n) {
  if (is_w(n, "sdt")) return n.first_child(ns::w, "sdtContent");
  if (is_w(n, "customXml") || is_w(n, "sdtContent")) return n;
  if (is_alternate(n)) return chosen_branch(n);
  return {};
}

// Containers whose runs read as part of the paragraph's text.
bool is_run_container(const XmlNode& n) {
  return is_w(n, "hyperlink") || is_w(n, "ins") || is_w(n, "smartTag") || is_w(n, "fldSimple");
}

void collect_runs(const XmlNode& parent, std::vector<Run>& out) {
  for (const XmlNode& c : parent.children()) {
    if (is_w(c, "r")) {
      out.emplace_back(c);
    } else if (is_run_container(c)) {
      collect_runs(c, out);
    } else if (const XmlNode inner = read_through(c)) {
      collect_runs(inner, out);
    }
  }
}

// The children of `parent` named `local`, with wrappers read through.
void collect_children(const XmlNode& parent, std::string_view local, std::vector<XmlNode>& out) {
  for (const XmlNode& c : parent.children()) {
    if (is_w(c, local)) {
      out.push_back(c);
    } else if (const XmlNode inner = read_through(c)) {
      collect_children(inner, local, out);
    }
  }
}

void collect_story(const XmlNode& n, std::vector<XmlNode>& out, std::vector<XmlNode>* boxes) {
  out.push_back(n);
  for (const XmlNode& c : n.children()) {
    if (is_w(c, "txbxContent")) {
      if (boxes != nullptr) boxes->push_back(c);
    } else if (is_alternate(c)) {
      out.push_back(c);
      if (const XmlNode branch = chosen_branch(c)) collect_story(branch, out, boxes);
    } else {
      collect_story(c, out, boxes);
    }
  }
}

// Only a run holding a drawing, a VML picture, an object or alternate content
// can anchor a text box: the others are not searched.
bool may_anchor(const Run& run) {
  for (const XmlNode& c : run.element().children()) {
    if (is_w(c, "drawing") || is_w(c, "pict") || is_w(c, "object") || is_alternate(c)) return true;
  }
  return false;
}

void collect_blocks(const XmlNode& container, const Document& doc, bool in_box, std::vector<Block>& out);

// A paragraph, or its pieces around the text boxes its runs anchor.
void add_paragraph(const XmlNode& p, const Document& doc, bool in_box, std::vector<Block>& out) {
  std::vector<Run> runs;
  collect_runs(p, runs);
  std::size_t start = 0;
  bool split = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!may_anchor(runs[i])) continue;
    std::vector<XmlNode> boxes;
    std::vector<XmlNode> unused;
    collect_story(runs[i].element(), unused, &boxes);
    if (boxes.empty()) continue;
    out.push_back({Block::Kind::paragraph, p, Paragraph(p, doc, start, i + 1), in_box});
    for (const XmlNode& box : boxes) collect_blocks(box, doc, true, out);
    start = i + 1;
    split = true;
  }
  if (!split) {
    out.push_back({Block::Kind::paragraph, p, Paragraph(p, doc), in_box});
  } else if (start < runs.size()) {
    out.push_back({Block::Kind::paragraph, p, Paragraph(p, doc, start, runs.size()), in_box});
  }
}

void collect_blocks(const XmlNode& container, const Document& doc, bool in_box, std::vector<Block>& out) {
  for (const XmlNode& c : container.children()) {
    if (is_w(c, "p")) {
      add_paragraph(c, doc, in_box, out);
    } else if (is_w(c, "tbl")) {
      out.push_back({Block::Kind::table, c, std::nullopt, in_box});
    } else if (const XmlNode inner = read_through(c)) {
      collect_blocks(inner, doc, in_box, out);
    } else if (!is_w(c, "sdt")) {  // a content control without content holds nothing
      out.push_back({Block::Kind::other, c, std::nullopt, in_box});
    }
  }
}

// A paragraph's text in order: runs, and equations as their LaTeX. `index`
// is the run's position among the paragraph's runs, for an equation the
// number of runs before it, so a piece of the paragraph takes its own.
struct TextPiece {
  enum Kind { Run, Equation, Display } kind;
  std::string text;
  std::size_t index;
};

// Walks the paragraph as collect_runs does, equations included.
void collect_text(const XmlNode& parent, std::vector<TextPiece>& out, std::size_t& runs) {
  for (const XmlNode& c : parent.children()) {
    if (is_w(c, "r")) {
      out.push_back({TextPiece::Run, Run(c).text(), runs++});
    } else if (is_run_container(c)) {
      collect_text(c, out, runs);
    } else if (omml::is_equation(c)) {
      out.push_back({TextPiece::Equation, omml::to_latex(c), runs});
    } else if (omml::is_display_block(c)) {
      for (const XmlNode& m : c.children()) {
        if (omml::is_equation(m)) out.push_back({TextPiece::Display, omml::to_latex(m), runs});
      }
    } else if (const XmlNode inner = read_through(c)) {
      collect_text(inner, out, runs);
    }
  }
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\n") == std::string::npos; }

}  // namespace

std::vector<XmlNode> story_elements(const XmlNode& root, std::vector<XmlNode>* boxes) {
  std::vector<XmlNode> out;
  if (root) collect_story(root, out, boxes);
  return out;
}

// ------------------------------------------------------------------ Run, Paragraph

std::string Run::text() const {
  std::string out;
  // Compared in place: a run is read several times per paragraph, and
  // copying every child's name and namespace showed in profiles.
  for (const XmlNode& c : element_.children()) {
    if (is_w(c, "t")) {
      out += c.content();
    } else if (is_w(c, "tab") || is_w(c, "ptab")) {
      out += '\t';
    } else if (is_w(c, "br") || is_w(c, "cr")) {
      out += '\n';
    } else if (is_w(c, "noBreakHyphen")) {
      out += '-';
    }
  }
  return out;
}

std::vector<Run> Paragraph::runs() const {
  std::vector<Run> out;
  collect_runs(element_, out);
  if (is_piece()) {
    const std::size_t end = std::min(end_run_, out.size());
    const std::size_t first = std::min(first_run_, end);
    out = std::vector<Run>(out.begin() + static_cast<std::ptrdiff_t>(first),
                           out.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::string Paragraph::xml() const {
  if (!is_piece()) return element_.xml();
  std::string out;
  for (const Run& r : runs()) out += r.xml();
  return out;
}

std::vector<XmlNode> Paragraph::own_elements() const {
  if (!is_piece()) return story_elements(element_);
  std::vector<XmlNode> out;
  for (const Run& r : runs()) collect_story(r.element(), out, nullptr);
  return out;
}

std::string Paragraph::text() const {
  std::vector<TextPiece> pieces;
  std::size_t runs = 0;
  collect_text(element_, pieces, runs);
  if (is_piece()) {
    // A piece's runs, and the equations between them; those after the last
    // run go with the last piece.
    const std::size_t end = std::min(end_run_, runs);
    const std::size_t first = std::min(first_run_, end);
    std::erase_if(pieces, [&](const TextPiece& p) {
      return p.index < first || p.index > end || (p.index == end && (p.kind == TextPiece::Run || end < runs));
    });
  }
  // An equation alone in its paragraph is set on a line of its own.
  std::size_t equations = 0;
  bool words = false;
  for (const TextPiece& p : pieces) {
    if (p.kind == TextPiece::Run) words = words || !blank(p.text);
    else if (!p.text.empty()) ++equations;
  }
  const bool display = equations == 1 && !words;
  std::string out;
  bool after_display = false;
  for (const TextPiece& p : pieces) {
    if (p.kind == TextPiece::Run) {
      out += p.text;
      after_display = false;
    } else if (!p.text.empty()) {
      if (p.kind == TextPiece::Display || display) {
        if (after_display) out += '\n';  // the equations of one block, a line each
        out += "$$" + p.text + "$$";
        after_display = true;
      } else {
        out += "$" + p.text + "$";
        after_display = false;
      }
    }
  }
  return out;
}

const Style* Paragraph::style() const {
  const XmlNode ppr = element_.first_child(ns::w, "pPr");
  if (auto id = w_val(ppr.first_child(ns::w, "pStyle"))) {
    if (const Style* s = doc_->style(*id)) return s;
  }
  return doc_->default_paragraph_style();
}

std::vector<const Style*> Paragraph::style_chain() const {
  std::vector<const Style*> chain;
  std::set<const Style*> seen;
  for (const Style* s = style(); s != nullptr && seen.insert(s).second;
       s = s->based_on.empty() ? nullptr : doc_->style(s->based_on)) {
    chain.push_back(s);
  }
  return chain;
}

std::optional<int> Paragraph::outline_level() const {
  const XmlNode ppr = element_.first_child(ns::w, "pPr");
  if (auto own = to_int(w_val(ppr.first_child(ns::w, "outlineLvl")))) return own;
  for (const Style* s : style_chain()) {
    if (s->outline_level) return s->outline_level;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------- tables

std::vector<Block> Cell::blocks() const {
  std::vector<Block> out;
  collect_blocks(element_, *doc_, false, out);
  return out;
}

std::vector<Paragraph> Cell::paragraphs() const {
  std::vector<Paragraph> out;
  for (const Block& b : blocks()) {
    if (b.paragraph) out.push_back(*b.paragraph);
  }
  return out;
}

std::string Cell::text() const {
  std::string out;
  bool first = true;
  for (const Block& b : blocks()) {
    if (b.kind == Block::Kind::other) continue;
    if (!first) out += '\n';
    out += b.paragraph ? b.paragraph->text() : Table(b.element, *doc_).text();
    first = false;
  }
  return out;
}

std::string Table::text() const {
  std::string out;
  std::vector<XmlNode> written;  // a merged cell stands in several places
  for (const Row& row : rows()) {
    std::string line;
    bool first = true;
    for (const Cell& cell : row.cells()) {
      if (std::find(written.begin(), written.end(), cell.element()) != written.end()) continue;
      written.push_back(cell.element());
      if (!first) line += '\t';
      line += cell.text();
      first = false;
    }
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// A spanning cell is listed once per column it covers; spans past this many
// columns (Word's tables have at most 63) are cut, so a declared span of
// millions cannot list millions of cells.
constexpr int kMaxGridColumns = 1000;

std::vector<Row> Table::rows() const {
  std::vector<Row> out;
  // Grid column -> the cell element covering it in the previous row, so a
  // vertical-merge continuation can stand for its start cell.
  std::map<int, XmlNode> above;
  std::vector<XmlNode> trs;
  collect_children(element_, "tr", trs);
  for (const XmlNode& tr : trs) {
    const XmlNode trpr = tr.first_child(ns::w, "trPr");
    int col = std::clamp(to_int(w_val(trpr.first_child(ns::w, "gridBefore"))).value_or(0), 0, kMaxGridColumns);
    std::vector<Cell> cells;
    std::map<int, XmlNode> current;
    std::vector<XmlNode> tcs;
    collect_children(tr, "tc", tcs);
    for (const XmlNode& tc : tcs) {
      const XmlNode tcpr = tc.first_child(ns::w, "tcPr");
      const int span = std::clamp(to_int(w_val(tcpr.first_child(ns::w, "gridSpan"))).value_or(1), 1,
                                  std::max(1, kMaxGridColumns - col));
      XmlNode cell = tc;
      const XmlNode vmerge = tcpr.first_child(ns::w, "vMerge");
      if (vmerge && w_val(vmerge).value_or("continue") == "continue") {
        if (auto it = above.find(col); it != above.end()) cell = it->second;
      }
      for (int k = 0; k < span; ++k) {
        cells.emplace_back(cell, *doc_);
        current[col + k] = cell;
      }
      col += span;
    }
    above = std::move(current);
    out.emplace_back(tr, std::move(cells));
  }
  return out;
}

// -------------------------------------------------------------------- Document

bool RelatedPart::is_image() const {
  if (content_type.rfind("image/", 0) == 0) return true;
  const std::string suffix = "/image";
  return relationship_type.size() >= suffix.size() &&
         relationship_type.compare(relationship_type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Document::Impl {
  Package package;
  std::string main_part;
  std::optional<XmlDocument> xml;
  XmlNode body;
  Relationships rels;
  std::vector<std::string> related_ids;
  std::unordered_map<std::string, RelatedPart> related;
  std::unordered_map<std::string, Style> styles;
  const Style* default_paragraph = nullptr;
  std::vector<std::string> warnings;

  explicit Impl(Package p) : package(std::move(p)) {}
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

std::string find_main_part(const Package& pkg) {
  const Relationships package_rels = pkg.relationships("");
  for (const Relationship& r : package_rels.items()) {
    const std::string suffix = "/officeDocument";
    if (!r.external && r.type.size() >= suffix.size() &&
        r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        !r.target_part.empty() && pkg.has(r.target_part)) {
      return r.target_part;
    }
  }
  return pkg.has("word/document.xml") ? "word/document.xml" : "";
}

// Reads every w:style child of the styles part's root: its id, type and
// default flag, and the w:val of its first w:name, first w:basedOn and the
// first w:outlineLvl of its first w:pPr. Strict namespaces read as their
// transitional forms. A style without an id is left out.
class StyleReader : public XmlEventHandler {
 public:
  std::vector<Style> styles;

  void start_element(std::string_view local, std::string_view uri,
                     const std::vector<XmlAttribute>& attributes) override {
    ++depth_;
    const bool w = transitional_uri(uri) == ns::w;
    if (depth_ == 2) {
      in_style_ = w && local == "style";
      if (!in_style_) return;
      current_ = Style{};
      seen_name_ = seen_based_on_ = seen_ppr_ = seen_outline_ = false;
      current_.id = w_attr(attributes, "styleId").value_or("");
      current_.type = w_attr(attributes, "type").value_or("paragraph");
      const std::string dflt = w_attr(attributes, "default").value_or("");
      current_.is_default = dflt == "1" || dflt == "true" || dflt == "on";
    } else if (depth_ == 3 && in_style_ && w) {
      in_ppr_ = false;
      if (local == "name" && !seen_name_) {
        seen_name_ = true;
        current_.name = w_attr(attributes, "val").value_or("");
      } else if (local == "basedOn" && !seen_based_on_) {
        seen_based_on_ = true;
        current_.based_on = w_attr(attributes, "val").value_or("");
      } else if (local == "pPr" && !seen_ppr_) {
        seen_ppr_ = in_ppr_ = true;
      }
    } else if (depth_ == 4 && in_ppr_ && w && local == "outlineLvl" && !seen_outline_) {
      seen_outline_ = true;
      current_.outline_level = to_int(w_attr(attributes, "val"));
    }
  }

  void end_element(std::string_view, std::string_view) override {
    if (depth_ == 3) in_ppr_ = false;
    if (depth_ == 2 && in_style_) {
      in_style_ = false;
      if (!current_.id.empty()) styles.push_back(std::move(current_));
    }
    --depth_;
  }

  void text(std::string_view) override {}

 private:
  static std::optional<std::string> w_attr(const std::vector<XmlAttribute>& attributes, std::string_view local) {
    for (const XmlAttribute& a : attributes) {
      if (a.local == local && transitional_uri(a.ns_uri) == ns::w) return std::string(a.value);
    }
    return std::nullopt;
  }

  int depth_ = 0;  // 1 = the root
  bool in_style_ = false, in_ppr_ = false;
  bool seen_name_ = false, seen_based_on_ = false, seen_ppr_ = false, seen_outline_ = false;
  Style current_;
};

// The styles part is optional: one that is named but missing or unreadable
// costs the style-based headings only, so it leaves a warning and no styles.
void read_styles(const Package& pkg, const std::string& main_part, const Relationships& rels,
                 std::unordered_map<std::string, Style>& styles, const Style*& default_paragraph,
                 std::vector<std::string>& warnings) {
  std::string part;
  for (const Relationship& r : rels.items()) {
    if (!r.external && r.type.size() >= 7 && r.type.compare(r.type.size() - 7, 7, "/styles") == 0) {
      part = r.target_part;
    }
  }
  const bool named = !part.empty();
  if (part.empty()) part = resolve_part_name(main_part, "styles.xml");
  if (part.empty() || !pkg.has(part)) {
    if (named) {
      warnings.push_back(pkg.name() + ": styles part '" + part +
                         "' is missing; headings come from the paragraphs' own outline levels");
    }
    return;
  }
  // Streamed, not built into a tree: a styles part is often hundreds of
  // kilobytes, of which only a few attributes per style are read.
  StyleReader reader;
  try {
    stream_xml(pkg.read(part), pkg.name() + "!" + part, reader);
  } catch (const OfficeError& e) {
    warnings.push_back(std::string("styles part unreadable (") + e.what() +
                       "); headings come from the paragraphs' own outline levels");
    return;
  }
  std::string default_id;
  for (Style& st : reader.styles) {
    if (st.is_default && st.type == "paragraph" && default_id.empty()) default_id = st.id;
    const std::string id = st.id;
    styles.emplace(id, std::move(st));
  }
  if (!default_id.empty()) default_paragraph = &styles.at(default_id);
}

}  // namespace

Document Document::from_package(Package pkg) {
  const std::string name = pkg.name();
  auto impl = std::make_unique<Impl>(std::move(pkg));
  impl->main_part = find_main_part(impl->package);
  if (impl->main_part.empty()) {
    throw DocxError(name + ": not a Word document: no main document part (word/document.xml)");
  }
  try {
    impl->xml.emplace(impl->package.read_xml(impl->main_part));
  } catch (const DocumentTooLargeError&) {
    throw;
  } catch (const OfficeError& e) {
    throw DocxError(name + ": not a Word document: " + e.what());
  }
  const XmlNode root = impl->xml->root();
  if (!root.is(ns::w, "document")) {
    throw DocxError(name + ": not a Word document: main part root is '" + root.name() + "'");
  }
  impl->body = root.first_child(ns::w, "body");
  if (!impl->body) throw DocxError(name + ": not a Word document: no w:body");
  impl->rels = impl->package.relationships(impl->main_part);
  for (const Relationship& r : impl->rels.items()) {
    if (r.external || r.target_part.empty() || impl->related.count(r.id) != 0) continue;
    if (!impl->package.has(r.target_part)) continue;  // a broken relationship is simply not a part
    RelatedPart part{r.id, r.target_part, impl->package.content_type(r.target_part).value_or(""), r.type};
    impl->related.emplace(r.id, std::move(part));
    impl->related_ids.push_back(r.id);
  }
  read_styles(impl->package, impl->main_part, impl->rels, impl->styles, impl->default_paragraph, impl->warnings);
  return Document(std::move(impl));
}

namespace {

// Opens a document; a package error reads as "not a Word document", while
// the Word layer's own errors and the size limit's keep their type.
template <class Open>
Document as_word_document(Open open) {
  try {
    return open();
  } catch (const DocxError&) {
    throw;
  } catch (const DocumentTooLargeError&) {
    throw;
  } catch (const OfficeError& e) {
    throw DocxError(std::string("not a Word document: ") + e.what());
  }
}

}  // namespace

Document Document::open(const std::string& path, Limits limits) {
  return as_word_document([&] { return from_package(Package::open(path, limits)); });
}

Document Document::open_bytes(std::string bytes, std::string name, Limits limits) {
  return as_word_document(
      [&] { return from_package(Package::open_bytes(std::move(bytes), std::move(name), limits)); });
}

const std::string& Document::name() const { return impl_->package.name(); }
const Package& Document::package() const { return impl_->package; }
const std::string& Document::main_part() const { return impl_->main_part; }
XmlNode Document::element() const { return impl_->xml->root(); }
XmlNode Document::body() const { return impl_->body; }
std::vector<XmlNode> Document::body_children() const { return impl_->body.children(); }

std::vector<Block> Document::blocks() const {
  std::vector<Block> out;
  collect_blocks(impl_->body, *this, false, out);
  return out;
}
bool Document::is_paragraph(const XmlNode& node) { return node.is(ns::w, "p"); }
bool Document::is_table(const XmlNode& node) { return node.is(ns::w, "tbl"); }
const Relationships& Document::relationships() const { return impl_->rels; }
const std::vector<std::string>& Document::related_part_ids() const { return impl_->related_ids; }

bool Document::has_related_part(std::string_view id) const {
  return impl_->related.count(std::string(id)) != 0;
}

const RelatedPart& Document::related_part(std::string_view id) const {
  auto it = impl_->related.find(std::string(id));
  if (it == impl_->related.end()) {
    throw DocxError(name() + ": no related part with relationship id '" + std::string(id) + "'");
  }
  return it->second;
}

std::string Document::image_blob(std::string_view id) const {
  const RelatedPart& part = related_part(id);
  if (!part.is_image()) {
    throw DocxError(name() + ": related part '" + part.part_name + "' (" + part.id +
                    ") is not an image part");
  }
  return impl_->package.read(part.part_name);
}

const Style* Document::style(std::string_view id) const {
  auto it = impl_->styles.find(std::string(id));
  return it == impl_->styles.end() ? nullptr : &it->second;
}

const Style* Document::default_paragraph_style() const { return impl_->default_paragraph; }
const std::vector<std::string>& Document::warnings() const { return impl_->warnings; }

}  // namespace platform::office::docx
