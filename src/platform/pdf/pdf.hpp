// The PDF layer: the only code that talks to MuPDF. Opens documents from a
// path or from bytes, reads page sizes, structured text with per-character
// fonts and boxes, plain text, links, pictures with their stored bytes and
// ruled line art; renders pages; creates and writes PDFs.
//
// Coordinates: points with the origin at the page's top-left corner and y
// growing downwards (MuPDF's page space), unless a name says otherwise.
//
// Threads: every open document has a MuPDF context of its own (its own
// store and caches), so documents on different threads never wait for each
// other. A `Document` may be handed to another thread but must not be used by
// two threads at once; `copy_page` reads the source document too, so neither
// may be in use elsewhere meanwhile. Everything returned is a plain value the
// caller owns.
//
// Throws: `PdfError` for every MuPDF failure, with a message naming the
// document, the operation and MuPDF's own reason; `DocumentLimitError` once
// a document has spent its DocumentLimits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/pool/pool.hpp"

namespace platform::pdf {

class PdfError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// A document that has cost more work than its DocumentLimits allow: every
// later read of it is refused. Not a PdfError, so that callers which drop
// one unreadable page and go on stop the whole document instead.
class DocumentLimitError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

struct Point {
  double x = 0, y = 0;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// ---- structured text ------------------------------------------------------

// One character of a page's text. An accent drawn as a glyph of its own over
// or under the letter beside it (TeX's fonts without accented letters) is
// read as part of that letter: one accented character (NFC), the accent's
// glyph gone.
struct Char {
  char32_t c = 0;
  // The glyph's box (bounding box of its quad); a combining mark that its
  // glyph gives after the glyph's own character has that glyph's box and
  // origin.
  Rect box;
  Point origin;    // baseline origin
  float size = 0;  // font size in points
  int font = 0;    // index into PageText::fonts
  // Font sizes below the baseline (negative) where the layout box starts
  // when not at the font's descent (see PageText::settle_descents); NaN
  // otherwise.
  float descent = std::numeric_limits<float>::quiet_NaN();
};

struct Line {
  Rect bbox;
  int wmode = 0;   // 0 horizontal, 1 vertical
  Point dir;       // baseline direction, unit length
  std::vector<Char> chars;
};

struct TextBlock {
  Rect bbox;
  std::vector<Line> lines;
};

struct PageText {
  Rect bounds;                      // the page's box
  std::vector<std::string> fonts;   // font names as MuPDF reports them
  // Per font, in units of the font size (negative): the Descent its PDF font
  // descriptor declares, else the one of the font file.
  std::vector<double> descenders;
  // Per font, in units of the font size: the advance of its word space;
  // NaN when the font has no space glyph (a Type 3 font, a subset without one).
  std::vector<double> spaces;
  std::vector<TextBlock> blocks;    // in MuPDF's order

  // A character's box for layout work: the glyph's horizontal extent and,
  // vertically, one font size starting at the font's descent below the
  // baseline (so lines of one size have one height whatever the font).
  Rect layout_box(const Char& c) const;
  // The layout box of a character of `line`: on a turned line (see Turn) it
  // is found in the line's reading space and turned back, so it runs along
  // the baseline as far as the glyph does; the box above would stand across
  // the baseline, a size before the glyph.
  Rect layout_box(const Char& c, const Line& line) const;
  // Places characters whose layout box shares no line with the text-face
  // characters next to them in their line (over half the smaller size, as
  // lines are joined). Symbol and extension fonts declare their deepest
  // glyph's descent and some producers write 0, so a "|" or a bracket on a
  // text baseline gets a box a line lower or higher than the letters beside
  // it; a radical sign or a large delimiter is drawn hanging from a raised
  // origin. A character of a font whose descent no text face has (more than
  // 0.45 of the size below the baseline, or less than 0.1) takes the
  // descent of the page's text face (the one among the others that sets the
  // most characters) where that shares more height with its neighbours; any
  // character then takes a box hung one size down from its origin where
  // that puts it on a neighbour's line and shares more still. A page with no
  // text face, and a line not written left to right, are left as they are.
  // Read pages have this done already.
  void settle_descents();
  // Every character, block by block and line by line.
  std::vector<const Char*> chars() const;
};

// ---- reading direction ---------------------------------------------------

// The rotation about the origin that brings text set along a baseline
// direction into reading space: x runs along the text, y across its lines
// downwards, as for upright text in page space. Turned pages (/Rotate) and
// text drawn turned on an upright page (landscape tables) are read there.
struct Turn {
  double cos = 1, sin = 0;  // of the baseline's angle in page space
  bool upright() const { return cos == 1 && sin == 0; }
  Point apply(Point p) const;  // page space to reading space
  Point undo(Point p) const;   // reading space to page space
  // The box of the turned corners.
  Rect apply(const Rect& r) const;
  Rect undo(const Rect& r) const;
  bool operator==(const Turn&) const = default;
};
// The turn that reads `line`: none for horizontal lines (a baseline within
// about 8 degrees of left to right, as scanned pages lean) and vertical
// writing; a quarter turn for a baseline within that of an axis; the
// baseline's own angle otherwise.
Turn reading_turn(const Line& line);

// A page's text split by reading direction, each part in its reading space
// (characters, lines and blocks turned, lines marked left to right,
// descents settled there; upright lines as they stand). The part with the
// most characters comes first. Empty when every line is upright: the page's
// text is then read as it is, without a copy.
struct TurnedText {
  Turn turn;
  PageText text;
};
std::vector<TurnedText> by_direction(const PageText& text);
// The quarter turns clockwise (0 to 3) that bring a page's text upright: those
// of the direction holding the most characters, where that is a right-angle
// turn (upside down, or a quarter either way) holding over three times as
// many as the upright lines do; 0 otherwise (slanted text turns no page).
int upright_quarters(const PageText& text);
class Document;
// The file of `doc` written again with each page whose text asks for it
// (upright_quarters) turned upright (turn_page), for every reader of it to
// read those pages in their text's direction. nullopt when no page asks for
// it, and when the file cannot be written again (an object its object
// stream lacks), `why` then saying why. `doc` is left with the pages turned
// in memory. A page that cannot be read is left as it stands. With `blank`,
// each page is marked there when it draws nothing at all (the same reading
// tells, so a caller that skips such pages needs no second pass).
std::optional<std::vector<unsigned char>> upright_file(Document& doc, std::string* why = nullptr,
                                                       std::vector<char>* blank = nullptr);

// Right-to-left text: a line read off a page in the order its glyphs stand
// (left to right) put into the order it is read, by the Unicode
// bidirectional algorithm (ICU). Nothing here throws: text ICU cannot take
// comes back unchanged.
//
// The character a glyph name stands for, 0 when none: "uniXXXX" and
// "uXXXX" to "uXXXXXX" by their code, a name of the standard glyph list (also
// with a number after it for a variant, "hiriq1", or with "final" after the
// letter, "memfinal"), or a name spelling a character's Unicode name in camel
// case ("ThaiCharacterKoKai"; one trailing word naming a form of it may
// follow, "ThaiCharacterSaraILeft"); anything after a period marks a variant
// and is ignored. A name the list holds only with "hebrew" after it
// ("sofpasuq", "maqaf") is read as that, and so is a name Hebrew fonts give
// outside the list ("circledash", the dotted circle). The PDF layer reads a
// glyph by its name where its font maps it to no character or to a control
// character, and leaves a glyph with neither a character nor an outline out
// of the text.
char32_t unicode_from_glyph_name(std::string_view name);
// The characters a glyph name stands for, empty when none: the one of
// unicode_from_glyph_name, or for a name made of names of Hebrew letters and
// points (and the dotted circle), the characters of its parts in order
// ("shinshindotdagesh": shin, shin dot, dagesh; "kaffinalsheva"); a word
// telling where a point is set adds none ("patahfurtivum": patah). Arabic
// names outside the list read as the letter's Unicode name run together,
// with the form the glyph draws after it ("yehfinal", "lamwithalefisolated",
// "arabickaffinal"), or with a form suffix after a period ("kaf.medi", read
// as Arabic though "kaf" alone is Hebrew's); a name standing for an Arabic
// presentation form gives the letters it is a form of ("uniFB8F": keheh;
// the lam-alef ligature: lam, alef).
std::u32string characters_from_glyph_name(std::string_view name);

// Whether a font sets mathematics (math italic, symbols, extension pieces):
// the TeX math faces and their kin by name, or a face named "Math" or
// "Symbol"; a subset tag in front ("ABCDEF+CMMI10") is passed over.
bool math_face(std::string_view font_name);

// Whether a font is a typewriter face, as listings and code are set in: a
// name with "mono" or "courier", TeX's typewriter faces ("CMTT10",
// "LMMono", "SFTT"), or a fixed-pitch family named otherwise
// ("LetterGothic", "Consolas", "Inconsolata"); a subset tag in front is
// passed over.
bool typewriter_face(std::string_view font_name);

// A letter of a right-to-left script (bidirectional class R or AL: Hebrew,
// Arabic, Syriac, Thaana, N'Ko, ...).
bool is_right_to_left(char32_t c);
bool has_right_to_left(std::string_view s);
// A combining mark (vowel signs, points, accents set over or under a letter).
bool is_mark(char32_t c);
// Whether a mark standing between two letters of a line in visual order,
// where a word gap parts them, belongs to the right one (left edge `x0` to
// `x1`) rather than the left one: its centre lies nearer that letter's box.
// A vowel sign over the last letter of a right-to-left word (its left end)
// so stays in that word.
bool mark_goes_right(double mark_x0, double mark_x1, double left_x0, double left_x1, double right_x0,
                     double right_x1);
// The gap beyond which two glyphs of a line holding right-to-left letters,
// taken left to right, stand in two words (as line_text parts them): 0.1 of
// the glyph's width or type size, the larger.
double right_to_left_word_gap(double width, double size);
// Whether a digit beside a letter of a line is a footnote's mark: set smaller
// (under 0.85 of the letter's size) and raised (the bottom of its box over
// 0.2 of the letter's size above the letter's; `raise` is that distance,
// upwards). A smaller digit on the letter's baseline is no such mark. Such a
// mark is set close to the word it follows and to the first word of its
// note, with no gap, yet is a word of its own.
bool is_footnote_mark(char32_t digit, double digit_size, char32_t letter, double letter_size, double raise);
// Whether such a mark is parted from the letter beside it on any line, not
// on lines holding right-to-left letters alone: an Arabic-Indic or extended
// Arabic-Indic digit (U+0660-0669, U+06F0-06F9) is never part of a Latin
// word, where a Western one may be (a raised "2" after "m").
bool is_footnote_mark_anywhere(char32_t digit, double digit_size, char32_t letter, double letter_size,
                               double raise);
// A glyph of a line as the footnote-mark test weighs it: its character, type
// size, the bottom of its box (upwards) and whether a word gap precedes it.
struct MarkGlyph {
  char32_t c;
  double size;
  double bottom;
  bool gap_before;
};
// Which glyphs of a line without right-to-left letters, in the order drawn,
// a footnote's mark parts from the glyph before: an Arabic-Indic mark beside
// a letter (is_footnote_mark_anywhere), and the letter after a run of
// Western digits that is a note's mark before its first word: each digit a
// footnote's mark beside that letter, the run opening its word (at the
// line's start or after a gap or white space), and the letter opening a word
// of at least three letters on one baseline. A power stays in its word ("x"
// squared "y", ten cubed "m"), and so does a mass number before an element's
// symbol of one or two letters.
std::vector<bool> footnote_mark_breaks(const std::vector<MarkGlyph>& line);
// A glyph of one line, blanks left out, as ligature_order weighs it: its
// character, its extent along the line and its baseline.
struct LineGlyph {
  char32_t c;
  double x0, x1;
  double baseline;
};
// Where each glyph of a line sorts along it. The later letters of a ligature
// glyph ("ÙØ§", "fi") come without width at the glyph's end, where the next glyph
// starts too: each takes the glyph's extent and sorts with its first letter,
// after it in reading order, which for a right-to-left letter is left of it.
// So does a mark that its glyph gives after the letter ("shinshindotdagesh"),
// which comes with the glyph's box (see Char): it follows its letter in
// reading order, in the letter's direction. A mark drawn as a glyph of its
// own sorts by where it stands.
// Returns the glyphs' indices in that order (ties keep the order drawn) and
// each glyph's extent as placed.
struct LigatureOrder {
  std::vector<std::size_t> order;
  std::vector<std::pair<double, double>> extent;  // x0, x1 per glyph as given
};
LigatureOrder ligature_order(const std::vector<LineGlyph>& line);

// One line in visual order in reading order. A line holding no right-to-left
// letter comes back as it is. A line with at least as many right-to-left
// letters as left-to-right ones reads from the right; runs of digits and of
// left-to-right words inside it keep their own order; brackets are mirrored
// as the glyph order turns.
std::string visual_to_logical(std::string_view line);
// The text of one line's characters, in the order given; a line holding
// right-to-left letters is taken left to right by where the characters stand
// (producers draw such text from either side), its word spaces found from
// the gaps between letters (over 0.1 of the glyph's width or type size, the
// larger, as the layout analysis finds them; a mark over a letter neither
// opens nor closes one; a footnote's mark beside a letter is parted from it
// whatever the gap), and put in reading order. Other lines keep the spaces
// drawn, and part only the footnote marks footnote_mark_breaks finds. A
// turned line (its baseline direction `dir`, as Line::dir) is so taken in its
// reading space (see Turn).
std::string line_text(const std::vector<const Char*>& chars, Point dir = Point{1, 0});

// Joins the lines of `text` that are pieces of one line holding right-to-left
// letters: a producer that draws such a line run by run (digits and Latin
// words left to right inside it) makes the reader start a new line wherever
// the pen turns back. Horizontal upright lines on one baseline (within 0.2
// of the smaller type size), no further apart than the larger type size, at
// least one of each pair holding a right-to-left letter, become one line in
// the place of the first of them, its characters in the order they stand from
// left to right. Each line is weighed against a bounded number of lines
// near its baseline.
void join_right_to_left_runs(PageText& text);

// Whether `c`, drawn right after `before` on a left-to-right line, goes on
// the same word: neither is blank, they share a baseline, and `c` starts
// where `before` ends: not past the word gap lay_out_text splits at, nor
// further back than kerning moves a letter (0.15 of the type size), as text
// of the next table cell does under a word that runs into it.
bool continues_word(const Char& before, const Char& c);

// Letter-spaced text (spaced-out emphasis, a heading's character spacing,
// Hangul set with tracking) puts a gap between the letters of a word that
// may be wider than the rule for word spaces allows: read by that rule, each
// letter is a word. A glyph of one line, left to right, as weighed here:
struct SpacedGlyph {
  double x0 = 0, x1 = 0;  // its extent along the baseline
  double size = 0;        // type size
  char32_t c = 0;
  bool spaced = false;    // a space glyph is drawn between it and the one before
};
// For each glyph, whether the gap before it lies inside a letter-spaced word
// (no word space goes there). Glyphs closer than 0.05 of the size touch and
// stand together (a letter with its punctuation, a word set solid). The
// line's letter gap is the narrowest gap between two letters standing on
// their own, at most half the size, and three such gaps must share it
// within 0.01 of the size: tracking adds one amount between letters, where
// word spaces stretch (it may come as wide as a font's word space, so that
// width tells nothing here). A word is a run of lone letters (and
// punctuation) parted by that gap (within 0.01 of the size); it is joined
// where the gaps around it are word gaps, 1.5 letter gaps or more (up to 3
// sizes, or a drawn space), or the line's ends. The line takes none of it
// unless such words hold three letter gaps and one stands beside a word
// gap, and none where a word set solid or a number stands a letter gap from
// a neighbour: that gap is then the line's word space (initials "A B C"
// between words, a row of single letters or digits in a table's columns).
// It also joins what a column grid sets apart: source listings set in a
// proportional font on fixed columns put each token (a word, a mark) in a
// box as many columns wide as it has glyphs, the glyphs spread evenly inside
// (one gap before, between and after them), so the gaps differ from word to
// word. A token is a run of three glyphs or more parted by one gap (within
// 0.005 of the size), its column the box's width over its glyphs; the line
// is on a grid where two tokens spread by 0.02 of the size or more (up to
// half the size), by unlike gaps, agree on their column within 2%, where
// one such token has a mark (no letter or digit) beside it whose box, one
// column centred on it, adjoins the token's or lies one column away
// (within 0.5% of a column), or where one fills a column of `pitches` (the
// grids of the page's other lines) within 2%. The glyphs of a token whose column lies within 10% of the pitch
// join, and so do two boxes closer than 0.3 of a column: a glyph of no token
// counts as one column centred on it where the boxes beside it lie whole
// columns away (within 0.3), and a blank is an empty column, or a drawn
// space.
std::vector<bool> letter_spaced_joins(const std::vector<SpacedGlyph>& line, const std::vector<double>& pitches = {});
// The column of the grid the line is set on by its own tokens, as above; 0
// when it shows none.
double line_pitch(const std::vector<SpacedGlyph>& line);
// Lines of a page's text (read with spaces where gaps stand, as MuPDF makes
// them) that hold letter-spaced words: the spaces inside those words are
// dropped, and the pieces of one baseline that the reader cut at wide word
// gaps (upright lines without right-to-left letters, on one baseline within
// 0.2 of the type size, up to 3 sizes apart, left to right) become one line,
// in the place of the first, a space between pieces, where the row they make
// holds letter-spaced words by letter_spaced_joins.
void join_letter_spaced_runs(PageText& text);

// Text of some characters of a page laid out as a reader would: lines by top
// edge (tops within 3 pt share a line, taken top to bottom), words split at
// white space and at horizontal gaps over 0.15 of the type size between Latin
// characters (3 pt at most, and 3 pt next to CJK characters), words joined by
// one space, lines by "\n". A line holding right-to-left letters is put in
// reading order (visual_to_logical). Characters of turned lines are
// laid out in their reading space (see Turn), the direction holding the most
// of them first.
std::string lay_out_text(const PageText& text, const std::vector<const Char*>& chars);

// Plain text of the characters whose glyph box has its centre inside `clip`,
// in the page's block and line order, as they stand (spaces kept); each line
// that gives any character is ended by "\n". The page's text read once can
// so be clipped many times (one link anchor after another).
std::string clip_text(const PageText& text, const Rect& clip);

// ---- pictures, links, line art ----------------------------------------------

using Bytes = std::vector<unsigned char>;

// One draw of a picture. Draws of the same stored bytes on one page share
// one copy of them (and one decoding), so a picture drawn a thousand times
// costs its bytes once.
struct Image {
  Rect bbox;                     // where the picture is drawn on the page
  int width = 0, height = 0;     // pixels, as the picture declares them
  std::string format;            // "jpeg", "jpx", "flate", "raw", ...
  std::shared_ptr<const Bytes> data;  // the stream's bytes as stored (still encoded); never null
  // The decoded picture as PNG (RGB or grey), for pictures whose stored bytes
  // are no image file of their own (anything but "jpeg" and "jpx"); filled
  // when asked for, null when decoding failed.
  std::shared_ptr<const Bytes> png;
};

// Limits of the work one page may cost, checked while it is interpreted. A
// page stops at the first limit it passes, keeping what it read before, and
// Content::warnings says so. The defaults lie far above real pages: the
// densest pages of Debian's documentation measured (bench/hostile/
// page_density.py over the 30 largest TeX manuals, an emoji chart, a CNC
// manual and 300 pages of a language reference) held 7,133 characters and
// 10,470 drawing calls; the limits are 28 and 95 times that.
struct PageLimits {
  std::size_t max_chars = 200'000;         // glyphs shown, visible or not
  // Drawing calls: filled, stroked or clipping paths, text runs, pictures,
  // shadings, tiles (a form drawn again and again shows as its clips).
  std::size_t max_operations = 1'000'000;
  std::size_t max_pictures = 1'000;        // picture draws listed; later ones left out
  // Pictures declaring more pixels (width x height) are left out before
  // anything is decoded. JPEG 2000 pictures are decoded by MuPDF when the
  // page is read, so this cannot spare their decoding.
  std::uint64_t max_picture_pixels = 178'956'970;
};

// Limits of the work a whole document may cost, summed over its pages and
// every handle on it, each read of a page counting again (a loader that reads
// a page twice spends twice). PageLimits bound one page; these bound a small
// file that repeats a costly but legal page thousands of times (one shared
// form of 150,000 glyphs drawn on 2,000 pages), so they grow with the file:
// text takes at least a byte for every few characters even compressed.
struct DocumentLimits {
  std::uint64_t max_chars = 0;       // glyphs shown, as PageLimits counts them
  std::uint64_t max_operations = 0;  // drawing calls, as PageLimits counts them
  // What a document of `bytes` bytes opens with: 32 characters and 32
  // drawing calls a byte, and never under 1,000,000 characters and
  // 10,000,000 calls. The largest Debian manuals spend under one character
  // a byte (docs/layout.md).
  static DocumentLimits for_file(std::uint64_t bytes);
};

struct Link {
  Rect rect;
  std::string uri;
  bool external = false;          // a URI action rather than a place in the file
  std::optional<int> page;        // internal target: page index from 0
  std::optional<Point> point;     // internal target point, when the link names one
};

// A straight, axis-parallel piece of line art: a stroked line, or an edge of a
// rectangle (filled or stroked). Curves and slanted lines are not collected.
// Fills the page's own colour hides are left out, unless drawn over a
// visible fill, and so are strokes wider than 6 pt: a band of colour laid
// over a row or a column, no rule.
struct Segment {
  Point a, b;                  // a <= b along the segment's axis
  bool horizontal = false;
  // An edge of a visible filled area at least 4 pt each way (a shaded cell,
  // row or box), not a stroke nor a rule drawn as a thin filled bar.
  bool fill = false;
};

struct LineArt {
  std::vector<Segment> segments;
  bool truncated = false;      // the page held more than the limit asked for
};

// ---- ruled tables ---------------------------------------------------------------

struct TableSettings {
  double snap_tolerance = 3;          // parallel edges this close are aligned
  double join_tolerance = 3;          // collinear edges with gaps this small are joined
  double edge_min_length = 3;         // shorter edges are dropped after joining
  double intersection_tolerance = 3;  // how far an edge may fall short of a crossing
  // Work limits: a page beyond them yields no tables (and `gave_up`).
  std::size_t max_edges = 20000;
  std::size_t max_intersections = 100000;
  std::size_t max_steps = 5000000;
};

struct FoundTable {
  Rect bbox;
  std::vector<Rect> cells;             // by top, then x0
  // Grid rows (cells grouped by equal top) over the table's distinct cell
  // left edges: the index of the cell starting there, or -1 where a merged
  // cell covers the position.
  std::vector<std::vector<int>> rows;
  // Set on a grid drawn by fills alone whose top row is one unsplit bar
  // over a single row of two areas or more: a titled box whose body is set
  // side by side, or a table under a shaded head row. drop_titled_boxes
  // tells them apart by the bar's words.
  std::optional<Rect> title_bar;
  // Per cell (as `cells`), set by find_tables: whether a stroke rules one of
  // its sides rather than the edges of shaded areas alone.
  std::vector<bool> stroked;
  // Set by find_tables on a table joined from one-row shaded tables stacked
  // (rows shaded by turns) when no rule closes it beyond its first or last
  // row: that row's height. The plain row beyond may hold words of the table
  // (add_plain_end_rows).
  double open_above = 0, open_below = 0;
};

struct TableSearch {
  std::vector<FoundTable> tables;      // by top, then x0 of their first cell
  bool gave_up = false;
};

// Tables ruled by line art: edges are snapped, joined, crossed; each smallest
// rectangle whose four sides are ruled is a cell; cells sharing a corner form
// a table; tables of a single cell or a single column (stacked frames) are
// dropped, and so are tables of one row drawn by fills alone (Segment::fill,
// no stroke along them: shaded boxes side by side). Where two or more
// horizontal rules of a table run past its outermost vertical rule, the grid
// is closed at the innermost of their ends, so the outer columns are kept;
// likewise vertical rules past its top or bottom rule keep the outer rows.
// A grid drawn by fills alone also needs two columns and two rows of its own
// past the slivers (under 6 pt) that offset fills leave between their edges:
// a box over its drop shadow, or a title bar over a body, is one box.
TableSearch find_tables(const LineArt& art, const TableSettings& settings = {});

// Drops the tables marked with a title bar (FoundTable::title_bar) whose
// bar's words do not head two of the columns below: a title set over a body
// split in two parts is no table's head row. Words of the bar are runs of
// its characters parted by gaps over one type size.
void drop_titled_boxes(std::vector<FoundTable>& tables, const PageText& text);

// Rows shaded by turns leave the table's first or last row unshaded, with no
// edge beyond it: on a table marked open there (FoundTable::open_above,
// open_below), the band as tall as its end row beyond it becomes a row of
// the table, its cells those of the end row, when its words stay inside the
// table, none runs over a side of its column (beyond a quarter of its type
// size), two columns or more hold words and no other table lies there.
void add_plain_end_rows(std::vector<FoundTable>& tables, const PageText& text);

// Drops the tables that are a lattice drawn under text (grid paper behind a
// box): more than two thirds of their cells hold no word, and half of their
// words or more run over a side of the cell they start in (by a quarter of
// their type size). A word is a run of characters continuing one another on
// a line. A grid without a word is kept (a page of text drawn as outlines
// tells by it that it has no text layer).
void drop_lattices(std::vector<FoundTable>& tables, const PageText& text);

// Drops the tables that are drawings rather than tables:
//  - a grid whose box holds the whole of `page` (the page's box; a table
//    reaching each of its edges within 1 pt) is the page's background and
//    frame, as a slide draws them;
//  - a grid with a cell that no stroke rules (FoundTable::stroked; tables
//    without the marks are left to this rule's other half) holding
//    more than three lines of words is coloured areas holding prose: a
//    miniature slide, a panel beside a box, a coloured box of paragraphs. A
//    shaded row wraps to three lines at most, as find_rule_tables has it.
//    Such a grid is kept as a table when its long cells (over three lines,
//    stroked or not) are set in rows and columns of other cells: it has
//    four rows or more of cells holding words, no more than half of those
//    cells are long, no more than a tenth of its words run over their
//    cell's side (drop_lattices), and each unstroked long cell shares its
//    top and bottom with another cell holding words and its left and right
//    side with a cell holding words above or below it (a remarks column, a
//    column of diagrams beside their names);
//  - on a page holding words, a grid with fewer than two cells holding words
//    is lines crossing in a drawing (a picture's grid, a measure's label
//    boxed between arrows);
//  - a grid through whose sides lines of text run on in more than half of its
//    rows holding words is boxes set in running text (badges on lines one
//    under another): a word in none of its cells (beyond its sides, or past
//    the end of a shorter row) stands on the baseline (within 0.5 pt) of a
//    word of the row, no more than a type size beyond the row's side.
// A line is a run of words (drop_lattices) whose first glyphs' centres lie
// within half a type size of each other, counted in the cell its first
// glyph's centre lies in.
void drop_drawings(std::vector<FoundTable>& tables, const PageText& text, const Rect& page);

// Borders stroked thick in the paper's colour between shaded cells (as
// office suites print white borders) run half their width past the
// shading, and the strip of white between the shading's edge and the
// border's far edge closes a row or a column of the grid: an end row or
// column (top, bottom, left or right) holding no word and thinner than the
// table's smallest type size is such a strip, and is taken off the table
// when every cell along that side ends at one line (no merged cell reaches
// into it) and two rows and two columns stay. A real empty row holds a
// line's height at least.
void drop_border_strips(std::vector<FoundTable>& tables, const PageText& text);

// A grid row holding several rows of text that no rule parts (a table ruled
// only under its head and at its foot, columns ruled or not) is cut into one
// row per text row: where two of its cells or more hold words and each of
// them holds its lines on the same baselines (within 0.3 type sizes; a step
// over half a type size starts a cell's next line), the row is cut midway
// between the centres of one line's words and the next's. A cell wrapping
// over more lines than its neighbours, or centred between their lines, or a
// line of a cell ending in a word broken by a hyphen (a letter before it)
// keeps its row whole, and so does a row a merged cell reaches into or out
// of. A table that rules its rows apart (four rows or more holding words,
// two thirds of them not cut so: one line, or cells wrapping) keeps its rows; so do tables not drawn as a
// grid (no FoundTable::stroked marks), whose rows come from their words.
void split_unruled_rows(std::vector<FoundTable>& tables, const PageText& text);

// The grids a page's line art gives (find_tables), weighed against its text
// as every reader of tables does: plain end rows taken in
// (add_plain_end_rows), then titled boxes, lattices and drawings dropped
// (drop_titled_boxes, drop_lattices, drop_drawings), then border strips
// taken off (drop_border_strips), and rows no rule parts cut into their
// text rows (split_unruled_rows).
void fit_tables_to_text(std::vector<FoundTable>& tables, const PageText& text, const Rect& page);

// ---- tables set sideways ----------------------------------------------------------
//
// A table turned a right angle among upright text (a table set sideways, or
// upside down) is found in its text's own reading space (see Turn), where
// its rows run across as an upright table's do: the part of the page's text
// read that way (by_direction), the page's line art turned with it.

// The line art turned into the reading space of `turn`: a rule across the
// turned text is horizontal there.
LineArt turn_line_art(const LineArt& art, const Turn& turn);

// How a reader finds the tables of upright text: from the text, the line
// art and the page's box, all in one space.
using TableFinder = std::function<TableSearch(const PageText& text, const LineArt& art, const Rect& page)>;

struct TurnedTable {
  Turn turn;         // the turn that reads its text
  FoundTable table;  // box, cells and title bar in page space
};

struct TurnedTables {
  std::vector<TurnedTable> tables;  // part by part (as `parts`), each in its search's order
  bool gave_up = false;             // a search gave up
};

// The tables `find` gives in each part of `parts` (a page's text split by
// by_direction) that reads turned a right angle, searched in that part's
// reading space (`art` and the page's box `page` turned with it), brought
// back to page space. Those overlapping a table of `upright` (the tables
// found in the page as it stands) are left out: the upright reading holds
// them.
TurnedTables find_turned_tables(const std::vector<TurnedText>& parts, const LineArt& art, const Rect& page,
                                const std::vector<Rect>& upright, const TableFinder& find);

// ---- tables ruled across ----------------------------------------------------------
//
// Tables ruled by horizontal rules only (a top, a head and a bottom rule, or
// a rule under every row, with or without inner vertical rules), read from a
// page's text: the rules give the table's extent and row bands, the words
// give its columns and rows. A region without a rule above and below it is
// never a table, however well its words line up.
//
//  - Rules: horizontal line art at least 20 pt long; pieces on one line
//    (within 0.5 pt) with gaps up to 3 pt are one rule, and then such lines
//    less than 2 pt apart are one (a filled hairline gives two edges),
//    whatever order the page draws its pieces in. Edges of two fills more
//    than 0.2 pt apart are two edges too (a thin frame drawn as a fill
//    under a box's ground).
//  - Bands: the space between a rule and the next rule below it of the same
//    extent (ends within 4 pt). A band is not a table's when a word in it
//    runs more than one type size past the rules' ends (body text), when
//    vertical strokes close it on both ends (a framed box), or when it holds
//    one of `gridded` (the grid is the table; the rules round it are other
//    boxes' edges, a slide's title bar and a note's frame).
//  - Shaded rows: the top and bottom edges of a filled area are rules too
//    (its sides close no box), but bands ruled only by such edges make a
//    table only where two of them or more hold words, and a band of more
//    than three lines is a shaded box, no row: one shaded ground (a
//    listing, a highlighted paragraph, an example box) is no table. Rows
//    ruled by such edges alone are a table's only when shaded as
//    RuleTableSettings::shaded_rows_only has it, even where any rules are
//    taken: shaded headings over prose, a listing shaded line by line, a
//    slide's blocks are no rows. Such a table takes the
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

struct Word {
  Rect box;          // the union of its glyph boxes
  Point start;       // centre of its first glyph
  double baseline = 0;
  double size = 0;
  std::string text;
};

// The words of a page in the text layer's order.
std::vector<Word> page_words(const PageText& text);

// The words whose first glyph lies inside `cell`, visual line by visual line
// (top to bottom, then left to right), its words joined by single spaces
// and its lines as a cell's lines join (text::join_cell_lines).
std::string cell_text(const std::vector<Word>& words, const Rect& cell);

struct RuleTable {
  Rect bbox;
  std::vector<Rect> cells;  // tiling the table, by row then column
  int rows = 0, columns = 0;
};

struct RuleTableSettings {
  // Only tables of shaded rows: rows shaded by turns (among the bands
  // holding words, one at least is painted, a shaded area's side running
  // along its end, and one lies plain between edges of shading), or rows
  // shaded alike (every band holding words painted, each parted from the
  // next by a white gap: two edges of shading a hair apart with no shading
  // between them, or plain bands holding no word nor edge, together no
  // taller than half a type size; the first row's top and the last row's bottom
  // single edges, where a box's frame drawn as a fill under its ground
  // gives two), whatever strokes rule the table besides; and the rows'
  // first cells start at one x, within a type size (prose indented under
  // shaded headings is no row).
  // Painted rows touching or overlapping one another are one shaded ground
  // (stacked shaded headings or boxes, highlighted lines, a listing shaded
  // line by line); a table ruled by strokes alone is left to be read as text.
  bool shaded_rows_only = false;
};

// The rule-only tables of `page` (its box), leaving out rules inside
// `gridded` (the page's fully ruled tables, found by find_tables). Rules
// under a running head and over a running foot (in the top and bottom 12% of
// the page) enclose no table together. By top.
std::vector<RuleTable> find_rule_tables(const std::vector<Word>& words, const LineArt& art,
                                        const std::vector<Rect>& gridded, const Rect& page,
                                        const RuleTableSettings& settings = {});

// ---- rendering ------------------------------------------------------------------

struct Pixmap {
  int width = 0, height = 0;
  int channels = 3;            // 3 RGB, 4 RGBA (straight, not premultiplied)
  std::vector<unsigned char> samples;  // rows top to bottom, no padding
};

// PNG bytes of a pixmap.
std::vector<unsigned char> encode_png(const Pixmap& pixmap);

struct Color {
  double r = 0, g = 0, b = 0;  // 0..1
};

enum class StandardFont { kHelvetica, kHelveticaBold, kTimes, kTimesBold, kCourier, kChinese };

struct SaveOptions {
  bool garbage_collect = true;
  bool compress = true;
  // Objects the file's cross-reference names but cannot give (an object
  // stream that lacks one) are written as null, as readers take them.
  bool missing_as_null = false;
  // Non-empty: encrypt with AES-256 using these passwords.
  std::string user_password, owner_password;
};

namespace detail {
struct DocumentImpl;  // the open document's library state (pdf_internal.hpp)
}

// One open document. Move-only; releases MuPDF's document when destroyed.
class Document {
 public:
  // Opens a file; `type` names the format ("pdf", "xps", "epub", ...) when
  // the file name does not. The file stays open and is read from disk as
  // pages need it, so what memory it costs does not grow with its size; a
  // file changed or cut short meanwhile is read as it then stands (PdfError
  // where that is damaged). Throws PdfError for a missing, unreadable or
  // damaged file, or one MuPDF cannot recognise.
  static Document open(const std::string& path, const std::string& type = "");
  // Opens bytes of the named type ("pdf" by default); `name` is used in
  // messages only.
  static Document open_bytes(std::vector<unsigned char> bytes, const std::string& type = "pdf",
                             const std::string& name = "<memory>");
  // Another handle on the same document, for another thread: a MuPDF
  // context and document of its own over the file or bytes this one was
  // opened from, which all handles share (the file is not opened again by
  // its path, a file renamed meanwhile stays the one read). Throws PdfError
  // for a document made with create() or one that fails to open again.
  Document another_handle() const;
  // The bytes given to open_bytes, shared by all the document's handles;
  // empty for a file opened by its path (it is not held in memory) and for a
  // document made with create().
  const Bytes& bytes() const;
  // Lets go of what the handle keeps of pages read so far (pictures loaded
  // and decoded, fonts): it keeps them up to a cache limit of 128 MB, so a
  // long scan read page by page would otherwise hold every page's picture.
  void release_cache() const;
  // A new, empty PDF.
  static Document create();

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  const std::string& name() const { return name_; }
  bool is_pdf() const;
  // The trailer names an /Encrypt dictionary (also when no password is needed).
  bool is_encrypted() const;
  bool needs_password() const;

  // The pages the page tree really holds, counted by walking it (a tree's
  // own /Count may claim any number). Pages it holds may still fail to load.
  int page_count() const;
  Rect page_bounds(int page) const;

  // Structured text of the page.
  PageText text_page(int page) const;
  // Plain text of the page, or of the characters whose boxes lie inside
  // `clip`, lines parted by "\n" (marks and letters of no width kept).
  std::string text(int page, std::optional<Rect> clip = std::nullopt) const;
  std::vector<Link> links(int page) const;
  // Pictures drawn on the page, in drawing order. A picture whose bytes cannot
  // be had, or beyond the default PageLimits, is left out.
  std::vector<Image> images(int page, bool decode = false) const;
  // At most `max_segments` segments; the rest is dropped and flagged.
  LineArt line_art(int page, std::size_t max_segments = 200000) const;

  // Several of the above from one interpretation of the page's content.
  struct Content {
    PageText text;
    std::vector<Image> images;
    LineArt line_art;
    std::vector<Link> links;
    // The page draws text (visible or not).
    bool draws_text = false;
    // Drawing calls the page made (0: it draws nothing at all).
    std::size_t operations = 0;
    // Limits reached, pictures left out and damage read past, one sentence
    // each naming the page.
    std::vector<std::string> warnings;
  };
  struct ContentRequest {
    bool text = true, images = true, line_art = true, links = true;
    bool decode_images = false;  // fill Image::png
    std::size_t max_segments = 200000;
    PageLimits limits{};
    // Spaces where only a gap between glyphs separates words (MuPDF makes
    // them up); false keeps only the spaces the file draws, for layout work
    // that measures gaps itself.
    bool gap_spaces = true;
  };
  Content content(int page, const ContentRequest& request) const;

  // The pixel size render(page, zoom) gives, found without rendering (so a
  // caller can refuse or rescale an oversized page before any pixel exists).
  struct PixelSize {
    int width = 0, height = 0;
  };
  PixelSize render_size(int page, double zoom) const;
  // Renders at `zoom` (1 = 72 dpi), optionally only the part inside `clip`.
  // A page beyond the default PageLimits is not rendered (PdfError).
  Pixmap render(int page, double zoom, bool alpha = false,
                std::optional<Rect> clip = std::nullopt) const;

  // Seconds this handle took to open (its page tree walked, the objects that
  // needs parsed): about what another handle costs, in time and memory alike.
  double open_seconds() const;

  // The document's limits, shared by every handle on it (a handle made later
  // takes them too).
  void set_limits(const DocumentLimits& limits);
  // Work spent on the document so far, by every handle on it.
  struct Work {
    std::uint64_t chars = 0, operations = 0;
  };
  Work work() const;

  // ---- writing (PDF documents only) ----
  // Turns a page `quarters` quarter turns clockwise more than it stands (its
  // /Rotate, in memory: later reads and save_bytes see it turned).
  void turn_page(int page, int quarters);
  // Appends a page of the given size; returns its index.
  int add_page(double width, double height);
  // Copies page `from` of `source` to the end of this document.
  void copy_page(const Document& source, int from);
  // Draws on an existing page, over what is there.
  void draw_rect(int page, const Rect& rect, std::optional<Color> fill,
                 std::optional<Color> stroke = std::nullopt, double line_width = 1,
                 double opacity = 1);
  void draw_line(int page, Point a, Point b, double line_width = 1, Color color = {});
  // `baseline` is the start of the text's baseline.
  void draw_text(int page, Point baseline, const std::string& text, StandardFont font,
                 double size, Color color = {});
  // Places an encoded picture (JPEG, PNG, ...) in `rect`.
  void draw_image(int page, const Rect& rect, const std::vector<unsigned char>& encoded);
  void draw_image(int page, const Rect& rect, const Pixmap& pixmap);
  // Link annotations: to a URI, or to a page (index from 0) and point.
  void add_link(int page, const Rect& rect, const std::string& uri);
  void add_link(int page, const Rect& rect, int target_page, Point target);

  void save(const std::string& path, const SaveOptions& options = {}) const;
  std::vector<unsigned char> save_bytes(const SaveOptions& options = {}) const;

 private:
  using Impl = detail::DocumentImpl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

// Handles that open in less than this are opened for every worker at once.
inline constexpr double kCheapOpenSeconds = 0.05;

// Runs `fn(document, page)` for pages 0..pages-1 and returns the results in
// page order. Uses up to `max_workers` threads (0 is refused): the first
// works with `first`, each other one with a handle of its own from
// `first.another_handle()`, since a document serves one thread at a time.
// `first` must not be used elsewhere meanwhile.
//
// A handle costs what opening `first` cost: a file of many objects (100,000
// empty pages) costs each handle seconds and a hundred megabytes, more than
// its pages. Where opening took kCheapOpenSeconds or more, the other workers
// wait until the first has read a few pages (timed after its first), and
// open a handle only when their share of the pages left would take longer
// than two openings.
template <class Fn>
auto map_pages(Document& first, int pages, pool::WorkerCount max_workers, Fn fn)
    -> std::vector<std::invoke_result_t<Fn&, Document&, int>> {
  using Result = std::invoke_result_t<Fn&, Document&, int>;
  pool::check_max_workers(max_workers);
  // Below a few pages per worker, another handle costs more than it saves.
  const int workers = static_cast<int>(std::max<pool::WorkerCount>(1, std::min<pool::WorkerCount>(max_workers, pages / 4)));
  std::vector<Result> results;
  results.reserve(static_cast<std::size_t>(std::max(pages, 0)));
  if (workers == 1) {
    for (int p = 0; p < pages; ++p) results.push_back(fn(first, p));
    return results;
  }
  std::vector<int> lanes;
  for (int w = 0; w < workers; ++w) lanes.push_back(w);
  // Pages are claimed in runs of neighbours: each handle parses the objects
  // its pages share (object streams, resources) once, where pages dealt out
  // one by one would make every handle parse nearly the whole file. About
  // four runs a worker still even out uneven pages.
  const int run = std::max(1, pages / (workers * 4));
  std::atomic<int> next_run{0};
  std::vector<std::optional<Result>> slots(static_cast<std::size_t>(pages));
  const double open_cost = first.open_seconds();
  // What the first worker's first pages cost, for the others to weigh a
  // handle by; known at once where handles are cheap.
  struct Evidence {
    std::mutex m;
    std::condition_variable cv;
    bool known = false;
    double seconds_per_page = 0;
  } evidence;
  // Fixed before any worker starts, so read without the lock.
  const bool weigh = open_cost >= kCheapOpenSeconds;
  evidence.known = !weigh;
  // The first page read also pays what a handle loads once (fonts, shared
  // resources): timed are the kProbePages after it. Told however the probe
  // ends (done, out of pages, thrown).
  constexpr int kProbePages = 4;
  struct Tell {
    explicit Tell(Evidence& ev) : e(ev) {}
    Tell(const Tell&) = delete;
    Tell& operator=(const Tell&) = delete;
    Evidence& e;
    std::chrono::steady_clock::time_point start;
    int read = 0;
    bool told = false;
    void page_read() {
      if (read++ == 0) start = std::chrono::steady_clock::now();
      if (read == kProbePages + 1) now();
    }
    void now() {
      if (told) return;
      told = true;
      const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      {
        std::lock_guard lock(e.m);
        e.seconds_per_page = read > 1 ? spent / (read - 1) : 0;
        e.known = true;
      }
      e.cv.notify_all();
    }
    ~Tell() { now(); }
  };
  pool::map(
      [&](int w) {
        std::optional<Tell> tell;
        if (w == 0 && weigh) tell.emplace(evidence);
        if (w > 0 && weigh) {
          std::unique_lock lock(evidence.m);
          evidence.cv.wait(lock, [&] { return evidence.known; });
          const int claimed = std::min(pages, next_run.load(std::memory_order_relaxed) * run);
          if ((pages - claimed) * evidence.seconds_per_page / workers < 2 * open_cost) return 0;
        }
        std::optional<Document> own;
        if (w > 0) own.emplace(first.another_handle());
        Document& doc = own ? *own : first;
        for (int start; (start = next_run.fetch_add(1, std::memory_order_relaxed) * run) < pages;)
          for (int p = start; p < std::min(pages, start + run); ++p) {
            slots[static_cast<std::size_t>(p)].emplace(fn(doc, p));
            if (tell) tell->page_read();
          }
        return 0;
      },
      lanes, workers);
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace platform::pdf
