// Tables ruled by horizontal rules only (a top, a head and a bottom rule, or
// a rule under every row, with or without inner vertical rules), read from a
// text-layer page: the rules give the table's extent and row bands, the text
// layer's words give its columns and rows. A region without a rule above and
// below it is never a table, however well its words line up.
//
//  - Rules: horizontal line art at least 20 pt long; pieces on one line with
//    gaps up to 3 pt are one rule, and rules less than 2 pt apart are one
//    (a filled hairline gives two edges).
//  - Bands: the space between a rule and the next rule below it of the same
//    extent (ends within 4 pt). A band is not a table's when a word in it
//    runs more than one type size past the rules' ends (body text), or when
//    vertical strokes close it on both ends (a framed box).
//  - Shaded rows: the top and bottom edges of a filled area are rules too
//    (its sides close no box), but bands ruled only by such edges make a
//    table only where two of them or more hold words, and a band of more
//    than three lines is a shaded box, no row: one shaded ground (a
//    listing, a highlighted paragraph, an example box) is no table. Such a table takes the
//    plain row beyond its first or last edge (a band as tall as its end
//    row) when that row's words line up with its columns.
//  - Columns: stripes of the band that no word covers, at least 0.8 type
//    sizes wide and, on most lines crossing them, 1.5 times wider than the
//    line's other gaps (justified text's widened spaces may line up), and
//    inner vertical rules covering 60% of the band's height; neighbouring
//    bands belong to one table while their stripes line up.
//  - Rows: a visual line (words on one baseline) whose first column holds a
//    word starts a row; the other lines continue the row above (wrapped
//    cells), lines before the first such line of a band join its first row
//    (cells centred in a tall row). When most of a table's bands hold at
//    most one line with words both in the first column and in another,
//    every band is one row (rules under every row, cells wrapped in them).
//  - A table has at least two columns and two rows, and every column holds
//    words in two rows (an icon beside a paragraph is no column).
// A page with more than 2,000 rules is a drawing and has no rule tables.
// Words: runs of characters split at white space and at gaps over half a
// type size. A word belongs to the cell its first character lies in, so a
// word running over its cell's edge stays whole in its own cell.
//
// Threads: pure functions of their arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::rule_table {

struct Word {
  platform::pdf::Rect box;   // the union of its glyph boxes
  platform::pdf::Point start;  // centre of its first glyph
  double baseline = 0;
  double size = 0;
  std::string text;
};

// The words of a page in the text layer's order.
std::vector<Word> page_words(const platform::pdf::PageText& text);

// The words whose first glyph lies inside `cell`, visual line by visual line
// (top to bottom, then left to right), joined by single spaces; a line
// ending in a hyphen attached to a word goes on without one.
std::string cell_text(const std::vector<Word>& words, const platform::pdf::Rect& cell);

struct RuleTable {
  platform::pdf::Rect bbox;
  std::vector<platform::pdf::Rect> cells;  // tiling the table, by row then column
  int rows = 0, columns = 0;
};

// The rule-only tables of `page` (its box), leaving out rules inside
// `gridded` (the page's fully ruled tables, found elsewhere). Rules under a
// running head and over a running foot (in the top and bottom 12% of the
// page) enclose no table together. By top.
std::vector<RuleTable> find_rule_tables(const std::vector<Word>& words, const platform::pdf::LineArt& art,
                                        const std::vector<platform::pdf::Rect>& gridded,
                                        const platform::pdf::Rect& page);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::rule_table
