// Module `community.document_loaders.pipeline_loader.process.table_blocks`:
// tables on both sides of page assembly.
//
// - get_tables_v2 pairs each table body that layout analysis found on a page
//   with its captions and footnotes: one group record per body, keys in this
//   order: `table_body` (the body's box map), `table_caption_list`,
//   `table_footnote_list` (lists of box maps). Page assembly turns each group
//   into a table block whose `blocks` are the body, captions and footnotes.
// - table_extract reads such a table block's sub-blocks back into the table's
//   content: HTML, CSV, caption and footnote (BlockData calls it).
// - html_table_to_csv turns table HTML into CSV without empty rows/columns.
// - join_captions_across_pages gives a table the labelled caption that a page
//   break set on the page before or after it.
//
// Records are plain maps and lists (nlohmann::ordered_json). Nothing here
// keeps state; every function may run on any thread. Errors: see each
// function; html_table_to_csv never throws.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/process/block_records.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks {

using Json = nlohmann::ordered_json;
using block_records::PairingFn;

// Group records of one page (see above), one per entry of the caption
// pairing, in its order. `tie_up` is the layout stage's pairing function
// (`tie_up_category_by_distance_v3`); it is asked first for (TableBody,
// TableCaption), then for (TableBody, TableFootnote), also on a page without
// tables. A body that the footnote pairing does not list gets an empty
// footnote list. `model_res` is handed to the pairing function unread.
// Throws what the pairing function throws, and nlohmann::json::out_of_range
// for a pairing entry without `sub_bbox`, `obj_bboxes` or `sub_idx`.
Json get_tables_v2(const Json& model_res, int page_index, const PairingFn& tie_up);

// The six table values, in this order. The two sub-block pointers point into
// the `sub_blocks` passed to table_extract (the sub-block maps themselves);
// they stay valid while that list is neither destroyed nor resized.
struct TableExtract {
  std::string table_content;         // CSV of the body's HTML; the HTML when the CSV is empty
  std::string table_html_content;    // the body spans' `html`, lines joined by "\n"
  std::string table_caption;         // caption spans' `content`, lines joined by "\n"
  std::string table_footnote;        // footnote spans' `content`, likewise
  const Json* table_caption_block = nullptr;
  const Json* table_footnote_block = nullptr;
};

// Reads a table block's sub-blocks (`blocks`): sub-blocks typed "table_body",
// "table_caption" and "table_footnote" each replace the values of their kind,
// so the last of each kind wins (also with an empty text); other types are
// skipped; missing `type`, `lines`, `spans` and span keys are tolerated.
// Throws std::invalid_argument when `sub_blocks` is not a list (a table block
// without sub-blocks), nlohmann::json::type_error for a span value that is
// not text.
TableExtract table_extract(const Json& sub_blocks);

// CSV of an HTML table (a whole table, or rows and cells without the table
// element): rows are the `tr` elements at any depth in document order, cells
// the `td`/`th` below each row; cell text stripped. Rows whose cells are all
// empty are dropped; a column is dropped when every row reaches it and all
// its cells are empty; shorter rows give empty fields. Fields are separated
// by ",", every line ends with "\n", and a field holding ",", a double quote,
// "\n" or "\r" is quoted with inner quotes doubled. "" when no row stays.
// Never throws: a failure is logged ("Error converting HTML table to CSV: "
// and the reason) and gives "".
std::string html_table_to_csv(std::string_view html_content);

// A labelled caption (page_tools::opens_as_table_caption) that a page break
// parted from its table joins the table: a page's last block, when it is
// text or a title of at most three lines standing alone in its row (nothing
// but running lines, which are no blocks, under it) and the next page's
// first block is a table; or a page's first block, alike, when the page
// before ends with a table. The table is the page's first (last) block in
// the same sense, its width meets the caption's, and it has no labelled
// caption of its own, neither a sub-block nor, on its page away from the
// break, the block nearest it or a block within four of its lines; nor does a table stand within four of the
// caption's lines on the caption's page (the caption is that table's, though
// the pairing left it text). A caption the table had without a label goes
// back to its page as text, beside the table where it stands. The caption leaves its page's blocks and becomes the table's
// "table_caption" sub-block, before its other sub-blocks when it came from
// the page before, after them when from the page after. Lines without a
// label never move. `pages` is the assembled document (a map of page records
// in page order, each with `preproc_blocks`, boxes in the page's points),
// changed in place; pages without blocks (skipped or blank) part nothing.
void join_captions_across_pages(Json& pages);

}  // namespace community::document_loaders::pipeline_loader::process::table_blocks
