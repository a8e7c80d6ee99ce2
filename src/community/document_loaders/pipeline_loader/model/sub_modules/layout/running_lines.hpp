// Running heads, running feet and page numbers: the rule both layouts share
// to tell them from the page's own text (text_layer_layout.hpp reads it on
// the text layer's lines; a scan's regions are judged once OCR has read
// them, by running_regions below).
//
//  - The bands: the top and bottom 8% of the page's height.
//  - A lone number (digits, or a roman numeral) alone on its line in a band
//    numbers the page, unless it is a cell of a table of figures (two more
//    lone numbers share its row, or one stands right over or under it).
//  - A band line whose text, digits aside (band_key), recurs in the same
//    band within two pages before or after is a running head or foot.
//
// A scan's readings of one head differ from page to page by a letter or
// two, and its lines shift a little: running_regions compares keys by edit
// distance and places with a tolerance. Besides the bands it takes, on the
// page's first or last text region, a single row of text that a page within
// two carries in the same place (a head set just below the band; a
// paragraph's rows are no running line, however alike), and a lone number
// that a
// page within two carries at the same height with its value stepping with
// the pages (a page number set inside the body's area). A single row in the
// top band set apart from what stands under it, by a rule or (carrying its
// page number as its last word, or first across half the page) by a gap of
// at least 1.75 times its height, is a running head on its page alone: a scan's
// neighbouring pages may hold its twin where the layout found nothing.
//
// Any thread; abandon_running_regions changes only the pages it is given.
// Nothing is thrown: items without a usable box or text are passed over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::running_lines {

inline constexpr double kBand = 0.08;  // share of the page height at top and bottom
inline constexpr int kNeighbours = 2;  // pages each way a running head is looked for

// Whether a box's centre lies in the top or bottom band of `bounds`.
bool in_band(const platform::pdf::Rect& box, const platform::pdf::Rect& bounds);
// Whether a box's centre lies in the upper half of `bounds`.
bool top_band(const platform::pdf::Rect& box, const platform::pdf::Rect& bounds);

// The text of a running line, digits aside: "Chapter 1: Intro 3" and
// "Chapter 1: Intro 5" are one running head (lower case, blanks dropped,
// each run of digits one '#').
std::string band_key(const std::string& line);

// Digits alone, or a roman numeral of at most eight letters; blanks ignored.
bool lone_number(const std::string& line);

// Whether line `i`, a lone number, is a cell of a table of figures: two more
// lone numbers share its row, or one stands right over or under it (less
// than its height apart, sharing some width). A page number stands alone.
// `Line` has a platform::pdf::Rect `box` and a std::string `text`.
template <typename Line>
bool among_figures(const std::vector<Line>& lines, std::size_t i) {
  const platform::pdf::Rect& b = lines[i].box;
  int beside = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const platform::pdf::Rect& c = lines[k].box;
    if (k == i || !lone_number(lines[k].text)) continue;
    const double shared = std::min(b.y1, c.y1) - std::max(b.y0, c.y0);
    if (2 * shared > std::min(b.height(), c.height())) {
      if (++beside >= 2) return true;
      continue;
    }
    const double gap = std::max(c.y0 - b.y1, b.y0 - c.y1);
    if (c.x1 > b.x0 && c.x0 < b.x1 && gap < b.height()) return true;
  }
  return false;
}

// A text region of a scanned page as OCR read it: its box, its text and the
// rows of text it holds.
struct Region {
  platform::pdf::Rect box;
  std::string text;
  int rows = 1;
};

// A scanned page: its bounds (the boxes' frame), its text regions and the
// boxes of its other items (pictures, tables, equations, rules), which may
// stand under a running head. A page left out of the document's sequence is
// given with no regions, so that page i stays at index i.
struct ScannedPage {
  platform::pdf::Rect bounds;
  std::vector<Region> regions;
  std::vector<platform::pdf::Rect> others;
};

// For each page, the indices of its regions that are running heads, running
// feet or page numbers.
std::vector<std::set<std::size_t>> running_regions(const std::vector<ScannedPage>& pages);

// A scan's layout once OCR has read it: `pages` holds each page's layout
// result items, their `bbox` in page points ([x0, y0, x1, y1] from the page's
// top left corner); `sizes` each page's width and height in points. A text or
// title region of at most two rows of OCR lines (the OcrText items whose
// centres lie in it) that running_regions takes becomes Abandon, as text mode makes such
// lines: page assembly leaves it out of the page's blocks. A region of two
// rows or more whose first row stands in the top band (or last row in the
// bottom band) and that is not running as a whole has that row judged
// alone (a running head the layout ran into the subheading under it): a
// running row becomes an Abandon item of its own (its box, the region's
// score), appended to the page's items, and the region's box shrinks to the
// other rows.
void abandon_running_regions(nlohmann::ordered_json& pages, const std::vector<std::pair<double, double>>& sizes);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::running_lines
