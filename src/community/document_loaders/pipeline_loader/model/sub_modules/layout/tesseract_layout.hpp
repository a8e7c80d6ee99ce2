// The pipeline's layout model without weights (model_init::LayoutModel):
// Tesseract's page layout analysis of each page image, plus table regions
// found from ruling lines, mapped to layout categories.
//
// Mapping (engine block kind -> CategoryId):
//   flowing, pull-out and vertical text  -> Text, or Title for a block of at
//                                           most two lines whose tallest line
//                                           is at least 1.4x the page's median
//                                           line height (the engine's own
//                                           "heading" kind -> Title only for
//                                           lines larger or bolder than the
//                                           body; see set_apart_tall_lines)
//   caption text                         -> ImageCaption or TableCaption, by
//                                           the nearest picture or table
//   table                                -> Text (no ruling grid stands
//                                           behind the engine's guess)
//   image                                -> ImageBody, unless its ink is
//                                           only glyph-sized marks (below)
//   equation                             -> InterlineEquation_Layout
//   horizontal/vertical lines, noise     -> Abandon
// Ruled tables: strokes found by morphology (platform::image::find_rulings)
// that cross each other into a grid, over a region at least 60% near-white
// (paper, not a photograph), are a TableBody when the grid has two cells or
// more, at least half of them hold text (glyph-sized marks, not filling the
// cell, none running on across the cell's rulings, nor any line drawn in
// grey: a map's coast over a light grid) and most strokes of one
// direction run across the whole grid; a single frame around text lines,
// or lying inside a text block (a shaded listing within a paragraph), stays
// text, as does a box drawn round another ruled region; any other
// such grid (a chart's bars drawn from one axis, its grid lines, a plot's
// frame, a map) is an ImageBody, grown over the text blocks hugging it (its
// labels, within 0.75 median line heights). Tables ruled across only (a
// top, a head and a bottom rule; table/scanned_rule_table.hpp) are
// TableBody regions too where no ruled region lies, grown by 4 pixels to
// hold their rules whole. Blocks lying mostly inside a table or picture
// region are part of it and are dropped, save their lines lying outside it:
// those over its top are text standing before it, the others text after it
// (a heading set close under a table's bottom rule).
// Captions paired by position: a text block of at most three lines that
// starts within two median line heights below a picture (and overlaps it
// horizontally) is its ImageCaption; one that ends within that distance
// above a table is its TableCaption (else one just below it, unless the
// table has a caption above it: then that block is text). A caption
// lies within its body's width or is centred on it (within a median line
// height either way); a block of two lines or more running on past both
// sides of its body by over two median line heights is a paragraph.
// Items: "category_id", "poly" (block box corners), "score" 1.0 (the
// analysis is deterministic and gives no confidence). Items are in the
// engine's reading order, tables where their first block stood.
//
// Text mode (batch_predict_text): pages with a text layer take their layout
// from it (text_layer_layout.hpp); only pages without a character are
// analysed from their image.
//
// Threads: batch_predict spreads the pages over the shared worker team; each
// page leases an engine of the shared pool, whose memory budget bounds how
// many pages are analysed at once. Pages are read at 200 dpi.
#pragma once

#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "platform/ocr/ocr.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout {

using model_init::ImageArray;
using model_init::Json;

class TesseractLayoutModel : public model_init::LayoutModel {
 public:
  std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int batch_size) override;
  std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                       const platform::pdf::Document& doc, int first_page) override;
  // One page image (R,G,B).
  Json predict(const ImageArray& image) const;
};

// A region found on a page, before captions are paired.
struct Item {
  int category;
  platform::ocr::Box box;
  int lines = 0;  // text lines, for text regions
};

// Pairs captions by position (see above; `median` is the page's median
// text-line height in pixels, 0 when unknown) and writes the items.
Json items_to_json(std::vector<Item> items, double median);

// Regions enclosed by crossing ruling strokes: tables (two cells or more,
// most of them holding text, rulings running across), frames (one cell
// with such ink: a boxed note, or a plot's frame) and pictures (charts,
// plots, maps: strokes around empty or solid cells). layout_items keeps a
// frame around text lines, or inside a text block, as text, and makes any
// other frame a picture.
struct RuledRegions {
  std::vector<platform::ocr::Box> tables, pictures, frames;
  // The page's horizontal rulings the regions were found from, kept where
  // frames were found (a frame's top rule may carry its label).
  std::vector<platform::image::Stroke> horizontal;
};

// The mapping alone, for a page's analysed blocks and ruled regions;
// `line_height` is the page's median text-line height (0: measured on the
// blocks' lines).
Json layout_items(const std::vector<platform::ocr::LayoutBlock>& blocks, const RuledRegions& ruled,
                  double line_height = 0);

// Picture blocks whose ink is only glyph-sized marks (each at most 2 median
// line heights tall and 6 wide, covering at most 15% of the block), such as
// a contents page's dot leaders and page numbers, and picture blocks that are
// a frame round such marks on an even ground, spanning at least half its
// height (a shaded code listing; the block grows to the whole frame), become
// text blocks, joined with the text blocks they overlap into one block whose
// box covers them all.
void glyph_pictures_to_text(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks);

// A text line whose marks go on past its block (dot leaders and a page
// number the analysis left out, or set apart as a column of their own) is
// followed to the right while no gap between marks exceeds 1.2 line heights;
// its box and its block's box are widened to the last mark. A text block met
// on the way holds the rest of the line and is joined to it; any other block
// ends the line. Only a block reached over such marks is joined: two
// columns with a bare gutter between them stay apart.
void follow_lines_to_their_ends(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks);

// The text blocks lying inside one ruled frame (a boxed listing or note:
// the engine parts a listing's last line, or a line of short glyphs, from
// the others), give or take a median line height (a listing's line numbers
// outside its rule), become one flowing text block, in the first one's
// place, whose box covers them and the whole frame. A frame that a text
// block runs out of (lines read across two boxes set side by side) is left
// alone.
void join_framed_text(std::vector<platform::ocr::LayoutBlock>& blocks, const std::vector<platform::ocr::Box>& frames);

// Text blocks that are pieces of the same lines become one block: one lying
// mostly inside another, two on the same rows (sharing half the lower one's
// height) less than half a median line height apart, or a block at most 4
// median line heights wide (a section or page number) and text on its rows
// up to 2 line heights away. Blocks keep their engine order; the joined
// block stands where the first stood.
void join_pieces_of_lines(std::vector<platform::ocr::LayoutBlock>& blocks);

// The engine's table guess gives no lines: where such a block lies mostly
// inside a table region, its rows of ink over the region's top and under its
// bottom, at least half a median line height (`median`) tall, become its
// lines, so they stay text (see above).
void rows_round_tables(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks,
                       const std::vector<platform::ocr::Box>& tables, double median);

// The tables ruled across only of a page join `ruled`'s tables where they
// meet no ruled region (see above).
void take_rule_tables(const ImageArray& image, RuledRegions& ruled);

// Ruled regions of a page from its ruling strokes. The edges of a shaded
// ground without rules holding lines of text on that even ground (a code
// example on grey) make no region: its text blocks stay as they are. `line_height` is the
// page's median text-line height in pixels (0 when unknown): a mark in a
// cell taller than two of them is a drawing, not text.
RuledRegions ruled_regions(const ImageArray& image, double line_height = 0);

// Text the analysis left out of every block (a paragraph's short last line
// that its line finding dropped) is still read: marks of glyph size whose
// boxes meet no block but noise are gathered into rows; a row of body
// height (0.5 to 1.4 median line heights), 2 line heights wide or more,
// holding two marks or more of 0.4 line heights, on paper (its box grown by half a line height at least 70%
// paper, not a map's or a photograph's ground) and over 2 line heights away
// from every drawing (the engine's pictures, `ruled` tables and pictures:
// their labels and values are theirs), is a text line. It joins the flowing
// text block whose last line it lies under (or whose first line it lies
// over) within a median line height, inside the block's width give or take
// half a line height; else it is a text block of its own, placed before the
// first block under it.
void take_in_stray_lines(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks,
                         const RuledRegions& ruled = {});

// Lines of a text block at least 1.4 median line heights tall are set apart
// as blocks of their own: a heading line (kind heading_text) when its glyphs
// (the heights below which half and three quarters of its marks stand) are
// at least 1.25 times the body's, so a heading set directly above its
// paragraph is not read as the paragraph's first line; else a display
// equation region (kind equation, no lines: body-size glyphs stacked, or a
// few big operators and fences among them), which is never a heading. A line
// of body height set in bold (stems at least 1.4 times the body's, glyphs
// not smaller than the body's, mark by mark or glyph by glyph) is a heading
// line too, unless it is a row of
// a table: a gap in it of 0.8 line heights or more whose middle half is
// blank in two other lines running across it, within 3.5 median line
// heights above or below (a table's head over its rows; the engine gives
// its table blocks no lines, so their rows are taken from their ink, and a
// head row left outside the block still lines up with them). More than two heading
// lines in a row are a paragraph set large or bold and stay in their block.
// The engine's table guess (no lines) gives up its first or last row of ink
// when that row is a heading line at most half the block's width, 0.75 of
// its height or more from the next row: a heading block of its own.
// A block's first line at most half the block's width, its glyphs (taken
// glyph by glyph) 1.1 times the other lines' and the gap under it at least
// 0.75 of its height and wider than any between the other lines, heads the
// block: it is a heading line, and the lines under it that looked like more
// of the heading or an equation (beside a page of small print, such as an
// algorithm's steps, a paragraph's line is tall too) are its paragraph.
// Lines of body size and weight in a block the engine called a heading are
// flowing text. A line that a horizontal rule runs through (its middle
// half), reaching it within a line height on either side (a label set into
// a gap of a frame's top rule), is never a heading; as a block's first line
// at most half the block's width it is a flowing text block of its own.
void set_apart_tall_lines(const ImageArray& image, std::vector<platform::ocr::LayoutBlock>& blocks);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::tesseract_layout
