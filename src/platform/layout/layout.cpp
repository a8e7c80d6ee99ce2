// In-memory layout model: documents, elements, element lists and sections.
#include "platform/layout/layout.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/text/text.hpp"

namespace platform::layout {

// Keeps a document in one shared state and lets callers pick elements out of it. DocumentBuilder
// fills the state in page order and finish hands it over as a Document. Lists and sections hold
// element indexes and a shared pointer, so they keep the state alive and look elements up on
// access; elements and pages point back with raw pointers and do not. Ignoring an element just
// marks its index, so numbering stays stable, and lists made from a document, page, section or
// other list leave marked elements out. Index lists must stay ascending, since intersection and
// membership tests search them as sorted.
struct SectionRecord {
  std::string name;
  int start = 0, end = 0;
};

// An element's index is its position in `elements`. The elements are held by pointer, so
// references to them stay valid while the vector grows.
struct DocumentState {
  std::vector<std::unique_ptr<Element>> elements;
  std::vector<Page> pages;
  std::set<int> ignored;
  std::map<std::string, SectionRecord> sections;
  std::map<std::string, long> name_counts;
  std::weak_ptr<DocumentState> self;  // lets pages hand out lists that keep it alive

  Element& at(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
      throw LayoutError("element index " + std::to_string(index) + " out of range (document has " +
                        std::to_string(elements.size()) + " elements)");
    return *elements[index];
  }
};

// ---- BoundingBox ----------------------------------------------------------

BoundingBox::BoundingBox(double x0_, double x1_, double y0_, double y1_)
    : x0(x0_), x1(x1_), y0(y0_), y1(y1_), width(x1_ - x0_), height(y1_ - y0_) {
  // Equal edges pass, so a box of zero width or height is valid.
  if (x1_ < x0_) throw LayoutError("invalid bounding box: x1 is smaller than x0");
  if (y1_ < y0_) throw LayoutError("invalid bounding box: y1 is smaller than y0");
}

bool BoundingBox::partially_within(const BoundingBox& o) const {
  // Edges count as inside: a box ending at x 10 meets one starting at x 10. Any contact is enough,
  // however little of the box overlaps.
  return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
}

// ---- LayoutObject ---------------------------------------------------------

void LayoutObject::add(const LayoutObject& other) {
  // Inserting a vector's own range into itself is undefined, as growth invalidates the iterators,
  // so the lines are copied first. The box needs no change, being its own union.
  if (&other == this) {
    std::vector<std::string> copy = other.lines;
    lines.insert(lines.end(), copy.begin(), copy.end());
    return;
  }
  lines.insert(lines.end(), other.lines.begin(), other.lines.end());
  x0 = std::min(x0, other.x0);
  x1 = std::max(x1, other.x1);
  y0 = std::min(y0, other.y0);
  y1 = std::max(y1, other.y1);
}

std::string LayoutObject::get_text() const {
  std::string out;
  // The last line gets a newline too: lines "a" and "b" give "a\nb\n".
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// ---- Element --------------------------------------------------------------

std::string Element::text(bool stripped) const {
  std::string raw = original_.get_text();
  return stripped ? text::strip(raw) : raw;
}

void Element::ignore() {
  // Lists built earlier still hold the element; it drops out once another list is derived from
  // them.
  if (doc_) doc_->ignored.insert(index_);
}

bool Element::ignored() const { return doc_ && doc_->ignored.count(index_) != 0; }

std::string Element::repr() const {
  std::string t = text();
  // Cut on a code-point boundary.
  std::size_t cut = 0, cps = 0;
  // Steps by the length each lead byte announces, up to 40 characters, so a two-byte letter counts
  // once. If a broken last character pushes the cut past the end, the text is left whole.
  while (cut < t.size() && cps < 40) {
    unsigned char c = static_cast<unsigned char>(t[cut]);
    cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++cps;
  }
  if (cut < t.size()) t = t.substr(0, cut) + "...";
  return "<Element index: " + std::to_string(index_) + ", page: " + std::to_string(page_number_) +
         ", font: '" + font_ + "', text: '" + t + "'>";
}

// ---- ElementList ------------------------------------------------------------

Element& ElementList::iterator::operator*() const {
  return list_->doc_->at(list_->indexes_[pos_]);
}

ElementList::ElementList(std::shared_ptr<DocumentState> doc, std::vector<int> indexes)
    : doc_(std::move(doc)), indexes_(std::move(indexes)) {}

// Filters, slices and intersections end here, which drops elements that were ignored after the
// source list was made.
ElementList ElementList::derived(std::vector<int> indexes) const {
  if (doc_) {
    std::erase_if(indexes, [this](int i) { return doc_->ignored.count(i) != 0; });
  }
  return ElementList(doc_, std::move(indexes));
}

template <class Pred>
ElementList ElementList::filtered(Pred pred) const {
  // Keeps the source order, so an ascending list yields an ascending one.
  std::vector<int> out;
  for (int i : indexes_) {
    if (pred(doc_->at(i))) out.push_back(i);
  }
  return derived(std::move(out));
}

Element& ElementList::operator[](long i) const {
  long n = static_cast<long>(indexes_.size());
  // Negative positions count from the end: with 5 elements, -1 becomes 4, while -6 becomes -1 and
  // throws.
  long k = i < 0 ? i + n : i;
  if (k < 0 || k >= n)
    throw LayoutError("element list index " + std::to_string(i) + " out of range (size " +
                      std::to_string(n) + ")");
  return doc_->at(indexes_[k]);
}

ElementList ElementList::slice(long start) const {
  return slice(start, static_cast<long>(indexes_.size()));
}

ElementList ElementList::slice(long start, long stop) const {
  long n = static_cast<long>(indexes_.size());
  // Out-of-range bounds are pulled in rather than refused: with 5 elements, -2 becomes 3 and -9
  // becomes 0. A start at or past the stop gives an empty list.
  auto clamp = [n](long v) {
    if (v < 0) v += n;
    return std::clamp(v, 0L, n);
  };
  long a = clamp(start), b = clamp(stop);
  std::vector<int> out;
  for (long k = a; k < b; ++k) out.push_back(indexes_[k]);
  // Ignored elements go after the positions are chosen, so the slice can be shorter than stop
  // minus start.
  return derived(std::move(out));
}

ElementList ElementList::operator&(const ElementList& other) const {
  // Indexes mean something just within their own document; equal numbers from two documents would
  // match unrelated elements.
  if (doc_ && other.doc_ && doc_ != other.doc_)
    throw LayoutError("cannot intersect element lists of two documents");
  std::vector<int> out;
  // Needs both index lists in ascending order.
  std::set_intersection(indexes_.begin(), indexes_.end(), other.indexes_.begin(),
                        other.indexes_.end(), std::back_inserter(out));
  return derived(std::move(out));
}

ElementList ElementList::before(const Element& element, bool inclusive) const {
  // The comparison is by position in the document, so the element itself need not be in this list.
  int limit = element.index();
  return filtered([&](const Element& e) { return inclusive ? e.index() <= limit : e.index() < limit; });
}

ElementList ElementList::after(const Element& element, bool inclusive) const {
  int limit = element.index();
  return filtered([&](const Element& e) { return inclusive ? e.index() >= limit : e.index() > limit; });
}

ElementList ElementList::between(const Element& start, const Element& end, bool inclusive) const {
  int a = start.index(), b = end.index();
  // Bounds in the wrong order match nothing and give an empty list.
  return filtered([&](const Element& e) {
    return inclusive ? (e.index() >= a && e.index() <= b) : (e.index() > a && e.index() < b);
  });
}

ElementList ElementList::filter_by_tag(const std::string& tag) const {
  return filtered([&](const Element& e) { return e.has_tag(tag); });
}

ElementList ElementList::filter_by_font(const std::string& font) const {
  return filtered([&](const Element& e) { return e.font() == font; });
}

ElementList ElementList::filter_by_fonts(const std::vector<std::string>& fonts) const {
  return filtered([&](const Element& e) {
    return std::find(fonts.begin(), fonts.end(), e.font()) != fonts.end();
  });
}

ElementList ElementList::filter_by_page(int page_number) const {
  return filtered([&](const Element& e) { return e.page_number() == page_number; });
}

ElementList ElementList::filter_by_pages(const std::vector<int>& page_numbers) const {
  return filtered([&](const Element& e) {
    return std::find(page_numbers.begin(), page_numbers.end(), e.page_number()) != page_numbers.end();
  });
}

ElementList ElementList::filter_by_text_contains(const std::string& text) const {
  return filtered([&](const Element& e) { return e.text().find(text) != std::string::npos; });
}

ElementList ElementList::filter_by_section(const std::string& unique_name) const {
  // The new Sectioning shares this document's state, so it sees sections created through any other
  // one. An unknown name throws SectionNotFoundError.
  Section section = Sectioning(document()).get_section(unique_name);
  return *this & section.elements();
}

ElementList ElementList::filter_partially_within_bounding_box(const BoundingBox& box,
                                                              int page_number) const {
  return filtered([&](const Element& e) {
    return e.page_number() == page_number && e.bounding_box.partially_within(box);
  });
}

bool ElementList::contains(const Element& element) const {
  // Checked first because index numbers repeat between documents: an element of a deep copy is not
  // in the original's lists.
  if (element.doc_ != doc_.get()) return false;
  return std::binary_search(indexes_.begin(), indexes_.end(), element.index());
}

Document ElementList::document() const {
  // A list without a document yields a fresh empty one, so the caller gets a usable Document.
  if (!doc_) return Document();
  return Document(doc_);
}

// ---- Page -------------------------------------------------------------------

ElementList Page::elements() const {
  std::vector<int> out;
  // A negative start marks a page without elements, and the loop then does not run. Otherwise the
  // page is one unbroken run: start 4 and count 3 give 4, 5 and 6.
  for (int i = start_index_; i >= 0 && i < start_index_ + count_; ++i) {
    if (!doc_->ignored.count(i)) out.push_back(i);
  }
  // The page has just a raw pointer; locking `self` gives the list shared ownership of the state.
  return ElementList(doc_->self.lock(), std::move(out));
}

Element* Page::start_element() const {
  // Returns the first element added to the page even if it is ignored, so it may be missing from
  // elements().
  return start_index_ < 0 ? nullptr : &doc_->at(start_index_);
}

// ---- Section / Sectioning ------------------------------------------------------

Element& Section::start_element() const { return doc_->at(start_); }
Element& Section::end_element() const { return doc_->at(end_); }

ElementList Section::elements() const {
  std::vector<int> out;
  // Both ends belong to the section. Ignored marks are read at each call, so the same section can
  // give fewer elements later.
  for (int i = start_; i <= end_; ++i)
    if (!doc_->ignored.count(i)) out.push_back(i);
  return ElementList(doc_, std::move(out));
}

bool Section::contains(const Element& element) const {
  return element.doc_ == doc_.get() && element.index() >= start_ && element.index() <= end_ &&
         !doc_->ignored.count(element.index());
}

Sectioning::Sectioning(const Document& document) : doc_(document.state_) {}

Section Sectioning::create_section(const std::string& name, const Element& start_element,
                                   const Element* end_element, bool include_last_element) {
  // Counts from 0 per name, so the first section "items" is "items_0". The count rises before the
  // checks below, so a refused section still uses up its number.
  long count = doc_->name_counts[name]++;
  std::string unique_name = name + "_" + std::to_string(count);
  if (start_element.doc_ != doc_.get() || (end_element && end_element->doc_ != doc_.get()))
    throw SectionError("section '" + unique_name + "': element of another document");
  int end;
  if (!end_element) {
    if (doc_->elements.empty()) throw SectionError("section '" + unique_name + "': document is empty");
    end = static_cast<int>(doc_->elements.size()) - 1;
  } else {
    // Leaving the last element out moves the end back by one: an end element at 7 gives 6.
    end = include_last_element ? end_element->index() : end_element->index() - 1;
  }
  // With start and end both at element 5, including the last gives a section of one element;
  // excluding it makes the end 4 and throws.
  if (end < start_element.index())
    throw SectionError("section '" + unique_name + "' is empty: end element " +
                       std::to_string(end_element ? end_element->index() : end) +
                       " does not come after start element " + std::to_string(start_element.index()));
  // Stored after the checks have passed, so get_section can find just valid ranges. The record
  // holds plain indexes, from which get_section builds an equal Section.
  doc_->sections[unique_name] = SectionRecord{name, start_element.index(), end};
  Section s;
  s.doc_ = doc_;
  s.name_ = name;
  s.unique_name_ = unique_name;
  s.start_ = start_element.index();
  s.end_ = end;
  return s;
}

Section Sectioning::get_section(const std::string& unique_name) const {
  auto it = doc_->sections.find(unique_name);
  if (it == doc_->sections.end()) throw SectionNotFoundError("no section named '" + unique_name + "'");
  Section s;
  s.doc_ = doc_;
  s.name_ = it->second.name;
  s.unique_name_ = unique_name;
  s.start_ = it->second.start;
  s.end_ = it->second.end;
  return s;
}

// ---- Document -----------------------------------------------------------------

Document::Document() : state_(std::make_shared<DocumentState>()) { state_->self = state_; }

ElementList Document::elements() const {
  std::vector<int> out;
  out.reserve(state_->elements.size());
  for (std::size_t i = 0; i < state_->elements.size(); ++i) {
    if (!state_->ignored.count(static_cast<int>(i))) out.push_back(static_cast<int>(i));
  }
  return ElementList(state_, std::move(out));
}

Element& Document::element(int index) const { return state_->at(index); }
std::size_t Document::element_count() const { return state_->elements.size(); }
const std::vector<Page>& Document::pages() const { return state_->pages; }

const Page& Document::get_page(int page_number) const {
  // Page numbers start at 1, so page 1 is at position 0.
  if (page_number < 1 || static_cast<std::size_t>(page_number) > state_->pages.size())
    throw PageNotFoundError("no page " + std::to_string(page_number) + " (document has " +
                            std::to_string(state_->pages.size()) + " pages)");
  return state_->pages[page_number - 1];
}

std::vector<int> Document::page_numbers() const {
  std::vector<int> out;
  for (const auto& p : state_->pages) out.push_back(p.page_number());
  return out;
}

const std::set<int>& Document::ignored_indexes() const { return state_->ignored; }

Document Document::deep_copy(RecordCopy records) const {
  auto copy = std::make_shared<DocumentState>();
  copy->self = copy;
  for (const auto& e : state_->elements) {
    // The copied element still points at the source document until doc_ is set to the new state;
    // without that, ignoring it would mark the original.
    auto ne = std::make_unique<Element>(*e);
    ne->doc_ = copy.get();
    // Unless kCopy is asked for, both documents share the same metadata object, and a change made
    // through one shows in the other.
    if (records == RecordCopy::kCopy && ne->metadata)
      ne->metadata = std::make_shared<nlohmann::ordered_json>(*ne->metadata);
    copy->elements.push_back(std::move(ne));
  }
  copy->pages = state_->pages;
  for (auto& p : copy->pages) p.doc_ = copy.get();
  copy->ignored = state_->ignored;
  copy->sections = state_->sections;
  // Carried over with the sections, so new ones in the copy go on counting instead of overwriting
  // a copied name.
  copy->name_counts = state_->name_counts;
  return Document(copy);
}

// ---- Building -------------------------------------------------------------------

std::string font_text(const std::string& font_name, double size) {
  // Must stay in the same form as the font text built in add_element, or comparisons between the
  // two would fail.
  return font_name + "," + text::float_repr(text::py_round(size, 1));
}

void DocumentBuilder::ensure_state() {
  if (!state_) {
    state_ = std::make_shared<DocumentState>();
    state_->self = state_;
  }
}

double DocumentBuilder::round_size(double size) {
  // Each distinct size is rounded once and then read from the map.
  auto it = rounded_.find(size);
  if (it == rounded_.end()) it = rounded_.emplace(size, text::py_round(size, 1)).first;
  return it->second;
}

void DocumentBuilder::add_page(double width, double height) {
  ensure_state();
  Page p;
  p.doc_ = state_.get();
  // The number is the page's place in the order of calls, which get_page relies on.
  p.page_number_ = static_cast<int>(state_->pages.size()) + 1;
  p.width_ = width;
  p.height_ = height;
  state_->pages.push_back(p);
}

Element& DocumentBuilder::add_element(int page_number, std::vector<std::string> lines,
                                      std::vector<FontRun> runs, const BoundingBox& box) {
  ensure_state();
  if (page_number < 1 || static_cast<std::size_t>(page_number) > state_->pages.size())
    throw PageNotFoundError("element on page " + std::to_string(page_number) +
                            " added before its page");
  // Page order keeps each page's elements in one run, which Page::elements needs. Repeating a page
  // or skipping some is fine.
  if (!state_->elements.empty() && state_->elements.back()->page_number() > page_number)
    throw LayoutError("elements must be added in page order");
  auto e = std::make_unique<Element>();
  e->doc_ = state_.get();
  e->index_ = static_cast<int>(state_->elements.size());
  e->page_number_ = page_number;
  e->bounding_box = box;
  e->reading_box = box;
  e->original_.lines = std::move(lines);
  e->original_.x0 = box.x0;
  e->original_.x1 = box.x1;
  e->original_.y0 = box.y0;
  e->original_.y1 = box.y1;

  // The element's font is its first character's: font name and rounded size.
  // Heading numbers are set in their heading's font, so a title that goes on
  // in italics or typewriter keeps the font of its number, and a line that
  // opens in body text stays in the body font whatever it quotes later.
  if (!runs.empty()) {
    e->font_name_ = runs.front().font_name;
    e->font_size_ = round_size(runs.front().size);
  }
  e->font_ = e->font_name_ + "," + text::float_repr(e->font_size_);
  // The mapping is looked up by the full "name,size" text. Filters by font then see the
  // replacement, while font_name_ and font_size_ keep the source values.
  if (auto m = font_mapping_.find(e->font_); m != font_mapping_.end()) e->font_ = m->second;
  e->font_runs_ = std::move(runs);

  Page& page = state_->pages[page_number - 1];
  if (page.start_index_ < 0) page.start_index_ = e->index_;
  ++page.count_;
  state_->elements.push_back(std::move(e));
  // The pointer has been moved into the vector, so the element is reached through it. The
  // reference outlasts later additions.
  return *state_->elements.back();
}

Document DocumentBuilder::finish() {
  // Lets a builder with nothing added still return an empty document.
  ensure_state();
  Document d(state_);
  // Letting go of the state means later additions start a new document instead of changing the one
  // handed out.
  state_.reset();
  return d;
}

Document make_document(const std::vector<ElementSpec>& specs, const std::vector<PageSize>& page_sizes) {
  int last_page = static_cast<int>(page_sizes.size());
  // Pages run up to the highest one named: two sizes and an element on page 4 give four pages, the
  // last two with the default size. The specs themselves must come in page order, or add_element
  // throws.
  for (const auto& s : specs) last_page = std::max(last_page, s.page);
  DocumentBuilder b;
  for (int p = 1; p <= last_page; ++p) {
    PageSize size = static_cast<std::size_t>(p) <= page_sizes.size() ? page_sizes[p - 1] : PageSize{};
    b.add_page(size.width, size.height);
  }
  for (const auto& s : specs) {
    // Splits at the last comma, since the name may hold one itself: "Arial,Bold,12" gives
    // "Arial,Bold" and 12.
    auto comma = s.font.rfind(',');
    if (comma == std::string::npos) throw LayoutError("font text without size: '" + s.font + "'");
    std::string name = s.font.substr(0, comma);
    double size = std::stod(s.font.substr(comma + 1));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty pieces are kept: "a\n" gives "a" and an empty line, and empty text gives one empty
    // line.
    while (true) {
      auto nl = s.text.find('\n', start);
      lines.push_back(s.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::size_t chars = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes; newlines are left out as
    // well.
    for (unsigned char c : s.text) if ((c & 0xC0) != 0x80 && c != '\n') ++chars;
    b.add_element(s.page, std::move(lines), {FontRun{name, size, chars}}, s.box);
  }
  return b.finish();
}

}  // namespace platform::layout
