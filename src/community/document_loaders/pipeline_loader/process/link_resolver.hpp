// Module `community.document_loaders.pipeline_loader.process.link_resolver`:
// internal links and numeric citations of the pipeline's pages.
//
// - extract_and_associate_links turns a page's internal links (places in the
//   same file) into link records and hangs each on the first block, in the
//   page's reading order, that covers more than half of the link's
//   rectangle. Anchors naming a numbered figure, table, section, chapter or
//   part are passed over; the rest are citations such as "[12]", "[18–21]"
//   or the two halves of a range split into two links.
// - process_link_target_texts finds, on each link's target page, the text of
//   every reference-list entry the link cites.
// - find_block_by_point, point_to_rect, collect_bottom_level_links and
//   clean_links work on records once they hang on blocks and sections.
//
// Link record, one map per taken link, keys in this order: `id` (random UUID
// text), `type` "internal", `from_page` (1-based), `from_rect` [x0, y0, x1,
// y1], `original_from_text` (the anchor text as extracted), `from_text` (the
// cited number, or a range "18-21", else the trimmed anchor),
// `extended_from_text` (the anchor with about 20 characters of the block's
// text around it), `start_num`, `end_num` (first and last number of a cited
// range, or null), `to_page` (1-based target page, or null), `to_point`
// [x, y] (or null). Target resolution adds `extended_exact_to_text_list`.
//
// Boxes are page points with the origin at the top-left; texts count code
// points. Per-link problems are logged at error level and that link is
// skipped; the page and document passes never throw. Nothing keeps state;
// calls on different records may run on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::process::link_resolver {

using Json = nlohmann::ordered_json;

// Characters of block text taken around an anchor, in all.
inline constexpr std::size_t kExtendLength = 20;
// A cited range asks for at most this many lookups; a longer one is cut to
// its first numbers (logged at warning level).
inline constexpr std::int64_t kMaxRangeLookups = 1000;

// Whether more than half of the rectangle's area lies inside the block's
// `bbox` (strictly more). False for a block without `bbox` and for a
// rectangle of zero area. Throws nlohmann::json errors for a `bbox` that is
// not four numbers.
bool is_rect_in_block(const platform::pdf::Rect& rect, const Json& block);

// The page pass: reads page `page_index` of `doc` once (its links and text)
// and appends link records to the `links` list of the covering blocks of
// `blocks` (the page's blocks in reading order; a block gets `links` when it
// needs one). A record that no block covers is dropped. A failure on one
// link is logged ("提取链接时出错: " and the reason) and skips that link; a
// failure to read the page is logged the same way and ends the pass.
void extract_and_associate_links(const platform::pdf::Document& doc, int page_index,
                                 Json& blocks);
// The same over a page already read.
void extract_and_associate_links(const std::vector<platform::pdf::Link>& links,
                                 const platform::pdf::PageText& text, int page_index,
                                 Json& blocks);

// The document pass over `pdf_info_dict` ("page_" + 0-based index -> page
// record with `preproc_blocks`): for each link record of each block, in
// order, whose `to_page` names a page of the map, writes
// `extended_exact_to_text_list`:
// - a range record (`start_num` and `end_num` set): one element per number
//   from start to end, the entry text found for "[n]" on the target page or
//   null; empty when start > end; at most kMaxRangeLookups elements;
// - any other record: [entry text] for its `original_from_text`, written only
//   when an entry is found.
// A failure on one link is logged ("处理链接目标文本时出错: " and the
// reason) and skips that link.
void process_link_target_texts(Json& pdf_info_dict);

// The first block (with `bbox`) that covers more than half of the 20 x 20
// square around `point` ([x, y]); nullptr for a null point or an empty or
// null block list. Throws std::invalid_argument for a point that is not two
// numbers (when there are blocks to look at).
const Json* find_block_by_point(const Json& blocks, const Json& point);

// The square (x - margin, y - margin, x + margin, y + margin), unclamped.
platform::pdf::Rect point_to_rect(const platform::pdf::Point& point, double margin = 10);

// Rebuilds the `links` of the section and of every section below it: its own
// links, then those of its children's subtrees in child order, each `id`
// once (first occurrence wins; records without a non-empty `id` dropped).
// Returns the section's new list. Recursion depth is the tree's depth.
Json& collect_bottom_level_links(text_structure::document::Section& section);

// Small output maps: "internal" records give {from_text,
// extended_exact_to_text}, "external" ones {type, from_page,
// extended_from_text, uri} (null where the record lacks a key); records of
// other types give nothing. Throws nlohmann::json::out_of_range for a record
// without `type`.
Json clean_links(const Json& links);

// ---- internals, exposed for tests -------------------------------------------

// The anchor widened with the covering block's text to about `max_length`
// characters (the trimmed anchor when it is long enough, the block has no
// text, or the anchor is not found in it).
std::string extend_text(std::string_view text, const Json* block, std::size_t max_length);

// The first and last number of a cited range when `text` is a half of a
// bracketed range ("[18–" or "–21]") whose whole form stands in
// `extended_text`; both nullopt otherwise.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> parse_reference_range(
    std::string_view text, std::string_view extended_text);

// The reference-list entry for the citation `from_text` ("[21]", "[26,",
// "28,", "32]", "[18–", "–21]") in `to_page_full_text`: from the first "[n]"
// of its first number up to the next bracketed number, blank line or line
// feed before "[", trimmed; nullopt when the anchor is no citation or the
// entry is no longer than 4 characters.
std::optional<std::string> find_reference_match(std::string_view from_text,
                                                std::string_view to_page_full_text);

}  // namespace community::document_loaders::pipeline_loader::process::link_resolver
