#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/text_layer_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>

#include "community/document_loaders/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/running_lines.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::text_layer_layout {

namespace {

namespace pdf = platform::pdf;
namespace text = platform::text;
namespace tl = tesseract_layout;
namespace ruled_table = table::ruled_table;
using running_lines::among_figures;
using running_lines::band_key;
using running_lines::in_band;
using running_lines::kNeighbours;
using running_lines::lone_number;
using running_lines::top_band;
using loader_configs::enums::CategoryId;
using community::document_loaders::page_tools::opens_as_table_caption;

constexpr double kJoinGap = 0.8;      // type sizes between lines of one block
constexpr double kSameSize = 0.1;     // relative size difference within one block
constexpr double kTitleSize = 1.15;   // heading size over the body size
constexpr double kSamePlace = 0.01;   // share of the page height between two pages' number lines
constexpr double kRunningSize = 1.25;  // largest running head over the body size (a slide's title is larger)
constexpr double kWordSpace = 0.6;    // widest word space, in type sizes

struct TextLine {
  pdf::Rect box;
  std::string text;
  double size = 0;  // the size most of its characters have
  bool bold = false;  // every visible character set in a bold face
  double ink_x0 = 0, ink_x1 = 0;  // horizontal extent of its visible characters
  bool across = false;            // set left to right along the page
  bool opens_bold = false;          // its first visible character set in a bold face
  std::vector<double> starts = {};  // left edges of its words
  std::vector<double> cells = {};   // left edges of its runs set an em or more apart
  // The bold words opening a line that goes on in another face ("5.1 Hyper
  // Parameter Optimization." before "We tune ..."): their box, text and
  // face; empty text when the line opens in a regular face or is bold to its
  // end.
  pdf::Rect lead_box = {};
  std::string lead_text = {};
  std::string lead_font = {};
};

double centre_y(const TextLine& l) { return (l.box.y0 + l.box.y1) / 2; }

// A line the text layer cut where a piece was drawn out of order (a word
// space set after the letters that follow it, or the letters of one script
// drawn before the spaces set in another face) goes on in the piece read
// next: on the same baseline, in the same size, starting where the line's
// letters end, or a word space after them within the space the line's box
// ends on. It is one line, not two blocks.
void join_pieces_drawn_apart(std::vector<TextLine>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size();) {
    TextLine& left = lines[i];
    const TextLine& right = lines[i + 1];
    const double h = std::min(left.box.height(), right.box.height());
    const double shared = std::min(left.box.y1, right.box.y1) - std::max(left.box.y0, right.box.y0);
    const double size = std::max({left.size, right.size, 1.0});
    const bool same_size = std::abs(left.size - right.size) <= kSameSize * size;
    const double gap = right.ink_x0 - left.ink_x1;
    const bool closed_up = std::abs(gap) <= 0.15 * size;
    // The piece starts inside the space ending the line's box, or where it
    // ends.
    const bool word_space = gap > 0 && gap <= kWordSpace * size && right.box.x0 >= left.ink_x1 - 0.15 * size &&
                            right.box.x0 <= left.box.x1 + 0.15 * size;
    if (!left.across || !right.across || !same_size || shared < 0.8 * h || !(closed_up || word_space)) {
      ++i;
      continue;
    }
    left.box = {std::min(left.box.x0, right.box.x0), std::min(left.box.y0, right.box.y0),
                std::max(left.box.x1, right.box.x1), std::max(left.box.y1, right.box.y1)};
    left.text += (closed_up ? "" : " ") + right.text;
    left.ink_x1 = right.ink_x1;
    left.starts.insert(left.starts.end(), right.starts.begin(), right.starts.end());
    // The piece goes on where the line's letters end or a word space after
    // them: its first run is no cell.
    left.cells.insert(left.cells.end(), right.cells.begin() + (right.cells.empty() ? 0 : 1), right.cells.end());
    left.bold = left.bold && right.bold;
    lines.erase(lines.begin() + static_cast<long>(i + 1));
  }
}

// Bold faces by name: the weight words, and the bold faces of the TeX fonts
// ("CMBX12", "CMB10", "CMSSBX10", "SFBX1000", "SFSX1000", Libertine's and
// Biolinum's "LinBiolinumTB") and of the URW fonts ("NimbusRomNo9L-Medi",
// "URWBookmanL-DemiBold", "Bookman-Demi").
bool bold_face(const std::string& font) {
  static const text::Regex tex_bold(R"(^(cm(ss)?bx|cmb\d|sfbx|sfsx|lin(libertine|biolinum)t[bz]))");
  const std::string name = text::lower(font);
  const std::size_t plus = name.find('+');
  const std::string bare = plus == std::string::npos ? name : name.substr(plus + 1);
  for (const char* mark : {"bold", "black", "heavy"})
    if (bare.find(mark) != std::string::npos) return true;
  return tex_bold.search(bare).has_value() || text::endswith(bare, "-medi") || text::endswith(bare, "-demi");
}

struct PageLines {
  pdf::Rect bounds;
  std::vector<TextLine> lines;
  std::vector<pdf::Rect> tables;
  double body_size = 0;
};

double dominant_size(const std::vector<pdf::Char>& chars) {
  std::map<double, std::size_t> counts;
  for (const pdf::Char& c : chars)
    if (!text::isspace(c.c)) ++counts[std::round(c.size * 2) / 2];
  double best = 0;
  std::size_t most = 0;
  for (const auto& [size, n] : counts)
    if (n > most) most = n, best = size;
  return best;
}

// A review draft numbers its lines in the margin: a column of bare whole
// numbers, each on a line of its own, rising down the page by one (or every
// fifth or tenth line, by five or ten), at least eight of them over a
// quarter of the page's height or more, in a strip no other line reaches
// into over that height, a quarter of them or more beside a line of prose
// (fifteen ems or wider; the others may number a display's lines). They
// number the draft's lines, not its text: they go before they are joined to
// the lines beside them as section numbers. A column of figures steps
// otherwise, and a table's row numbers stand beside short cells.
void drop_line_numbers(std::vector<TextLine>& lines, const pdf::Rect& bounds) {
  constexpr std::size_t kRun = 8;
  constexpr double kTall = 0.25;  // share of the page height the column spans
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i].text;
    if (!t.empty() && t.size() <= 4 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      numbers.push_back(i);
  }
  std::set<std::size_t> drop, examined;
  for (const std::size_t seed : numbers) {
    if (examined.count(seed)) continue;
    const TextLine& a = lines[seed];
    const double tolerance = 0.5 * std::max(a.size, 1.0);
    // The numbers aligned with this one on either edge, top to bottom.
    std::vector<std::size_t> column;
    for (const std::size_t j : numbers)
      if (std::abs(lines[j].box.x0 - a.box.x0) <= tolerance || std::abs(lines[j].box.x1 - a.box.x1) <= tolerance)
        column.push_back(j);
    std::sort(column.begin(), column.end(),
              [&](std::size_t x, std::size_t y) { return centre_y(lines[x]) < centre_y(lines[y]); });
    examined.insert(column.begin(), column.end());
    if (column.size() < kRun) continue;
    long step = 0;
    bool rising = true;
    for (std::size_t k = 1; k < column.size() && rising; ++k) {
      const long value = std::stol(lines[column[k]].text);
      const long d = value - std::stol(lines[column[k - 1]].text);
      if (k == 1) step = d;
      rising = d == step && (step == 1 || ((step == 5 || step == 10) && value % step == 0));
    }
    std::size_t beside_prose = 0;
    for (const std::size_t j : column)
      beside_prose += std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) {
        const double shared = std::min(l.box.y1, lines[j].box.y1) - std::max(l.box.y0, lines[j].box.y0);
        return 2 * shared > lines[j].box.height() && l.box.width() >= 15 * std::max(l.size, 1.0);
      }) ? 1 : 0;
    if (4 * beside_prose < column.size()) continue;
    const double top = lines[column.front()].box.y0, bottom = lines[column.back()].box.y1;
    if (!rising || bottom - top < kTall * bounds.height()) continue;
    double x0 = a.box.x0, x1 = a.box.x1;
    for (const std::size_t j : column) x0 = std::min(x0, lines[j].box.x0), x1 = std::max(x1, lines[j].box.x1);
    const std::set<std::size_t> listed(column.begin(), column.end());
    bool alone = true;
    for (std::size_t j = 0; j < lines.size() && alone; ++j) {
      const TextLine& l = lines[j];
      alone = listed.count(j) || centre_y(l) <= top || centre_y(l) >= bottom || l.box.x0 >= x1 || l.box.x1 <= x0;
    }
    if (alone) drop.insert(column.begin(), column.end());
  }
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) lines.erase(lines.begin() + static_cast<long>(*it));
}

// A section number set apart from its heading ("1.1   Console basics")
// comes as a line of its own: it joins the line that follows it on the same
// baseline. Only short pieces join, so that columns stay apart.
void join_numbers_to_their_lines(std::vector<TextLine>& lines) {
  constexpr std::size_t kShortPiece = 8;  // bytes: "1.2.3.4", "A.1", "第一章"
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TextLine& left = lines[i];
    if (left.text.size() > kShortPiece) continue;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (j == i) continue;
      const TextLine& right = lines[j];
      const double h = std::min(left.box.height(), right.box.height());
      const double shared = std::min(left.box.y1, right.box.y1) - std::max(left.box.y0, right.box.y0);
      const double gap = right.box.x0 - left.box.x1;
      const double size = std::max({left.size, right.size, 1.0});
      if (shared < 0.6 * h || gap < 0 || gap > 3 * size) continue;
      if (left.bold && !right.lead_text.empty()) {
        left.lead_box = {left.box.x0, std::min(left.box.y0, right.lead_box.y0), right.lead_box.x1,
                         std::max(left.box.y1, right.lead_box.y1)};
        left.lead_text = left.text + " " + right.lead_text;
        left.lead_font = right.lead_font;
      }
      left.box = {left.box.x0, std::min(left.box.y0, right.box.y0), right.box.x1, std::max(left.box.y1, right.box.y1)};
      left.text += " " + right.text;
      left.size = std::max(left.size, right.size);
      // A bold label of letters before its text in a regular face ("-C
      // list entries") makes no bold line: it heads nothing. A number or a
      // mark alone (a section's number, a bullet) gives the line its weight.
      const std::u32string piece = text::to_u32(left.text);
      if (std::any_of(piece.begin(), piece.end(), [](char32_t c) { return text::isalpha(c); }))
        left.bold = left.bold && right.bold;
      left.starts.insert(left.starts.end(), right.starts.begin(), right.starts.end());
      left.cells.insert(left.cells.end(), right.cells.begin(), right.cells.end());
      lines.erase(lines.begin() + static_cast<long>(j));
      if (j < i) --i;
      break;
    }
  }
}

bool centre_inside(const pdf::Rect& box, const pdf::Rect& region) {
  const double x = (box.x0 + box.x1) / 2, y = (box.y0 + box.y1) / 2;
  return x >= region.x0 && x <= region.x1 && y >= region.y0 && y <= region.y1;
}

// The size most characters of the page's running text have: of the lines
// outside its tables where two or more stand there (a page filled by a table
// set small would make every line of prose above it a heading), of all its
// lines otherwise (a table under a lone heading).
double body_size(const std::vector<std::pair<pdf::Rect, std::map<double, std::size_t>>>& sized,
                 const std::vector<pdf::Rect>& tables) {
  std::map<double, std::size_t> all, outside;
  std::size_t lines_outside = 0;
  for (const auto& [box, sizes] : sized) {
    const bool in_table =
        std::any_of(tables.begin(), tables.end(), [&](const pdf::Rect& t) { return centre_inside(box, t); });
    lines_outside += in_table ? 0 : 1;
    for (const auto& [size, n] : sizes) {
      all[size] += n;
      if (!in_table) outside[size] += n;
    }
  }
  double body = 0;
  std::size_t most = 0;
  for (const auto& [size, n] : lines_outside >= 2 ? outside : all)
    if (n > most) most = n, body = size;
  return body;
}

PageLines read_page(const pdf::Document& doc, int page) {
  pdf::Document::ContentRequest request;
  request.images = false;
  request.links = false;
  pdf::Document::Content content = doc.content(page, request);
  // A right-to-left line is one line, however many runs it was drawn in.
  pdf::join_right_to_left_runs(content.text);
  // Letter-spaced words read as words, their line as one.
  pdf::join_letter_spaced_runs(content.text);
  PageLines out;
  out.bounds = doc.page_bounds(page);
  // Per line read, its box and how many characters it sets in each size.
  std::vector<std::pair<pdf::Rect, std::map<double, std::size_t>>> sized;
  std::vector<bool> bold_fonts;
  for (const std::string& font : content.text.fonts) bold_fonts.push_back(bold_face(font));
  for (const pdf::TextBlock& block : content.text.blocks)
    for (const pdf::Line& line : block.lines) {
      TextLine l{line.bbox, {}, dominant_size(line.chars)};
      std::vector<const pdf::Char*> chars;
      int visible = 0, bold = 0;
      bool rtl = false, after_space = true;
      std::vector<const pdf::Char*> lead;  // the opening bold characters, while they last
      bool lead_open = true;
      for (const pdf::Char& c : line.chars) {
        chars.push_back(&c);
        if (text::isspace(c.c)) {
          after_space = true;
          if (lead_open && !lead.empty()) lead.push_back(&c);
          continue;
        }
        if (after_space) l.starts.push_back(c.box.x0);
        if (visible == 0 || c.box.x0 - l.ink_x1 >= c.size) l.cells.push_back(c.box.x0);
        after_space = false;
        l.ink_x0 = visible ? std::min(l.ink_x0, static_cast<double>(c.box.x0)) : c.box.x0;
        l.ink_x1 = visible ? std::max(l.ink_x1, static_cast<double>(c.box.x1)) : c.box.x1;
        rtl = rtl || pdf::is_right_to_left(c.c);
        ++visible;
        const auto font = static_cast<std::size_t>(c.font);
        const bool bold_char = font < bold_fonts.size() && bold_fonts[font];
        if (bold_char) ++bold;
        if (visible == 1) l.opens_bold = bold == 1;
        if (lead_open && bold_char) lead.push_back(&c);
        lead_open = lead_open && bold_char;
      }
      l.bold = visible > 0 && bold == visible;
      if (!l.bold && !lead.empty()) {
        l.lead_text = text::strip(pdf::line_text(lead, line.dir));
        const pdf::Char* first = lead.front();
        l.lead_box = first->box;
        for (const pdf::Char* c : lead)
          if (!text::isspace(c->c))
            l.lead_box = {std::min(l.lead_box.x0, c->box.x0), std::min(l.lead_box.y0, c->box.y0),
                          std::max(l.lead_box.x1, c->box.x1), std::max(l.lead_box.y1, c->box.y1)};
        const auto font = static_cast<std::size_t>(first->font);
        l.lead_font = font < content.text.fonts.size() ? content.text.fonts[font] : std::string();
      }
      l.across = line.wmode == 0 && line.dir.x > 0.99 && !rtl;
      // Right-to-left letters are put in reading order.
      l.text = text::strip(pdf::line_text(chars, line.dir));
      if (l.text.empty() || l.box.width() <= 0 || l.box.height() <= 0) continue;
      sized.emplace_back(l.box, std::map<double, std::size_t>{});
      for (const pdf::Char& c : line.chars)
        if (!text::isspace(c.c)) ++sized.back().second[std::round(c.size * 2) / 2];
      out.lines.push_back(std::move(l));
    }
  join_pieces_drawn_apart(out.lines);
  drop_line_numbers(out.lines, out.bounds);
  join_numbers_to_their_lines(out.lines);
  for (const ruled_table::TextLayerTable& t : ruled_table::text_layer_tables(content.text, content.line_art, out.bounds))
    out.tables.push_back(t.bbox);
  out.body_size = body_size(sized, out.tables);
  return out;
}

bool has_web_address(const std::string& s) {
  const std::string l = text::lower(s);
  return l.find("://") != std::string::npos || l.find("www.") != std::string::npos;
}

int letters(const std::string& s) {
  int n = 0;
  for (char32_t c : text::to_u32(s)) n += text::isalpha(c) ? 1 : 0;
  return n;
}

struct Block {
  pdf::Rect box;
  double size = 0;
  int lines = 0;
  std::string text;
  bool running = false;
  bool bold = false;
  bool bold_row = false;  // its first line is a table's head: in a row of bold lines, or over aligned rows
  std::size_t first = 0;  // index of its first line
  std::optional<double> second_x0 = std::nullopt;  // left edge of its second line
  bool label = false;  // its first line is a description list's label over its text
};

// Two lines on one row stand side by side, neither reaching over the other.
bool side_by_side(const TextLine& a, const TextLine& b) { return b.box.x0 >= a.box.x1 || b.box.x1 <= a.box.x0; }

// Lines that may be cells of a table's bold head: short bold lines holding
// no sentence, by the height of their centre (a heading in the next column,
// or a sentence run in after a bold number, is no cell).
std::multimap<double, std::size_t> bold_cells(const std::vector<TextLine>& lines) {
  constexpr std::size_t kCell = 40;  // bytes
  std::multimap<double, std::size_t> cells;
  for (std::size_t j = 0; j < lines.size(); ++j)
    if (lines[j].bold && lines[j].text.size() <= kCell && lines[j].text.find(". ") == std::string::npos)
      cells.emplace(centre_y(lines[j]), j);
  return cells;
}

// Another bold cell of the same size, holding letters, stands beside the
// line, on its row: the line is a cell of a table's bold head ("Distribution
// R name"), not a heading. A bare number beside it does not count: a bold
// contents entry stands beside its page number.
bool in_bold_row(const std::vector<TextLine>& lines, const std::multimap<double, std::size_t>& cells,
                 std::size_t i) {
  const TextLine& line = lines[i];
  if (!line.bold) return false;
  const double size = std::max(line.size, 1.0);
  const double centre = centre_y(line);
  for (auto it = cells.lower_bound(centre - 0.3 * size); it != cells.end() && it->first < centre + 0.3 * size; ++it) {
    const TextLine& other = lines[it->second];
    if (it->second != i && side_by_side(line, other) && std::abs(other.size - line.size) <= kSameSize * size &&
        letters(other.text) > 0)
      return true;
  }
  return false;
}

// "5.1 Hyper ...", "A. Proofs", "A.1 Part One".
bool opens_with_section_number(const std::string& s) {
  static const text::Regex numbered(R"(^(\d+(\.\d+)*\.?|[A-Z]\.(\d+(\.\d+)*)?)\s+\S)");
  return numbered.search(s).has_value();
}

// The line heads a table's columns: it is bold, the columns its row opens
// (where its words start, and where lines beside it that open in bold and
// hold letters start: a contents entry's page number opens no column)
// are two or more, and each of the next two rows below it sets text in at
// least two of them ("SEXPTYPE   R equivalent" over "REALSXP   numeric"),
// a cell being a run set an em or more apart from the one before it.
// Prose under a heading fills one column per row; the other column of a
// two-column page opens in a regular face. A line opening with a section
// number is a heading or a contents entry, whose words may line up with the
// entries under it by chance.
bool heads_columns(const std::vector<TextLine>& lines, std::size_t i) {
  constexpr int kRows = 2;
  const TextLine& line = lines[i];
  if (!line.bold || opens_with_section_number(line.text)) return false;
  const double size = std::max(line.size, 1.0);
  std::vector<double> columns = line.starts;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const TextLine& other = lines[k];
    if (k != i && side_by_side(line, other) && other.opens_bold && letters(other.text) > 0 &&
        std::abs(centre_y(other) - centre_y(line)) < 0.3 * size)
      columns.push_back(other.ink_x0);
  }
  if (columns.size() < 2) return false;
  double row = centre_y(line);
  for (int r = 0; r < kRows; ++r) {
    // The next row: the nearest line whose centre lies below this row's.
    double next = row + 2 * size;
    for (const TextLine& l : lines)
      if (centre_y(l) > row + 0.5 * size && centre_y(l) < next) next = centre_y(l);
    if (next >= row + 2 * size) return false;
    std::set<std::size_t> filled;
    for (const TextLine& l : lines) {
      if (std::abs(centre_y(l) - next) >= 0.3 * size) continue;
      for (const double x : l.cells)
        for (std::size_t c = 0; c < columns.size(); ++c)
          if (std::abs(x - columns[c]) <= 0.3 * size) filled.insert(c);
    }
    if (filled.size() < 2) return false;
    row = next;
  }
  return true;
}

// The number a heading opens with: "2.1" of "2.1 Template Styles", "7" of
// "7. Options"; empty when there is none.
std::string section_label(const std::string& s) {
  static const text::Regex label(R"(^([0-9]+(?:\.[0-9]+)*)\.?\s+\S)");
  const auto m = label.search(s);
  return m ? m->group_or(1) : std::string();
}

// The line right under the line, in its column: the nearest whose centre
// lies below the line's, at most a type size under it, starting at most
// eight ems right of the line's start.
std::optional<std::size_t> line_under(const std::vector<TextLine>& lines, std::size_t i) {
  const TextLine& line = lines[i];
  const double em = std::max(line.size, 1.0);
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const TextLine& l = lines[k];
    if (k == i || !l.across || centre_y(l) <= centre_y(line) + 0.5 * em || l.box.y0 - line.box.y1 > em ||
        l.box.x1 <= line.box.x0 || l.box.x0 > line.box.x0 + 8 * em)
      continue;
    if (!best || centre_y(l) < centre_y(lines[*best]) ||
        (centre_y(l) == centre_y(lines[*best]) && l.box.x0 < lines[*best].box.x0))
      best = k;
  }
  return best;
}

// A line standing over text that hangs indented under it, as a description
// list's label on a line of its own stands over its description: the line
// under it starts an em or more further right, in the same size, and
// either the line under that one starts where it does, or it stops short of
// the page's text edge (a description of one line), or the next label
// follows, opening in bold where the line starts. A paragraph's indented
// first line runs on to the edge and goes on back at the left. Gives the
// indent.
std::optional<double> hanging_indent(const std::vector<TextLine>& lines, std::size_t i, double right) {
  const TextLine& line = lines[i];
  if (!line.across) return std::nullopt;
  const double em = std::max(line.size, 1.0);
  const std::optional<std::size_t> under = line_under(lines, i);
  if (!under) return std::nullopt;
  const TextLine& text = lines[*under];
  const double indent = text.box.x0 - line.box.x0;
  if (indent < em || std::abs(text.size - line.size) > kSameSize * em) return std::nullopt;
  const std::optional<std::size_t> next = line_under(lines, *under);
  const bool goes_on = next && std::abs(lines[*next].box.x0 - text.box.x0) <= 0.25 * em;
  const bool next_label = next && lines[*next].opens_bold && !text.opens_bold &&
                          std::abs(lines[*next].box.x0 - line.box.x0) <= 0.25 * em;
  if (!goes_on && !next_label && right - text.box.x1 < 2 * em) return std::nullopt;
  return indent;
}

// Where a document's description lists set their labels on lines of their
// own: the label columns (a left edge and an indent) of three or more such
// lines opening in bold over hanging text in the pages read, where prose
// runs too (two lines one under the other starting at the labels' edge).
// Headings standing out at the left of a body indented under them hang the
// body too, but no prose runs where they stand; a lone such line (an
// article's title over its author's name set in under it) makes no column.
struct LabelColumns {
  struct Column {
    double x0, indent, em;
  };
  std::vector<Column> hangs;  // every line opening in bold over hanging text
  std::vector<Column> prose;  // every line over one starting where it starts (indent 0)
  bool has(double x0, double indent, double em) const {
    const auto near = [&](const Column& c, bool by_indent) {
      return std::abs(c.x0 - x0) <= 0.5 * em && (!by_indent || std::abs(c.indent - indent) <= 0.5 * em);
    };
    const auto n = std::count_if(hangs.begin(), hangs.end(), [&](const Column& c) { return near(c, true); });
    return n >= 3 && std::any_of(prose.begin(), prose.end(), [&](const Column& c) { return near(c, false); });
  }
};

double text_right(const std::vector<TextLine>& lines) {
  double right = 0;
  for (const TextLine& l : lines) right = std::max(right, l.box.x1);
  return right;
}

LabelColumns label_columns(const std::map<int, PageLines>& pages) {
  LabelColumns out;
  for (const auto& [p, page] : pages) {
    const double right = text_right(page.lines);
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      const TextLine& line = page.lines[i];
      const double em = std::max(line.size, 1.0);
      if (const auto indent = hanging_indent(page.lines, i, right)) {
        if (line.opens_bold) out.hangs.push_back({line.box.x0, *indent, em});
      } else if (const auto under = line_under(page.lines, i);
                 line.across && under && std::abs(page.lines[*under].box.x0 - line.box.x0) <= 0.25 * em) {
        out.prose.push_back({line.box.x0, 0, em});
      }
    }
  }
  return out;
}

// The line is a description list's label standing over its text: it hangs
// its text in a label column of the document, and opens with no section
// number. `right`: the page's text edge (text_right).
bool item_label(const std::vector<TextLine>& lines, std::size_t i, double right, const LabelColumns& columns) {
  if (opens_with_section_number(lines[i].text)) return false;
  const auto indent = hanging_indent(lines, i, right);
  return indent && columns.has(lines[i].box.x0, *indent, std::max(lines[i].size, 1.0));
}

// A heading set bold at the body's size ("5.1 Hyper Parameter Optimization")
// is a block of its own: one or two wholly bold lines that open with a
// section number, or one short bold line that ends in no punctuation; none
// of them a cell of a bold row or a description list's label.
bool bold_heading(const Block& block) {
  if (!block.bold || block.bold_row || block.label || block.lines > 2 || letters(block.text) < 2) return false;
  if (opens_with_section_number(block.text)) return true;
  const std::u32string cps = text::to_u32(block.text);
  constexpr std::size_t kShortHeading = 60;  // characters
  return block.lines == 1 && cps.size() <= kShortHeading && std::u32string_view(U".,;:!?").find(cps.back()) == std::u32string_view::npos;
}

// The shape of a run-in heading: bold words opening a line that goes on in
// a regular face, ending in a full stop (or, after a section number, a
// colon: "Keywords:", "Require:" label a field), opening with a letter or a
// section number (not a bullet, a bracketed label or an abbreviation such
// as "N.B."), at most twelve words, clearly shorter than the line (at most
// 60% of its letters' width), and not the label of a numbered statement or
// float ("Theorem 3.1.", "Lemma 2 (Fubini).", "Fig. 4."), which opens a
// statement rather than a section. The style it is set in: numbered or
// not, and its face.
std::optional<std::string> run_in_style(const TextLine& line) {
  static const text::Regex label(R"(^\p{L}+\.?\s+[0-9A-Z]+(?:[.-][0-9]+)*\.?\s*(?:\(.*\))?\s*[.:]$)");
  const std::string& lead = line.lead_text;
  if (lead.empty() || !line.across || letters(lead) < 2 || label.search(lead)) return std::nullopt;
  const std::u32string cps = text::to_u32(lead);
  const bool numbered = opens_with_section_number(lead);
  if (!text::isalnum(cps.front()) || (cps.back() != U'.' && (cps.back() != U':' || !numbered))) return std::nullopt;
  // Unnumbered, it holds a word of three letters or more: "N.B." and "e.g."
  // abbreviate a remark, they head nothing.
  static const text::Regex word(R"(\p{L}{3})");
  if (!numbered && !word.search(lead)) return std::nullopt;
  constexpr std::size_t kWords = 12;
  if (std::count(lead.begin(), lead.end(), ' ') + 1 > static_cast<long>(kWords)) return std::nullopt;
  const double width = line.ink_x1 - line.ink_x0;
  if (width <= 0 || line.lead_box.x1 - line.lead_box.x0 > 0.6 * width) return std::nullopt;
  return std::string(numbered ? "n:" : "w:") + line.lead_font;
}

// `hung` says that the line is the text hanging under the block's one line,
// a description list's label: the label goes on in its text, whatever the
// faces, though the label ends short of where its text starts.
bool continues(const Block& block, const TextLine& line, bool hung) {
  if (block.running || (block.bold != line.bold && !hung)) return false;
  // A bold heading right under a bold heading whose number its own extends
  // ("7 Options" over "7.1 Lists of Figures") is a heading of its own.
  if (line.bold && block.lines == 1) {
    const std::string outer = section_label(block.text);
    if (!outer.empty() && text::startswith(section_label(line.text), outer + ".")) return false;
  }
  const double size = std::max(block.size, line.size);
  const bool same_size = size <= 0 || std::abs(block.size - line.size) <= kSameSize * size;
  const bool below = line.box.y0 >= block.box.y0 && line.box.y0 - block.box.y1 <= kJoinGap * std::max(size, 1.0);
  const bool same_column = std::min(line.box.x1, block.box.x1) > std::max(line.box.x0, block.box.x0);
  return same_size && below && (same_column || hung);
}

// "Table 1.7: ...", "Tabelle 3 ...", "表 2 ...": a word, then a number.
bool labelled(const std::string& caption) {
  const std::size_t space = caption.find(' ');
  if (space == std::string::npos || space == 0) return false;
  const std::size_t next = caption.find_first_not_of(' ', space);
  return next != std::string::npos && caption[next] >= '0' && caption[next] <= '9';
}

// Short blocks next to a table are its caption candidates, but a table
// keeps the text of one caption only: the others (a paragraph's last lines
// just above it) stay text, or their words would be lost. The labelled
// candidate wins, else the nearest. A caption is set close to its table:
// an unlabelled block standing farther above it than one of its lines is
// tall is a title or text over the table (a slide's title), text of its own.
// A block its table's label opens ("Table 1.13: ...") is a caption within
// four of its lines of the table, though the pairing left it text (set under
// a table that took the prose over it, or a little past the pairing's
// reach): else the prose would stand as the caption and vanish as text.
void one_caption_per_table(Json& out, const std::vector<tl::Item>& items, const std::vector<Block>& blocks,
                           double median) {
  const double reach = 2 * (median > 0 ? median : 20);
  std::vector<bool> kept(items.size(), false);
  for (const tl::Item& table : items) {
    if (table.category != CategoryId::TableBody) continue;
    std::optional<std::size_t> best;
    std::pair<bool, double> best_rank{false, 0};
    for (std::size_t i = 0; i < items.size() && i < blocks.size(); ++i) {
      const int category = out[i]["category_id"].get<int>();
      const bool table_label = category == CategoryId::Text && items[i].lines <= 3 &&
                               opens_as_table_caption(blocks[i].text);
      if (category != CategoryId::TableCaption && !table_label) continue;
      const auto& c = items[i].box;
      if (std::min(c.x1, table.box.x1) <= std::max(c.x0, table.box.x0)) continue;
      const double gap = std::max(c.y0 - table.box.y1, table.box.y0 - c.y1);
      const bool label = labelled(blocks[i].text);
      const double line = static_cast<double>(c.y1 - c.y0) / std::max(items[i].lines, 1);
      if (gap > (table_label ? 4 * line : reach)) continue;
      if (!label && c.y1 <= table.box.y0 && gap > line) continue;
      const std::pair<bool, double> rank{label, -gap};
      if (!best || rank > best_rank) best = i, best_rank = rank;
    }
    if (best) kept[*best] = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int category = out[i]["category_id"].get<int>();
    if (kept[i]) out[i]["category_id"] = CategoryId::TableCaption;
    else if (category == CategoryId::TableCaption) out[i]["category_id"] = CategoryId::Text;
  }
}

Json page_items(const PageLines& page, const std::set<std::string>& running_top,
                const std::set<std::string>& running_bottom, const std::set<std::size_t>& running_lines,
                const std::set<std::string>& run_in_styles, const LabelColumns& label_columns, double sx,
                double sy) {
  std::vector<Block> blocks;
  const std::multimap<double, std::size_t> cells = bold_cells(page.lines);
  const double right = text_right(page.lines);
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    const TextLine& line = page.lines[i];
    if (std::any_of(page.tables.begin(), page.tables.end(),
                    [&](const pdf::Rect& t) { return centre_inside(line.box, t); }))
      continue;
    bool running = running_lines.count(i) > 0;
    if (!running && in_band(line.box, page.bounds)) {
      const auto& seen = top_band(line.box, page.bounds) ? running_top : running_bottom;
      running = (lone_number(line.text) && !among_figures(page.lines, i)) || seen.count(band_key(line.text)) > 0;
    }
    // A run-in heading opens a paragraph, however close under the last.
    const bool run_in = run_in_styles.count(run_in_style(line).value_or("")) > 0;
    const bool hung = !blocks.empty() && blocks.back().label && blocks.back().lines == 1 &&
                      line_under(page.lines, blocks.back().first) == i;
    if (!running && !run_in && !blocks.empty() && continues(blocks.back(), line, hung)) {
      Block& b = blocks.back();
      if (b.lines == 1) b.second_x0 = line.box.x0;
      b.box = {std::min(b.box.x0, line.box.x0), std::min(b.box.y0, line.box.y0), std::max(b.box.x1, line.box.x1),
               std::max(b.box.y1, line.box.y1)};
      ++b.lines;
      b.text += " " + line.text;
      // A label goes on in its text's face, and so does its block.
      if (hung) b.bold = line.bold;
      continue;
    }
    blocks.push_back({line.box, line.size, 1, line.text, running, line.bold,
                      in_bold_row(page.lines, cells, i) || heads_columns(page.lines, i), i, std::nullopt,
                      !running && item_label(page.lines, i, right, label_columns)});
  }

  auto to_pixels = [&](const pdf::Rect& r) {
    return platform::ocr::Box{static_cast<int>(std::floor((r.x0 - page.bounds.x0) * sx)),
                              static_cast<int>(std::floor((r.y0 - page.bounds.y0) * sy)),
                              static_cast<int>(std::ceil((r.x1 - page.bounds.x0) * sx)),
                              static_cast<int>(std::ceil((r.y1 - page.bounds.y0) * sy))};
  };
  std::vector<tl::Item> items;
  std::vector<double> heights;
  for (const Block& b : blocks) {
    int category = CategoryId::Text;
    if (b.running) category = CategoryId::Abandon;
    else if (b.lines <= 2 && page.body_size > 0 && b.size >= kTitleSize * page.body_size && letters(b.text) >= 2 &&
             !has_web_address(b.text))
      category = CategoryId::Title;
    else if (bold_heading(b) && !has_web_address(b.text))
      category = CategoryId::Title;
    items.push_back({category, to_pixels(b.box), b.lines});
    if (!b.running) heights.push_back(b.size * sy);
  }
  // A paragraph opened by a run-in heading: the heading's words are a Title,
  // the rest of its first line and its other lines text. A paragraph whose
  // other lines hang to the right of its first is a list's or a
  // definition's item, its bold words the item's label.
  std::vector<tl::Item> run_on;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    const TextLine& line = page.lines[b.first];
    if (b.running || items[k].category != CategoryId::Text || !run_in_styles.count(run_in_style(line).value_or("")))
      continue;
    if (b.second_x0 && *b.second_x0 > line.box.x0 + 0.5 * std::max(line.size, 1.0)) continue;
    items[k] = {CategoryId::Title, to_pixels({line.lead_box.x0, line.box.y0, line.lead_box.x1, line.box.y1}), 1};
    run_on.push_back({CategoryId::Text, to_pixels({line.lead_box.x1, line.box.y0, line.box.x1, line.box.y1}), 1});
    if (b.lines > 1)
      run_on.push_back({CategoryId::Text, to_pixels({b.box.x0, line.box.y1, b.box.x1, b.box.y1}), b.lines - 1});
  }
  for (const pdf::Rect& t : page.tables) items.push_back({CategoryId::TableBody, to_pixels(t)});
  // After the tables: one_caption_per_table reads the first items as blocks.
  items.insert(items.end(), run_on.begin(), run_on.end());
  double median = 0;
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    median = heights[heights.size() / 2];
  }
  const std::vector<tl::Item> placed = items;
  Json out = tl::items_to_json(std::move(items), median);
  one_caption_per_table(out, placed, blocks, median);
  for (Json& item : out) item["text_layer"] = true;
  return out;
}

// A line numbering its page: a number in Western digits alone ("7", or
// "111:7" where a journal sets the article's number before it), or a short
// line around one ("Page 3", "- 3 -", "Page 3 of 12"), with its height on the
// page (share of the page's height), its value (the page's number) and its
// text with the numbers folded.
struct NumberLine {
  std::size_t line;
  double at;
  long value;
  std::string key;
};

// A line of the page's first or last row of text, where a running head or
// foot stands however far from the edge the page sets it: its height on the
// page (share of the page's height), its left edge (share of the width) and
// its text, and which row it stands in (0 the first, 1 the last).
struct EdgeLine {
  std::size_t line;
  double at;
  double left;
  std::string text;
  int row;
  double apart;  // type sizes from the row's centre to the next row's
};

// Keys of the band lines of a page that may be running heads (not lone
// numbers), its numbered lines wherever they stand, and the lines of its
// first and last rows.
struct BandKeys {
  std::set<std::string> top, bottom;
  std::vector<NumberLine> numbers;
  std::vector<EdgeLine> edges;
};

// The number a line numbering its page gives, with the line's key: a number
// alone (its digits, blanks between them dropped; key "#"), the page's part
// of a journal's "111:7" (key "#"), else the first
// number of a line of at most four words, each a number or holding no digit
// (key its band_key).
std::optional<std::pair<long, std::string>> numbering(const std::string& line) {
  std::string digits;
  for (char c : line)
    if (c != ' ') digits += c;
  if (!digits.empty() && digits.size() <= 6 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::pair{std::stol(digits), std::string("#")};
  static const text::Regex label(R"(^\s*[0-9]{1,6}\s*:\s*([0-9]{1,6})\s*$)");
  if (const auto m = label.search(line)) return std::pair{std::stol(m->group_or(1)), std::string("#")};
  static const text::Regex shape(
      R"(^\s*(?:[^\s0-9]+\s+){0,3}?[0-9]{1,6}(?:\s+[^\s0-9]+){0,3}?(?:\s+[0-9]{1,6})?\s*$)");
  static const text::Regex number(R"([0-9]{1,6})");
  if (!shape.match(line)) return std::nullopt;
  const auto m = number.search(line);
  if (!m) return std::nullopt;
  return std::pair{std::stol(m->group_or(0)), band_key(line)};
}

// The lines of the page's first and last rows of text (outside its tables)
// set not much larger than its body and apart from the rest of the text: a row is
// the lines whose centres lie within half a type size of the outermost
// line's, and the next row's centre lies two type sizes or more away (a
// running head stands off the body; a table's head row printed on every
// page, or prose, keeps its rows' pitch).
std::vector<EdgeLine> edge_lines(const PageLines& page) {
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < page.lines.size(); ++i)
    if (std::none_of(page.tables.begin(), page.tables.end(),
                     [&](const pdf::Rect& t) { return centre_inside(page.lines[i].box, t); }))
      free.push_back(i);
  std::vector<EdgeLine> out;
  if (free.empty()) return out;
  const auto by_height = [&](std::size_t a, std::size_t b) { return centre_y(page.lines[a]) < centre_y(page.lines[b]); };
  const std::size_t edges[] = {*std::min_element(free.begin(), free.end(), by_height),
                               *std::max_element(free.begin(), free.end(), by_height)};
  for (int r = 0; r < 2; ++r) {
    const std::size_t edge = edges[r];
    const double at = centre_y(page.lines[edge]);
    const double size = std::max(page.lines[edge].size, 1.0);
    std::vector<std::size_t> row;
    double apart = std::numeric_limits<double>::infinity();
    for (const std::size_t i : free) {
      const double d = std::abs(centre_y(page.lines[i]) - at);
      if (d <= 0.5 * size) row.push_back(i);
      else apart = std::min(apart, d);
    }
    if (apart < 2 * size) continue;
    for (const std::size_t i : row) {
      const TextLine& line = page.lines[i];
      const bool listed = std::any_of(out.begin(), out.end(), [&](const EdgeLine& e) { return e.line == i; });
      if (listed || (page.body_size > 0 && line.size > kRunningSize * page.body_size)) continue;
      out.push_back({i, (centre_y(line) - page.bounds.y0) / page.bounds.height(),
                     (line.box.x0 - page.bounds.x0) / page.bounds.width(), line.text, r, apart / size});
    }
  }
  return out;
}

// The numbers of a text in order ("Vol. 3, 12" gives 3 and 12).
std::vector<long> numbers_in(const std::string& s) {
  std::vector<long> out;
  std::string run;
  for (const char c : s + " ") {
    if (c >= '0' && c <= '9' && run.size() < 9) {
      run += c;
      continue;
    }
    if (!run.empty()) out.push_back(std::stol(run));
    run.clear();
  }
  return out;
}

// Two pages' running lines: equal, or the same but for one number that steps
// with the pages (`step` = the other page's number less this page's):
// "?????-3" and "?????-5" two pages on. A line whose number does not step
// ("Exercise 1" over "Exercise 4") heads its own matter.
bool same_running_line(const std::string& a, const std::string& b, int step) {
  if (a == b) return true;
  if (band_key(a) != band_key(b)) return false;
  const std::vector<long> x = numbers_in(a), y = numbers_in(b);
  if (x.size() != y.size()) return false;
  int stepping = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (x[k] == y[k]) continue;
    if (y[k] - x[k] != step) return false;
    ++stepping;
  }
  return stepping == 1;
}

BandKeys band_keys(const PageLines& page) {
  BandKeys keys;
  keys.edges = edge_lines(page);
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    const TextLine& line = page.lines[i];
    if (in_band(line.box, page.bounds) && !lone_number(line.text))
      (top_band(line.box, page.bounds) ? keys.top : keys.bottom).insert(band_key(line.text));
    auto number = numbering(line.text);
    if (!number) continue;
    const double at = ((line.box.y0 + line.box.y1) / 2 - page.bounds.y0) / page.bounds.height();
    keys.numbers.push_back({i, at, number->first, std::move(number->second)});
  }
  return keys;
}

// The lines of `page` whose entry in `list` (its numbered lines or its
// edge lines) matches, by `match(own, other, step)`, an entry of a page
// within two, `step` pages on.
template <typename Entry, typename Match>
std::set<std::size_t> found_on_neighbours(int page, const std::map<int, BandKeys>& keys,
                                          std::vector<Entry> BandKeys::*list, Match match) {
  std::set<std::size_t> found;
  const auto own = keys.find(page);
  if (own == keys.end()) return found;
  for (const Entry& e : own->second.*list)
    for (int q = page - kNeighbours; q <= page + kNeighbours && !found.count(e.line); ++q) {
      const auto other = keys.find(q);
      if (q == page || other == keys.end()) continue;
      for (const Entry& f : other->second.*list)
        if (match(e, f, q - page)) {
          found.insert(e.line);
          break;
        }
    }
  return found;
}

// A page number may stand anywhere on the page (an article's sits at about
// 88% of its height, inside the body's area; a word processor's "Page 3"
// footer at 92%): it is a numbered line that a neighbouring page carries at
// the same height, the same but for its numbers, with the value that steps
// with the page.
std::set<std::size_t> page_number_lines(int page, const std::map<int, BandKeys>& keys) {
  return found_on_neighbours(page, keys, &BandKeys::numbers, [](const NumberLine& n, const NumberLine& m, int step) {
    return std::abs(m.at - n.at) <= kSamePlace && m.value - n.value == step && m.key == n.key;
  });
}

// A running head or foot may stand outside the bands (a journal's just
// below the top 8%, an essay series' foot at 91%): a line of the page's
// first or last row that a page within two carries in the same place (the
// same height and left edge), with the same text or the same but for a
// number stepping with the page. A row set nearer the body than a running
// head stands (within three type sizes of the next row) runs only as a
// whole: a line that recurs there beside one that neither recurs nor numbers
// the page (`numbers`) is the page's own text, as a list of options whose
// right-set "default: false" happens to open several pages. (A running
// head's varying half, a section's title beside its chapter's, stands
// further off.)
std::set<std::size_t> running_edge_lines(int page, const std::map<int, BandKeys>& keys,
                                         const std::set<std::size_t>& numbers) {
  constexpr double kSameLeft = 0.02;  // share of the page width between two pages' left edges
  std::set<std::size_t> found =
      found_on_neighbours(page, keys, &BandKeys::edges, [](const EdgeLine& e, const EdgeLine& f, int step) {
        return std::abs(f.at - e.at) <= kSamePlace && std::abs(f.left - e.left) <= kSameLeft &&
               same_running_line(e.text, f.text, step);
      });
  const auto own = keys.find(page);
  if (own == keys.end()) return found;
  const std::vector<EdgeLine>& edges = own->second.edges;
  for (const int row : {0, 1}) {
    constexpr double kHeadApart = 3;  // type sizes a running head stands off the body at least
    const bool whole = std::all_of(edges.begin(), edges.end(), [&](const EdgeLine& e) {
      return e.row != row || e.apart >= kHeadApart || found.count(e.line) || numbers.count(e.line) ||
             lone_number(e.text);
    });
    if (whole) continue;
    for (const EdgeLine& e : edges)
      if (e.row == row) found.erase(e.line);
  }
  return found;
}

// A run-in heading is taken only in a document whose other headings look
// alike: the styles (numbered or not, and face) that open two or more lines
// of the pages read. A lone bold phrase opening a paragraph is emphasis.
std::set<std::string> shared_run_in_styles(const std::map<int, PageLines>& pages) {
  std::map<std::string, int> seen;
  for (const auto& [p, page] : pages)
    for (const TextLine& line : page.lines)
      if (const auto style = run_in_style(line)) ++seen[*style];
  std::set<std::string> out;
  for (const auto& [style, n] : seen)
    if (n >= 2) out.insert(style);
  return out;
}

}  // namespace

std::vector<std::optional<Json>> text_layer_layout(const pdf::Document& doc, int first_page,
                                                   const std::vector<ImageArray>& images) {
  const int pages = doc.page_count();
  const int from = std::max(0, first_page - kNeighbours);
  const int to = std::min(pages - 1, first_page + static_cast<int>(images.size()) - 1 + kNeighbours);
  std::map<int, PageLines> read;
  std::map<int, BandKeys> keys;
  for (int p = from; p <= to; ++p) {
    try {
      read[p] = read_page(doc, p);
    } catch (const pdf::PdfError&) {
      // A neighbour that cannot be read only says nothing about running heads;
      // a page of the batch that cannot be read is analysed from its image.
      continue;
    }
    keys[p] = band_keys(read[p]);
  }
  const std::set<std::string> run_in_styles = shared_run_in_styles(read);
  const LabelColumns labels = label_columns(read);
  std::vector<std::optional<Json>> out;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int p = first_page + static_cast<int>(i);
    auto it = read.find(p);
    if (it == read.end() || it->second.lines.empty() || images[i].empty() || it->second.bounds.width() <= 0 ||
        it->second.bounds.height() <= 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    // A band line is running when a neighbour's same band holds it too.
    std::set<std::string> top, bottom;
    for (int q = p - kNeighbours; q <= p + kNeighbours; ++q) {
      if (q == p || !keys.count(q)) continue;
      for (const std::string& k : keys[q].top)
        if (keys[p].top.count(k)) top.insert(k);
      for (const std::string& k : keys[q].bottom)
        if (keys[p].bottom.count(k)) bottom.insert(k);
    }
    const double sx = images[i].width / it->second.bounds.width();
    const double sy = images[i].height / it->second.bounds.height();
    std::set<std::size_t> running = page_number_lines(p, keys);
    running.merge(running_edge_lines(p, keys, running));
    out.emplace_back(page_items(it->second, top, bottom, running, run_in_styles, labels, sx, sy));
  }
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::text_layer_layout
