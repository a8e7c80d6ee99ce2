/*
 * Works in two passes that meet in the link records kept inside the block JSON. The page pass
 * clips a link's anchor text, finds the covering block, widens the anchor with that block's text,
 * reads a cited range out of the widened text and appends a record to the block. The document pass
 * reads those records back, so it has to run later; it turns `to_page` into a page key and
 * searches the target page's block texts for the cited entries. The section and output helpers
 * also expect finished records. Both passes catch exceptions link by link, so the inner steps are
 * free to throw.
 */
#include "community/document_loaders/pipeline_loader/process/link_resolver.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "community/document_loaders/pipeline_loader/process/block_records.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::link_resolver {
namespace {

namespace pdf = platform::pdf;
namespace text = platform::text;
namespace re = platform::text::re;

// Anchors that name a numbered figure, table, section, chapter or part (the
// pattern may begin inside a word: "counterpart 2" is one).
constexpr std::string_view kAnchorPattern =
    R"((?:Figure|Fig\.|Table|Section|Sect\.|Chapter|Chap\.|Part|图|表|节|章|部分)\s*\d+)";
// Every range shape takes a hyphen-minus and an en dash alike.
constexpr std::string_view kWholeRange = R"(\[(\d+)[-–](\d+)\])";
constexpr std::string_view kRangeOpening = R"(\[(\d+)[-–])";
constexpr std::string_view kRangeClosing = R"([-–](\d+)\])";

// Citation shapes, tried at the start of the trimmed anchor.
constexpr std::string_view kReferenceShapes[] = {
    R"(\[\d+\])", R"(\[\d+,)", R"(\d+,)", R"(\d+\])", R"(\[\d+[–-])", R"([–-]\d+\])"};
// Where an entry ends: the next bracketed number, a blank line, a line feed before "[".
constexpr std::string_view kEntryEnds[] = {R"(\[\d+\])", R"(\n\s*\n)", R"(\n(?=\[))"};

std::int64_t number_of(const text::Match& m, std::size_t group) {
  return text::py_int(m.group_or(group));
}

// The record's `from_text`: a range as "a-b" (digits as written), else the
// first number of the anchor, else the trimmed anchor.
std::string processed_from_text(const std::string& trimmed, const std::string& extended) {
  // A dash anywhere selects the range form, and the range is looked for in the widened text
  // because a half such as "[18–" lacks its other number. "studies [18–21], the" gives "18-21",
  // with a hyphen-minus whichever dash was written. "pp. 3-5" has no bracketed range, so the whole
  // anchor is kept rather than its first number.
  if (text::contains(trimmed, "-") || text::contains(trimmed, "–")) {
    if (auto m = re::search(kWholeRange, extended)) return m->group_or(1) + "-" + m->group_or(2);
    return trimmed;
  }
  if (auto m = re::search(R"(\d+)", trimmed)) return m->group_or(0);
  return trimmed;
}

// The first block that fits wins, even if a later one covers more. The result points into
// `blocks`, so that list must not gain or lose elements while it is in use.
Json* covering_block(const pdf::Rect& rect, Json& blocks) {
  for (Json& block : blocks)
    if (is_rect_in_block(rect, block)) return &block;
  return nullptr;
}

// Builds the whole record before touching the block, so an exception while the anchor is widened
// or the range parsed leaves the block as it was.
void take_link(const pdf::Link& link, const pdf::PageText& page_text, int page_index,
               Json& blocks) {
  if (link.external) return;  // only places in the same file
  const pdf::Rect& rect = link.rect;
  std::string from_text = pdf::clip_text(page_text, rect);
  std::string trimmed = text::strip(from_text);
  if (re::search(kAnchorPattern, trimmed, re::IGNORECASE)) return;

  Json* block = covering_block(rect, blocks);
  if (block == nullptr) return;  // no block holds the anchor: the record would be dropped
  std::string extended = extend_text(from_text, block, kExtendLength);
  auto [start_num, end_num] = parse_reference_range(from_text, extended);

  Json to_page = nullptr, to_point = nullptr;
  // `link.page` is 0-based and the record 1-based: page 4 is stored as 5. Without a page both
  // fields stay null, even if the link has a point.
  if (link.page) {
    // A jump to a whole page lands on its top-left corner.
    pdf::Point p = link.point.value_or(pdf::Point{0, 0});
    to_page = *link.page + 1;
    to_point = Json::array({p.x, p.y});
  }
  Json record = {
      {"id", text::uuid4()},
      {"type", "internal"},
      {"from_page", page_index + 1},
      {"from_rect", {rect.x0, rect.y0, rect.x1, rect.y1}},
      {"original_from_text", from_text},
      {"from_text", processed_from_text(trimmed, extended)},
      {"extended_from_text", extended},
      {"start_num", start_num ? Json(*start_num) : Json(nullptr)},
      {"end_num", end_num ? Json(*end_num) : Json(nullptr)},
      {"to_page", to_page},
      {"to_point", to_point},
  };
  Json& links = (*block)["links"];
  if (!links.is_array()) links = Json::array();
  links.push_back(std::move(record));
}

// Texts of the blocks of a target page, in block order.
std::vector<std::string> page_block_texts(const Json& page) {
  // A missing or null list gives no texts, so lookups on that page find nothing. Another kind of
  // value throws before anything is cached, so each link to that page logs its own error.
  std::vector<std::string> out;
  const Json* blocks = block_records::find(page, "preproc_blocks");
  if (blocks == nullptr || blocks->is_null()) return out;
  if (!blocks->is_array()) throw std::invalid_argument("preproc_blocks is not a list");
  for (const Json& block : *blocks) out.push_back(block_records::block_text(block));
  return out;
}

// Searches one block's text at a time, so an entry has to lie within a single block.
std::optional<std::string> first_entry(std::string_view citation,
                                       const std::vector<std::string>& texts) {
  for (const std::string& t : texts)
    if (auto found = find_reference_match(citation, t)) return found;
  return std::nullopt;
}

// `texts_of_page` is shared by the whole document pass and filled on first use, so a reference
// page cited by many links has its block texts built once. The cached texts stay valid because the
// pass changes only link records.
void resolve_link(Json& link, const std::unordered_map<std::string_view, const Json*>& page_of_key,
                  std::map<std::string, std::vector<std::string>>& texts_of_page) {
  if (!link.is_object()) throw std::invalid_argument("a link record is not a map");
  const Json* to_page = block_records::find(link, "to_page");
  if (to_page == nullptr || to_page->is_null()) return;
  if (!to_page->is_number()) throw std::invalid_argument("to_page is not a number: " + to_page->dump());
  if (!to_page->is_number_integer()) return;  // names no page key
  std::string key = "page_" + std::to_string(to_page->get<std::int64_t>() - 1);
  auto page = page_of_key.find(key);
  if (page == page_of_key.end()) return;
  auto cached = texts_of_page.find(key);
  if (cached == texts_of_page.end())
    cached = texts_of_page.emplace(key, page_block_texts(*page->second)).first;
  const std::vector<std::string>& texts = cached->second;

  const Json* start = block_records::find(link, "start_num");
  const Json* end = block_records::find(link, "end_num");
  if (start != nullptr && !start->is_null() && end != nullptr && !end->is_null()) {
    std::int64_t first = start->get<std::int64_t>(), last = end->get<std::int64_t>();
    // For 1 to 1000000, `last` becomes 1 + 1000 - 1 = 1000. A number without an entry costs a
    // search of all the page's texts, so the cap bounds the work as well as the list.
    if (last - first + 1 > kMaxRangeLookups) {
      host::utils::logger().warning("citation range [" + std::to_string(first) + "-" +
                                    std::to_string(last) + "] cut to its first " +
                                    std::to_string(kMaxRangeLookups) + " numbers");
      last = first + kMaxRangeLookups - 1;
    }
    Json list = Json::array();
    // For 5 to 3 the body does not run and an empty list is still written. A number without an
    // entry adds null, which keeps element i matched to the number first + i.
    for (std::int64_t n = first; n <= last; ++n) {
      auto found = first_entry("[" + std::to_string(n) + "]", texts);
      list.push_back(found ? Json(*found) : Json(nullptr));
    }
    // An ordered_json object stores its members in a vector, so adding a key can move them.
    // `start`, `end` and `to_page` point into the link and must not be read after this.
    link["extended_exact_to_text_list"] = std::move(list);
    return;
  }
  const Json* original = block_records::find(link, "original_from_text");
  std::string from_text = original == nullptr ? "" : original->get<std::string>();
  if (auto found = first_entry(from_text, texts))
    link["extended_exact_to_text_list"] = Json::array({*found});
}

}  // namespace

bool is_rect_in_block(const pdf::Rect& rect, const Json& block) {
  const Json* bbox = block_records::find(block, "bbox");
  if (bbox == nullptr) return false;
  double b0 = bbox->at(0).get<double>(), b1 = bbox->at(1).get<double>();
  double b2 = bbox->at(2).get<double>(), b3 = bbox->at(3).get<double>();
  // Must come before the overlap product: for a rectangle apart on both axes both factors are
  // negative and multiply to a positive area. Block (0, 0, 10, 10) and rectangle (20, 20, 30, 30)
  // would give -10 times -10, or 100 / 100 = 1. Boxes that only touch pass this line and get an
  // overlap of 0.
  if (rect.x1 < b0 || rect.x0 > b2 || rect.y1 < b1 || rect.y0 > b3) return false;
  double rect_area = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
  // A rectangle of no area covers nothing (and must not divide by zero).
  if (!(rect_area > 0)) return false;
  double overlap = (std::min(rect.x1, b2) - std::max(rect.x0, b0)) *
                   (std::min(rect.y1, b3) - std::max(rect.y0, b1));
  return overlap / rect_area > 0.5;
}

void extract_and_associate_links(const pdf::Document& doc, int page_index, Json& blocks) {
  pdf::Document::Content content;
  try {
    content = doc.content(page_index, {.text = true, .images = false, .line_art = false,
                                       .links = true});
  } catch (const std::exception& e) {
    host::utils::logger().error(std::string("提取链接时出错: ") + e.what());
    return;
  }
  extract_and_associate_links(content.links, content.text, page_index, blocks);
}

void extract_and_associate_links(const std::vector<pdf::Link>& links, const pdf::PageText& text,
                                 int page_index, Json& blocks) {
  // A wrong `blocks` gives one log entry, however many links the page has.
  if (!blocks.is_array()) {
    host::utils::logger().error("提取链接时出错: blocks is not a list");
    return;
  }
  for (const pdf::Link& link : links) {
    try {
      take_link(link, text, page_index, blocks);
    } catch (const std::exception& e) {
      host::utils::logger().error(std::string("提取链接时出错: ") + e.what());
    }
  }
}

void process_link_target_texts(Json& pdf_info_dict) {
  if (!pdf_info_dict.is_object()) {
    host::utils::logger().error("处理链接目标文本时出错: pdf_info_dict is not a map");
    return;
  }
  std::map<std::string, std::vector<std::string>> texts_of_page;
  // Pages are found by key in one step: a document of many pages with links
  // on each would otherwise pay a scan of the map per link.
  std::unordered_map<std::string_view, const Json*> page_of_key;
  // The views and pointers refer straight into `pdf_info_dict`, so no page may be added to it or
  // removed until the loops end. The code below adds keys only to link records.
  for (const auto& [key, page] : pdf_info_dict.get_ref<const Json::object_t&>()) page_of_key.emplace(key, &page);
  for (auto& [key, page] : pdf_info_dict.items()) {
    (void)key;
    Json* blocks = page.is_object() && page.contains("preproc_blocks") ? &page["preproc_blocks"]
                                                                       : nullptr;
    if (blocks == nullptr || !blocks->is_array()) continue;
    for (Json& block : *blocks) {
      if (!block.is_object() || !block.contains("links") || !block["links"].is_array()) continue;
      for (Json& link : block["links"]) {
        try {
          resolve_link(link, page_of_key, texts_of_page);
        } catch (const std::exception& e) {
          host::utils::logger().error(std::string("处理链接目标文本时出错: ") + e.what());
        }
      }
    }
  }
}

std::string extend_text(std::string_view anchor, const Json* block, std::size_t max_length) {
  // An anchor of blanks does not end here: it strips to length 0, is found at position 0 and
  // yields the start of the block text, 10 characters for a `max_length` of 20.
  if (anchor.empty()) return "";
  std::string stripped = text::strip(anchor);
  std::size_t length = text::len(stripped);
  if (length >= max_length || block == nullptr || block->is_null() ||
      (block->is_object() && block->empty()))
    return stripped;
  std::string block_text = block_records::block_text(*block);
  if (block_text.empty()) return stripped;
  std::ptrdiff_t pos = text::find(block_text, stripped);
  if (pos < 0) return stripped;
  // The early return above ensures `length < max_length`, so the unsigned subtraction cannot wrap.
  // With a limit of 20, an anchor of 4 characters gets 17 / 2 = 8 on each side, 20 in all; one of
  // 3 gets 18 / 2 = 9, so 21.
  std::ptrdiff_t side =
      std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(max_length - length + 1) / 2, 1);
  std::ptrdiff_t start = std::max<std::ptrdiff_t>(pos - side, 0);
  std::ptrdiff_t end = std::min<std::ptrdiff_t>(pos + static_cast<std::ptrdiff_t>(length) + side,
                                                static_cast<std::ptrdiff_t>(text::len(block_text)));
  return text::strip(text::slice(block_text, start, end));
}

// Reads the one number a half holds, then searches the widened text for a bracketed range with
// that number on the same side and takes the other from it: "–21]" in "studies [18–21], the" gives
// 21, then 18. The anchor is not trimmed here, so one with a leading blank fails both branches.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> parse_reference_range(
    std::string_view anchor, std::string_view extended_text) {
  if (text::startswith(anchor, "[")) {
    auto opening = re::match(kRangeOpening, anchor);
    if (!opening) return {};
    std::int64_t start = number_of(*opening, 1);
    // The number goes back in as plain digits, so "[018–" searches for "[18" and does not find
    // "[018–021]".
    auto whole = re::search(R"(\[)" + std::to_string(start) + R"([-–](\d+)\])", extended_text);
    if (!whole) return {};
    return {start, number_of(*whole, 1)};
  }
  auto closing = re::match(kRangeClosing, anchor);
  if (!closing) return {};
  std::int64_t end = number_of(*closing, 1);
  auto whole = re::search(R"(\[(\d+)[-–])" + std::to_string(end) + R"(\])", extended_text);
  if (!whole) return {};
  return {number_of(*whole, 1), end};
}

// Tests the anchor's shape, takes its first number, then cuts the text from that number's marker
// to the nearest entry end. A whole "[18–21]" passes as an opening half and yields the entry of
// 18.
std::optional<std::string> find_reference_match(std::string_view from_text,
                                                std::string_view full) {
  std::string trimmed = text::strip(from_text);
  bool citation = std::any_of(std::begin(kReferenceShapes), std::end(kReferenceShapes),
                              [&](std::string_view shape) { return re::match(shape, trimmed); });
  if (!citation) return std::nullopt;
  auto number = re::search(R"(\d+)", trimmed);
  if (!number) return std::nullopt;
  // The brackets keep 2 from matching inside "[12]".
  auto start = re::search(R"(\[)" + number->group_or(0) + R"(\])", full);
  if (!start) return std::nullopt;
  std::ptrdiff_t start_idx = start->start();
  std::ptrdiff_t end_idx = static_cast<std::ptrdiff_t>(text::len(full));
  for (std::string_view pattern : kEntryEnds) {
    // Starts one character past the marker's own "[", otherwise the bracketed-number pattern would
    // match that marker and leave an empty entry. The nearest end counts: in "[1] One\n[2] Two"
    // the next marker is at 8 and the line feed at 7, so the entry is the 7 characters "[1] One".
    auto end = re::compile(pattern).search(full, static_cast<std::size_t>(start_idx + 1));
    if (end) end_idx = std::min(end_idx, end->start());
  }
  std::string matched = text::strip(text::slice(full, start_idx, end_idx));
  if (text::startswith(matched, "[") && text::len(matched) > 4) return matched;
  return std::nullopt;
}

const Json* find_block_by_point(const Json& blocks, const Json& point) {
  // Comes before the check of the point's form, so with no blocks a malformed point gives nullptr
  // and not an exception.
  if (point.is_null() || blocks.is_null() || !blocks.is_array() || blocks.empty()) return nullptr;
  if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
    throw std::invalid_argument("find_block_by_point: point must be two numbers, got " + point.dump());
  double x = point[0].get<double>(), y = point[1].get<double>();
  pdf::Rect rect{x - 10, y - 10, x + 10, y + 10};
  for (const Json& block : blocks)
    if (block.is_object() && block.contains("bbox") && is_rect_in_block(rect, block)) return &block;
  return nullptr;
}

pdf::Rect point_to_rect(const pdf::Point& point, double margin) {
  return {point.x - margin, point.y - margin, point.x + margin, point.y + margin};
}

// Each child's list is rebuilt before its records are copied up, so the sections below end up with
// cleaned lists too. Running it again on an unchanged tree gives the same lists, since the copies
// added the first time drop out as duplicates.
Json& collect_bottom_level_links(text_structure::document::Section& section) {
  if (!section.links.is_array()) section.links = Json::array();
  Json all = section.links;
  for (const auto& child : section.children)
    for (const Json& link : collect_bottom_level_links(*child)) all.push_back(link);
  Json deduped = Json::array();
  std::set<std::string> seen;
  for (Json& link : all) {
    const Json* id = block_records::find(link, "id");
    if (block_records::is_empty(id)) continue;
    // Taken before the record is moved, since `id` points into it. An `id` that is not a string is
    // compared by its JSON text, so the number 5 and the string "5" count as the same.
    std::string key = id->is_string() ? id->get<std::string>() : id->dump();
    if (seen.insert(key).second) deduped.push_back(std::move(link));
  }
  section.links = std::move(deduped);
  return section.links;
}

Json clean_links(const Json& links) {
  Json out = Json::array();
  // Copies the value, or puts null for a missing key, so the maps of one type have the same keys.
  auto value = [](const Json& record, const char* key) {
    const Json* v = block_records::find(record, key);
    return v == nullptr ? Json(nullptr) : *v;
  };
  for (const Json& link : links) {
    const Json& type = link.at("type");
    if (type == "internal") {
      out.push_back({{"from_text", value(link, "from_text")},
                     {"extended_exact_to_text", value(link, "extended_exact_to_text_list")}});
    } else if (type == "external") {
      out.push_back({{"type", "external"},
                     {"from_page", value(link, "from_page")},
                     {"extended_from_text", value(link, "extended_from_text")},
                     {"uri", value(link, "uri")}});
    }
  }
  return out;
}

}  // namespace community::document_loaders::pipeline_loader::process::link_resolver
