// community.document_loaders.pipeline_loader.process.text_process: the span
// and block functions of page assembly.
//
// Records (plain maps, changed in place where said):
// - span: `type` ("text", "inline_equation", "interline_equation", "image",
//   "table"), `bbox` [x0, y0, x1, y1] in page points, `score`, `content`
//   (text and equations), `html` (tables); text-layer spans add `font` (the
//   face most of its characters are set in), `end_font` (its last
//   character's face) and `size`; a span whose text is still to be recognised carries `np_img`.
// - block: `type` (BlockType text), `bbox`, `score`, `group_id` (picture and
//   table parts); filled blocks get `lines` [{"bbox", "spans"}]; picture and
//   table parts are gathered into one "image" / "table" block whose `blocks`
//   are its body, captions and footnotes; every block of a page gets `index`
//   (its place in reading order).
// - page record (ocr_construct_page_component_v2): `preproc_blocks`,
//   `layout_bboxes`, `page_idx`, `page_size` [w, h], `_layout_tree`,
//   `images`, `tables`, `interline_equations`, `discarded_blocks`,
//   `need_drop`, `drop_reason`.
//
// Guarantees: a span goes to at most one block; a block's lines are ordered
// top to bottom and each line's spans left to right; blocks are sorted so
// that the columns of a multi-column band are read one after the other,
// left to right, and bands top to bottom; on a page set in one column,
// narrow text blocks (a third of the text's width at most) standing wholly
// in a side margin are margin notes, read after the body of their band,
// except headings standing out in the left margin, read before it (a
// section's name over its text indented under it).
// Threads: pure over the caller's records (the PDF document serves one thread
// at a time). Errors: nlohmann::json errors for a record without a key read
// (`bbox`, `type`); PdfError when the page's text layer cannot be read.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::process::text_process {

using Json = nlohmann::ordered_json;

// The spans that the layout results of page `page_index` give: OCR text
// lines (also low-score ones), inline and interline formulas, picture and
// table bodies. Items without `bbox` are passed over.
Json get_all_spans(const Json& model_res, int page_index);

// New block maps of the page, typed by their list, with blocks that lie
// for the most part (80% of their area) inside a larger text-like block
// dropped. Returns (all_bboxes, all_discarded_blocks, footnote_blocks); the
// footnote list is empty (the layout finds no page footnotes).
struct PreparedBoxes {
  Json all_bboxes = Json::array();
  Json all_discarded_blocks = Json::array();
  Json footnote_blocks = Json::array();
};
PreparedBoxes ocr_prepare_bboxes_for_layout_split_v2(
    const Json& img_body_blocks, const Json& img_caption_blocks, const Json& img_footnote_blocks,
    const Json& table_body_blocks, const Json& table_caption_blocks, const Json& table_footnote_blocks,
    const Json& discarded_blocks, const Json& text_blocks, const Json& title_blocks,
    const Json& interline_equation_blocks, double page_w, double page_h, bool need_discard_content = false);

// Spans that lie at least half inside some block or discarded region.
Json remove_outside_spans(const Json& spans, const Json& all_bboxes, const Json& all_discarded_blocks);
// Of two text spans with an IoU above 0.9, the lower-scored one is dropped.
// Returns (kept, dropped).
std::pair<Json, Json> remove_overlaps_low_confidence_spans(const Json& spans);
// Of two spans sharing more than 65% of the smaller one's area, the smaller
// is dropped. Returns (kept, dropped).
std::pair<Json, Json> remove_overlaps_min_spans(const Json& spans);

// Text-layer mode: the page's text layer gives the text spans. Each text line
// of the layer becomes a span (split where a horizontal gap wider than two
// font sizes parts it, as between columns); text-layer spans lying mostly
// inside picture or table bodies are dropped (those carry their own text).
// A detected text line that no text-layer span overlaps keeps its box and
// gets its crop (rendered from the page at 200 dpi) as `np_img`, so the
// second OCR pass reads text that is only drawn. Other spans are kept.
Json txt_spans_extract_v2(const platform::pdf::Document& doc, int page_index, const Json& spans,
                          const Json& all_bboxes, const Json& all_discarded_blocks);

// Puts each span into the block (of a type that takes it) holding the
// largest share of the span's area, when that share exceeds `radio`: text
// and inline formulas into text-like blocks, pictures into picture bodies,
// tables into table bodies, interline formulas into equation blocks. The
// blocks get `spans`; returns (the blocks, in their order, spans left over).
std::pair<Json, Json> fill_spans_in_blocks(Json& blocks, const Json& spans, double radio);

// Discarded blocks with their spans made into lines.
Json fix_discarded_block(Json& discarded_block_with_spans);
// Blocks with their spans made into lines; picture and table parts gathered
// by `group_id` into "image" and "table" blocks; blocks without spans other
// than picture, table and equation blocks are dropped.
Json fix_block_spans_v2(Json& block_with_spans);

// Reading order (see above); `index` written on every block. Footnote blocks
// follow the rest. A text block drawn over a display equation is cut into
// its lines above and its lines below the equation, each placed by its lines.
Json sort_blocks_by_bbox(Json& blocks, double page_w, double page_h, const Json& footnote_blocks);

Json ocr_construct_page_component_v2(Json blocks, Json layout_bboxes, int page_id, double page_w, double page_h,
                                     Json layout_tree, Json images, Json tables, Json interline_equations,
                                     Json discarded_blocks, bool need_drop, Json drop_reason);

// ---- exposed for tests -------------------------------------------------------

// Spans made into lines: a span joins the line it overlaps vertically by at
// least half of the lower height, lines top to bottom, spans left to right.
Json spans_to_lines(const Json& spans);

}  // namespace community::document_loaders::pipeline_loader::process::text_process
