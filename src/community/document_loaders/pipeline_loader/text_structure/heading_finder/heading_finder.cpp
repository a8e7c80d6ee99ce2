// Numbering patterns, serial numbers and the heading decision.
#include "community/document_loaders/pipeline_loader/text_structure/heading_finder.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/text_structure/heading_finder/heading_finder_values.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {

namespace text = platform::text;
namespace re = platform::text::re;
namespace enums = community::document_loaders::pipeline_loader::loader_configs::enums;

// The outer group opens first, so it holds the whole numeral whichever inner group matched. On
// "十一、概述" the group for one to ten first takes "十"; the "、" that must follow is not there, so the
// matcher backs up and takes "十一".
#define NUMERAL_1_TO_20 \
  "((一|二|三|四|五|六|七|八|九|十)|(十一|十二|十三|十四|十五|十六|十七|十八|十九|二十))"

// The order is part of the result: the first pattern that yields a number sets the block's
// numbering, and match_and_get_number picks entries 1, 3 and 10 by index, so moving an entry means
// changing those indexes. "1. 2 Foo" reads as 1 under entry 1 and as 1.2 under entry 3; the block
// gets 1, and all_matches keeps both.
const std::vector<std::string> title_regex_list = {
    R"(^第(.*?)(章|节|条))",
    R"(^([0-9]+(\.[0-9]+)*)\..*)",
    R"(^([0-9]+(\．[0-9]+)*)\．.*)",
    R"(^([0-9]+)\.\s+([0-9]+).*)",
    "^" NUMERAL_1_TO_20 R"(\..*)",
    NUMERAL_1_TO_20 "、.*",
    "^" NUMERAL_1_TO_20 " .*",
    R"(^([A-Za-z]+)\..*)",
    R"(^([A-Za-z]+)\．.*)",
    R"(^([0-9]+(\.[0-9]+)*)-.*)",
    R"(^[0-9]+(\.[0-9]+)*\s*、\s*\S+)",
    R"(^([0-9]+(\.[0-9]+)*):.*)",
    R"(^([0-9]+)\s+[^_\W]+)",
    "^附录" NUMERAL_1_TO_20 "：.*",
    R"(^([0-9]+)([\u4e00-\u9fa5]{1,20})(?:$|[^\u4e00-\u9fa5]))",
};

#undef NUMERAL_1_TO_20

const std::vector<std::string> sub_title_list = {
    R"(^([a-z])[\)）]\..*)",
    R"(^([A-Za-z])[\)）].*)",
    R"(^[\(（](一|二|三|四|五|六|七|八|九|十|十一|十二|十三|十四|十五|十六|十七|十八|十九|二十)[\)）].*)",
    R"(^([0-9]+(\.[0-9]+)*)[\)）].*)",
    R"(^[\(（]([0-9]+(\.[0-9]+)*)[\)）].*)",
    R"(^([0-9]+(\.[0-9]+)*)\s+[^_\W]+)",
};

const std::string numeration_pattern = R"(^(?=.*\d+)((?=.*\.)|(?=.*:)).*$)";
const std::string white_space_pattern = R"(\s+)";

namespace {

constexpr std::string_view kDottedNumber = R"([0-9]+(\.[0-9]+)*)";
constexpr std::string_view kLeadingDottedNumber = R"(^([0-9]+(\.[0-9]+)*))";

// Each part goes through an integer, which drops leading zeros: "01.02" becomes "1.2".
std::string normalise_dotted(const std::string& number) {
  std::vector<std::string> parts;
  for (const std::string& part : text::split(number, "."))
    parts.push_back(std::to_string(text::py_int(part)));
  return text::join(".", parts);
}

// The captured text read as a serial number (first rule that applies).
// Type-set numbers often carry spaces ("第 7 节"): they are no part of it.
std::optional<std::string> serial_of(const std::string& spaced) {
  const std::string captured = text::join("", text::split(spaced));
  if (re::fullmatch(kDottedNumber, captured)) return normalise_dotted(captured);
  // Has to come before the isdigit test, because decimal digits count as digits too and would end
  // up with no value.
  if (text::isdecimal(captured)) return std::to_string(text::py_int(captured));
  // Digits that are no decimal digits (superscripts, circled digits) have no value.
  if (text::isdigit(captured)) return std::nullopt;
  // One ASCII letter always has a number, so the dereference holds. Longer runs, such as the "Fig"
  // that title_regex_list[7] captures from "Fig. 1", go on to cn2an.
  if (re::fullmatch("[A-Za-z]", captured)) return std::to_string(*letter_to_number(captured));
  try {
    return std::to_string(text::cn2an(captured));
  } catch (const std::exception& e) {
    host::utils::logger().error(
        std::string("An error occurred when using cn2an conversion failed: ") + e.what() +
        " , chapter_number is " + captured);
    return std::nullopt;
  }
}

// One (pattern, serial number) pair for every pattern of both lists that
// yields a number on the block's left-stripped text, in list order.
std::vector<std::pair<std::string, std::string>> scan_patterns(const BlockData& block) {
  std::string subject = text::lstrip(content_text(block));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto* list : {&title_regex_list, &sub_title_list})
    for (const std::string& pattern : *list)
      if (auto number = match_and_get_number(subject, pattern)) pairs.emplace_back(pattern, *number);
  return pairs;
}

// The pattern scan: writes the block's numbering when a pattern matched and
// returns the first serial number.
std::optional<std::string> scan_and_record(BlockData& block) {
  auto pairs = scan_patterns(block);
  if (pairs.empty()) return std::nullopt;
  block.serial_regx = pairs.front().first;
  block.serial_number = pairs.front().second;
  // Moved last, since the two lines above still read the front pair.
  block.all_matches = std::move(pairs);
  return block.serial_number;
}

bool has_repeated_chars(const std::string& s) {
  // Compares code points, not bytes, so a multi-byte character counts as one. The size test also
  // keeps front() away from an empty text.
  std::u32string cps = text::to_u32(s);
  if (cps.size() <= 3) return false;
  return std::all_of(cps.begin(), cps.end(), [&](char32_t c) { return c == cps.front(); });
}

}  // namespace

std::optional<std::string> match_and_get_number(std::string_view element, std::string_view regex) {
  std::optional<text::Regex> compiled;
  try {
    compiled = re::compile(regex);
  } catch (const text::RegexError& e) {
    host::utils::logger().error(
        std::string("An error occurred when using regular expression verification: ") + e.what() +
        " , regex is " + std::string(regex));
    throw;
  }
  auto m = compiled->match(element);
  if (!m) return std::nullopt;
  std::optional<std::string> captured;
  // Group 1 of entry 1 must leave a "." for the rest of the pattern: on "1.2.3 Scope" it gives
  // back ".3" and ends as "1.2". Entry 10 has only the repeated group, which holds ".2" on
  // "1.2、概述". Reading the number afresh from the start gives 1.2.3 and 1.2.
  if (regex == title_regex_list[10] || regex == title_regex_list[1]) {
    // These patterns' own groups stop short of the whole dotted number.
    if (auto whole = re::match(kLeadingDottedNumber, element)) captured = whole->group(1);
  } else if (regex == title_regex_list[3]) {
    captured = m->group_or(1) + "." + m->group_or(2);
  } else {
    for (const auto& g : m->groups())
      if (g) {
        captured = g;
        break;
      }
  }
  // A group can take part and still be empty, as in "第章" under entry 0; that counts as no number.
  if (!captured || captured->empty()) return std::nullopt;
  return serial_of(*captured);
}

std::optional<int> letter_to_number(std::string_view letter) {
  std::u32string cps = text::to_u32(letter);
  if (cps.empty()) return std::nullopt;
  bool upper = text::isupper(letter), lower = text::islower(letter);
  if (!upper && !lower) return std::nullopt;
  if (cps.size() != 1)
    throw text::ValueError("letter_to_number expects one character, got " + text::py_repr(letter));
  // 'A' is 65, and 65 - 64 = 1; 'a' is 97, and 97 - 70 = 27.
  return static_cast<int>(cps[0]) - (upper ? 64 : 70);
}

std::vector<std::pair<std::string, std::string>> find_parent_child_pairs(
    const std::vector<std::string>& reg_list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t n = reg_list.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 2; j < n; ++j) {
      if (reg_list[i] != reg_list[j]) continue;
      std::vector<std::string> run(reg_list.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                   reg_list.begin() + static_cast<std::ptrdiff_t>(j));
      // For A, B, B, A the run between the two A is B, B, which reads the same backwards, so (A,
      // B) is recorded. A, B, A has a run of one and is passed over.
      if (run.size() < 2 || !std::equal(run.begin(), run.end(), run.rbegin())) continue;
      std::pair<std::string, std::string> pair{reg_list[i], reg_list[i + 1]};
      if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
  }
  return pairs;
}

std::vector<std::string> find_main_fonts(const Json& font_dict, double threshold) {
  std::vector<std::string> out;
  if (!font_dict.is_object()) return out;
  // The first pass finds the largest count and checks that each is a number, so the second can
  // convert without a test. Counts 1000, 600 and 40 with threshold 0.5 give a limit of 500 and
  // keep the first two keys.
  double max_count = 0;
  for (const auto& [key, count] : font_dict.items()) {
    if (!count.is_number())
      throw std::invalid_argument("font count of '" + key + "' is not a number: " + count.dump());
    max_count = std::max(max_count, count.get<double>());
  }
  for (const auto& [key, count] : font_dict.items())
    if (count.get<double>() >= max_count * threshold) out.push_back(key);
  return out;
}

double find_max_font_size(const std::vector<std::string>& main_fonts) {
  double best = 0.0;
  for (const std::string& key : main_fonts) {
    // Splits at the last comma only, so a font name may hold commas itself: "Arial,Bold,12" gives
    // 12.
    double size = text::py_float(text::rsplit(key, ",", 1).back());
    if (!std::isnan(size) && size > best) best = size;
  }
  return best;
}

bool condition_title_bold(BlockData& element) {
  const Json& font = element.fontname();
  if (!font.is_null() && !font.is_string())
    throw std::invalid_argument("block font name is not text: " + font.dump());
  if (font.is_string() && text::contains(text::lower(font.get<std::string>()), "bold")) return true;
  const auto& content = element.content();
  if (content && has_repeated_chars(*content)) {
    element.is_bold = true;
    return true;
  }
  return false;
}

TitleDetect::TitleDetect(const Json& font_count_map) : font_count_map_(font_count_map) {
  if (truthy(font_count_map_)) {
    main_fonts_ = find_main_fonts(font_count_map_);
    max_key_ = find_max_font_size(main_fonts_);
  }
}

Verdict TitleDetect::condition_title_regex(BlockData& element, std::string_view pdf_type) const {
  if (text::startswith(text::strip(content_text(element)), "、")) return Verdict::none();
  std::optional<double> size = font_size(element);
  // With a reference of 12, size 11.5 differs by -0.5 and is turned down before the scan, so its
  // numbering is not written; 11.9 goes on. Without a reference or a known size the gate is
  // skipped.
  if (pdf_type == enums::SupportedPdfParseMethod::TXT && max_key_ != 0 && size &&
      text::py_round(*size, 2) - text::py_round(max_key_, 2) <= -0.2)
    return Verdict::no();
  if (auto serial = scan_and_record(element)) return Verdict::number(*serial);
  return Verdict::none();
}

Verdict TitleDetect::detect(BlockData& item, std::string_view pdf_type) const {
  const std::string& content = content_text(item);
  std::string stripped = text::strip(content);
  if (text::startswith(stripped, "、")) return Verdict::no();
  if (text::contains(content, "。")) return Verdict::no();
  // A typed title skips the length limit, the size gate and the boldness check, and it returns its
  // number where other blocks get a plain yes.
  if (item.type_is(enums::BlockType::Title)) {
    if (auto serial = scan_and_record(item)) return Verdict::number(*serial);
    return Verdict::yes();
  }
  if (text::len(content) > 50) return Verdict::no();
  std::size_t length = text::len(stripped);
  Verdict numbered = condition_title_regex(item, pdf_type);
  // Short texts and those with another first character need a number; boldness cannot make them
  // headings. "附录一：材料" can pass through its appendix pattern.
  if (length <= 3 || !re::match("^[0-9一二三四五六七八九十A-Za-z]", stripped))
    return numbered ? Verdict::yes() : Verdict::no();
  if (numbered) return Verdict::yes();
  // Called before the length is compared, so is_bold can be set on a block that is then turned
  // down. A bold unnumbered "Scope" (5) passes, "Introduction" (12) does not.
  if (condition_title_bold(item) && length <= 9) return Verdict::yes();
  return Verdict::no();
}

bool TitleDetect::condition_font_size(const BlockData& header) const {
  std::optional<double> size = font_size(header);
  // Without main fonts max_key_ is 0, so a size above 0.2 passes.
  return size && *size - max_key_ > 0.2;
}

}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
