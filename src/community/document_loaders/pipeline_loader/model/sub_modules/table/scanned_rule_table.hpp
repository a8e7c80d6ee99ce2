// Tables ruled across only on page images (a top rule, a rule under the head
// row, a bottom rule; no vertical rules), as theses and papers set them: the
// layout's table regions and the table model's cells on scans.
//
// Pixel sizes are those of the pipeline's page images (200 dpi).
//  - Rules: horizontal strokes (platform::image::find_rulings) at least 40
//    pixels long; pieces on one row with gaps up to 8 pixels are one rule.
//    Rules whose ends both lie within 11 pixels of each other's are one set.
//    A table takes three rules of one set or more (top, head, bottom), so
//    a paragraph between two rules (a framed note, a title page's rules) is
//    never one. Other rules (a partial rule under a group heading) part
//    nothing, and their pixels are no text.
//  - Words: marks of ink (8-connected) between the set's rules, gathered into
//    lines by their heights and into words across gaps under half the line's
//    height.
//  - Body: a band between two neighbouring rules of the set whose words
//    leave stripes at least 0.8 line heights wide free on every line: the
//    columns. Most of its lines hold words in two columns or more, and no
//    word runs more than a line height past the rules' ends (prose).
//  - Head: the band right above the first body band holds a line of two
//    cells or more (a cell: the line's words in one column, or one of its
//    pieces, as under Cells), each in a column of its own and set at its
//    column's left or right edge, or centred on it (within a line height). Its other lines (a group heading
//    over several columns) are rows as they stand. A caption set above a
//    table lines up with none of it, nor does a paragraph.
//  - More body: each band under the table whose words keep within its
//    columns, most of its lines of two cells or more lining up so, goes on
//    with it; a caption or a paragraph set between two tables ends it.
//  - Rows: each line is one, but a line holding words in one column only,
//    not the first, set under a line holding words in that column no
//    further than the band's usual line gap (a wrapped cell), goes on in its
//    row.
//  - Cells tile the table: from the top rule to the bottom rule, from its
//    leftmost rule end or word to its rightmost; columns part in the middle
//    of their stripes, rows halfway between their lines. Where a word of a
//    row (a head set wider than its column) runs across a stripe's middle,
//    that row parts instead between its pieces: its words parted at gaps of
//    0.8 line heights free on all its lines, each piece in the column whose
//    words it overlaps most. A word standing over a partial rule that
//    reaches across the stripe (a group heading) makes its cell span both
//    columns.
//
// Threads: any number of calls may run at once.
#pragma once

#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "platform/ocr/ocr.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::scanned_rule_table {

using model_init::ImageArray;

struct RuleTable {
  platform::ocr::Box box;  // the cells' extent, pixels
  std::vector<ruled_table::Cell> cells;  // by row then column
};

// The tables of `image` (R,G,B or grey) ruled across only, by top.
std::vector<RuleTable> find_rule_tables(const ImageArray& image);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::scanned_rule_table
