#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/running_lines.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::running_lines {

namespace {

namespace pdf = platform::pdf;
namespace text = platform::text;
using loader_configs::enums::CategoryId;
using Json = nlohmann::ordered_json;

constexpr double kSamePlace = 0.015;   // share of the page height between two scanned pages' lines
constexpr double kSameEdge = 0.02;     // share of the page width between two scanned pages' edges
constexpr double kKeyTolerance = 0.2;  // edits over the longer key's code points
constexpr std::size_t kFuzzyFrom = 4;  // code points a key needs before edits are forgiven
constexpr std::size_t kLongest = 100;  // code points of the longest key a running line has
constexpr int kCrowdedBand = 16;       // regions in one band past which it holds no running line
constexpr int kMostRows = 2;           // rows of a running line that OCR read as two
// A running head stands apart from the text under it: a gap of kApart times
// its row's height, or a rule (an item under kRuleHeight of that height and
// kRuleLength of it long). A heading's or a paragraph's next row is closer.
// A row's box runs past its glyphs by a lowered letter (the E of a TeX
// logo), and the layout's box of a rule takes in rows of paper over and
// under its ink (19 pixels at 200 dpi round a rule one pixel thick).
constexpr double kApart = 1.75, kRuleHeight = 0.8, kRuleLength = 4.0;
// A head set apart only by a gap also carries its page number: last, or
// first on a row spanning kHeadSpan of the page's width (a numbered heading
// standing alone is narrow).
constexpr double kHeadSpan = 0.5;

double centre_y(const pdf::Rect& r) { return (r.y0 + r.y1) / 2; }

// Levenshtein distance over code points; both are at most kLongest long.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Two readings of one running line: the same key, or for keys of kFuzzyFrom
// code points or more, at most kKeyTolerance edits per code point apart.
bool same_reading(const std::u32string& a, const std::u32string& b) {
  if (a == b) return true;
  const std::size_t shorter = std::min(a.size(), b.size()), longer = std::max(a.size(), b.size());
  if (shorter < kFuzzyFrom) return false;
  const auto allowed = static_cast<std::size_t>(kKeyTolerance * static_cast<double>(longer));
  return longer - shorter <= allowed && edit_distance(a, b) <= allowed;
}

// What the rule reads of one region.
struct Reading {
  std::u32string key;                // band_key, as code points; empty for a region no rule reads
  bool band = false, top = false;    // in a band, and which
  bool edge = false;                 // the page's first or last region, a single row
  bool apart = false;                // a single row in the top band, set apart from what is under it
  std::optional<long> number;        // the value of a lone decimal number
  double at = 0, left = 0, right = 0;  // centre height, left and right edges: shares of the page
};

// Whether a row's first or last word is a page number (decimal digits), by
// kHeadSpan's rule, or a region of its own on the row holds the number.
bool carries_page_number(const ScannedPage& page, std::size_t i) {
  const pdf::Rect& box = page.regions[i].box;
  for (std::size_t k = 0; k < page.regions.size(); ++k) {
    const Region& other = page.regions[k];
    if (k != i && other.rows == 1 && std::abs(centre_y(other.box) - centre_y(box)) < box.height() / 2 &&
        text::isdecimal(text::strip(other.text)))
      return true;
  }
  const std::vector<std::string> words = text::split(page.regions[i].text);
  if (words.size() < 2) return false;  // one word: a lone number is judged elsewhere
  if (text::isdecimal(words.back())) return true;
  return text::isdecimal(words.front()) && box.width() >= kHeadSpan * page.bounds.width();
}

// Whether region `i`, a single row, stands apart from the nearest region or
// item under it (sharing some of its width): by a rule, or by a gap of
// kApart times its height when it carries its page number. With nothing
// under it, nothing shows it apart.
bool set_apart(const ScannedPage& page, std::size_t i) {
  const pdf::Rect& row = page.regions[i].box;
  const double height = row.height();
  if (height <= 0) return false;
  std::optional<pdf::Rect> next;
  auto consider = [&](const pdf::Rect& b) {
    if (b.y0 < centre_y(row) || b.x1 <= row.x0 || b.x0 >= row.x1) return;
    if (!next || b.y0 < next->y0) next = b;
  };
  for (std::size_t k = 0; k < page.regions.size(); ++k)
    if (k != i) consider(page.regions[k].box);
  for (const pdf::Rect& b : page.others) consider(b);
  if (!next) return false;
  const bool rule = next->height() < kRuleHeight * height && next->width() >= kRuleLength * height;
  return rule || (next->y0 - row.y1 >= kApart * height && carries_page_number(page, i));
}

std::vector<Reading> readings(const ScannedPage& page) {
  std::vector<Reading> out(page.regions.size());
  const pdf::Rect& b = page.bounds;
  if (b.width() <= 0 || b.height() <= 0) return out;
  // The page's first and last regions, whatever they hold.
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < page.regions.size(); ++i) {
    const double y = centre_y(page.regions[i].box);
    if (!first || y < centre_y(page.regions[*first].box)) first = i;
    if (!last || y > centre_y(page.regions[*last].box)) last = i;
  }
  if (first) out[*first].edge = page.regions[*first].rows == 1;
  if (last) out[*last].edge = page.regions[*last].rows == 1;
  for (std::size_t i = 0; i < page.regions.size(); ++i) {
    const Region& r = page.regions[i];
    Reading& d = out[i];
    const std::string key = band_key(r.text);
    d.key = text::to_u32(key);
    if (d.key.empty() || d.key.size() > kLongest || r.rows > kMostRows) {
      d.key.clear();
      continue;
    }
    d.band = in_band(r.box, b);
    d.top = top_band(r.box, b);
    d.at = (centre_y(r.box) - b.y0) / b.height();
    d.left = (r.box.x0 - b.x0) / b.width();
    d.right = (r.box.x1 - b.x0) / b.width();
    if (key == "#" && !among_figures(page.regions, i)) {
      std::string digits;
      for (char c : r.text)
        if (c >= '0' && c <= '9' && digits.size() < 9) digits += c;
      if (!digits.empty()) d.number = std::stol(digits);
    }
  }
  // A band this crowded holds a table's or a list's rows, not a running
  // line; comparing all its readings with a neighbour's would cost the
  // square of their number.
  for (const bool top : {true, false}) {
    const auto crowd = std::count_if(out.begin(), out.end(), [&](const Reading& d) { return d.band && d.top == top; });
    if (crowd > kCrowdedBand)
      for (Reading& d : out)
        if (d.top == top) d.band = false;
  }
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].apart = !out[i].key.empty() && out[i].band && out[i].top && page.regions[i].rows == 1 && set_apart(page, i);
  return out;
}

// Whether region `d` of one page and `e` of a page `step` pages on are one
// running line: in the same band with the same reading; or both their
// pages' first or last region, in the same place, with the same reading; or
// lone numbers at the same height with values stepping with the pages.
bool runs_on(const Reading& d, const Reading& e, int step) {
  if (d.key.empty() || e.key.empty()) return false;
  if (d.number || e.number)
    return d.number && e.number && *e.number - *d.number == step && std::abs(e.at - d.at) <= kSamePlace;
  if (d.band && e.band && d.top == e.top && same_reading(d.key, e.key)) return true;
  const bool same_place = std::abs(e.at - d.at) <= kSamePlace &&
                          (std::abs(e.left - d.left) <= kSameEdge || std::abs(e.right - d.right) <= kSameEdge);
  return d.edge && e.edge && same_place && same_reading(d.key, e.key);
}

std::optional<pdf::Rect> box_of(const Json& item) {
  if (!item.is_object() || !item.contains("bbox")) return std::nullopt;
  const Json& b = item["bbox"];
  if (!b.is_array() || b.size() != 4 || !std::all_of(b.begin(), b.end(), [](const Json& v) { return v.is_number(); }))
    return std::nullopt;
  return pdf::Rect{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
}

bool inside(const pdf::Rect& r, double x, double y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

// One row of a region: the OCR lines sharing it, their box and text.
struct Row {
  pdf::Rect box;
  std::string text;
};

// A page's text and title regions with their OCR text and rows, their
// positions in the page's items and each one's rows, and the boxes of its
// other items but the OCR lines. An OCR line shares a
// row with the line before it in its region when it overlaps it by half the
// lower's height.
ScannedPage scanned_page(const Json& items, double width, double height, std::vector<std::size_t>& positions,
                         std::vector<std::vector<Row>>& rows) {
  ScannedPage page{{0, 0, width, height}, {}, {}};
  if (!items.is_array()) return page;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const int category = items[k].is_object() ? items[k].value("category_id", -1) : -1;
    const auto box = box_of(items[k]);
    if (!box || category == CategoryId::OcrText || category == CategoryId::LowScoreText) continue;
    if (category != CategoryId::Text && category != CategoryId::Title) {
      page.others.push_back(*box);
      continue;
    }
    page.regions.push_back({*box, "", 0});
    positions.push_back(k);
  }
  rows.assign(page.regions.size(), {});
  for (const Json& item : items) {
    const auto box = box_of(item);
    if (!box || item.value("category_id", -1) != CategoryId::OcrText || !item.contains("text") ||
        !item["text"].is_string())
      continue;
    const double cx = (box->x0 + box->x1) / 2, cy = centre_y(*box);
    const std::string& line = item["text"].get_ref<const std::string&>();
    for (std::size_t r = 0; r < page.regions.size(); ++r) {
      Region& region = page.regions[r];
      if (!inside(region.box, cx, cy)) continue;
      region.text += (region.text.empty() ? "" : " ") + line;
      std::vector<Row>& own = rows[r];
      const pdf::Rect* before = own.empty() ? nullptr : &own.back().box;
      const double shared = before ? std::min(before->y1, box->y1) - std::max(before->y0, box->y0) : 0;
      if (!before || 2 * shared < std::min(before->height(), box->height())) {
        ++region.rows;
        own.push_back({*box, line});
      } else {
        Row& last = own.back();
        last.box = {std::min(last.box.x0, box->x0), std::min(last.box.y0, box->y0), std::max(last.box.x1, box->x1),
                    std::max(last.box.y1, box->y1)};
        last.text += " " + line;
      }
      break;
    }
  }
  for (std::vector<Row>& own : rows)
    std::stable_sort(own.begin(), own.end(), [](const Row& a, const Row& b) { return a.box.y0 < b.box.y0; });
  return page;
}

// A region's first or last row set off to be judged alone.
struct Part {
  std::size_t region;  // in the page's regions
  Row row;
};

// The layout at times runs a running head into the subheading under it (or
// a foot into the line over it), one region of several rows. Such a
// region's first row in the top band, or last row in the bottom band, is
// judged alone, the rest of the region beside it; `parts` is given the rows
// set off, at the indices of `page.regions` they take.
ScannedPage rows_set_off(const ScannedPage& page, const std::vector<std::vector<Row>>& rows,
                         const std::set<std::size_t>& running, std::vector<std::optional<Part>>& parts) {
  ScannedPage out = page;
  parts.assign(page.regions.size(), std::nullopt);
  for (std::size_t r = 0; r < page.regions.size(); ++r) {
    if (running.count(r) != 0 || rows[r].size() < 2) continue;
    const Row& head = rows[r].front();
    const Row& foot = rows[r].back();
    const bool first = in_band(head.box, page.bounds) && top_band(head.box, page.bounds);
    if (!first && !(in_band(foot.box, page.bounds) && !top_band(foot.box, page.bounds))) continue;
    const Row& row = first ? head : foot;
    Region& rest = out.regions[r];
    rest.text.clear();
    for (std::size_t k = first ? 1 : 0; k + (first ? 0 : 1) < rows[r].size(); ++k)
      rest.text += (rest.text.empty() ? "" : " ") + rows[r][k].text;
    rest.rows -= 1;
    if (first) rest.box.y0 = std::max(rest.box.y0, rows[r][1].box.y0);
    else rest.box.y1 = std::min(rest.box.y1, rows[r][rows[r].size() - 2].box.y1);
    out.regions.push_back({row.box, row.text, 1});
    parts.push_back(Part{r, row});
  }
  return out;
}

}  // namespace

bool in_band(const pdf::Rect& box, const pdf::Rect& bounds) {
  const double centre = centre_y(box) - bounds.y0;
  return centre < kBand * bounds.height() || centre > (1 - kBand) * bounds.height();
}

bool top_band(const pdf::Rect& box, const pdf::Rect& bounds) { return centre_y(box) - bounds.y0 < bounds.height() / 2; }

std::string band_key(const std::string& line) {
  std::string key;
  bool digits = false;
  for (char c : text::lower(line)) {
    if (c >= '0' && c <= '9') {
      if (!digits) key += '#';
      digits = true;
      continue;
    }
    digits = false;
    if (c != ' ') key += c;
  }
  return key;
}

bool lone_number(const std::string& line) {
  std::string compact;
  for (char c : line)
    if (c != ' ') compact += c;
  if (compact.empty()) return false;
  if (text::isdecimal(compact)) return true;
  return compact.size() <= 8 && std::all_of(compact.begin(), compact.end(), [](char c) {
           return std::string_view("ivxlcdmIVXLCDM").find(c) != std::string_view::npos;
         });
}

std::vector<std::set<std::size_t>> running_regions(const std::vector<ScannedPage>& pages) {
  std::vector<std::vector<Reading>> read;
  read.reserve(pages.size());
  for (const ScannedPage& page : pages) read.push_back(readings(page));
  std::vector<std::set<std::size_t>> out(pages.size());
  const int count = static_cast<int>(pages.size());
  for (int p = 0; p < count; ++p) {
    const ScannedPage& page = pages[static_cast<std::size_t>(p)];
    const std::vector<Reading>& own = read[static_cast<std::size_t>(p)];
    for (std::size_t i = 0; i < own.size(); ++i) {
      const Reading& d = own[i];
      if (d.key.empty()) continue;
      bool running = d.apart || (d.band && lone_number(page.regions[i].text) && !among_figures(page.regions, i));
      for (int q = std::max(0, p - kNeighbours); !running && q <= std::min(count - 1, p + kNeighbours); ++q) {
        if (q == p) continue;
        const std::vector<Reading>& other = read[static_cast<std::size_t>(q)];
        running = std::any_of(other.begin(), other.end(), [&](const Reading& e) { return runs_on(d, e, q - p); });
      }
      if (running) out[static_cast<std::size_t>(p)].insert(i);
    }
  }
  return out;
}

void abandon_running_regions(Json& pages, const std::vector<std::pair<double, double>>& sizes) {
  if (!pages.is_array()) return;
  std::vector<ScannedPage> scanned;
  std::vector<std::vector<std::size_t>> positions(pages.size());
  std::vector<std::vector<std::vector<Row>>> rows(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto [width, height] = p < sizes.size() ? sizes[p] : std::pair{0.0, 0.0};
    scanned.push_back(scanned_page(pages[p], width, height, positions[p], rows[p]));
  }
  const std::vector<std::set<std::size_t>> running = running_regions(scanned);
  std::vector<ScannedPage> split;
  std::vector<std::vector<std::optional<Part>>> parts(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p)
    split.push_back(rows_set_off(scanned[p], rows[p], running[p], parts[p]));
  const std::vector<std::set<std::size_t>> running_rows = running_regions(split);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const std::size_t r : running[p]) pages[p][positions[p][r]]["category_id"] = CategoryId::Abandon;
    // A running row set off: its region keeps the other rows, and the row
    // becomes a region of its own, left out like a whole running region. A
    // whole region found running only beside such a row (its twin on the
    // next page) is left out too.
    std::set<std::size_t> set_off;
    for (const auto& part : parts[p])
      if (part) set_off.insert(part->region);
    for (const std::size_t r : running_rows[p]) {
      if (r < scanned[p].regions.size()) {
        if (set_off.count(r) == 0) pages[p][positions[p][r]]["category_id"] = CategoryId::Abandon;
        continue;
      }
      if (r >= parts[p].size() || !parts[p][r]) continue;
      const Part& part = *parts[p][r];
      Json& region = pages[p][positions[p][part.region]];
      const pdf::Rect rest = split[p].regions[part.region].box;
      region["bbox"] = Json::array({rest.x0, rest.y0, rest.x1, rest.y1});
      const pdf::Rect& b = part.row.box;
      pages[p].push_back(Json{{"category_id", CategoryId::Abandon},
                              {"bbox", Json::array({b.x0, b.y0, b.x1, b.y1})},
                              {"score", region.value("score", 1.0)}});
    }
  }
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::running_lines
