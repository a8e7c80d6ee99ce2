/*
 * Turns nested block records into plain text, and pairs body boxes with their captions and
 * footnotes. Text is built from the spans upward: spans form a line, lines form a sub-block or
 * block, and read_sub_blocks collects the caption and footnote texts into a Notes value that
 * take_notes moves into the caller's fields. group_bodies works separately, on layout results,
 * joining two pairings by index. No state is kept between calls.
 */
#include "community/document_loaders/pipeline_loader/process/block_records.hpp"

#include <stdexcept>

namespace community::document_loaders::pipeline_loader::process::block_records {

const Json* find(const Json& map, std::string_view key) {
  // The type check comes first so that a list or scalar counts as lacking the key; the result
  // points into the caller's map, not to a copy.
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Numbers and booleans are never empty, so 0 and false count as values.
bool is_empty(const Json* value) {
  return value == nullptr || value->is_null() || (value->is_array() && value->empty()) ||
         (value->is_object() && value->empty()) ||
         (value->is_string() && value->get_ref<const std::string&>().empty());
}

namespace {

// Text of one line: the `key` values of its spans that have the key, run together.
std::string line_text(const Json& line, std::string_view key) {
  std::string out;
  const Json* spans = find(line, "spans");
  if (spans == nullptr) return out;
  for (const Json& span : *spans) {
    if (const Json* v = find(span, key)) out += v->get_ref<const std::string&>();
  }
  return out;
}

}  // namespace

std::string sub_block_text(const Json& sub_block, std::string_view key) {
  std::string out;
  const Json* lines = find(sub_block, "lines");
  if (is_empty(lines)) return out;
  bool first = true;
  for (const Json& line : *lines) {
    std::string text = line_text(line, key);
    if (text.empty()) continue;
    // `first` is cleared only after text is written, so skipped lines leave no stray break: "",
    // "a", "", "b" gives "a\nb".
    if (!first) out += '\n';
    out += text;
    first = false;
  }
  return out;
}

std::string block_text(const Json& block) {
  std::string out;
  const Json* lines = find(block, "lines");
  if (is_empty(lines)) return out;
  for (const Json& line : *lines) out += line_text(line, "content");
  return out;
}

Notes read_sub_blocks(const Json& sub_blocks, std::string_view who, const SubBlockTypes& types,
                      const std::function<void(const Json&)>& on_body) {
  if (!sub_blocks.is_array())
    throw std::invalid_argument(std::string(who) + ": sub_blocks must be a list of sub-blocks, got " +
                                sub_blocks.type_name());
  Notes notes;
  for (const Json& sub : sub_blocks) {
    // This is checked per element, so bodies ahead of a bad one have already gone to `on_body`
    // when it throws.
    if (!sub.is_object()) throw std::invalid_argument(std::string(who) + ": a sub-block is not a map");
    const Json* type = find(sub, "type");
    if (type == nullptr || !type->is_string()) continue;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == types.body) {
      on_body(sub);
    } else if (t == types.caption) {
      notes.caption = sub_block_text(sub, "content");
      notes.caption_block = &sub;
    } else if (t == types.footnote) {
      notes.footnote = sub_block_text(sub, "content");
      notes.footnote_block = &sub;
    }
  }
  return notes;
}

// All four fields are overwritten, so a missing caption clears the old text and sets its pointer
// to null.
void take_notes(Notes notes, const NoteFields& into) {
  into.caption = std::move(notes.caption);
  into.footnote = std::move(notes.footnote);
  into.caption_block = notes.caption_block;
  into.footnote_block = notes.footnote_block;
}

Json group_bodies(const Json& model_res, int page_index, const PairingFn& tie_up,
                  const GroupKeys& keys) {
  Json captions = tie_up(model_res, page_index, keys.body_category, keys.caption_category);
  Json footnotes = tie_up(model_res, page_index, keys.body_category, keys.footnote_category);
  Json groups = Json::array();
  for (Json& entry : captions) {
    Json group = Json::object();
    group[std::string(keys.body)] = std::move(entry.at("sub_bbox"));
    group[std::string(keys.captions)] = std::move(entry.at("obj_bboxes"));
    // A body the footnote pairing does not list has no footnotes; it must not
    // end the page.
    Json notes = Json::array();
    // `sub_idx` is not moved out above, so it is still intact here.
    const Json& idx = entry.at("sub_idx");
    for (const Json& other : footnotes) {
      if (other.at("sub_idx") == idx) {
        // Copied rather than moved, because a later caption entry with the same `sub_idx` would
        // match this entry again.
        notes = other.at("obj_bboxes");
        break;
      }
    }
    group[std::string(keys.footnotes)] = std::move(notes);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace community::document_loaders::pipeline_loader::process::block_records
