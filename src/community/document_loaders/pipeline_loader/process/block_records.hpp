// Shared readers of the pipeline's block records, used by the table, picture
// and link modules (internal to the pipeline's block modules; not a plug-in).
//
// Records are plain maps and lists (nlohmann::ordered_json) as page assembly
// builds them: a block has `lines`, a line `spans`, a span `content` (text),
// `html` (table bodies) or `image_base64` (picture bodies).
//
// Pure functions over the caller's records; safe from any thread as long as
// nobody changes the records meanwhile. A span value of the wrong kind (a
// `content` that is not text, `lines` that are not a list) throws
// nlohmann::json::type_error; missing keys are not errors.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace community::document_loaders::pipeline_loader::process::block_records {

using Json = nlohmann::ordered_json;

// The value of `key` in a map, or nullptr when the map lacks it (or is no map).
const Json* find(const Json& map, std::string_view key);
// True when `value` is absent, null, or an empty list/map/text.
bool is_empty(const Json* value);

// A sub-block's text: per line, the `key` values of the spans that have the
// key, run together; empty line texts dropped; the rest joined by "\n".
std::string sub_block_text(const Json& sub_block, std::string_view key);

// A block's text: per line, the `content` of the spans that have it, run
// together; the non-empty line texts run together with no separator (the last
// word of one line meets the first word of the next). "" without lines.
std::string block_text(const Json& block);

// What a figure's or table's sub-blocks say besides the body: the caption
// and footnote texts (`content` of their spans) and the sub-blocks they came
// from (pointers into the list read, valid while it is neither destroyed nor
// resized).
struct Notes {
  std::string caption, footnote;
  const Json* caption_block = nullptr;
  const Json* footnote_block = nullptr;
};

struct SubBlockTypes {
  std::string_view body, caption, footnote;  // e.g. "table_body", ...
};

// Reads a figure's or table's sub-blocks in order: each body sub-block goes
// to `on_body`, each caption or footnote replaces the notes of its kind (the
// last of each kind wins, also with an empty text); sub-blocks without a
// text `type`, or of another type, are skipped. `who` names the caller in
// errors. Throws std::invalid_argument when `sub_blocks` is not a list of
// maps, nlohmann::json::type_error for a span value that is not text.
Notes read_sub_blocks(const Json& sub_blocks, std::string_view who, const SubBlockTypes& types,
                      const std::function<void(const Json&)>& on_body);

// Where a figure's or table's record keeps its notes.
struct NoteFields {
  std::string& caption;
  std::string& footnote;
  const Json*& caption_block;
  const Json*& footnote_block;
};
void take_notes(Notes notes, const NoteFields& into);

// The pairing function of the layout stage: (layout results, page index,
// subject category id, object category id) -> one entry per subject (a body)
// with `sub_bbox`, `obj_bboxes` and `sub_idx`.
using PairingFn =
    std::function<Json(const Json& model_res, int page_index, int subject_category,
                       int object_category)>;

struct GroupKeys {
  std::string_view body, captions, footnotes;  // e.g. "table_body", ...
  int body_category, caption_category, footnote_category;
};

// One group record per entry of the caption pairing, in its order: the body
// box, its captions and the footnotes of the footnote-pairing entry with the
// same `sub_idx` (the first such entry; an empty list when there is none).
// Both pairings are asked for, caption pairing first, even on a page without
// bodies. Throws what the pairing function throws, and
// nlohmann::json::out_of_range for an entry without one of the three keys.
Json group_bodies(const Json& model_res, int page_index, const PairingFn& tie_up,
                  const GroupKeys& keys);

}  // namespace community::document_loaders::pipeline_loader::process::block_records
