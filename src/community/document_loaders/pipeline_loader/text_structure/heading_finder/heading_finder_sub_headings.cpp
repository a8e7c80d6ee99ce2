// Sub-heading conditions and the sub-heading decision.
#include <algorithm>
#include <stdexcept>

#include "community/document_loaders/pipeline_loader/text_structure/heading_finder.hpp"
#include "community/document_loaders/pipeline_loader/text_structure/heading_finder/heading_finder_values.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {
namespace {

namespace text = platform::text;

// Gives a mutable block even from a const Section, because the section only points to it;
// condition_title_bold and the font size lookup are called on that block. A missing heading
// becomes std::invalid_argument instead of a null dereference.
BlockData& heading_of(const Section& s) {
  if (!s.heading) throw std::invalid_argument("section has no heading block");
  return *s.heading;
}

bool in_list(const std::vector<std::string>& list, const std::string& pattern) {
  return std::find(list.begin(), list.end(), pattern) != list.end();
}

// Puts back two headings' numbering when it goes out of scope, unless kept.
class NumberingRestore {
 public:
  // Copies the numbering at construction, so it has to be built before the trial values are
  // assigned. The order of all_matches is not saved, which is why sorting it outlasts the restore.
  NumberingRestore(BlockData& a, BlockData& b)
      : a_(a), b_(b), a_regx_(a.serial_regx), a_number_(a.serial_number),
        b_regx_(b.serial_regx), b_number_(b.serial_number) {}
  NumberingRestore(const NumberingRestore&) = delete;
  NumberingRestore& operator=(const NumberingRestore&) = delete;
  ~NumberingRestore() {
    if (keep_) return;
    a_.serial_regx = a_regx_;
    a_.serial_number = a_number_;
    b_.serial_regx = b_regx_;
    b_.serial_number = b_number_;
  }
  void keep() { keep_ = true; }

 private:
  // References, not copies: both blocks must outlive this object, since the destructor writes to
  // them.
  BlockData& a_;
  BlockData& b_;
  std::optional<std::string> a_regx_, a_number_, b_regx_, b_number_;
  bool keep_ = false;
};

}  // namespace

// Needs exactly one more dot in s2, and s1 plus a dot as its prefix. The added dot matters: "10.1"
// starts with "1" but not with "1.", so it is not a subsection of "1".
bool is_direct_subsection(std::string_view s1, std::string_view s2) {
  auto level = [](std::string_view s) { return std::count(s.begin(), s.end(), '.'); };
  if (level(s2) != level(s1) + 1) return false;
  return text::startswith(s2, std::string(s1) + ".");
}

// Tells whether s2 directly follows s1 at the same depth. Parts are compared as integers, so "1.9"
// and "1.10" become {1,9} and {1,10} and differ by 1 in the last place. A part that is not an
// integer makes the conversion throw.
bool is_previous_level(std::string_view s1, std::string_view s2) {
  auto parts = [](std::string_view s) {
    std::vector<std::int64_t> out;
    for (const std::string& p : text::split(s, ".")) out.push_back(text::py_int(p));
    return out;
  };
  std::vector<std::int64_t> a = parts(s1), b = parts(s2);
  // Must come before std::equal, which takes its length from a alone and would otherwise read past
  // a shorter b.
  if (a.size() != b.size()) return false;
  if (!std::equal(a.begin(), a.end() - 1, b.begin())) return false;
  return b.back() - a.back() == 1;
}

// Reads the numbers on the blocks, not the sections' own copies; this is how the trial numbers set
// in SubTitleDetect::detect reach it. The second heading is only looked up once the first is known
// to have a number.
bool condition_h2_extends_h1(const Section& h1, const Section& h2) {
  const BlockData& a = heading_of(h1);
  if (!is_set(a.serial_number)) return false;
  const BlockData& b = heading_of(h2);
  if (!is_set(b.serial_number)) return false;
  return is_direct_subsection(*a.serial_number, *b.serial_number);
}

// The second size is read only if the first exists, so an unreadable second size raises an error
// only in that case. The gap must exceed 0.2: 14 over 12 passes, equal sizes do not.
bool condition_h1_slightly_bigger_h2(const Section& h1, const Section& h2) {
  std::optional<double> a = font_size(heading_of(h1));
  if (!a) return false;
  std::optional<double> b = font_size(heading_of(h2));
  if (!b) return false;
  return *a - *b > 0.2;
}

// Works in one direction only: the first heading's pattern must come from the main list and the
// second's from the sub-title list. The pattern strings are compared, not matched against the
// text.
bool condition_h2_is_h1_subtile_regex(const Section& h1, const Section& h2) {
  const BlockData& a = heading_of(h1);
  if (!is_set(a.serial_regx)) return false;
  const BlockData& b = heading_of(h2);
  if (!is_set(b.serial_regx)) return false;
  return in_list(title_regex_list, *a.serial_regx) && in_list(sub_title_list, *b.serial_regx);
}

// Detects a new numbering style starting under a numbered heading of the same size, such as "3"
// followed by "1" in another pattern. A missing size or number gives false, while sizes that
// differ give no verdict.
std::optional<bool> condition_h2_new_type_tile_regex_with_h1_has_serialnumber(const Section& h1,
                                                                              const Section& h2) {
  const BlockData& b = heading_of(h2);
  std::optional<double> size2 = font_size(b);
  if (!size2) return false;
  const BlockData& a = heading_of(h1);
  std::optional<double> size1 = font_size(a);
  if (!size1) return false;
  // Written as a negated "less than", so a NaN difference also ends here without a verdict.
  if (!(std::abs(*size1 - *size2) < 0.1)) return std::nullopt;
  if (!is_set(a.serial_number) || !is_set(b.serial_number) || !is_set(b.serial_regx)) return false;
  if (a.serial_regx == b.serial_regx) return false;
  // A text comparison, so "01" does not count as the first number.
  return *b.serial_number == "1";
}

// Recognises a following sibling rather than a child: same pattern, and a last part that is one
// higher. Non-integer parts throw, as in is_previous_level.
bool condition_h2_has_h1_next_serial(const Section& h1, const Section& h2) {
  const BlockData& a = heading_of(h1);
  if (!is_set(a.serial_number)) return false;
  const BlockData& b = heading_of(h2);
  if (!is_set(b.serial_number)) return false;
  if (a.serial_regx != b.serial_regx) return false;
  return is_previous_level(*a.serial_number, *b.serial_number);
}

// With a numbered first heading, true if the second has a pattern but no number, or a different
// pattern. A second heading without any pattern gives false, not true.
bool condition_h1_enum_h2_not(const Section& h1, const Section& h2) {
  const BlockData& a = heading_of(h1);
  if (!is_set(a.serial_number)) return false;
  const BlockData& b = heading_of(h2);
  if (!is_set(b.serial_regx)) return false;
  if (!is_set(b.serial_number)) return true;
  return b.serial_regx != a.serial_regx;
}

// Has a verdict only when the first heading is bold and the second is not; otherwise it returns
// nullopt. Then a numbered heading under an unnumbered one gives false, and so does a direct
// subsection in the same pattern, such as "2" and "2.1".
std::optional<bool> condition_boldness(const Section& h1, const Section& h2, const Json& regex_map) {
  if (!regex_map.is_object())
    throw std::invalid_argument("condition_boldness: regex_map must be a map, got " +
                                std::string(regex_map.type_name()));
  if (!condition_title_bold(heading_of(h1))) return std::nullopt;
  if (condition_title_bold(heading_of(h2))) return std::nullopt;
  // From here the sections' own numbering is used, not the blocks', so numbers later changed on a
  // block by detect do not count.
  bool p1 = is_set(h1.serial_regx), p2 = is_set(h2.serial_regx);
  if (p2 && !p1) return false;
  if (p1 && p2) {
    bool sub = h1.serial_regx == h2.serial_regx && is_set(h1.serial_number) &&
               is_set(h2.serial_number) &&
               is_direct_subsection(*h1.serial_number, *h2.serial_number);
    return !sub;
  }
  return true;
}

// The order counts when a match list is missing: detect stops at the first condition that returns
// true, and conditions added later run after these four.
SubTitleDetect::SubTitleDetect() {
  conditions_ = {
      [](const Section& a, const Section& b) { return std::optional<bool>(condition_h2_extends_h1(a, b)); },
      [](const Section& a, const Section& b) {
        return std::optional<bool>(condition_h1_slightly_bigger_h2(a, b));
      },
      [](const Section& a, const Section& b) {
        return std::optional<bool>(condition_h2_is_h1_subtile_regex(a, b));
      },
      condition_h2_new_type_tile_regex_with_h1_has_serialnumber,
  };
}

// Depth of a dotted number: "2.3" has one dot and gives 2, "1.2.3" gives 3. Anything else,
// including "1..2" and the empty string, ranks as 1, like a plain "1".
int SubTitleDetect::get_number_priority(std::string_view number) {
  if (!text::re::fullmatch(R"(\d+(\.\d+)*)", number)) return 1;
  return static_cast<int>(std::count(number.begin(), number.end(), '.')) + 1;
}

// Decides whether header lies below pre_header, in one of two ways. If both blocks have candidate
// matches, the deepest of each is tried and may stay on the block; otherwise conditions_ is run
// over the numbering as it stands.
bool SubTitleDetect::detect(Section& pre_header, Section& header) const {
  bool both = pre_header.heading && header.heading && !pre_header.heading->all_matches.empty() &&
              !header.heading->all_matches.empty();
  if (!both) {
    // A nullopt counts as "not decided" and the loop goes on, just as it does for false.
    for (const Condition& condition : conditions_)
      if (condition(pre_header, header).value_or(false)) return true;
    return false;
  }
  BlockData& a = *pre_header.heading;
  BlockData& b = *header.heading;
  // Strictly greater, as a sort comparison must be; with the stable sort, candidates of equal
  // depth keep their order. For example "3", "2.1" becomes "2.1", "3".
  auto deeper_first = [](const auto& x, const auto& y) {
    return get_number_priority(x.second) > get_number_priority(y.second);
  };
  // Sorts the blocks' own lists, and this stays even if the numbers are put back. A repeated call
  // therefore finds the same candidate in front.
  std::stable_sort(a.all_matches.begin(), a.all_matches.end(), deeper_first);
  std::stable_sort(b.all_matches.begin(), b.all_matches.end(), deeper_first);
  {
    // The deepest candidates are tried; unless a pattern condition holds,
    // the numbers are put back on every way out, errors included.
    NumberingRestore restore(a, b);
    a.serial_regx = a.all_matches.front().first;
    a.serial_number = a.all_matches.front().second;
    b.serial_regx = b.all_matches.front().first;
    b.serial_number = b.all_matches.front().second;
    if (condition_h2_extends_h1(pre_header, header) ||
        condition_h2_is_h1_subtile_regex(pre_header, header) ||
        condition_h2_new_type_tile_regex_with_h1_has_serialnumber(pre_header, header)
            .value_or(false)) {
      // Must be called before returning, because the destructor runs on the way out and would undo
      // the chosen numbers.
      restore.keep();
      return true;
    }
  }
  // Outside the scope above, so the old numbers are already back. A sub-heading recognised by size
  // alone does not take over the trial numbering.
  return condition_h1_slightly_bigger_h2(pre_header, header);
}

}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
