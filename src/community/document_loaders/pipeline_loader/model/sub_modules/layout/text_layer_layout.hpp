// Layout of text-layer pages (text mode): regions read from the characters
// the PDF holds and the rules it draws, instead of guessed from pixels, so
// that no character of the page falls outside every region.
//
//  - Text: the text layer's lines, in the layer's order, grouped into blocks.
//    A line joins the block above it when it lies below it in the same
//    column (overlapping it sideways), at most 0.8 type sizes under it, in
//    the same type size (within 10%). Code listings and framed text are text
//    blocks like any other.
//  - Title: a block of at most two lines set at least 1.15x the page's body
//    size (the size most characters have), holding at least two letters and
//    no web address.
//  - TableBody: each grid the page's drawn rules make (platform::pdf::
//    find_tables, less the titled boxes drop_titled_boxes tells from
//    tables); lines whose centre lies inside a grid are its cells' and make
//    no block.
//  - Abandon (running heads, running feet, page numbers; the band rule is
//    running_lines.hpp, which OCR mode shares): a line in the top
//    or bottom 8% of the page that is a lone number (digits, or a roman
//    numeral), or whose text, digits aside, recurs in the same band within
//    two pages before or after; anywhere on the page, a page number
//    ("7", "111:7") that a page within two carries at the same height with
//    the value stepping with the page; and a line of the page's first or
//    last row, no larger than the body, that a page within two carries at
//    the same height and left edge, its text the same or the same but for a
//    number stepping with the page.
//  - A review draft's line numbers (a column of bare numbers in the margin
//    rising by one, or by five or ten, beside prose) are no text and no
//    section numbers of the lines beside them.
//  - A heading set bold at the body's size is a Title of its own: bold faces
//    are known by name (weight words, the TeX and URW bold faces), and a bold
//    heading right under one whose number it extends starts a new block.
//    A description list's label on a line of its own is no heading: a line
//    whose text hangs under it (the line under it starts an em or more
//    further right, and either goes on there or stops short of the text's
//    edge), not numbered, at a left edge and indent where three or more
//    such labels of the pages read stand and prose runs too (two lines one
//    under the other starting there). Its text goes on in its block,
//    whatever the faces. A line joined from a label of letters and its text
//    is bold only where both are.
//  - A run-in heading ("5.1 Hyper Parameter Optimization. We tune ..."):
//    bold words opening a paragraph's first line that goes on in a regular
//    face, ending in a full stop (a colon after a section number only), at
//    most 60% of the line, not a statement's or float's label ("Lemma
//    3.2.") nor a list item's (the item's other lines hang to the right),
//    in a style (numbered or not, face) that opens two or more lines of the
//    pages read: its words are a Title, the rest of the line and the
//    paragraph's other lines Text.
//  - Captions are paired by position as in the image analysis
//    (tesseract_layout::items_to_json); a table keeps one of them, the one
//    opening with a word and a number ("Table 1.7: ...") else the nearest,
//    and the others stay text. A block above a table without such a label
//    and farther from it than one of its lines is tall is no caption: a
//    title or text over the table (a slide's title), it stays text. A
//    block a table's label opens ("Table 1.15: ...") within four of its
//    lines of the table is a caption even where the pairing left it text
//    (set under a table whose prose over it was paired first).
// Every item carries "text_layer": true, so that the analysis does not look
// for text lines in its pixels again.
// Boxes are in the pixels of the page image (its width and height over the
// page's). Pages without a character yield nullopt: the caller analyses
// their image instead.
//
// Threads: reads `doc` on the calling thread only (a pdf::Document serves one
// thread at a time). Errors: platform::pdf::PdfError of a page that cannot be
// read.
#pragma once

#include <optional>
#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::text_layer_layout {

using model_init::ImageArray;
using model_init::Json;

// One entry per image: image i is page first_page + i of `doc`.
std::vector<std::optional<Json>> text_layer_layout(const platform::pdf::Document& doc, int first_page,
                                                   const std::vector<ImageArray>& images);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::text_layer_layout
