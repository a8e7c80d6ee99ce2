// Module `community.document_loaders.pipeline_loader.text_structure.heading_finder`:
// whether an assembled block is a heading (TitleDetect), and whether one
// heading is a sub-heading of the one before it (SubTitleDetect), decided
// from numbering patterns, font sizes and boldness.
//
// Numbering: the patterns of title_regex_list, then those of sub_title_list,
// are tried on a heading's text (each matched at the text's start, case
// sensitive); a pattern that yields a serial number gives the heading its
// numbering. A serial number is text: dotted parts without leading zeros
// ("1.2.3") or the decimal text of an integer ("12"; letters count A = 1 ..
// Z = 26, a = 27 .. z = 52; Chinese numerals by their value). Patterns are
// stored and compared as texts.
//
// Values are tested for truth as the section builder passes them: none,
// false, 0, "" and empty lists are false. Lengths count code points;
// stripping removes Unicode white space (U+3000 included).
//
// Threads: the lists are constant; detectors hold only their settings. A
// decision writes the blocks it is given (numbering, boldness; SubTitleDetect
// for a time also their numbers), so calls on the same blocks must not
// overlap. Errors: a block whose content is not text, a section without a
// heading block, a font size that is not a number, and a serial-number part
// that is not an integer (is_previous_level) throw std::invalid_argument or
// platform::text::ValueError; a pattern that does not compile throws
// platform::text::RegexError (logged first). A failing Chinese-numeral
// conversion is logged and gives no number.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {

using Json = nlohmann::ordered_json;
using document::BlockData;
using document::Section;

// ---- numbering --------------------------------------------------------------

// The 15 heading numbering patterns, in precedence order.
extern const std::vector<std::string> title_regex_list;
// The 6 sub-heading numbering patterns, tried after all of title_regex_list.
extern const std::vector<std::string> sub_title_list;
// Module constants kept for callers; no decision here reads them.
extern const std::string numeration_pattern;   // a digit and a "." or ":"
extern const std::string white_space_pattern;  // "\s+"

// The serial number that `regex` reads at the start of `element`: the first
// group that took part in the match, normalised; nullopt when the pattern
// does not match or yields no number. Special readings: title_regex_list[1]
// and [10] take the whole dotted number at the text's start ("1.2.3 Scope"
// gives 1.2.3, "1.2、概述" gives 1.2); title_regex_list[3] joins its two
// numbers with ".". A captured text of digits that are not decimal digits
// gives nullopt. Throws RegexError (after logging) for a bad pattern.
std::optional<std::string> match_and_get_number(std::string_view element, std::string_view regex);

// A = 1 .. Z = 26, a = 27 .. z = 52 (by code point for other cased letters);
// nullopt for an uncased character or "". Throws ValueError for a cased text
// of more than one character.
std::optional<int> letter_to_number(std::string_view letter);

// (parent, child) label pairs: a label that comes back after a mirror-
// symmetric run of at least two other labels is the parent of the label that
// followed it; each pair once, in the order first found. Cubic in the length.
std::vector<std::pair<std::string, std::string>> find_parent_child_pairs(
    const std::vector<std::string>& reg_list);

// ---- heading decision -----------------------------------------------------

// A verdict that is none, False, True or a serial number (which tests true).
struct Verdict {
  enum class Kind { kNone, kFalse, kTrue, kSerial };
  Kind kind = Kind::kNone;
  std::string serial;

  static Verdict none() { return {}; }
  static Verdict no() { return {Kind::kFalse, ""}; }
  static Verdict yes() { return {Kind::kTrue, ""}; }
  static Verdict number(std::string s) { return {Kind::kSerial, std::move(s)}; }
  explicit operator bool() const { return kind == Kind::kTrue || kind == Kind::kSerial; }
  bool operator==(const Verdict&) const = default;
};

// A condition on (earlier heading, later heading): true, false or none.
using Condition = std::function<std::optional<bool>(const Section& h1, const Section& h2)>;

class HeaderBase {
 public:
  virtual ~HeaderBase() = default;
  // Appends the condition, unchecked.
  void add_condition(Condition condition) { conditions_.push_back(std::move(condition)); }
  const std::vector<Condition>& conditions() const { return conditions_; }

 protected:
  std::vector<Condition> conditions_;
};

// The font statistics' keys ("font name,size" -> character count, largest
// first) whose count is at least `threshold` times the largest count, in map
// order. Throws std::invalid_argument for a count that is not a number.
std::vector<std::string> find_main_fonts(const Json& font_dict, double threshold = 0.5);
// The largest size (the number after each key's last comma) of the keys; 0.0
// for none; sizes that are NaN are passed over. Throws ValueError for a key
// without a number there.
double find_max_font_size(const std::vector<std::string>& main_fonts);

// True when the block's font name holds "bold" (any case), or when its text
// is one character repeated at least 4 times (which also sets is_bold).
bool condition_title_bold(BlockData& element);

class TitleDetect : public HeaderBase {
 public:
  // `font_count_map` may be null or empty: then there are no main fonts and
  // the reference size max_key() is 0.
  explicit TitleDetect(const Json& font_count_map);

  const Json& font_count_map() const { return font_count_map_; }
  const std::vector<std::string>& main_fonts() const { return main_fonts_; }
  double max_key() const { return max_key_; }

  // Whether the block is a heading: False for text starting with "、" or
  // holding "。"; for a block typed "title", its first serial number, else
  // True; otherwise from its length, first character, numbering (with the
  // size gate of condition_title_regex) and boldness. May write the block's
  // serial_regx, serial_number, all_matches and is_bold.
  Verdict detect(BlockData& item, std::string_view pdf_type) const;
  // none for text starting with "、"; False when, in text-layer mode ("txt"),
  // the font is smaller than the reference by 0.2 points or more; else the
  // first serial number of the pattern scan (written on the block) or none.
  Verdict condition_title_regex(BlockData& element, std::string_view pdf_type) const;
  bool detect_regex(BlockData& item, std::string_view pdf_type) const {
    return static_cast<bool>(condition_title_regex(item, pdf_type));
  }
  // The block's font is larger than the reference by more than 0.2 points.
  bool condition_font_size(const BlockData& header) const;

 private:
  Json font_count_map_;
  std::vector<std::string> main_fonts_;
  double max_key_ = 0;
};

// ---- sub-heading conditions (h1 the earlier heading, h2 the later) ---------

// s2 is exactly one dotted level below s1 ("1" and "1.1").
bool is_direct_subsection(std::string_view s1, std::string_view s2);
// s1 is the sibling number just before s2 ("1.9" and "1.10"); throws
// ValueError for a part that is not an integer.
bool is_previous_level(std::string_view s1, std::string_view s2);

bool condition_h2_extends_h1(const Section& h1, const Section& h2);
bool condition_h1_slightly_bigger_h2(const Section& h1, const Section& h2);
bool condition_h2_is_h1_subtile_regex(const Section& h1, const Section& h2);
std::optional<bool> condition_h2_new_type_tile_regex_with_h1_has_serialnumber(const Section& h1,
                                                                              const Section& h2);
bool condition_h2_has_h1_next_serial(const Section& h1, const Section& h2);
bool condition_h1_enum_h2_not(const Section& h1, const Section& h2);
// Works on the sections' own numbering copies; `regex_map` must be a map
// (std::invalid_argument naming it otherwise); its content is not read.
std::optional<bool> condition_boldness(const Section& h1, const Section& h2, const Json& regex_map);

// ---- sub-heading decision ----------------------------------------------------

class SubTitleDetect : public HeaderBase {
 public:
  // Conditions: condition_h2_extends_h1, condition_h1_slightly_bigger_h2,
  // condition_h2_is_h1_subtile_regex,
  // condition_h2_new_type_tile_regex_with_h1_has_serialnumber.
  SubTitleDetect();

  // Whether `header` is a sub-heading of `pre_header`. Without match lists on
  // both heading blocks, the conditions decide (first true wins). With both,
  // each list is sorted (stably) by descending priority and each heading
  // takes its first pair's numbering for the pattern conditions; when one
  // holds the numbering stays, else the numbers are put back (on every exit,
  // errors included) and condition_h1_slightly_bigger_h2 decides.
  bool detect(Section& pre_header, Section& header) const;

  // Dotted levels of a number made only of digit groups ("1.2.3" gives 3),
  // else 1.
  static int get_number_priority(std::string_view number);
};

}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
