#include "community/document_loaders/pipeline_loader/process/paragraph_process.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "community/document_loaders/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/language.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::paragraph_process {

namespace {

using loader_configs::enums::BlockType;
using loader_configs::enums::ContentType;
namespace text = platform::text;

// Marks a line that ends a paragraph inside its block (see split_block).
constexpr const char* kEndsParagraph = "ends_paragraph";
// Marks a label line put before the text it leads.
constexpr const char* kOpensWithLabel = "opens_with_label";

// Ideographs, kana and their punctuation take no space between lines or spans.
// Hangul does: Korean separates its words by spaces, so a line or span break
// between two Hangul words is a word gap.
bool is_hangul(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}
bool joins_tight(char32_t c) {
  if (is_hangul(c)) return false;
  return loader_utils::language::is_cjk(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

char32_t last_char(const std::string& s);
char32_t first_char(const std::string& s);

std::string line_text(const Json& line) {
  std::string out;
  if (!line.contains("spans")) return out;
  bool after_formula = false;
  const Json* before = nullptr;
  for (const Json& span : line["spans"]) {
    std::string piece = span.value("content", "");
    if (piece.empty()) continue;
    const bool formula = span.value("type", "") == ContentType::InlineEquation;
    if (formula) piece = "$" + piece + "$";
    // Beside an inline formula the page says whether a space stands there:
    // "$n$-by-$p$" and "($x$)" are set close, "of $x$ and" is not.
    // Two pieces of the text layer set edge to edge are one word the page
    // drew in two runs (a word space always leaves a gap between them).
    bool tight = false;
    const bool text_layer = span.contains("chars") && before && before->contains("chars");
    if ((formula || after_formula || text_layer) && before && span.contains("bbox") && before->contains("bbox")) {
      const Json &a = (*before)["bbox"], &b = span["bbox"];
      const double h = std::min(a[3].get<double>() - a[1].get<double>(), b[3].get<double>() - b[1].get<double>());
      const double gap = b[0].get<double>() - a[2].get<double>();
      tight = gap <= 0.1 * h && (formula || after_formula || gap >= -0.1 * h);
    }
    if (!out.empty() && out.back() != ' ' && piece.front() != ' ' && !joins_tight(last_char(out)) &&
        !joins_tight(first_char(piece)) && !tight)
      out += " ";
    after_formula = formula;
    before = &span;
    out += piece;
  }
  return text::strip(out);
}

// The line's last piece is set in a typewriter face: a hyphen ending it is
// code as it stands (an option "--with-", a path), as in a listing.
bool ends_in_code(const Json& line) {
  if (!line.contains("spans")) return false;
  const Json& spans = line["spans"];
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    if (it->value("content", "").empty()) continue;
    return platform::pdf::typewriter_face(it->value("end_font", it->value("font", "")));
  }
  return false;
}

// The line's first piece is set in a typewriter face.
bool opens_in_code(const Json& line) {
  if (!line.contains("spans")) return false;
  for (const Json& span : line["spans"]) {
    if (span.value("content", "").empty()) continue;
    return platform::pdf::typewriter_face(span.value("start_font", span.value("font", "")));
  }
  return false;
}

// The line holds prose beside its code: more than a bracket or two set in
// other faces than typewriter type (a listing's lines are code throughout).
// A span counts the characters other than blanks set in its main face; the
// rest are in others.
bool holds_prose(const Json& line) {
  if (!line.contains("spans")) return false;
  std::size_t prose = 0;
  for (const Json& span : line["spans"]) {
    const std::u32string content = text::to_u32(span.value("content", ""));
    const auto all = static_cast<std::size_t>(
        std::count_if(content.begin(), content.end(), [](char32_t c) { return !text::isspace(c); }));
    const std::size_t main = std::min(all, span.value("chars", all));
    prose += platform::pdf::typewriter_face(span.value("font", "")) ? all - main : main;
  }
  return prose >= 4;
}

char32_t last_char(const std::string& s) {
  const auto cps = text::to_u32(s);
  return cps.empty() ? 0 : cps.back();
}
char32_t first_char(const std::string& s) {
  const auto cps = text::to_u32(s);
  return cps.empty() ? 0 : cps.front();
}

// A small letter of any cased script ("é", "ǧ", "д", "λ") or an ASCII digit:
// a sentence going on from the block before.
bool is_lower_or_digit(char32_t c) { return (c >= U'0' && c <= U'9') || text::islower(c); }

double x0(const Json& b) { return b["bbox"][0].get<double>(); }
double x1(const Json& b) { return b["bbox"][2].get<double>(); }

bool is_text(const Json& block) { return block.value("type", "") == BlockType::Text; }

// The line's pieces that hold text, left to right.
std::vector<const Json*> pieces(const Json& line) {
  std::vector<const Json*> out;
  if (!line.contains("spans")) return out;
  for (const Json& span : line["spans"])
    if (!text::strip(span.value("content", "")).empty() && span.contains("bbox")) out.push_back(&span);
  return out;
}

// "357" of "357 defaultOptions.x = false": the number a line opens with.
std::optional<long> leading_number(const std::string& s) {
  std::size_t n = 0;
  while (n < s.size() && n < 9 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0 || (n < s.size() && s[n] != ' ')) return std::nullopt;
  return std::stol(s.substr(0, n));
}

// A listing's line: code throughout, a line number before it at most.
bool listing_line(const Json& line) { return ends_in_code(line) && !holds_prose(line); }

bool has_letter(const std::u32string& s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return text::isalpha(c); });
}

// A line opening on a label set apart from its text (an em or more of white
// after the line's first piece, the label narrower than a third of the
// block): where the label starts and ends and where its text starts.
//
// A label names what it describes: it holds a letter, and so does its
// description (a calendar's weekday before its dates is a row of a table),
// which opens with a word, a quote or a bracket (code aligned on its "="
// or its commas opens the piece after the gap with them). A number set
// apart (a listing's line number, a contents entry's or an item's number)
// or a bullet labels no description, nor does a piece opening with the mark
// the piece after it opens with ("• keyval   • ifthen": a list set in
// columns): the lines they open are told by the other rules (one cut off
// alone would read as a heading, a row of the columns as an item).
struct Labelled {
  double label_x0, label_x1, text_x0;
  std::u32string name;
  bool broken;  // the label ends in a hyphen ("Environ-:"), its word going on below
};
std::optional<Labelled> label_set_apart(const Json& line, double block_width) {
  const std::vector<const Json*> p = pieces(line);
  if (p.size() < 2) return std::nullopt;
  const Json &label = (*p[0])["bbox"], &rest = (*p[1])["bbox"];
  const double em = line["bbox"][3].get<double>() - line["bbox"][1].get<double>();
  const double x0 = label[0].get<double>(), x1 = label[2].get<double>(), text_x0 = rest[0].get<double>();
  if (text_x0 - x1 < em || 3 * (x1 - x0) > block_width) return std::nullopt;
  const std::u32string name = text::to_u32(text::strip(p[0]->value("content", "")));
  const std::u32string description = text::to_u32(text::strip(p[1]->value("content", "")));
  static const std::u32string kOpenings = U"\"'\u2018\u201C([<\u27E8";
  const bool opens_in_words = text::isalnum(description[0]) || kOpenings.find(description[0]) != std::u32string::npos;
  if (!has_letter(name) || !has_letter(description) || !opens_in_words || (name[0] >= U'0' && name[0] <= U'9') ||
      (name[0] == description[0] && !text::isalnum(name[0])))
    return std::nullopt;
  std::u32string bare = name;
  while (!bare.empty() && (bare.back() == U':' || bare.back() == U'.')) bare.pop_back();
  return Labelled{x0, x1, text_x0, name, !bare.empty() && bare.back() == U'-'};
}

// A description list's item opens on the line: a label set apart in the
// label column, starting where the label of an item above in the block
// starts (labels of a list stand flush left; notes in the margin beside a
// paragraph's lines end where its text starts) and ending left of where the
// text of the line above starts, its own text starting there, whether the
// line above opens on a label too or goes on under its text. An item's
// lines are one paragraph, each item another, however its last line ends;
// a word broken at the end of the line above (or of its label) goes on all
// the same. A list's labels differ: one repeated on the line above marks
// the lines of one message ("(babel) ..." in a log), and a listing's line,
// code throughout, is no item.
bool opens_item(const Json& above, const Json& line, double block_width, std::optional<double> label_at) {
  const std::optional<Labelled> item = label_set_apart(line, block_width);
  if (!item || !label_at || text::endswith(line_text(above), "-") || listing_line(line)) return false;
  const std::optional<Labelled> above_item = label_set_apart(above, block_width);
  if (above_item && (above_item->broken || above_item->name == item->name)) return false;
  const double text_above = above_item ? above_item->text_x0 : x0(above);
  const double em = line["bbox"][3].get<double>() - line["bbox"][1].get<double>();
  return std::abs(item->label_x0 - *label_at) <= 0.25 * em && std::abs(item->text_x0 - text_above) <= 0.25 * em &&
         item->label_x1 < text_above;
}

// A description list's label on a line of its own (line `k` of the block):
// stopping short of the block's right edge, its text hanging under it (the
// line after it starts an em to eight ems further right, and either the
// line after that starts there too, or the text stops short of the right
// edge or ends the block, or the next item follows in the same shape, a
// label ending no sentence: a paragraph's indented first line runs on to
// the edge and goes on back at the left). A listing's line, code
// throughout, is no label.
bool label_over_text(const Json& lines, std::size_t k, const Json& block) {
  if (k + 1 >= lines.size()) return false;
  const Json &label = lines[k], &text = lines[k + 1];
  const double width = x1(block) - x0(block);
  const double em = label["bbox"][3].get<double>() - label["bbox"][1].get<double>();
  const double indent = x0(text) - x0(label);
  const auto at = [&](std::size_t j, const Json& like) {
    return j < lines.size() && std::abs(x0(lines[j]) - x0(like)) <= 0.25 * em;
  };
  const bool next_item = at(k + 2, label) && at(k + 3, text) &&
                         !page_tools::ends_sentence(line_text(label), ends_in_code(label));
  const bool hangs =
      at(k + 2, text) || k + 2 == lines.size() || x1(block) - x1(text) > kShortLine * width || next_item;
  return indent >= em && indent <= 8 * em && hangs && x1(block) - x1(label) > kShortLine * width &&
         !listing_line(label);
}

// A description list's item opens on the line after `above`: a label on a
// line of its own over its text, that text hanging where the text of the
// line above starts, as the item above hangs its text. A word broken at the
// end of the line above goes on.
bool opens_item_over_its_text(const Json& lines, std::size_t k, const Json& block) {
  if (k == 0 || k + 1 >= lines.size()) return false;
  const Json &above = lines[k - 1], &label = lines[k], &text = lines[k + 1];
  const double width = x1(block) - x0(block);
  const double em = label["bbox"][3].get<double>() - label["bbox"][1].get<double>();
  const std::optional<Labelled> above_item = label_set_apart(above, width);
  const double text_above = above_item ? above_item->text_x0 : x0(above);
  return label_over_text(lines, k, block) && std::abs(x0(text) - text_above) <= 0.25 * em &&
         !text::endswith(line_text(above), "-");
}

// The block's lines cut into paragraphs (see the header); `text_right` is
// where the page's text ends on the right.
std::vector<Json> split_block(const Json& block, double text_right) {
  const Json& lines = block["lines"];
  if (lines.size() < 2) return {block};
  const double width = x1(block) - x0(block);
  std::vector<Json> out;
  Json cur = block;
  cur["lines"] = Json::array();
  double above = 0;
  bool item = false;  // the line opens a description list's item
  std::optional<double> label_at;  // where the last label of the block (set apart, or over its text) starts
  bool labels_over_text = false;   // a label of the block stands on a line of its own over its text
  for (std::size_t i = 0; i < lines.size(); ++i) {
    cur["lines"].push_back(lines[i]);
    // An item goes on no paragraph before it.
    if (item) cur["lines"].back()[kOpensWithLabel] = true;
    if (i + 1 == lines.size()) break;
    const bool ends_sentence = page_tools::ends_sentence(line_text(lines[i]), ends_in_code(lines[i]));
    const bool short_line = x1(block) - x1(lines[i]) > kShortLine * width;
    const bool short_end = ends_sentence && short_line;
    const bool next_at_left = x0(lines[i + 1]) - x0(block) < 0.05 * width;
    if (const auto labelled = label_set_apart(lines[i], width)) label_at = labelled->label_x0;
    if (label_over_text(lines, i, block)) label_at = x0(lines[i]), labels_over_text = true;
    // A sentence running on to the text's right edge goes on past a note
    // beside the next line (or a picture set into the paragraph), whatever
    // stands at that line's start; not in a list whose labels stand over
    // their text, where a label set apart there is the next item's.
    const bool to_edge = !ends_sentence && text_right - x1(lines[i]) <= kShortLine * width;
    const bool runs_on = to_edge && !labels_over_text;
    const bool over_text = opens_item_over_its_text(lines, i + 1, block);
    // In a list whose labels stand over their text, a line starting where
    // they start after a line of text hanging under them (not running on to
    // the edge) opens the next item, however little white parts its label
    // from its text.
    const double em = lines[i + 1]["bbox"][3].get<double>() - lines[i + 1]["bbox"][1].get<double>();
    const bool back_at_labels = labels_over_text && !to_edge && label_at &&
                                std::abs(x0(lines[i + 1]) - *label_at) <= 0.25 * em &&
                                x0(lines[i]) - *label_at >= em && !text::endswith(line_text(lines[i]), "-") &&
                                !listing_line(lines[i + 1]);
    item = back_at_labels || (!runs_on && (over_text || opens_item(lines[i], lines[i + 1], width, label_at)));
    // A line stopping short before an indented one ends a paragraph even
    // without a full stop; the lines stay together, but a hyphen ending it
    // broke no word.
    if (short_line && !next_at_left && width > 0) cur["lines"].back()[kEndsParagraph] = true;
    // A short last line set far in from the left and wholly under every
    // line above (a label standing in a frame's top edge under the sentence
    // before the frame) continues none of them: no paragraph's last line
    // starts there. A note in the margin beside a line stands level with it.
    above = std::max(above, lines[i]["bbox"][3].get<double>());
    const Json& next = lines[i + 1];
    const bool apart_last = i + 2 == lines.size() && x0(next) - x0(block) > kShortLine * width &&
                            2 * (x1(next) - x0(next)) < width && next["bbox"][1].get<double>() >= above;
    if (((short_end && next_at_left) || apart_last || item) && width > 0) {
      out.push_back(cur);
      cur["lines"] = Json::array();
    }
  }
  out.push_back(cur);
  for (Json& p : out) {
    double top = p["lines"].front()["bbox"][1].get<double>(), bottom = p["lines"].back()["bbox"][3].get<double>();
    for (const Json& l : p["lines"]) top = std::min(top, l["bbox"][1].get<double>()), bottom = std::max(bottom, l["bbox"][3].get<double>());
    p["bbox"] = Json::array({x0(block), top, x1(block), bottom});
  }
  return out;
}

bool open_ended(const Json& block) {
  const Json& lines = block["lines"];
  if (lines.empty()) return false;
  const std::string last = line_text(lines.back());
  const char32_t c = last_char(last);
  static const std::u32string kEnds = U".!?:;。！？：；\"'”’)";
  if (c == 0 || kEnds.find(c) != std::u32string::npos) return false;
  const double width = x1(block) - x0(block);
  return x1(block) - x1(lines.back()) <= kShortLine * width;
}

bool continues(const Json& block) {
  const Json& lines = block["lines"];
  return !lines.empty() && is_lower_or_digit(first_char(line_text(lines.front())));
}

// The next block stands under the open one by more than the height of its
// last line (a listing in its frame under the sentence that introduces it,
// opening with a line number): a new paragraph, not the open one going on.
bool set_apart(const Json& open, const Json& next) {
  const Json& last = open["lines"].back()["bbox"];
  const Json& first = next["lines"].front()["bbox"];
  const double height = last[3].get<double>() - last[1].get<double>();
  return first[1].get<double>() - last[3].get<double>() > height;
}

// The size of the line's last piece: its code, in a listing's line.
double end_size(const Json& line) {
  const std::vector<const Json*> p = pieces(line);
  return p.empty() ? 0 : p.back()->value("size", 0.0);
}

// The open paragraph ends in a listing: its last line is code and opens
// with a line number (or follows one standing alone) or follows another
// line of code. No sentence goes on from a listing: below it (or on a later
// page) only the listing going on continues it, a line of code in the
// listing's size starting no farther left than the listing, or one opening
// with the line number after the listing's last. Prose under it, or code
// set farther left or in another size (the next entry's line at the page's
// edge), opens a paragraph of its own, whatever letter it opens with. Text
// beside the last line on its row, or standing wholly right of it (the text
// that names of code in the margin lead), is left to the other rules.
bool leaves_listing(const Json& open, const Json& next, bool same_page) {
  const Json& lines = open["lines"];
  const std::size_t n = lines.size();
  const Json& last = lines.back();
  if (!listing_line(last)) return false;
  // Its lines: the run of code and numbered lines ending it; its last line
  // number, before a line's code or alone on a line (a line run over onto
  // the next carries none).
  const auto lone_number = [](const std::string& t) -> std::optional<long> {
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stol(t);
  };
  std::optional<long> number;
  double left = x0(last);
  std::size_t run = 0;
  for (std::size_t k = n; k-- > 0;) {
    const std::string t = line_text(lines[k]);
    const bool code = listing_line(lines[k]);
    const std::optional<long> own = code ? leading_number(t) : lone_number(t);
    if (!code && !own) break;
    if (!number) number = own;
    left = std::min(left, x0(lines[k]));
    ++run;
  }
  if (!number && run < 2) return false;
  const Json& first = next["lines"].front();
  const double em = last["bbox"][3].get<double>() - last["bbox"][1].get<double>();
  if (same_page && first["bbox"][1].get<double>() < last["bbox"][3].get<double>() - 0.5 * em) return false;
  // Names of code in the margin, the text they lead standing right of them.
  if (x0(first) >= x1(last)) return false;
  const std::optional<long> follows = leading_number(line_text(first));
  if (number && follows && *follows == *number + 1) return false;
  const double size = end_size(last), next_size = end_size(first);
  const bool same_size = std::abs(size - next_size) <= 0.03 * std::max(size, next_size);
  return !listing_line(first) || !same_size || x0(first) < left - 0.5 * em;
}

// A label of one line standing left of the text it leads, on the baseline
// of that text's first line (a description list whose labels stand in a
// column of their own, "true" before what the value does): the label opens
// that text, which goes on no paragraph above it. Narrow beside the text,
// so that a column beside another is no label. Gives the blocks with each
// such label put before its text, or nothing where no label stands so.
std::optional<Json> labels_before_their_text(const Json& blocks) {
  const auto box = [](const Json& j) { return std::array<double, 4>{j[0], j[1], j[2], j[3]}; };
  std::optional<Json> out;
  for (std::size_t i = 0; i + 1 < (out ? *out : blocks).size(); ++i) {
    const Json &label = (out ? *out : blocks)[i], &text = (out ? *out : blocks)[i + 1];
    if (!is_text(label) || !is_text(text) || !label.contains("lines") || !text.contains("lines") ||
        label["lines"].size() != 1 || text["lines"].empty() || !label.contains("bbox") || !text.contains("bbox") ||
        !label["lines"][0].contains("bbox") || !text["lines"][0].contains("bbox"))
      continue;
    const auto l = box(label["lines"][0]["bbox"]), f = box(text["lines"][0]["bbox"]), t = box(text["bbox"]);
    const double height = std::max(l[3] - l[1], f[3] - f[1]);
    const double shared = std::min(l[3], f[3]) - std::max(l[1], f[1]);
    if (shared < 0.6 * height || l[2] >= f[0] || f[0] - l[2] > 8 * height || 4 * (l[2] - l[0]) > t[2] - t[0]) continue;
    if (!out) out = blocks;
    Json& joined = (*out)[i + 1];
    Json lines = Json::array({(*out)[i]["lines"][0]});
    lines[0][kOpensWithLabel] = true;
    for (Json& line : joined["lines"]) lines.push_back(std::move(line));
    joined["lines"] = std::move(lines);
    joined["bbox"][0] = std::min(t[0], l[0]);
    joined["bbox"][1] = std::min(t[1], l[1]);
    out->erase(out->begin() + static_cast<long>(i));
  }
  return out;
}

}  // namespace

std::string merge_para_with_text(const Json& para_block) {
  std::string out;
  if (!para_block.contains("lines")) return out;
  bool paragraph_end = false;  // the last line taken ends a paragraph
  bool code_end = false;       // the last line taken ends in code
  bool prose = false;          // the last line taken holds prose
  for (const Json& line : para_block["lines"]) {
    const std::string t = line_text(line);
    if (t.empty()) continue;
    const bool ends_paragraph = line.value(kEndsParagraph, false);
    if (out.empty()) {
      out = t;
      paragraph_end = ends_paragraph;
      code_end = ends_in_code(line);
      prose = holds_prose(line);
      continue;
    }
    const char32_t prev = last_char(out), next = first_char(t);
    // A hyphen the typesetter set where a word goes on in the same
    // paragraph is dropped, unless the broken piece is code; any other
    // closes up to the next line ("non-" + "Latin", "12-" + "15") as a dash
    // closed up to its word does, except at a paragraph's end or before a
    // conjunction, where a word ends ("pre- and post-"). A rule of hyphens
    // set apart ("--- ping statistics ---") is a word of its own.
    const std::size_t hyphen = paragraph_end || code_end ? 0 : text::break_hyphen(out, t);
    const bool runs_on = !paragraph_end &&
                         (text::hyphen_runs_on(out) || prev == 0xAD || text::dash_closed_up(out)) &&
                         !text::suspended_hyphen(out, t);
    // An address in typewriter type inside prose broken at the line end
    // closes up where it was broken inside ("https://CRAN." + "R-project…").
    // A line stopping short still goes on where the next line's first word
    // closes the bracket the address opened in.
    const bool address = (!paragraph_end || page_tools::bracket_closes_address(out, t)) && code_end && prose &&
                         opens_in_code(line) && page_tools::address_pieces(out, t) &&
                         page_tools::address_closes_up(out, t);
    if (address) {
      out += t;
    } else if (hyphen) {
      out.resize(out.size() - hyphen);
      out += t;
    } else if (joins_tight(prev) || joins_tight(next) || runs_on) {
      out += t;
    } else {
      out += " " + t;
    }
    paragraph_end = ends_paragraph;
    code_end = ends_in_code(line);
    prose = holds_prose(line);
  }
  return out;
}

void para_split(Json& pdf_info_dict) {
  Json* carried = nullptr;  // an open paragraph of an earlier page
  for (auto& [key, page] : pdf_info_dict.items()) {
    (void)key;
    Json kept = Json::array();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t open = kNone;  // an open paragraph of this page
    bool between = false;      // a block stands after it
    const std::optional<Json> labelled = labels_before_their_text(page.at("preproc_blocks"));
    double text_right = 0;
    for (const Json& block : page.at("preproc_blocks"))
      if (is_text(block) && block.contains("bbox")) text_right = std::max(text_right, x1(block));
    for (const Json& block : labelled ? *labelled : page.at("preproc_blocks")) {
      // A display equation stands in its sentence: the text after it is a
      // paragraph of its own, so the equation keeps its place between them
      // (a picture or table floats, and a paragraph goes on past it).
      if (block.value("type", "") == BlockType::Title || block.value("type", "") == BlockType::InterlineEquation)
        carried = nullptr, open = kNone;
      if (!is_text(block) || !block.contains("lines")) {
        kept.push_back(block);
        between = true;
        continue;
      }
      for (Json& p : split_block(block, text_right)) {
        Json* target = open != kNone ? &kept[open] : carried;
        if (target && continues(p) && !p["lines"].front().value(kOpensWithLabel, false) &&
            !(open != kNone && !between && set_apart(*target, p)) && !leaves_listing(*target, p, open != kNone)) {
          for (Json& l : p["lines"]) (*target)["lines"].push_back(std::move(l));
          if (!open_ended(*target)) open = kNone, carried = nullptr;
          continue;
        }
        kept.push_back(std::move(p));
        carried = nullptr;
        open = kNone;
        if (open_ended(kept.back())) open = kept.size() - 1, between = false;
      }
    }
    page["para_blocks"] = std::move(kept);
    // Taken only now that the list no longer moves.
    if (open != kNone) carried = &page["para_blocks"][open];
  }
}

}  // namespace community::document_loaders::pipeline_loader::process::paragraph_process
