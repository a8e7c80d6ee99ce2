// community.document_loaders.pipeline_loader.process.paragraph_process:
// paragraphs of the assembled pages.
//
// para_split writes `para_blocks` into every page record of `pdf_info_dict`
// ("page_" + index -> page record with `preproc_blocks`): copies of the
// page's blocks in reading order, where
// - a text block is cut into paragraphs after every line that ends a
//   sentence short of the block's right edge (by more than kShortLine of its
//   width) while the next line starts at the left edge, and before a last
//   line shorter than half the width that starts more than kShortLine of it
//   in from the left edge and stands wholly under every line above it, and
//   before a line that opens a description list's item: a label set apart
//   (an em or more) where an item's label above in the block starts, its
//   text starting where the text of the line above starts (unless that line
//   runs on to the page's text edge without ending a sentence), or a label on
//   a line of its own stopping short of the right edge whose text hangs
//   under it (the next line starts an em to eight ems further right, where
//   the text of the line above starts, and the line after it starts there
//   too, or the text stops short of the right edge or ends the block, or
//   the next item follows in the same shape); in a block holding such
//   a label, any line starting where it starts after a line of hanging text
//   opens an item too; such an item goes on no paragraph before it;
// - a text block whose last line runs to the right edge and does not end a
//   sentence, followed by a text block (the next on the page, or the first of
//   the next page) that starts with a lower-case letter or a digit, is
//   continued by it: the follower's lines move to it and the follower is
//   dropped. Headings, tables and pictures in between stop nothing: only the
//   next text block is looked at, and only when no title comes first. On the
//   same page with nothing between, a follower whose first line stands under
//   the block's last line by more than that line's height (a framed listing
//   opening with a line number) starts a paragraph of its own. A block ending
//   in a listing (code throughout, numbered or of two lines or more) is
//   continued below it or on a later page only by the listing going on: a
//   line of code in its size no farther left, or the next line number.
// A line stopping short of its block's right edge (by more than kShortLine of
// its width) before an indented line ends a paragraph without being cut
// there: its copy carries `ends_paragraph`: true.
// `preproc_blocks` is left as it was. A block's text is merge_para_with_text.
// Threads: pure over the caller's records. Errors: nlohmann::json errors for
// a record without `preproc_blocks`, or a line without `bbox`.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::process::paragraph_process {

using Json = nlohmann::ordered_json;

inline constexpr double kShortLine = 0.15;

void para_split(Json& pdf_info_dict);

// A block's text: per line its spans' `content` joined by one space (none
// next to CJK characters; inline formulas as "$latex$"); lines joined by one
// space, except after a hyphen that splits a word (removed; the next line
// goes on in a small letter of any script; see text::break_hyphen), after
// any other hyphen or a dash closed up to its word, or between CJK
// characters (nothing between). A hyphen ending a line whose last span ends
// in a typewriter face (`end_font`) is code and stays, closed up. After a
// line marked `ends_paragraph`, or before a conjunction
// (text::suspended_hyphen), a hyphen splits nothing and closes up to
// nothing: one space follows (none next to CJK). "" without lines.
std::string merge_para_with_text(const Json& para_block);

}  // namespace community::document_loaders::pipeline_loader::process::paragraph_process
