#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_pages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <set>

#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_fonts.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;
using platform::layout::BoundingBox;
using platform::layout::Document;

namespace {

// A band tally that remembers the order in which bands first entered it: that
// order settles ties.
class Tally {
 public:
  void add(const Band& band, double amount) {
    auto [it, added] = where_.emplace(band, items_.size());
    if (added) items_.push_back({band, 0, true});
    items_[it->second].value += amount;
  }
  double get(const Band& band) const {
    auto it = where_.find(band);
    return it == where_.end() ? 0 : items_[it->second].value;
  }
  void remove(const Band& band) {
    auto it = where_.find(band);
    if (it != where_.end()) items_[it->second].live = false;
  }
  template <class F>
  void each(F f) const {
    for (const auto& i : items_)
      if (i.live) f(i.band, i.value);
  }
  // The band with the highest value; the earliest on a tie.
  std::optional<Band> best() const {
    std::optional<Band> band;
    double score = 0;
    each([&](const Band& b, double v) {
      if (!band || v > score) {
        band = b;
        score = v;
      }
    });
    return band;
  }

 private:
  struct Item {
    Band band;
    double value;
    bool live;
  };
  std::vector<Item> items_;
  std::map<Band, std::size_t> where_;
};

// Pages that number themselves ("12", "- 3 -", "第3页", "|/5") in the footer.
const text::Regex& end_re() {
  static const text::Regex re("^(?:\\d|\\|\\/|第|共|页|-|_| ){1,}");
  return re;
}

// A text that is nothing but a page number ("17", "- 17 -", "xii", "第 3 页"):
// such a line marks a header or footer band even when it is set at the body
// size, as books often set it.
bool bare_page_number(const std::string& t) {
  static const text::Regex re(R"(^\s*(?:[-–—]?\s*\d{1,4}\s*[-–—]?|[ivxlc]{1,7}|第\s*\d{1,4}\s*页)\s*$)");
  return re.match(t).has_value();
}

// A short line holding a number among words ("Page 3", "Chapter 2 · 17"): a
// few words at most, so a body line that cites a number is none.
bool numbered_line(const std::string& t) {
  static const text::Regex digit(R"(\d)");
  static const text::Regex word(R"(\S+)");
  return digit.search(t).has_value() && word.findall(t).size() <= 6;
}

// A text of nothing but the letters of lower-case roman numerals.
std::optional<std::string> roman_letters(const std::string& t) {
  static const text::Regex re(R"(^\s*([ivxlc]{1,7})\s*$)");
  auto m = re.match(t);
  if (!m) return std::nullopt;
  return m->group_or(1);
}

// The value of roman numeral letters written in the usual form ("iv" is 4,
// "xii" 12); nothing for others ("vv", "ic").
std::optional<int> roman_value(const std::string& letters) {
  static const std::pair<int, const char*> parts[] = {{100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"},
                                                      {9, "ix"},  {5, "v"},   {4, "iv"}, {1, "i"}};
  int value = 0;
  std::size_t at = 0;
  for (const auto& [v, s] : parts) {
    const std::string_view part(s);
    while (letters.compare(at, part.size(), part) == 0) {
      value += v;
      at += part.size();
    }
  }
  if (at != letters.size() || value > 399) return std::nullopt;
  return value;
}

// A band text as a key: digit runs folded to "#", blanks dropped, so that
// "Chapter 2 · page 17" and "Chapter 2 · page 18" are one running head.
std::string band_key(const std::string& t) {
  static const text::Regex digits(R"(\d+)");
  static const text::Regex blanks(R"(\s+)");
  return blanks.sub("", digits.sub("#", t));
}

// Words a contents entry could be titled by: some letter, and none of the
// marks that make a line code rather than a title.
bool title_text(const std::string& t) {
  static const text::Regex letter(R"(\p{L})");
  static const text::Regex code(R"([{}\\;=~])");
  return letter.search(t).has_value() && !code.search(t).has_value();
}

// The number of a bare page number ("17", "- 17 -", "第 3 页", "۱۷"): digits
// of any script count.
std::optional<long> page_number_value(const std::string& t) {
  static const text::Regex digits(R"(\d{1,4})");
  auto m = digits.search(t);
  if (!m) return std::nullopt;
  auto value = text::try_py_int(m->group_or(0));
  if (!value) return std::nullopt;
  return static_cast<long>(*value);
}

// Whether an element standing in a band is a running head or foot there: a
// page number, or a text the band holds on at least two pages. With
// `offsets` (a band the body's own lines fill) only a page number whose
// offset from its page another page shares.
bool runs_in_band(const Element& element, const std::map<std::string, int>& held,
                  const std::map<int, std::set<int>>& numerals,
                  const std::optional<std::map<long, int>>& offsets) {
  const std::string t = element.text();
  // A lone "v" or "i" is as often a word or a variable as a page number:
  // a roman numeral counts only where a page at most two pages away
  // carries the numeral its own place in the sequence gives, as the front
  // matter of a book does.
  if (auto letters = roman_letters(t)) {
    const auto value = roman_value(*letters);
    if (!value) return false;
    const int page = element.page_number();
    for (int step : {-2, -1, 1, 2}) {
      auto it = numerals.find(page + step);
      if (it != numerals.end() && it->second.contains(*value + step)) return true;
    }
    return false;
  }
  if (bare_page_number(t)) {
    if (!offsets) return true;
    const auto value = page_number_value(t);
    if (!value) return false;
    auto it = offsets->find(*value - element.page_number());
    return it != offsets->end() && it->second >= 2;
  }
  if (offsets) return false;
  auto it = held.find(band_key(t));
  return it != held.end() && it->second >= 2;
}

}  // namespace

std::vector<Elements> elements_by_page(const Document& document) {
  std::vector<Elements> pages(document.pages().size());
  for (auto& e : document.elements()) {
    auto n = static_cast<std::size_t>(e.page_number());
    if (n >= 1 && n <= pages.size()) pages[n - 1].push_back(&e);
  }
  return pages;
}

bool is_box_similar(double first_y0, double first_y1, double other_y0, double other_y1) {
  double y0_offset = std::fabs(first_y0 - other_y0);
  double y1_offset = std::fabs(first_y1 - other_y1);
  double dif = std::fabs(std::fabs(first_y1 - first_y0) - std::fabs(other_y1 - other_y0));
  return y0_offset < 8 && y1_offset < 8 && dif < 1;
}

namespace {

// Whether an element stands in the band from y0 to y1. A bare page number is
// often set in another font than the running head beside it, so its box may
// be a little shorter or taller than the band's: its edges within the band's
// reach suffice when the heights differ by under a quarter of the band's.
bool stands_in_band(const Element& e, double y0, double y1) {
  const BoundingBox& b = e.bounding_box;
  if (is_box_similar(b.y0, b.y1, y0, y1)) return true;
  if (std::fabs(b.y0 - y0) >= 8 || std::fabs(b.y1 - y1) >= 8) return false;
  const double height = std::fabs(y1 - y0);
  return std::fabs(std::fabs(b.y1 - b.y0) - height) < height / 4 && bare_page_number(e.text());
}

// A cell of figures ("1,204", "4.8%", "(12)", "$30"), as tables set them.
bool figure_cell(const std::string& t) {
  static const text::Regex re(R"(^\s*[-+−(]?[$€£¥]?\d[\d.,]*%?\)?\s*$)");
  return re.match(t).has_value();
}

// Whether the row from y0 to y1 of a page is a row of a table: three or more
// cells of figures stand in it, or a cell of figures with another one right
// over or under it (a column of figures; less than its own height apart,
// sharing some width). A running head or foot holds one page number, two at
// most (one at each end), set apart from the body's lines.
bool table_row(const Elements& page, double y0, double y1) {
  int figures = 0;
  for (const Element* e : page) {
    if (!stands_in_band(*e, y0, y1) || !figure_cell(e->text())) continue;
    if (++figures >= 3) return true;
    const BoundingBox& b = e->bounding_box;
    const double height = b.y1 - b.y0;
    for (const Element* o : page) {
      const BoundingBox& c = o->bounding_box;
      if (o == e || c.x1 <= b.x0 || c.x0 >= b.x1) continue;
      const double gap = std::max(c.y0 - b.y1, b.y0 - c.y1);
      if (gap < height && !(c.y1 > b.y0 && c.y0 < b.y1) && figure_cell(o->text())) return true;
    }
  }
  return false;
}

}  // namespace

void detect_page_header_footer(const Document& document, const Json& font_count_map,
                               std::optional<Band>& header_info_box,
                               std::optional<Band>& footer_info_box, BandTexts& texts) {
  // Each page's first and last element with its text, read once: the
  // comparisons below visit every pair of pages.
  struct Ends {
    Element* first = nullptr;
    Element* last = nullptr;
    std::string first_text;
    bool last_is_page_number = false;  // last text, blanks removed, matches end_re()
    // The first (last) element's row holds a bare page number, or the element
    // is a numbered or repeated running line (see below).
    bool first_bare = false;
    bool last_bare = false;
  };
  // A running head at the left and the page number at the right of one row
  // are two elements, and either may be the page's first: the row counts as
  // numbered when any element of it is a bare page number.
  auto row_has_number = [](const Elements& page, const Element& end) {
    const BoundingBox& b = end.bounding_box;
    if (table_row(page, b.y0, b.y1)) return false;
    return std::any_of(page.begin(), page.end(), [&](const Element* e) {
      return stands_in_band(*e, b.y0, b.y1) && bare_page_number(e->text());
    });
  };
  const auto& pages = document.pages();
  std::vector<Ends> ends(pages.size());
  auto by_page = elements_by_page(document);
  // Rows of the page say nothing of text read turned: a turned page's lines
  // stand side by side in one band.
  auto turned = [](const Element* e) { return e->has_tag(platform::layout::kTurned); };
  for (Elements& page : by_page) page.erase(std::remove_if(page.begin(), page.end(), turned), page.end());
  std::vector<bool> contents(pages.size(), false);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (by_page[i].empty()) continue;
    contents[i] = is_contents_page(by_page[i], static_cast<int>(pages.size()));
    Element* first = by_page[i].front();
    Element* last = by_page[i].back();
    const std::string last_text = last->text();
    ends[i] = {first, last, first->text(), end_re().match(text::replace(last_text, " ", "")).has_value(),
               row_has_number(by_page[i], *first), row_has_number(by_page[i], *last)};
  }
  // A short numbered line no larger than the body, in the page's margin (its
  // outer eighth) and set apart from the page's other lines by 1.5 body
  // sizes, that stands at the same end of other pages with another number
  // ("Page 3", "Page 4"; "Chapter 2 · 17") numbers its page as a bare page
  // number does: report generators set such footers at the body size. Larger
  // ones are headings that open pages; lines among the body's, or where the
  // body's lines stand, are the body's.
  const std::optional<double> body = font_count_map.empty()
                                         ? std::nullopt
                                         : std::optional<double>(font_size_of(body_font(font_count_map)));
  auto apart = [&](const Elements& page, const Element& end, bool head, double sizes) {
    const BoundingBox& b = end.bounding_box;
    const double height = pages[static_cast<std::size_t>(end.page_number() - 1)].height();
    if (head ? b.y0 < 0.875 * height : b.y1 > 0.125 * height) return false;
    for (const Element* e : page) {
      if (e == &end || stands_in_band(*e, b.y0, b.y1)) continue;
      const double gap = head ? b.y0 - e->bounding_box.y1 : e->bounding_box.y0 - b.y1;
      if (gap < sizes * *body) return false;
    }
    return true;
  };
  auto numbered_running = [&](Element* Ends::*end, bool Ends::*bare) {
    std::map<std::string, std::set<std::string>> texts_by_key;
    std::vector<std::string> keys(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!ends[i].first || contents[i] || !body) continue;
      const Element& e = *(ends[i].*end);
      const std::string t = e.text();
      if (font_size_of(e.font()) > *body || !numbered_line(t) || !apart(by_page[i], e, end == &Ends::first, 1.5))
        continue;
      keys[i] = band_key(t);
      texts_by_key[keys[i]].insert(t);
    }
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (!keys[i].empty() && texts_by_key[keys[i]].size() >= 2) ends[i].*bare = true;
  };
  numbered_running(&Ends::first, &Ends::first_bare);
  numbered_running(&Ends::last, &Ends::last_bare);
  // Such a line with no number, standing at the same end of more than half
  // of the pages with the very same text at the same height, is a running
  // head or foot too: word processors set a document's title over every page
  // at the body's size, with the page number in the other band or nowhere. A
  // book's heads take turns, each on half the pages, and carry the page
  // number; body lines that differ only by a number stay. The text repeating
  // tells enough that a body size apart suffices (a word processor's head
  // stands half a centimetre over the body); a table's head row repeated
  // over its rows on each page stands closer.
  std::size_t with_text = 0;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (ends[i].first && !contents[i]) ++with_text;
  auto repeated_running = [&](Element* Ends::*end, bool Ends::*bare) {
    std::map<std::string, std::vector<std::size_t>> pages_by_text;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!ends[i].first || contents[i] || !body) continue;
      const Element& e = *(ends[i].*end);
      const std::string t = text::strip(e.text());
      if (t.empty() || font_size_of(e.font()) > *body || !apart(by_page[i], e, end == &Ends::first, 1.0)) continue;
      pages_by_text[t].push_back(i);
    }
    for (const auto& [t, on] : pages_by_text) {
      for (std::size_t i : on) {
        const BoundingBox& b = (ends[i].*end)->bounding_box;
        const auto alike = std::count_if(on.begin(), on.end(), [&](std::size_t j) {
          const BoundingBox& o = (ends[j].*end)->bounding_box;
          return is_box_similar(b.y0, b.y1, o.y0, o.y1);
        });
        if (alike >= 2 && static_cast<double>(alike) > 0.5 * static_cast<double>(with_text)) ends[i].*bare = true;
      }
    }
  };
  repeated_running(&Ends::first, &Ends::first_bare);
  repeated_running(&Ends::last, &Ends::last_bare);

  Tally header_appearances_box, header_scores_box, foot_appearances_box, foot_scores_box;
  std::optional<double> body_size;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A page without text (blank or scanned) has no first or last element; it
    // neither proposes a band nor takes part in the comparisons.
    if (!ends[i].first) continue;
    if (!body_size) body_size = font_size_of(body_font(font_count_map));
    if (contents[i]) continue;

    // A band below the body size, or a row holding a bare page number at
    // any size (a head may be set larger than a body of code and notes),
    // scores once for every page whose element at the same end sits in a
    // similar band, and half again when `bonus` holds.
    auto score = [&](Element* Ends::*end, bool Ends::*bare, Tally& appearances, Tally& scores, auto bonus) {
      const Element& mine = *(ends[i].*end);
      if (!(ends[i].*bare) && font_size_of(mine.font()) >= *body_size) return;
      if (table_row(by_page[i], mine.bounding_box.y0, mine.bounding_box.y1)) return;
      Band band{mine.bounding_box.y0, mine.bounding_box.y1};
      appearances.add(band, 1);
      for (std::size_t j = 0; j < pages.size(); ++j) {
        if (j == i || !(ends[j].*end)) continue;
        const Element& other = *(ends[j].*end);
        if (!is_box_similar(band.first, band.second, other.bounding_box.y0, other.bounding_box.y1)) continue;
        scores.add(band, 1);
        appearances.add(band, 1);
        if (bonus(j)) scores.add(band, 0.5);
      }
    };
    score(&Ends::first, &Ends::first_bare, header_appearances_box, header_scores_box,
          [&](std::size_t j) { return ends[i].first_text == ends[j].first_text; });
    score(&Ends::last, &Ends::last_bare, foot_appearances_box, foot_scores_box,
          [&](std::size_t j) { return ends[j].last_is_page_number; });
  }

  const double n = static_cast<double>(pages.size());
  header_appearances_box.each([&](const Band& band, double count) {
    if (count / n <= 0.4) header_scores_box.remove(band);
  });
  foot_appearances_box.each([&](const Band& band, double count) {
    if (count / n <= 0.4) foot_scores_box.remove(band);
  });

  auto& log = host::utils::logger();
  const bool header_found = header_scores_box.best().has_value();
  const bool footer_found = foot_scores_box.best().has_value();
  if (auto band = header_scores_box.best()) {
    header_info_box = band;
  } else {
    log.info("header_info_box is empty");
  }
  if (auto band = foot_scores_box.best()) {
    footer_info_box = band;
  } else {
    log.info("footer_info_box is empty");
  }

  // What each band holds, counted once per page.
  auto collect = [&](const std::optional<Band>& band, std::map<std::string, int>& into,
                     std::map<int, std::set<int>>& numerals, std::set<int>& table_rows) {
    into.clear();
    numerals.clear();
    table_rows.clear();
    if (!band) return;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (contents[i]) continue;
      if (table_row(by_page[i], band->first, band->second)) {
        table_rows.insert(static_cast<int>(i) + 1);
        continue;
      }
      std::set<std::string> seen;
      for (const Element* e : by_page[i]) {
        if (!stands_in_band(*e, band->first, band->second)) continue;
        const std::string t = e->text();
        seen.insert(band_key(t));
        if (auto letters = roman_letters(t))
          if (auto value = roman_value(*letters)) numerals[e->page_number()].insert(*value);
      }
      for (const auto& key : seen) ++into[key];
    }
  };
  std::map<double, int> heights;
  for (const auto& page : pages) ++heights[page.height()];
  const auto most = std::max_element(heights.begin(), heights.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  texts.header_drop.clear();
  for (const auto& page : pages)
    if (most != heights.end() && page.height() != most->first)
      texts.header_drop[page.page_number()] = most->first - page.height();
  texts.header_offsets.reset();
  texts.footer_offsets.reset();
  collect(header_info_box, texts.header, texts.header_numerals, texts.header_table_rows);
  collect(footer_info_box, texts.footer, texts.footer_numerals, texts.footer_table_rows);

  // A document without running heads (or feet) still gets a band where its
  // pages' first (last) lines line up, set smaller than the body: code at the
  // top of pages, a short "Example:" at the bottom. Such a band holds body
  // lines, and a short one repeated on two pages is no running head. A real
  // band is filled by running heads or page numbers on more than 40% of the
  // pages it is judged on, or stands apart from the body: on the pages where
  // it holds running text, a gap of at least 1.5 body sizes (the median)
  // parts it from the nearest line of the page, where the body's own lines
  // follow at their usual leading. A band that is neither keeps everything
  // but its page numbers in step with their pages (chapter openings that
  // number the page at the foot).
  std::size_t judged = 0;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (ends[i].first && !contents[i]) ++judged;
  auto confirm = [&](bool found, const std::optional<Band>& band, const std::map<std::string, int>& held,
                     const std::map<int, std::set<int>>& numerals, const std::set<int>& table_rows,
                     std::optional<std::map<long, int>>& offsets, bool head, const char* name) {
    if (!found || !band) return;
    std::size_t running = 0;
    std::map<long, int> steps;
    std::vector<double> gaps;
    const double middle = (band->first + band->second) / 2;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (contents[i] || table_rows.contains(static_cast<int>(i) + 1)) continue;
      bool runs = false;
      std::set<long> seen;
      std::optional<double> gap;
      for (const Element* e : by_page[i]) {
        const BoundingBox& b = e->bounding_box;
        if (!stands_in_band(*e, band->first, band->second)) {
          // The nearest line on the body's side of the band.
          const bool body_side = head ? (b.y0 + b.y1) / 2 < middle : (b.y0 + b.y1) / 2 > middle;
          const double g = head ? band->first - b.y1 : b.y0 - band->second;
          if (body_side && (!gap || g < *gap)) gap = g;
          continue;
        }
        runs = runs || runs_in_band(*e, held, numerals, std::nullopt);
        const std::string t = e->text();
        if (bare_page_number(t))
          if (auto value = page_number_value(t)) seen.insert(*value - e->page_number());
      }
      if (runs) {
        ++running;
        if (gap) gaps.push_back(*gap);
      }
      for (long step : seen) ++steps[step];
    }
    if (static_cast<double>(running) > 0.4 * static_cast<double>(judged)) return;
    if (!gaps.empty()) {
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>((gaps.size() - 1) / 2), gaps.end());
      if (gaps[(gaps.size() - 1) / 2] >= 1.5 * *body_size) return;
    }
    log.info(std::string(name) + " band holds running text on " + std::to_string(running) + " of " +
             std::to_string(judged) + " pages, set among the body's lines: body lines there stay");
    offsets = std::move(steps);
  };
  confirm(header_found, header_info_box, texts.header, texts.header_numerals, texts.header_table_rows,
          texts.header_offsets, true, "header");
  confirm(footer_found, footer_info_box, texts.footer, texts.footer_numerals, texts.footer_table_rows,
          texts.footer_offsets, false, "footer");
}

bool check_element_is_header_footer(Element& element, const std::optional<Band>& header_info_box,
                                    const std::optional<Band>& footer_info_box, const BandTexts& texts) {
  if (element.has_tag(platform::layout::kTurned)) return false;
  const int page = element.page_number();
  const auto drop = texts.header_drop.find(page);
  const double down = drop == texts.header_drop.end() ? 0.0 : drop->second;
  if (header_info_box && !texts.header_table_rows.contains(page) &&
      stands_in_band(element, header_info_box->first - down, header_info_box->second - down) &&
      runs_in_band(element, texts.header, texts.header_numerals, texts.header_offsets)) {
    element.add_tag("header");
    host::utils::logger().info("page header detect: " + element.text());
    return true;
  }
  if (footer_info_box && !texts.footer_table_rows.contains(page) && stands_in_band(element, footer_info_box->first, footer_info_box->second) &&
      runs_in_band(element, texts.footer, texts.footer_numerals, texts.footer_offsets)) {
    element.add_tag("footer");
    host::utils::logger().info("page footer detect: " + element.text());
    return true;
  }
  return false;
}

double contents_points(const Element& element, const Element* previous, const Element* next, int page_count,
                       std::optional<long>& last_number) {
  const bool is_last_in_line = !next || element.bounding_box.y0 > next->bounding_box.y0;
  const std::string t = text::replace(element.text(), " ", "");
  if (t == "目录" || t == "目目录录") return 8;
  if (t.find(".....") != std::string::npos) return 2;
  if (!is_last_in_line || t.empty() || !text::isdigit(text::at(t, -1))) return 0;
  // Only a trailing number that could be a page of this document, read in
  // ascending order down the page, scores: line numbers of code listings and
  // figures of numeric tables do not.
  std::size_t start = t.size();
  while (start > 0 && t[start - 1] >= '0' && t[start - 1] <= '9') --start;
  const std::size_t digits = t.size() - start;
  if (digits == 0 || digits > 9) return 0;
  // The entry's title: the element's own words, or for a bare number the
  // element before it on the same line.
  const std::string title = t.substr(0, start);
  if (!title_text(title)) {
    const bool same_line = previous && !(previous->bounding_box.y0 > element.bounding_box.y0);
    if (!title.empty() || !same_line || !title_text(previous->text())) return 0;
  }
  const long number = std::stol(t.substr(start));
  if (number < 1 || number > page_count || (last_number && number < *last_number)) return 0;
  last_number = number;
  return 0.5;
}

namespace {
bool has_contents_mark(const Elements& page, int page_count);
}  // namespace

bool is_contents_page(const Elements& page, int page_count, bool gridded) {
  double catelog_flag = 0;
  std::optional<long> last_number;
  for (std::size_t k = 0; k < page.size() && catelog_flag < 10; ++k) {
    catelog_flag += contents_points(*page[k], k > 0 ? page[k - 1] : nullptr,
                                    k + 1 < page.size() ? page[k + 1] : nullptr, page_count, last_number);
  }
  return catelog_flag >= 10 && (!gridded || has_contents_mark(page, page_count));
}

namespace {

// The start of the first run of entries: an element that scores contents
// points and, with the three after it, scores at least 2. Empty when the
// page holds no such run.
std::optional<std::size_t> entries_start(const Elements& page, int page_count) {
  std::vector<double> points(page.size(), 0);
  std::optional<long> last_number;
  for (std::size_t k = 0; k < page.size(); ++k) {
    points[k] = contents_points(*page[k], k > 0 ? page[k - 1] : nullptr, k + 1 < page.size() ? page[k + 1] : nullptr,
                                page_count, last_number);
  }
  for (std::size_t k = 0; k < page.size(); ++k) {
    if (points[k] <= 0) continue;
    double run = 0;
    for (std::size_t j = k; j < std::min(page.size(), k + 4); ++j) run += points[j];
    if (run >= 2) return k;
  }
  return std::nullopt;
}

// Elements side by side: each joins the row whose first (highest) element's
// height holds its middle.
struct Row {
  double y0 = 0, y1 = 0;  // the first element's
  double bottom = 0;      // the lowest y0 of all
  Elements items;
};

std::vector<Row> page_rows(const Elements& page) {
  Elements sorted = page;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Element* a, const Element* b) { return a->bounding_box.y1 > b->bounding_box.y1; });
  std::vector<Row> rows;
  for (Element* e : sorted) {
    const BoundingBox& b = e->bounding_box;
    const double middle = (b.y0 + b.y1) / 2;
    if (rows.empty() || middle < rows.back().y0 || middle > rows.back().y1) rows.push_back({b.y0, b.y1, b.y0, {}});
    rows.back().items.push_back(e);
    rows.back().bottom = std::min(rows.back().bottom, b.y0);
  }
  return rows;
}

bool has_leader(const std::string& t) {
  static const text::Regex leader(R"((?:\.\s?){4,}|…{2,})");
  return leader.search(t).has_value();
}

// A dot leader, or a short one that leads to a number: three dots or more
// ("[JP] . . . 1": an entry of the wrapped prose a change history lists), or
// as few as one set apart from the word before it when the number ends a
// line ("[PS] . . 1", "\getpsname . 20": the leader a long entry squeezed).
bool leads_to_number(const std::string& t) {
  static const text::Regex short_leader(R"((?:\.\s?){3,}\s*[0-9]{1,4}(?![0-9]))");
  static const text::Regex squeezed(R"((?m)(?:^|\s)\.(?:\s?\.)*\s+[0-9]{1,4}\s*$)");
  return has_leader(t) || short_leader.search(t).has_value() || squeezed.search(t).has_value();
}

enum class RowKind { kEntry, kHeading, kOther };

// What an element is to a contents block: an entry (a dot leader, a bare
// page number, title text ending in a number from 1 to `page_count`, an
// index entry or its wrapped line of page-number lists, or, with `letters`,
// an index letter standing alone), a contents heading, or other text.
RowKind element_kind(const Element& element, int page_count, bool letters) {
  // A contents heading, an index's own heading among them.
  static const text::Regex heading(
      R"((?:table of )?contents|list of (?:figures|tables)|(?:.+ )?index|inhalt|inhaltsverzeichnis|)"
      R"(table des matières|sommaire|índice|indice|sommario|содержание|оглавление|spis treści|obsah|)"
      R"(目\s*录|目目录录|目錄|目次|목\s*차)",
      text::re::IGNORECASE);
  static const text::Regex blanks(R"(\s+)");
  static const text::Regex index_letter(R"(\p{L})");
  // A page number stands apart from its title ("v0.7" is a version). Its
  // digits are ASCII ones: other scripts' digits are no page number here, and
  // a number read from them could not be parsed.
  static const text::Regex trailing_number(R"((?s)(.*?)\s+([0-9]{1,4}))");
  // An index lists the pages (or code lines) of a term, ranges among them:
  // "\def 3, 14, 16–19", or the list's wrapped rest "2109, 2115,". A list of
  // one number after a term is an entry of the rule above; a lone number is
  // a bare page number.
  static const text::Regex number_list(
      R"((?s)(?:.*\S\s+)?(?:[0-9]{1,5}(?:\s?[–-]\s?[0-9]{1,5})?\s?,\s*)+(?:[0-9]{1,5}(?:\s?[–-]\s?[0-9]{1,5})?)?)");
  // A change history's version standing alone over its changes ("v0.3.18",
  // "1.31").
  static const text::Regex version(R"(v?[0-9]{1,3}(?:\.[0-9]{1,3}){1,3}[a-z]?)");
  const std::string t = element.text();
  if (letters && index_letter.fullmatch(t)) return RowKind::kEntry;
  if (version.fullmatch(t)) return RowKind::kEntry;
  if (leads_to_number(t) || bare_page_number(t) || number_list.fullmatch(t)) return RowKind::kEntry;
  if (auto m = trailing_number.fullmatch(t); m && title_text(m->group_or(1))) {
    const long number = std::stol(m->group_or(2));
    if (number >= 1 && number <= page_count) return RowKind::kEntry;
  }
  return heading.fullmatch(text::strip(blanks.sub(" ", t), ": ")) ? RowKind::kHeading : RowKind::kOther;
}

// Whether the page holds a dot leader or a contents heading.
bool has_contents_mark(const Elements& page, int page_count) {
  return std::any_of(page.begin(), page.end(), [&](const Element* e) {
    return text::replace(e->text(), " ", "").find(".....") != std::string::npos ||
           element_kind(*e, page_count, false) == RowKind::kHeading;
  });
}

// The paragraphs of running prose on the page: runs of two lines or more
// that are no entries, each set directly below the one before it in the
// same column with no entry beside it, where every line but the run's last
// holds eight words or more and none ends in a number (the note an index
// opens with). An entry's lines, wrapped ones included, are short or end in
// its page number (a long title has its leader beside it); a run that goes
// on into an entry set directly below it is that entry's start unless its
// last line ends a sentence.
std::set<const Element*> prose_paragraphs(const Elements& page, int page_count) {
  static const text::Regex word(R"(\S*\p{L}\S*)");
  static const text::Regex number_end(R"([0-9]\s*$)");
  static const text::Regex stop_end(R"([.;:!?]\s*$)");
  auto below = [](const Element& upper, const Element& lower) {
    const BoundingBox& u = upper.bounding_box;
    const BoundingBox& l = lower.bounding_box;
    const double leading =
        (u.y1 - u.y0) / static_cast<double>(std::max<std::size_t>(1, upper.original_element().lines.size()));
    return l.y1 <= (u.y0 + u.y1) / 2 && u.y0 - l.y1 <= leading && l.x0 < u.x1 && u.x0 < l.x1;
  };
  std::vector<bool> text(page.size());
  for (std::size_t k = 0; k < page.size(); ++k) text[k] = element_kind(*page[k], page_count, false) == RowKind::kOther;
  auto text_line = [&](std::size_t k) {
    const BoundingBox& b = page[k]->bounding_box;
    if (!text[k]) return false;
    for (std::size_t j = 0; j < page.size(); ++j)
      if (!text[j] && page[j]->bounding_box.y0 < b.y1 && page[j]->bounding_box.y1 > b.y0) return false;
    return true;
  };
  auto long_line = [&](const std::string& l) { return word.findall(l).size() >= 8; };
  std::set<const Element*> prose;
  for (std::size_t k = 0; k < page.size();) {
    if (!text_line(k)) {
      ++k;
      continue;
    }
    std::size_t end = k + 1;
    while (end < page.size() && below(*page[end - 1], *page[end]) && text_line(end)) ++end;
    std::vector<std::string> lines;
    for (std::size_t j = k; j < end; ++j)
      for (const std::string& l : page[j]->original_element().lines) lines.push_back(l);
    bool paragraph = lines.size() >= 2 && long_line(lines.front());
    for (std::size_t j = 0; j < lines.size() && paragraph; ++j)
      paragraph = !number_end.search(lines[j]) && (j + 1 == lines.size() || long_line(lines[j]));
    if (paragraph && end < page.size() && below(*page[end - 1], *page[end]))
      paragraph = stop_end.search(lines.back()).has_value();
    if (paragraph)
      for (std::size_t j = k; j < end; ++j) prose.insert(page[j]);
    k = end;
  }
  return prose;
}

RowKind row_kind(const Row& row, int page_count) {
  // An index letter is one only alone in its row.
  const bool letters = row.items.size() == 1;
  bool heading_seen = false;
  for (const Element* e : row.items) {
    const RowKind kind = element_kind(*e, page_count, letters);
    if (kind == RowKind::kEntry) return kind;
    heading_seen = heading_seen || kind == RowKind::kHeading;
  }
  return heading_seen ? RowKind::kHeading : RowKind::kOther;
}

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The rows of `items` grown up and down from the row of `start` (see
// contents_blocks), across the whole width the items take.
ContentsBlock grow_block(const Elements& items, const Element* start, int page_count) {
  const std::vector<Row> rows = page_rows(items);
  std::vector<RowKind> kinds;
  for (const Row& r : rows) kinds.push_back(row_kind(r, page_count));
  // A paragraph ends the block: it is never contents.
  const std::set<const Element*> prose = prose_paragraphs(items, page_count);
  auto paragraph = [&](const Row& row) {
    return std::any_of(row.items.begin(), row.items.end(), [&](const Element* e) { return prose.contains(e); });
  };
  std::size_t first = 0;
  while (std::find(rows[first].items.begin(), rows[first].items.end(), start) == rows[first].items.end()) ++first;
  std::size_t last = first;
  // A row that is no entry lies within two of its heights of the block:
  // the columns of a contents set side by side keep no common rhythm, so an
  // entry row of one may follow a wrapped title of the other.
  auto near = [](const Row& row, double gap) { return gap <= 2 * (row.y1 - row.y0); };
  // Up: entry rows, rows passed over near them, and the heading that opens
  // the block.
  for (std::size_t r = first; r > 0;) {
    --r;
    if (paragraph(rows[r])) break;
    if (kinds[r] == RowKind::kOther) {
      if (near(rows[r], rows[r].bottom - rows[first].y1)) continue;
      break;
    }
    first = r;
    if (kinds[r] == RowKind::kHeading) break;
  }
  // Down: entry rows, rows passed over near them, and a row whose wrapped
  // title an entry row ends.
  for (std::size_t r = last + 1; r < rows.size(); ++r) {
    if (paragraph(rows[r])) break;
    if (kinds[r] == RowKind::kEntry) {
      last = r;
      continue;
    }
    if (r == last + 1 && r + 1 < rows.size() && kinds[r + 1] == RowKind::kEntry &&
        rows[r].bottom - rows[r + 1].y1 <= 1.5 * (rows[r].y1 - rows[r].y0)) {
      last = ++r;
      continue;
    }
    if (!near(rows[r], rows[last].bottom - rows[r].y1)) break;
  }
  return ContentsBlock{rows[first].y1, rows[last].bottom, -kUnbounded, kUnbounded};
}

// Whether the element reaches into the block's rows (not wholly above or
// below them).
bool in_rows(const Element& e, const ContentsBlock& block) {
  return e.bounding_box.y0 < block.top && e.bounding_box.y1 > block.bottom;
}

// Whether the element lies within the block: in its rows and its columns.
bool in_block(const Element& e, const ContentsBlock& block) {
  return in_rows(e, block) && e.bounding_box.x1 > block.left && e.bounding_box.x0 < block.right;
}

// The columns of `items` that the block's rows cross, as (left, right):
// elements whose widths overlap make one column. A column of nothing but
// page numbers and leaders is part of the column at its left (at its right
// for the first): the numbers of the titles there. A column holds contents
// when it holds `start` or a dot leader (no body text sets one), or its
// entries make a third of its elements; the
// span from the leftmost to the rightmost such column is returned, or
// nothing when every column holds contents (or there is one).
std::optional<std::pair<double, double>> contents_columns(const Elements& items, const ContentsBlock& block,
                                                          const Element* start, int page_count) {
  struct Column {
    double left = 0, right = 0;
    int entries = 0, count = 0;
    bool fragments = true, holds_start = false, leader = false;
  };
  Elements crossing;
  for (Element* e : items)
    if (in_rows(*e, block)) crossing.push_back(e);
  std::stable_sort(crossing.begin(), crossing.end(),
                   [](const Element* a, const Element* b) { return a->bounding_box.x0 < b->bounding_box.x0; });
  std::vector<Column> columns;
  for (const Element* e : crossing) {
    const BoundingBox& b = e->bounding_box;
    if (columns.empty() || b.x0 >= columns.back().right) columns.push_back({b.x0, b.x1});
    Column& c = columns.back();
    c.right = std::max(c.right, b.x1);
    const bool entry = element_kind(*e, page_count, true) != RowKind::kOther;
    c.entries += entry ? 1 : 0;
    ++c.count;
    const std::string t = e->text();
    c.fragments = c.fragments && (bare_page_number(t) || text::strip(text::replace(t, ".", ""), " ").empty());
    c.holds_start = c.holds_start || e == start;
    c.leader = c.leader || has_leader(t);
  }
  if (columns.size() < 2) return std::nullopt;
  std::vector<Column> merged;
  for (const Column& c : columns) {
    if (!merged.empty() && (c.fragments || merged.back().fragments)) {
      Column& m = merged.back();
      m.right = std::max(m.right, c.right);
      m.entries += c.entries;
      m.count += c.count;
      m.fragments = m.fragments && c.fragments;
      m.holds_start = m.holds_start || c.holds_start;
      m.leader = m.leader || c.leader;
      continue;
    }
    merged.push_back(c);
  }
  std::optional<std::pair<double, double>> span;
  bool all = true;
  for (const Column& c : merged) {
    if (!c.holds_start && !c.leader && 3 * c.entries < c.count) {
      all = false;
      continue;
    }
    if (!span) span = std::pair{c.left, c.right};
    span->second = c.right;
  }
  if (all) return std::nullopt;
  return span;
}

// The block of the first run of entries among `items`: its rows, narrowed
// to its columns when some column beside it holds no contents, and then
// grown again among the elements of those columns alone, so that the text
// beside the contents neither ends nor extends it.
std::optional<ContentsBlock> first_block(const Elements& items, int page_count) {
  const auto start = entries_start(items, page_count);
  if (!start) return std::nullopt;
  const Element* head = items[*start];
  ContentsBlock block = grow_block(items, head, page_count);
  const auto columns = contents_columns(items, block, head, page_count);
  if (!columns) return block;
  Elements inside;
  for (Element* e : items)
    if (e->bounding_box.x1 > columns->first && e->bounding_box.x0 < columns->second) inside.push_back(e);
  ContentsBlock narrow = grow_block(inside, head, page_count);
  narrow.left = columns->first;
  narrow.right = columns->second;
  // Grown again, the block reaches rows where a dot leader stands beside
  // it: the column was no body but more contents (a change history whose
  // entries are mostly wrapped prose), and the rows are the block whole.
  for (const Element* e : items)
    if (in_rows(*e, narrow) && !in_block(*e, narrow) && has_leader(e->text())) return block;
  return narrow;
}

// Whether the lines between two blocks (`items`, wholly below `bottom` and
// above `top`) follow one another at their leading from the one block to the
// other, with no paragraph among them.
bool runs_on(const Elements& items, double bottom, double top, int page_count) {
  if (items.empty() || !prose_paragraphs(items, page_count).empty()) return false;
  const std::vector<Row> rows = page_rows(items);
  auto tight = [](const Row& row, double gap) { return gap <= 1.5 * (row.y1 - row.y0); };
  if (!tight(rows.front(), bottom - rows.front().y1) || !tight(rows.back(), rows.back().bottom - top)) return false;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k)
    if (!tight(rows[k], rows[k].bottom - rows[k + 1].y1)) return false;
  return true;
}

// What leads to a page number beside, above, below or between the blocks is
// contents too (the long wrapped entries of a change history outrun the
// rows a block grows over): a block with one beside it takes the whole
// width, the first (last) block reaches the page's top (bottom) with one
// above (below) it, and two blocks with one between them are one. So what
// the page drops is what its blocks hold.
void widen_to_leaders(std::vector<ContentsBlock>& blocks, const Elements& page,
                      const std::set<const Element*>& prose) {
  auto leads = [&](const Element* e) { return !prose.contains(e) && leads_to_number(e->text()); };
  for (ContentsBlock& b : blocks)
    if (std::any_of(page.begin(), page.end(), [&](const Element* e) { return in_rows(*e, b) && !in_block(*e, b) && leads(e); }))
      b = ContentsBlock{b.top, b.bottom, -kUnbounded, kUnbounded};
  double top = blocks.front().top, bottom = blocks.back().bottom;
  for (const Element* e : page) {
    top = std::max(top, e->bounding_box.y1);
    bottom = std::min(bottom, e->bounding_box.y0);
  }
  if (std::any_of(page.begin(), page.end(), [&](const Element* e) { return e->bounding_box.y0 >= blocks.front().top && leads(e); }))
    blocks.front().top = top;
  if (std::any_of(page.begin(), page.end(), [&](const Element* e) { return e->bounding_box.y1 <= blocks.back().bottom && leads(e); }))
    blocks.back().bottom = bottom;
  for (std::size_t k = 0; k + 1 < blocks.size();) {
    ContentsBlock& upper = blocks[k];
    const ContentsBlock& lower = blocks[k + 1];
    if (!std::any_of(page.begin(), page.end(), [&](const Element* e) {
          return e->bounding_box.y1 <= upper.bottom && e->bounding_box.y0 >= lower.top && leads(e);
        })) {
      ++k;
      continue;
    }
    upper = ContentsBlock{upper.top, lower.bottom, std::min(upper.left, lower.left), std::max(upper.right, lower.right)};
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  }
}

// A paragraph is never contents: a block grown over one (an index's note,
// passed over between its heading and its entries) is cut around it, and
// what is left of it holds some element or goes.
std::vector<ContentsBlock> cut_around(const std::vector<ContentsBlock>& blocks, const Elements& page,
                                      const std::set<const Element*>& prose) {
  Elements paragraphs;
  for (Element* e : page)
    if (prose.contains(e)) paragraphs.push_back(e);
  std::stable_sort(paragraphs.begin(), paragraphs.end(),
                   [](const Element* a, const Element* b) { return a->bounding_box.y1 > b->bounding_box.y1; });
  std::vector<ContentsBlock> cut;
  for (ContentsBlock rest : blocks) {
    for (const Element* p : paragraphs) {
      if (!in_block(*p, rest)) continue;
      ContentsBlock upper = rest;
      upper.bottom = p->bounding_box.y1;
      cut.push_back(upper);
      rest.top = p->bounding_box.y0;
    }
    cut.push_back(rest);
  }
  std::erase_if(cut, [&](const ContentsBlock& b) {
    return b.top <= b.bottom || std::none_of(page.begin(), page.end(), [&](const Element* e) { return in_block(*e, b); });
  });
  return cut;
}

}  // namespace

std::vector<ContentsBlock> contents_blocks(const Elements& page, int page_count) {
  std::vector<ContentsBlock> blocks;
  Elements rest = page;
  // Each block leaves the elements wholly below it to the search for the
  // next; a block always holds its first entry, so the search ends.
  while (auto block = first_block(rest, page_count)) {
    // What lies between two blocks is their contents too when it holds a
    // leader, or when its lines run on from the one to the other at their
    // leading (the wrapped start of a change history's entry): the two are
    // one block.
    Elements between;
    for (Element* e : rest)
      if (e->bounding_box.y0 >= block->top) between.push_back(e);
    const bool joined = !blocks.empty() && (std::any_of(between.begin(), between.end(), [](const Element* e) {
                          return leads_to_number(e->text());
                        }) || runs_on(between, blocks.back().bottom, block->top, page_count));
    std::erase_if(rest, [&](const Element* e) { return e->bounding_box.y1 > block->bottom; });
    if (!joined) {
      blocks.push_back(*block);
      continue;
    }
    ContentsBlock& last = blocks.back();
    last.bottom = block->bottom;
    last.left = std::min(last.left, block->left);
    last.right = std::max(last.right, block->right);
  }
  if (blocks.empty()) return blocks;
  const std::set<const Element*> prose = prose_paragraphs(page, page_count);
  widen_to_leaders(blocks, page, prose);
  return cut_around(blocks, page, prose);
}

Elements outside_contents(const Elements& page, int page_count) {
  const auto blocks = contents_blocks(page, page_count);
  if (blocks.empty()) return {};
  // The stretch of the page an element lies in: the number of blocks wholly
  // above it, and whether it stands beside a block's contents.
  auto side = [&](const Element* e) {
    int above = 0;
    bool beside = false;
    for (const ContentsBlock& b : blocks) {
      if (e->bounding_box.y0 >= b.top) continue;
      if (in_rows(*e, b)) beside = true;
      else ++above;
    }
    return 2 * above + (beside ? 1 : 0);
  };
  auto outside = [&](const Element* e) {
    return std::none_of(blocks.begin(), blocks.end(), [&](const ContentsBlock& b) { return in_block(*e, b); });
  };
  const std::set<const Element*> prose = prose_paragraphs(page, page_count);
  std::set<int> misjudged;
  for (const Element* e : page)
    if (outside(e) && !prose.contains(e) && leads_to_number(e->text())) misjudged.insert(side(e));
  // The page's own number, alone in its first or last row: front matter
  // numbers its pages in roman numerals that no body page confirms as a
  // band. (A listing's line number shares its row with code.)
  const std::vector<Row> rows = page_rows(page);
  auto page_number = [&](const Element* e) {
    if (!bare_page_number(e->text())) return false;
    for (const Row* edge : {&rows.front(), &rows.back()})
      if (edge->items.size() == 1 && edge->items.front() == e) return true;
    return false;
  };
  Elements kept;
  for (Element* e : page)
    if (outside(e) && (prose.contains(e) || !misjudged.contains(side(e))) && !page_number(e)) kept.push_back(e);
  return kept;
}

void attach_list_markers(Elements& working) {
  static const text::Regex marker(R"(^[•◦▪▫‣∙·●○■□◆◇►▶▸▹–—\-*∗⋆★✓✔➢➤\x{F0B7}]$)");
  auto lone_marker = [](const Element* e) {
    return !e->metadata && e->original_element().lines.size() == 1 && marker.match(e->text()).has_value();
  };
  Elements markers;
  for (Element* e : working)
    if (lone_marker(e)) markers.push_back(e);
  for (Element* m : markers) {
    const BoundingBox& mb = m->bounding_box;
    // The item's first line holds the marker's top: a symbol font's box may
    // reach far below the baseline, but never above the line it belongs to,
    // and the item below does not reach up to it.
    const double reach = 2 * std::max(mb.height, m->font_size());
    Element* item = nullptr;
    for (Element* e : working) {
      if (e == m || e->page_number() != m->page_number() || e->metadata || lone_marker(e)) continue;
      const BoundingBox& b = e->bounding_box;
      if (b.x0 < mb.x1 - 0.5 || b.x0 - mb.x1 > reach || !(b.y0 <= mb.y1 && mb.y1 <= b.y1)) continue;
      if (!item || b.x0 < item->bounding_box.x0) item = e;
    }
    if (!item) continue;
    std::string& first = item->original_element().lines.front();
    first.insert(0, m->text() + " ");
    std::erase(working, m);
  }
}

Area bbox_to_rect(const BoundingBox& bbox, double page_height) {
  return Area::box(bbox.x0, page_height - bbox.y1, bbox.x1, page_height - bbox.y0);
}

BoundingBox rect_to_bbox(const TopLeftBox& rect, double page_height) {
  return BoundingBox(rect[0], rect[2], page_height - rect[3], page_height - rect[1]);
}

Area box_area(const TopLeftBox& box) { return Area::box(box[0], box[1], box[2], box[3]); }

Area element_rect(const Document& document, const Element& element) {
  return bbox_to_rect(element.bounding_box, document.get_page(element.page_number()).height());
}

namespace {

// The area's corners when it is one axis-parallel rectangle of positive area
// (a single ring of four corners filling its bounds), the usual case of a
// page or canvas frame.
std::optional<platform::geometry::Bounds> rectangle_of(const Area& area) {
  if (area.type() != "Polygon") return std::nullopt;
  const std::string wkt = area.wkt();
  if (std::count(wkt.begin(), wkt.end(), ',') != 4) return std::nullopt;
  const platform::geometry::Bounds b = area.bounds();
  if (!(b.minx < b.maxx && b.miny < b.maxy)) return std::nullopt;
  if (area.area() != (b.maxx - b.minx) * (b.maxy - b.miny)) return std::nullopt;
  return b;
}

}  // namespace

Elements filter_intersects_within_area(const Document& document, const Elements& elements,
                                       const Area& valid_area) {
  Elements kept;
  if (valid_area.is_empty()) return kept;
  const auto frame = rectangle_of(valid_area);
  // Any other area is indexed once, on first need, for all the elements.
  std::optional<platform::geometry::PreparedArea> prepared;
  for (Element* e : elements) {
    const BoundingBox& b = e->bounding_box;
    const platform::layout::Page& page = document.get_page(e->page_number());
    const double h = page.height();
    double minx = b.x0, maxx = b.x1, miny = h - b.y1, maxy = h - b.y0;
    if (minx > maxx) std::swap(minx, maxx);
    if (miny > maxy) std::swap(miny, maxy);
    // A line that runs past the page's edge (a long path or address the
    // typesetter could not break) is judged by the part the page shows: the
    // overflow must not cost the whole line. Text wholly off the page stays
    // out.
    minx = std::max(minx, 0.0);
    miny = std::max(miny, 0.0);
    maxx = std::min(maxx, page.width());
    maxy = std::min(maxy, h);
    const bool area = std::isfinite(minx) && std::isfinite(maxx) && std::isfinite(miny) && std::isfinite(maxy) &&
                      minx < maxx && miny < maxy;
    if (frame && area) {
      // A box of positive area lies within a rectangle exactly when its
      // corners do: decided without the geometry engine, same result.
      if (minx >= frame->minx && maxx <= frame->maxx && miny >= frame->miny && maxy <= frame->maxy)
        kept.push_back(e);
      continue;
    }
    const Area rect = area ? Area::box(minx, miny, maxx, maxy) : element_rect(document, *e);
    if (!prepared) prepared.emplace(valid_area);
    if (prepared->contains(rect)) kept.push_back(e);
  }
  return kept;
}

Elements filter_entirely_within_valid_area(const Document& document, const Elements& elements,
                                           const Area& valid_area,
                                           const std::vector<std::string>& tags) {
  Elements kept;
  if (tags.empty()) return kept;
  for (Element* e : filter_intersects_within_area(document, elements, valid_area)) {
    for (const auto& tag : tags) {
      e->add_tag(tag);
      kept.push_back(e);
    }
  }
  return kept;
}

Element* get_table_metadata_info(const Document& document, const PageGeometry& page,
                                 const std::vector<TopLeftBox>& page_tables,
                                 const Elements& target_elements, const TopLeftBox& target_table,
                                 const Json& font_count_map) {
  std::vector<Area> parts;
  for (const auto& t : page_tables) parts.push_back(box_area(t));
  const Area union_area = platform::geometry::unary_union(parts);
  const double increment = smallest_font_size(font_count_map);

  double left = std::min(target_table[0], target_table[2]);
  double top = std::min(target_table[1], target_table[3]);
  double right = std::max(target_table[0], target_table[2]);
  double bottom = std::max(target_table[1], target_table[3]);
  Elements candidates = filter_intersects_within_area(
      document, target_elements, Area::box(left, top, right, bottom).difference(union_area));

  while (candidates.empty()) {
    left = page.bbox[0];
    right = page.bbox[2];
    if (top == 0 && bottom == page.height) break;
    if (!(increment > 0)) {
      // A zero or negative step would never reach the limits.
      top = 0;
      bottom = page.height;
    } else {
      top = (top != 0 && top - increment >= 0) ? top - increment : 0;
      bottom = (bottom != page.height && bottom + increment <= page.height) ? bottom + increment : page.height;
    }
    Area target_box = Area::box(left, top, right, bottom).difference(union_area);
    candidates.clear();
    for (Element* e : filter_intersects_within_area(document, target_elements, target_box)) {
      if (e->bounding_box.x0 <= page.width / 2) candidates.push_back(e);
    }
  }

  if (candidates.empty()) return nullptr;
  Element* max_y0_element = candidates.front();
  for (Element* e : candidates) {
    if (e->bounding_box.y0 > max_y0_element->bounding_box.y0) max_y0_element = e;
  }
  return max_y0_element;
}

Element* labelled_table_caption(const Document& document, const Elements& target_elements,
                                const std::vector<TopLeftBox>& page_tables, const TopLeftBox& target_table,
                                const platform::pdf::Turn& turn) {
  // Boxes (top-left frame) as the table's text reads.
  const auto read = [&](double bx0, double btop, double bx1, double bbottom) {
    const platform::pdf::Rect r = turn.apply(platform::pdf::Rect{std::min(bx0, bx1), std::min(btop, bbottom),
                                                                 std::max(bx0, bx1), std::max(btop, bbottom)});
    return TopLeftBox{r.x0, r.y0, r.x1, r.y1};
  };
  const auto read_table = [&](const TopLeftBox& t) { return read(t[0], t[1], t[2], t[3]); };
  const TopLeftBox table = read_table(target_table);
  const double x0 = table[0], x1 = table[2], top = table[1], bottom = table[3];
  struct Nearest {
    Element* element = nullptr;
    double gap = std::numeric_limits<double>::infinity();
    double top = 0, bottom = 0;
  };
  Nearest above, below;
  for (Element* e : target_elements) {
    if (!turn.upright() && !e->has_tag(platform::layout::kTurned)) continue;
    const BoundingBox& page_box = e->bounding_box;
    const double h = document.get_page(e->page_number()).height();
    const TopLeftBox r = read(page_box.x0, h - page_box.y1, page_box.x1, h - page_box.y0);
    if (std::min(r[2], x1) <= std::max(r[0], x0)) continue;
    const double e_top = r[1], e_bottom = r[3];
    if (e_top + e_bottom > top + bottom) {
      const double gap = std::max(0.0, e_top - bottom);
      if (gap < below.gap) below = {e, gap, e_top, e_bottom};
    } else {
      const double gap = std::max(0.0, top - e_bottom);
      if (gap < above.gap) above = {e, gap, e_top, e_bottom};
    }
  }
  // Whether another table on the same side stands between, or nearer to the
  // line than this one: a label between two tables belongs to the nearer.
  auto owned = [&](const Nearest& n, bool under) {
    const BoundingBox& page_box = n.element->bounding_box;
    const double h = document.get_page(n.element->page_number()).height();
    const TopLeftBox b = read(page_box.x0, h - page_box.y1, page_box.x1, h - page_box.y0);
    for (const TopLeftBox& page_table : page_tables) {
      if (page_table == target_table) continue;
      const TopLeftBox t = read_table(page_table);
      const double t_x0 = t[0], t_x1 = t[2], t_top = t[1], t_bottom = t[3];
      if (std::min({b[2], t_x1, x1}) <= std::max({b[0], t_x0, x0})) continue;
      const double other_gap = under ? t_top - n.bottom : n.top - t_bottom;
      const bool between = under ? t_top >= bottom && t_bottom <= n.top : t_bottom <= top && t_top >= n.bottom;
      if (between || (other_gap >= 0 && other_gap < n.gap)) return false;
    }
    return true;
  };
  auto qualifies = [&](const Nearest& n, bool under) {
    if (!n.element) return false;
    const std::string text = n.element->text();
    if (!page_tools::opens_as_table_caption(text)) return false;
    const double lines = 1.0 + static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    return n.gap <= 4 * (n.bottom - n.top) / lines && owned(n, under);
  };
  const bool over = qualifies(above, false), under = qualifies(below, true);
  if (over && (!under || above.gap <= below.gap)) return above.element;
  return under ? below.element : nullptr;
}

namespace {

// The top and bottom of an element in the top-left frame of its page.
std::pair<double, double> top_bottom(const Document& document, const Element& e) {
  const double h = document.get_page(e.page_number()).height();
  const BoundingBox& b = e.bounding_box;
  return {h - std::max(b.y0, b.y1), h - std::min(b.y0, b.y1)};
}

std::pair<double, double> top_bottom(const TopLeftBox& box) {
  return {std::min(box[1], box[3]), std::max(box[1], box[3])};
}

// Whether the element's centre lies in one of the boxes: a cell's text.
bool in_any_table(const Document& document, const Element& e, const std::vector<TopLeftBox>& tables) {
  const auto [top, bottom] = top_bottom(document, e);
  const double cx = (e.bounding_box.x0 + e.bounding_box.x1) / 2, cy = (top + bottom) / 2;
  return std::any_of(tables.begin(), tables.end(), [&](const TopLeftBox& t) {
    const auto [t_top, t_bottom] = top_bottom(t);
    return cx >= std::min(t[0], t[2]) && cx <= std::max(t[0], t[2]) && cy >= t_top && cy <= t_bottom;
  });
}

}  // namespace

bool opens_its_page(const Document& document, const Elements& own, const std::vector<TopLeftBox>& own_tables,
                    const TopLeftBox& target_table) {
  const double top = top_bottom(target_table).first;
  for (const Element* e : own) {
    if (in_any_table(document, *e, own_tables)) continue;
    const auto [e_top, e_bottom] = top_bottom(document, *e);
    if ((e_top + e_bottom) / 2 < top) return false;
  }
  for (const TopLeftBox& t : own_tables)
    if (t != target_table && top_bottom(t).first < top) return false;
  return true;
}

Element* caption_across_page_break(const Document& document, const Elements& own,
                                   const std::vector<TopLeftBox>& own_tables, const TopLeftBox& target_table,
                                   const Elements& other, const std::vector<TopLeftBox>& other_tables, bool next) {
  const auto [top, bottom] = top_bottom(target_table);
  // Whether a height lies past an edge, towards the break.
  const auto beyond = [&](double at, double edge) { return next ? at > edge : at < edge; };
  // The table stands at the page's edge towards the break: no text outside
  // the tables and no other table beyond it.
  const double edge = next ? bottom : top;
  for (const Element* e : own) {
    if (in_any_table(document, *e, own_tables)) continue;
    const auto [e_top, e_bottom] = top_bottom(document, *e);
    if (beyond((e_top + e_bottom) / 2, edge)) return nullptr;
  }
  for (const TopLeftBox& t : own_tables) {
    const auto [t_top, t_bottom] = top_bottom(t);
    if (t != target_table && beyond(next ? t_bottom : t_top, edge)) return nullptr;
  }
  const double x0 = std::min(target_table[0], target_table[2]), x1 = std::max(target_table[0], target_table[2]);
  // A label on the table's own page, on the side away from the break and
  // within four of its lines of the table, is the table's caption though a
  // line between (a row left out of the grid) kept the label search from it.
  for (const Element* e : own) {
    const BoundingBox& b = e->bounding_box;
    if (std::min(b.x1, x1) <= std::max(b.x0, x0) || in_any_table(document, *e, own_tables)) continue;
    const std::string text = e->text();
    if (!page_tools::opens_as_table_caption(text)) continue;
    const auto [e_top, e_bottom] = top_bottom(document, *e);
    const double gap = next ? top - e_bottom : e_top - bottom;
    const double lines = 1.0 + static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    if (gap >= 0 && gap <= 4 * (e_bottom - e_top) / lines) return nullptr;
  }
  // The neighbouring page's text nearest the break, alone in its row.
  Element* caption = nullptr;
  double caption_top = 0, caption_bottom = 0;
  for (Element* e : other) {
    const auto [e_top, e_bottom] = top_bottom(document, *e);
    if (!caption || (next ? e_top < caption_top : e_bottom > caption_bottom))
      caption = e, caption_top = e_top, caption_bottom = e_bottom;
  }
  if (!caption || caption->metadata) return nullptr;
  // A caption of at most three lines, not a paragraph that merely opens with
  // a label.
  const std::string text = caption->text();
  if (std::count(text.begin(), text.end(), '\n') > 2 || !page_tools::opens_as_table_caption(text)) return nullptr;
  const BoundingBox& b = caption->bounding_box;
  if (std::min(b.x1, x1) <= std::max(b.x0, x0)) return nullptr;
  const double middle = (caption_top + caption_bottom) / 2;
  for (const Element* e : other) {
    const auto [e_top, e_bottom] = top_bottom(document, *e);
    if (e != caption && (next ? e_top < middle : e_bottom > middle)) return nullptr;
  }
  for (const TopLeftBox& t : other_tables) {
    const auto [t_top, t_bottom] = top_bottom(t);
    if (next ? t_top < middle : t_bottom > middle) return nullptr;
  }
  // A label opening the next page over a table of its own is that table's.
  if (next) {
    for (const TopLeftBox& t : other_tables)
      if (labelled_table_caption(document, {caption}, other_tables, t) == caption) return nullptr;
  }
  return caption;
}

namespace {

Element* find_most_centered_element(const Elements& elements, double page_width, double page_height) {
  const double center = page_width / 2;
  double best_distance = page_width;
  double best_bottom = page_height;
  Element* best = nullptr;
  for (Element* e : elements) {
    double distance = std::fabs((e->bounding_box.x0 + e->bounding_box.x1) / 2 - center);
    if (distance < best_distance || (distance == best_distance && e->bounding_box.y0 < best_bottom)) {
      best = e;
      best_distance = distance;
      best_bottom = e->bounding_box.y0;
    }
  }
  return best;
}

}  // namespace

Element* get_image_metadata_info(const Elements& page_elements, const PageGeometry& page,
                                 const BoundingBox& picture, const Json& font_count_map) {
  BoundingBox box = picture;
  if (font_count_map.empty()) throw text::IndexError("font statistics are empty");
  std::optional<double> step;

  auto candidates_in = [&](const BoundingBox& b) {
    Elements found;
    for (Element* e : page_elements) {
      if (e->page_number() == page.page_number && e->bounding_box.partially_within(b)) found.push_back(e);
    }
    return found;
  };
  auto candidates = candidates_in(box);
  while (candidates.empty()) {
    if (box.y0 == 0 && box.y1 == page.height) break;
    if (!step) step = smallest_font_size(font_count_map);
    if (!(*step > 0)) {
      box.y0 = 0;
      box.y1 = page.height;
    } else {
      box.y0 = (box.y0 != 0 && box.y0 - *step >= 0) ? box.y0 - *step : 0;
      box.y1 = (box.y1 != page.height && box.y1 + *step <= page.height) ? box.y1 + *step : page.height;
    }
    candidates = candidates_in(box);
  }
  if (candidates.size() > 1) return find_most_centered_element(candidates, page.width, page.height);
  if (candidates.size() == 1) return candidates.front();
  return nullptr;
}

}  // namespace community::document_loaders::norvane_pdf_loader
