// The Word mixed loader's body-order walk: paragraphs, headings and sections,
// pictures with captions, tables as HTML, page counting, and the closing
// placement of image tags into the text still pending at the end.
#include <algorithm>
#include <map>
#include <set>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_nodes.hpp"
#include "host/progress.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace text = platform::text;
using host::utils::logger;

namespace {

// A section's lead node takes the section's other text nodes and, in body
// order, every picture attached to any of its nodes, so no picture of a
// flushed section is lost.
void gather_section(const std::vector<cn::TextNodePtr>& nodes) {
  const cn::TextNodePtr& lead = nodes.front();
  std::vector<cn::Item> items;
  for (const cn::ImageNodePtr& image : pictures_of(*lead)) items.emplace_back(image);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    items.emplace_back(nodes[i]);
    for (const cn::ImageNodePtr& image : pictures_of(*nodes[i])) items.emplace_back(image);
  }
  lead->merged_items = std::move(items);
}

// Plain substring test on the XML text, as the marks are written. The text is
// made only for elements that hold a break at all.
bool has_page_mark(const platform::office::XmlNode& element) {
  bool breaks = false;
  element.visit([&](const platform::office::XmlNode& n) {
    const std::string name = n.name();
    breaks = name == "lastRenderedPageBreak" || name == "br";
    return !breaks;
  });
  if (!breaks) return false;
  const std::string xml = element.xml();
  if (xml.find("lastRenderedPageBreak") != std::string::npos) return true;
  return xml.find("w:br") != std::string::npos && xml.find("type=\"page\"") != std::string::npos;
}

}  // namespace

void NorvaneDocMixedLoader::parser_paragraph(const docx::Paragraph& para, WalkState& walk) {
  if (walk.pn > walk.to_page) return;
  int question_level = 0;
  std::string p_text;
  cn::TextNodePtr text_node;
  if (walk.from_page <= walk.pn && walk.pn < walk.to_page && !text::strip(para.text()).empty()) {
    text_node = std::make_shared<cn::TextNode>(para);
    text_node->page_number = static_cast<int>(walk.pn + 1);
    walk.walked_nodes.push_back(text_node);
    std::tie(question_level, p_text) = cn::docx_question_level(para);
    text_node->text = p_text;
    walk.last_line = para;
  }
  if (question_level <= 0 || question_level > 6) {
    walk.last_answer += "\n" + p_text;
    if (text_node) walk.last_text_nodes.push_back(text_node);
    return;
  }
  if (!walk.last_answer.empty() || walk.last_image) {
    const std::string sum_question = text::join("\n", walk.title_stack);
    if (!sum_question.empty()) {
      // The caption is settled before the section's text is written, so the
      // picture's tag in that text reads the caption the picture keeps.
      if (cn::is_image_caption(p_text) && walk.last_image) {
        const std::string old_tag = image_tag(*walk.last_image);
        walk.last_image->caption_items.push_back(para);
        walk.last_image->caption_text = p_text;
        // An attached picture's tag is already in the section's text.
        const std::size_t at = walk.last_image->embedded ? walk.last_answer.rfind(old_tag) : std::string::npos;
        if (at != std::string::npos) walk.last_answer.replace(at, old_tag.size(), image_tag(*walk.last_image));
      }
      if (!walk.last_text_nodes.empty()) {
        const cn::TextNodePtr lead = walk.last_text_nodes.front();
        gather_section(walk.last_text_nodes);
        lead->path = walk.title_stack;
        lead->content_text = sum_question + "\n" + walk.last_answer;
        walk.node_list.push_back(lead);
        walk.heading_told.assign(walk.heading_told.size(), true);
      }
    } else if (!walk.last_text_nodes.empty()) {
      const cn::TextNodePtr lead = walk.last_text_nodes.front();
      gather_section(walk.last_text_nodes);
      lead->content_text = walk.last_answer;
      walk.node_list.push_back(lead);
    }
    walk.last_answer.clear();
    walk.last_image = nullptr;
    walk.last_text_nodes.clear();
  }
  while (!walk.title_stack.empty() && question_level <= walk.level_stack.back()) {
    tell_heading(walk);
    walk.title_stack.pop_back();
    walk.level_stack.pop_back();
    walk.heading_nodes.pop_back();
    walk.heading_told.pop_back();
  }
  walk.title_stack.push_back(p_text);
  walk.level_stack.push_back(question_level);
  walk.heading_nodes.push_back(text_node);
  walk.heading_told.push_back(false);
}

// A heading followed by another of its level or above, with nothing between,
// would reach no record: its words (and those of the headings above it) are
// a record of their own.
void NorvaneDocMixedLoader::tell_heading(WalkState& walk) {
  if (walk.heading_told.empty() || walk.heading_told.back() || !walk.heading_nodes.back()) return;
  const cn::TextNodePtr node = walk.heading_nodes.back();
  node->path = walk.title_stack;
  node->content_text = text::join("\n", walk.title_stack);
  walk.node_list.push_back(node);
  walk.heading_told.assign(walk.heading_told.size(), true);
}

namespace {

std::string table_html(const docx::Table& table, std::string* csv = nullptr);

// A cell's blocks, one a line: paragraphs as their text, a table inside the
// cell as a table of its own.
std::string cell_html(const docx::Cell& cell) {
  std::vector<std::string> parts;
  for (const docx::Block& block : cell.blocks()) {
    if (block.paragraph) {
      parts.push_back(platform::text::html_escape(block.paragraph->text(), /*quote=*/true));
    } else if (block.kind == docx::Block::Kind::table) {
      parts.push_back(table_html(docx::Table(block.element, cell.document())));
    }
  }
  return text::join("\n", parts);
}

// The HTML form, and with `csv` the CSV form. Neighbouring cells of equal
// text are one cell spanning their columns.
std::string table_html(const docx::Table& table, std::string* csv) {
  std::string html = "<table>";
  for (const docx::Row& r : table.rows()) {
    html += "<tr>";
    const std::vector<docx::Cell>& cells = r.cells();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // A cell spanning columns is listed once per column: read it once.
      const bool again = i > 0 && cells[i].element() == cells[i - 1].element();
      texts.push_back(again ? texts.back() : cells[i].text());
    }
    if (csv != nullptr) {
      std::vector<std::string> fields;
      for (const std::string& t : texts) fields.push_back(text::replace(t, "\n", " "));
      *csv += text::join(",", fields) + "\n";
    }
    for (std::size_t i = 0; i < texts.size();) {
      std::size_t span = 1;
      while (i + span < texts.size() && texts[i + span] == texts[i]) ++span;
      const std::string cell = cell_html(cells[i]);
      html += span == 1 ? "<td>" + cell + "</td>" : "<td colspan='" + std::to_string(span) + "'>" + cell + "</td>";
      i += span;
    }
    html += "</tr>";
  }
  return html + "</table>";
}

}  // namespace

cn::TableNodePtr NorvaneDocMixedLoader::parser_table(const docx::Table& table) {
  auto node = std::make_shared<cn::TableNode>(table);
  std::string csv_str;
  node->html_content = table_html(table, &csv_str);
  node->csv_content = std::move(csv_str);
  return node;
}

void NorvaneDocMixedLoader::parser_by_order(long from_page, long to_page) {
  parsed_.image_counter = 0;
  WalkState walk;
  walk.from_page = from_page;
  walk.to_page = to_page;
  // The walk's text nodes stay with the loader also when the walk fails.
  struct KeepNodes {
    WalkState& walk;
    std::vector<cn::TextNodePtr>& kept;
    ~KeepNodes() { kept = std::move(walk.walked_nodes); }
  } keep{walk, parsed_.walked_nodes};

  // Distinct pictures are decoded and encoded on a few threads meanwhile.
  PicturePrefetch prefetch(*parsed_.doc, PicturePrefetch::default_workers());
  prefetch_ = &prefetch;
  struct Detach {
    PicturePrefetch*& slot;
    ~Detach() { slot = nullptr; }
  } detach{prefetch_};

  // Content controls, text boxes and alternate content are read through:
  // their paragraphs and tables stand where they are anchored.
  const std::vector<docx::Block> blocks = parsed_.doc->blocks();
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (index % 64 == 0) host::progress::report("body elements", index, blocks.size());
    const docx::Block& block = blocks[index];
    if (block.kind == docx::Block::Kind::paragraph) {
      walk_paragraph(blocks, index, walk);
    } else if (block.kind == docx::Block::Kind::table) {
      walk_table(block, walk);
    }
  }
  if (walk.last_text_nodes.empty() && !walk.last_image) tell_heading(walk);
  place_image_references(walk);
}

void NorvaneDocMixedLoader::walk_paragraph(const std::vector<docx::Block>& blocks, std::size_t index,
                                           WalkState& walk) {
  const docx::Paragraph& para = *blocks[index].paragraph;
  const std::string para_text = para.text();
  std::vector<FoundPicture> found = find_pictures(*parsed_.doc, para);
  for (FoundPicture& picture : found) {
    if (picture.image.width() != 0 && picture.image.height() != 0) add_picture(picture, blocks, index, para_text, walk);
  }
  if (found.empty() && !para_text.empty()) walk.last_paragraph_text = para_text;
  if (!para_text.empty()) parser_paragraph(para, walk);
  // A text box's breaks are not the body's: its marks count at its anchor.
  if (blocks[index].in_text_box) return;
  for (const docx::Run& run : para.runs()) {
    if (has_page_mark(run.element())) ++walk.pn;
  }
}

void NorvaneDocMixedLoader::add_picture(FoundPicture& found, const std::vector<docx::Block>& blocks,
                                        std::size_t index, const std::string& para_text, WalkState& walk) {
  const platform::image::Image& current_image = found.image;
  auto node = std::make_shared<cn::ImageNode>(current_image);
  node->page_number = static_cast<int>(walk.pn + 1);
  PreparedPicture& kept = pictures_[found.part_name];
  if (kept.base64.empty()) {
    if (kept.encode_error) std::rethrow_exception(kept.encode_error);
    kept.base64 = jpeg_base64(current_image);
  }
  node->base64 = kept.base64;
  bool has_caption = false;
  if (index + 1 < blocks.size() && blocks[index + 1].paragraph) {
    const docx::Paragraph& next_para = *blocks[index + 1].paragraph;
    const std::string next_text = next_para.text();
    if (!next_text.empty() && cn::is_image_caption(next_text)) {
      node->caption_items.push_back(next_para);
      node->caption_text = next_text;
      has_caption = true;
    }
  }
  if (!has_caption) {
    if (!para_text.empty()) {
      node->caption_text = para_text;
      walk.last_paragraph_text.clear();
    } else if (!walk.last_paragraph_text.empty()) {
      node->caption_text = walk.last_paragraph_text;
      walk.last_paragraph_text.clear();
    } else {
      ++parsed_.image_counter;
      node->caption_text = "图" + std::to_string(parsed_.image_counter);
    }
  }
  ++walk.image_count;
  logger().debug("Processing image " + std::to_string(walk.image_count) + ", caption: " + node->caption_text);
  node->doc_position = static_cast<long>(blocks.size() - index);
  parsed_.images.push_back(node);
  if (!walk.last_text_nodes.empty()) {
    logger().debug("Associating image with text node, last_text_nodes length: " +
                   std::to_string(walk.last_text_nodes.size()));
    node->associated_text_node = walk.last_text_nodes.back();
    walk.last_text_nodes.back()->merged_items.emplace_back(node);
    node->embedded = true;
    // The section's text carries the picture's tag after the line it
    // belongs to, so the chunk that carries the picture names it.
    walk.last_answer += "\n" + image_tag(*node);
    ++walk.embedded_count;
    logger().debug("Image associated with text node: " + node->caption_text);
  }
  walk.last_image = node;
}

void NorvaneDocMixedLoader::walk_table(const docx::Block& block, WalkState& walk) {
  const docx::Table table(block.element, *parsed_.doc);
  cn::TableNodePtr table_node = parser_table(table);
  table_node->page_number = walk.last_text_nodes.empty() ? static_cast<int>(walk.pn + 1)
                                                         : walk.last_text_nodes.back()->page_number;
  if (walk.last_line) {
    const std::string line_text = walk.last_line->text();
    const std::string stripped = text::strip(line_text);
    if (!stripped.empty()) {
      if (cn::is_table_caption(stripped)) {
        table_node->caption_items.push_back(*walk.last_line);
        table_node->caption_text = line_text;
      } else {
        table_node->description = line_text;
      }
    }
  }
  if (!block.in_text_box && has_page_mark(table.element())) ++walk.pn;
  parsed_.tables.push_back(table_node);
}

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
