/*
 * Turns JSON block records into blocks and sections that can be read as text. A BlockData copies
 * the type, index and font values at construction, but looks up sub-blocks, bbox and lines in its
 * record on each call. A Section copies its heading block's links and numbering when it is built,
 * so numbering must be on the block before that to reach the section. Section texts are read from
 * the heading block at call time.
 */
#include "community/document_loaders/pipeline_loader/text_structure/document.hpp"

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::document {
namespace {

namespace enums = community::document_loaders::pipeline_loader::loader_configs::enums;

// One static null serves every missing key, so the accessors can return a reference that outlives
// the call.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

// The record's value, or null; never inserts a key.
const Json& value_of(const Json& record, const char* key) {
  if (!record.is_object()) return null_json();
  auto it = record.find(key);
  return it == record.end() ? null_json() : *it;
}

}  // namespace

// links_ first points at own_links_, a member of this very object, so a member-wise copy would
// point into the first block.
BlockData::BlockData(Json& block, int page_idx, std::optional<std::string> content)
    : origin_block_(&block),
      type_(value_of(block, "type")),
      index_(value_of(block, "index")),
      fontname_(value_of(block, "fontname")),
      fontsize_(value_of(block, "fontsize")),
      page_number_(page_idx + 1),
      links_(&own_links_),
      content_(std::move(content)) {
  if (type_is(enums::BlockType::Table))
    table_ = process::table_blocks::table_extract(sub_blocks());
  if (type_is(enums::BlockType::Image))
    picture_ = process::picture_blocks::image_extract(sub_blocks());
  if (block.is_object()) {
    auto it = block.find("links");
    // ordered_json keeps an object's members in a vector, so adding a key to the record after this
    // can move the list and leave links_ dangling.
    if (it != block.end()) links_ = &*it;
    if (type_is(enums::BlockType::Title)) {
      auto level = block.find("level");
      if (level != block.end()) text_level_ = *level;
    }
  }
}

const Json& BlockData::sub_blocks() const { return value_of(*origin_block_, "blocks"); }
const Json& BlockData::bbox() const { return value_of(*origin_block_, "bbox"); }
const Json& BlockData::lines() const { return value_of(*origin_block_, "lines"); }

const std::optional<std::string>& BlockData::content() const {
  if (content_ && !content_->empty()) return content_;
  // Writes through the mutable field, so even a const read can change the block.
  if (type_is(enums::BlockType::Image) || type_is(enums::BlockType::Table)) content_ = "";
  return content_;
}

std::string BlockData::str() const { return content().value_or(""); }

Section::Section(std::shared_ptr<BlockData> element, int level_, Json id_, bool is_title_,
                 int page_number_)
    : id(std::move(id_)), heading(std::move(element)), level(level_), is_title(is_title_) {
  if (heading) {
    links = heading->links();  // the records copied into a list of our own
    serial_number = heading->serial_number;
    serial_regx = heading->serial_regx;
  }
  // With page index 2 the block has page 3: page_number_ 0 takes that 3, while 7 overrides it.
  if (page_number_ != 0) page_number = page_number_;
  else if (heading) page_number = heading->page_number();
}

std::string Section::heading_text() const {
  if (!heading) return "";
  const std::optional<std::string>& text = heading->content();
  return text ? *text : "";
}

std::string Section::full_content() const {
  std::string out;
  auto add = [&out](const std::string& text) {
    if (text.empty()) return;
    if (!out.empty()) out += '\n';
    out += text;
  };
  add(heading_text());
  // Pre-order, depth first, with a stack of our own so a deep tree cannot
  // exhaust the call stack.
  std::vector<const Section*> stack;
  // Pushed in reverse so the first child is popped first: with children A and B, A holding A1, the
  // order is A, A1, B.
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const Section* s = stack.back();
    stack.pop_back();
    add(s->heading_text());
    for (auto it = s->children.rbegin(); it != s->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

std::vector<std::shared_ptr<Section>> Section::top_level_content() const {
  std::vector<std::shared_ptr<Section>> out;
  for (const auto& child : children)
    if (child->children.empty()) out.push_back(child);
  return out;
}

// With no heading to fall back on, page 0 leaves page_number unset.
DanglingTextSection::DanglingTextSection(Json id_, int page_number_)
    : Section(nullptr, 0, std::move(id_), false, page_number_) {
  is_dangling = true;
}

}  // namespace community::document_loaders::pipeline_loader::text_structure::document
