// Module `community.document_loaders.pipeline_loader.text_structure.document`:
// the pipeline's document model. `BlockData` is one assembled block of a page
// record; `Section` is a node of a tree of sections over blocks (a heading
// with its children; a paragraph is a leaf section whose heading is the
// paragraph's block); `DanglingTextSection` is a section for text under no
// heading. A section builder creates them; heading detection reads and writes
// their heading fields; the link utilities collect their links.
//
// Ownership: a BlockData refers to its block record (it does not copy it):
// the record must outlive the BlockData and keep its address, so the list
// holding it must not be resized meanwhile. Blocks and sections are held by
// shared pointers; a section's children are shared, and the tree must stay
// free of cycles (nothing checks).
//
// Threads: objects are not locked; one thread at a time may change a block or
// a section. Errors: construction of a table or picture block throws what
// table_extract / image_extract throw (a table block without sub-blocks, for
// one); nothing else here throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/process/picture_blocks.hpp"
#include "community/document_loaders/pipeline_loader/process/table_blocks.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::document {

using Json = nlohmann::ordered_json;
using TableValues = process::table_blocks::TableExtract;
using PictureValues = process::picture_blocks::ImageExtract;

class BlockData {
 public:
  // `block` is a block record (`type`, `bbox`, `lines`, `blocks`, `links`,
  // `index`, `fontname`, `fontsize`, `level`; every key optional),
  // `page_idx` the 0-based page index, `content` the block's text (nullopt
  // for none). A "table" block gets the table values of its sub-blocks, an
  // "image" block the picture values (types compared exactly).
  BlockData(Json& block, int page_idx, std::optional<std::string> content);
  BlockData(const BlockData&) = delete;
  BlockData& operator=(const BlockData&) = delete;

  // The record's values; null where the record lacks the key. The shared
  // ones (sub-blocks, bbox, lines) are the record's own.
  Json& origin_block() const { return *origin_block_; }
  const Json& sub_blocks() const;
  const Json& bbox() const;
  const Json& lines() const;
  const Json& type() const { return type_; }
  const Json& index() const { return index_; }
  const Json& fontname() const { return fontname_; }
  const Json& fontsize() const { return fontsize_; }
  bool type_is(std::string_view text) const { return type_.is_string() && type_ == text; }
  int page_number() const { return page_number_; }  // page index + 1

  // The record's `links` list itself (appending shows in the record), or a
  // list of this block's own when the record had none at construction.
  Json& links() { return *links_; }
  const Json& links() const { return *links_; }

  // The table values of a "table" block, the picture values of an "image"
  // block; nullopt for other blocks.
  const std::optional<TableValues>& table() const { return table_; }
  const std::optional<PictureValues>& picture() const { return picture_; }
  // Only on a "title" block whose record has `level`: that value (null kept).
  const std::optional<Json>& text_level() const { return text_level_; }

  // The text given at construction when non-empty; for a "table" or "image"
  // block an empty or absent text reads (and is from then on stored) as "";
  // otherwise the text as given ("" or nullopt).
  const std::optional<std::string>& content() const;
  // Textual form: content(), "" for none.
  std::string str() const;

  // Heading attributes, filled in by heading detection: whether the block
  // counts as bold, its serial number text and the numbering pattern text
  // that produced it, and every (pattern, serial number) match of its text.
  bool is_bold = false;
  std::optional<std::string> serial_number;
  std::optional<std::string> serial_regx;
  std::vector<std::pair<std::string, std::string>> all_matches;

 private:
  Json* origin_block_;
  Json type_, index_, fontname_, fontsize_;
  int page_number_;
  std::optional<TableValues> table_;
  std::optional<PictureValues> picture_;
  Json own_links_ = Json::array();
  Json* links_;
  mutable std::optional<std::string> content_;
  std::optional<Json> text_level_;
};

class Section {
 public:
  // `element` may be null (a section without a heading block). `page_number`
  // 0 means: the element's page number, or none without an element.
  explicit Section(std::shared_ptr<BlockData> element, int level = 0, Json id = 0,
                   bool is_title = false, int page_number = 0);
  virtual ~Section() = default;

  void set_level(int new_level) { level = new_level; }
  // Appends at the end; nothing is set on the child, and a section already
  // present is appended again.
  void append_children(std::shared_ptr<Section> section) { children.push_back(std::move(section)); }

  // The heading block's content, "" without a heading or when it is empty.
  std::string heading_text() const;
  // The non-empty heading texts of this section and all below it, pre-order,
  // joined by "\n".
  std::string full_content() const;
  // The direct children that have no children of their own, in order.
  std::vector<std::shared_ptr<Section>> top_level_content() const;
  std::string str() const { return heading_text(); }

  Json id;
  std::shared_ptr<BlockData> heading;
  std::vector<std::shared_ptr<Section>> children;
  int level = 0;
  bool is_title = false;
  std::vector<std::string> path;  // filled by the section builder
  // A copy of the heading block's links at construction (same records,
  // a list of the section's own); empty without a heading.
  Json links = Json::array();
  std::optional<int> page_number;
  // The heading block's numbering at construction; later changes of the
  // block do not reach them. nullopt without a heading.
  std::optional<std::string> serial_number;
  std::optional<std::string> serial_regx;
  bool is_dangling = false;
};

// A section for text under no heading: no heading block, level 0, not a
// title; `page_number` 0 means none.
class DanglingTextSection : public Section {
 public:
  DanglingTextSection(Json id, int page_number);
};

}  // namespace community::document_loaders::pipeline_loader::text_structure::document
