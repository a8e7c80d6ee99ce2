// Layout analysis behind the layer's face: characters to text lines, lines
// to text boxes, and the reading order of the boxes on one page.
//
// Coordinates here are y-up (a character's y0 is its bottom). Every rule is
// unchanged by moving the whole page, so callers may flip page space by
// negating y.
//
// Rules, with the sizes of the characters and lines involved:
// - Lines. Characters are taken in drawing order; a character continues the
//   line of the character drawn before it when the two overlap vertically by
//   more than line_overlap x the smaller height and the horizontal gap between
//   them is below char_margin x the larger width (at least half the size
//   for two characters of one size on one baseline). A line then continues
//   the line drawn just before it when their boxes overlap vertically by that
//   much and its first character starts right of the other's last one, within
//   char_margin x the larger of their widths (at least half the smaller
//   height): a raised character between two of a line (a second-level
//   superscript, the top dot of a column of dots) breaks no line; where
//   either holds right-to-left letters it may also end left of the other's
//   first character within that gap (such text is drawn run by run from the
//   right, runs of digits and Latin letters left to right). A piece that
//   is only a heading's or an item's number ("1", "2.3", "A.1", "4."; groups
//   of at most three digits parted by dots), with no piece drawn before it
//   on its baseline to its left, goes on with the piece drawn after it that
//   opens on a letter of its size on its baseline (glyph boxes within 5% of
//   the height) at most 1.5 heights right of it ("1 Introduction": the em
//   and more after the number is over twice a narrow "I"); a page number
//   further from its running head stays apart. Pieces
//   drawn one after another on one baseline, up to three sizes apart, are
//   one line when they are words spaced alike (a justified line stretched
//   past an em); see join_justified.
// - Word spaces. One space goes in front of a character that starts more than
//   word_margin x max(its width, its height), and more than half its font's
//   word space, right of the end of the character before it: a character
//   placed on its own, or with letter spacing below half a word space, joins
//   its word; so do the letters of a letter-spaced word, told by the
//   spacing of its line, and the words of a listing set on a column grid,
//   told by its line or another of the page (pdf::letter_spaced_joins;
//   pieces of one baseline weighed together before join_justified weighs
//   their spaces). Lines that
//   hold only white space are dropped. A line holding
//   right-to-left letters takes its characters left to right by position
//   (producers draw such text from either side), its spaces found again so,
//   from the gaps alone (a space glyph there stands for its gap; one of no
//   width over a letter stands for a joiner) and past marks over letters; a
//   footnote's mark beside a letter (pdf::is_footnote_mark, a box's height
//   taken for its size) is parted from it by a space, gap or none; on other
//   lines only an Arabic-Indic one and a Western run opening a note's first
//   word are (pdf::footnote_mark_breaks).
// - Boxes. Two lines are neighbours when one lies within line_margin x its
//   height above or below the other, their heights differ by at most that much,
//   and their left edges, right edges or centres are that close. Neighbours
//   share a box; a box's lines run top to bottom. A table's edge parts boxes:
//   a line whose centre lies inside one of the page's tables (Params::tables)
//   and one whose centre lies outside it are never neighbours (a caption set
//   tight over a table's top rule is no line of its heading row).
// - Formulas. A displayed formula sets its numerators and denominators,
//   limits and scripts on baselines of their own, which the rule above keeps
//   apart. Boxes whose lines are all mathematics (a glyph of a math face, a
//   Greek letter standing alone or a mathematical symbol; words of prose,
//   three letters of a text face or more, function names aside, in at most
//   half the glyphs and two words; no list marker or item label ("1.",
//   "(a)") first, no leader) or short runs of digits, brackets, operators
//   and a formula's punctuation (three glyphs at most) are one box when they
//   stand within one height of the taller's lines of each other across and
//   1.2 of them down, with no other text between them, unless one stands
//   under the other with both left edges at one place (list items, a
//   listing's lines). A group needs two boxes and one of mathematics. Its
//   lines are read in stacks (lines over one another) left to right, each
//   top to bottom.
// - Order. The two boxes (or groups) whose common bounding rectangle wastes
//   the least area are grouped first, preferring pairs with nothing else in
//   that rectangle; this repeats until one group holds the page. Inside each
//   group the member with the smaller (1 - boxes_flow) x0 - (1 + boxes_flow)
//   (y0 + y1) comes first, so boxes_flow 0.5 reads a column to its end before
//   the next column.
// - Gutters inside lines. A line running across a gutter narrower than the
//   gap that parts lines is cut there when the gap is half a size wide or
//   more, the parts beside it are 12 sizes wide (or the part after it is
//   narrower beside such a gutter of a nearby line), and three or more lines
//   within 5 sizes above or below end where it starts and as many start
//   where it ends (within 0.05 pt); never next to leader dots or four
//   letters of one width (monospaced text).
// - Columns. Where a page has a gutter (in the middle 40% of the text's width,
//   the strip one median line height wide that the fewest boxes cross, or
//   half a line height wide when that finds no columns), the
//   boxes crossing it and the boxes beside them cut the page into slabs read
//   top down; a column's line run long into the gutter (half its column wide
//   or more, reaching less than a quarter into the other side) stays in its
//   column. Between them, a band whose left and right parts are two columns
//   (together as wide as the page's text, neither side 1.5 times wider than
//   the other, lines that fill their part on both sides) is read left part
//   first, each part ordered as above. Rows set apart by over a line at the
//   top or bottom of such a band that hold no columns of their own (a
//   running head) are read on their own. A page with no such band is ordered
//   as one whole.
// - Margin notes. A note set in the page margin beside a paragraph (a
//   command's name beside its description, a remark) is read whole before
//   the paragraph, never between its lines. A note holds two characters or
//   more and is neither a number alone (a line's number) nor an item's
//   label ("1.", "(a)", "[Koh02]"); it stands 0.8 sizes or more apart from the text and
//   is at most 0.6 times as wide. Drawn at the end of a line of text whose
//   part before it is 12 sizes wide and ends where three other lines within
//   ten sizes end (the column's edge), or at the start of one whose part
//   after it starts where three others start under a full line (a
//   paragraph runs on into it; a label hanging before an entry's first line
//   follows a short one), it is cut off that line when
//   no other line's ink on the page lies in the middle half of the gap and
//   every other line reaching into the note's stretch of the margin reads
//   as a note (a figure there is a table's column). A paragraph is a run of boxes read one after another, each
//   under the one before (white of at most 0.8 sizes), of one size, starting
//   where its lines start (its first line may be indented), the line before
//   each reaching its right edge within a size. Notes read between its
//   lines, standing beside them, go before its first line in the order
//   they were read, unless a box anywhere on the page reaches into the gap
//   between the notes and the paragraph (prose beside a table's first
//   column or over a list's labels).
// - Frames. A text frame set at the right of a paragraph, the paragraph's
//   lines flowing beside it, is read whole before the paragraph's first line
//   (the lines before it that start where it starts, each within 0.8 sizes
//   under the one before), never between its lines. A frame is a stack of
//   two lines or more of one size (within a tenth), starting at one place
//   (to half a point), each within 0.8 sizes under the one before, its
//   widest line 8 sizes wide or more and at most 0.6 times as wide as the
//   text round it; its lines but the last end within 6 sizes of its
//   widest (wrapped prose, not comments beside code), and neither they nor
//   the lines beside them are set in one width (nine in ten glyphs of a
//   line of four or more sharing a width: code). Each of its lines has
//   a line of the paragraph beside it, 0.8 sizes or more to its left and
//   ending within 6 sizes of it, and no other line of its rows reaches
//   nearer; the lines beside it are one paragraph's (starting at one place,
//   each under the one before), and that paragraph goes on, within 3 sizes
//   over or under the frame's text, in a line reaching across the frame's
//   left edge: a column beside another has no line crossing the white
//   between them.
//
// Work bounds: a page with more boxes than kMaxOrderedBoxes is ordered by top
// edge, then left edge, since grouping costs the square of the box count; on a
// page of more lines than kMaxGroupedLines (lines side by side on one band
// would make neighbour search quadratic) every line is a box of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::layout::analysis {

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

struct Params {
  double char_margin = 2.0;
  double word_margin = 0.1;
  double line_overlap = 0.5;
  double line_margin = 0.1;
  double boxes_flow = 0.5;
  // The page's tables (y-up, as the glyphs): their edges part boxes.
  std::vector<Rect> tables;
};

inline constexpr std::size_t kMaxOrderedBoxes = 1500;
inline constexpr std::size_t kMaxGroupedLines = 10000;

struct Glyph {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // y-up
  char32_t c = 0;
  std::size_t source = 0;  // caller's index of the character
  double space = 0;        // its font's word space at its size; 0 when unknown
  bool math = false;       // set in a face that sets mathematics
};

// One line: its characters in drawing order and, for each, whether a word
// space goes in front of it.
struct TextLine {
  Rect box;
  std::vector<std::size_t> glyphs;  // positions in the input
  std::vector<bool> space_before;
};

struct TextBox {
  Rect box;
  std::vector<TextLine> lines;  // top to bottom
};

// The page's text boxes in reading order.
std::vector<TextBox> analyse(const std::vector<Glyph>& glyphs, const Params& params);

// Every line cut at the x positions given for it (splits[i] for line i;
// none where splits is shorter), the pieces left to right; pieces of white
// space alone are dropped.
std::vector<TextLine> split_lines(std::vector<TextLine> lines, std::vector<std::vector<double>> splits,
                                  const std::vector<Glyph>& glyphs);

// The lines with a margin note drawn on a line of the text (see "Margin
// notes" above) cut off it.
std::vector<TextLine> split_off_margin_notes(std::vector<TextLine> lines, const std::vector<Glyph>& glyphs);

// `order` (positions in boxes) with the margin notes read between a
// paragraph's lines moved before its first line.
void keep_margin_notes_out_of_paragraphs(std::vector<std::size_t>& order, const std::vector<TextBox>& boxes,
                                         const std::vector<Glyph>& glyphs);

// `order` (positions in boxes) with the lines of a text frame that a
// paragraph flows round (see "Frames" above) moved before the paragraph's
// first line.
void keep_frames_out_of_paragraphs(std::vector<std::size_t>& order, const std::vector<TextBox>& boxes,
                                   const std::vector<Glyph>& glyphs);

// The smallest rectangle holding both.
Rect unite(const Rect& a, const Rect& b);

// The root of i's set in a union-find forest of `parent` links (paths are
// halved on the way up).
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i);

// The boxes with those of each display formula joined into one (see
// "Formulas" above), the others as they were, in their order.
std::vector<TextBox> join_display_formulas(std::vector<TextBox> boxes, const std::vector<Glyph>& glyphs);

}  // namespace platform::layout::analysis
