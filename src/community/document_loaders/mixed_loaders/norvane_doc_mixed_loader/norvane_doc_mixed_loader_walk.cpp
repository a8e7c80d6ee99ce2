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

NorvaneDocMixedLoader::ParagraphResult NorvaneDocMixedLoader::parser_paragraph(
    const docx::Paragraph& para, std::vector<cn::TextNodePtr>& node_list, long pn, long from_page, long to_page,
    std::vector<cn::TextNodePtr> last_text_nodes, std::string last_answer, cn::ImageNodePtr last_image,
    std::vector<std::string>& title_stack, std::vector<int>& level_stack, std::optional<docx::Paragraph> last_line) {
  if (pn > to_page) return {std::move(last_answer), std::move(last_image), std::move(last_line), std::move(last_text_nodes)};
  int question_level = 0;
  std::string p_text;
  cn::TextNodePtr text_node;
  if (from_page <= pn && pn < to_page && !text::strip(para.text()).empty()) {
    text_node = std::make_shared<cn::TextNode>(para);
    text_node->page_number = static_cast<int>(pn + 1);
    walked_nodes_.push_back(text_node);
    std::tie(question_level, p_text) = cn::docx_question_level(para);
    text_node->text = p_text;
    last_line = para;
  }
  if (question_level <= 0 || question_level > 6) {
    last_answer += "\n" + p_text;
    if (text_node) last_text_nodes.push_back(text_node);
    return {std::move(last_answer), std::move(last_image), std::move(last_line), std::move(last_text_nodes)};
  }
  if (!last_answer.empty() || last_image) {
    const std::string sum_question = text::join("\n", title_stack);
    if (!sum_question.empty()) {
      // The caption is settled before the section's text is written, so the
      // picture's tag in that text reads the caption the picture keeps.
      if (cn::is_image_caption(p_text) && last_image) {
        const std::string old_tag = image_tag(*last_image);
        last_image->caption_items.push_back(para);
        last_image->caption_text = p_text;
        // An attached picture's tag is already in the section's text.
        const std::size_t at = last_image->embedded ? last_answer.rfind(old_tag) : std::string::npos;
        if (at != std::string::npos) last_answer.replace(at, old_tag.size(), image_tag(*last_image));
      }
      if (!last_text_nodes.empty()) {
        const cn::TextNodePtr lead = last_text_nodes.front();
        gather_section(last_text_nodes);
        lead->path = title_stack;
        lead->content_text = sum_question + "\n" + last_answer;
        node_list.push_back(lead);
      }
    } else if (!last_text_nodes.empty()) {
      const cn::TextNodePtr lead = last_text_nodes.front();
      gather_section(last_text_nodes);
      lead->content_text = last_answer;
      node_list.push_back(lead);
    }
    last_answer.clear();
    last_image = nullptr;
    last_text_nodes = {};
  }
  while (!title_stack.empty() && question_level <= level_stack.back()) {
    title_stack.pop_back();
    level_stack.pop_back();
  }
  title_stack.push_back(p_text);
  level_stack.push_back(question_level);
  return {std::move(last_answer), std::move(last_image), std::move(last_line), std::move(last_text_nodes)};
}

cn::TableNodePtr NorvaneDocMixedLoader::parser_table(const docx::Table& table) {
  auto node = std::make_shared<cn::TableNode>(table);
  const std::vector<docx::Row> rows = table.rows();
  std::string html = "<table>";
  std::string csv_str;
  for (const docx::Row& r : rows) {
    html += "<tr>";
    std::vector<std::string> texts;
    for (const docx::Cell& c : r.cells()) texts.push_back(c.text());
    for (std::size_t i = 0; i < texts.size();) {
      std::size_t span = 1;
      while (i + span < texts.size() && texts[i + span] == texts[i]) ++span;
      const std::string cell = platform::text::html_escape(texts[i], /*quote=*/true);
      html += span == 1 ? "<td>" + cell + "</td>" : "<td colspan='" + std::to_string(span) + "'>" + cell + "</td>";
      i += span;
    }
    html += "</tr>";
    std::vector<std::string> fields;
    for (const std::string& t : texts) fields.push_back(text::replace(t, "\n", " "));
    csv_str += text::join(",", fields) + "\n";
  }
  html += "</table>";
  node->html_content = std::move(html);
  node->csv_content = std::move(csv_str);
  return node;
}

void NorvaneDocMixedLoader::parser_by_order(long from_page, long to_page) {
  image_counter = 0;
  long pn = 0;
  std::vector<std::string> title_stack;
  std::vector<int> level_stack;
  std::vector<cn::TextNodePtr> last_text_nodes;
  std::string last_answer;
  cn::ImageNodePtr last_image;
  std::optional<docx::Paragraph> last_line;
  std::string last_paragraph_text;
  std::vector<cn::TextNodePtr> node_list;
  long image_count = 0;
  long embedded_count = 0;

  // Distinct pictures are decoded and encoded on a few threads meanwhile.
  PicturePrefetch prefetch(*doc, PicturePrefetch::default_workers());
  prefetch_ = &prefetch;
  struct Detach {
    PicturePrefetch*& slot;
    ~Detach() { slot = nullptr; }
  } detach{prefetch_};

  const std::vector<platform::office::XmlNode> children = doc->body_children();
  const long count = static_cast<long>(children.size());
  for (long index = 0; index < count; ++index) {
    if (index % 64 == 0) host::progress::report("body elements", static_cast<std::size_t>(index),
                                                static_cast<std::size_t>(count));
    const platform::office::XmlNode& part = children[static_cast<std::size_t>(index)];
    if (docx::Document::is_paragraph(part)) {
      const docx::Paragraph para(part, *doc);
      const std::string para_text = para.text();
      const std::optional<FoundPicture> found = find_picture(*doc, para);
      const platform::image::Image* current_image = found ? &found->image : nullptr;
      if (current_image && current_image->width() != 0 && current_image->height() != 0) {
        auto node = std::make_shared<cn::ImageNode>(*current_image);
        node->page_number = static_cast<int>(pn + 1);
        PreparedPicture& kept = pictures_[found->part_name];
        if (kept.base64.empty()) {
          if (kept.encode_error) std::rethrow_exception(kept.encode_error);
          kept.base64 = jpeg_base64(*current_image);
        }
        node->base64 = kept.base64;
        bool has_caption = false;
        if (index + 1 < count && docx::Document::is_paragraph(children[static_cast<std::size_t>(index + 1)])) {
          const docx::Paragraph next_para(children[static_cast<std::size_t>(index + 1)], *doc);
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
            last_paragraph_text.clear();
          } else if (!last_paragraph_text.empty()) {
            node->caption_text = last_paragraph_text;
            last_paragraph_text.clear();
          } else {
            ++image_counter;
            node->caption_text = "图" + std::to_string(image_counter);
          }
        }
        ++image_count;
        logger().debug("Processing image " + std::to_string(image_count) + ", caption: " + node->caption_text);
        node->doc_position = count - index;
        images.push_back(node);
        if (!last_text_nodes.empty()) {
          logger().debug("Associating image with text node, last_text_nodes length: " +
                         std::to_string(last_text_nodes.size()));
          node->associated_text_node = last_text_nodes.back();
          last_text_nodes.back()->merged_items.emplace_back(node);
          node->embedded = true;
          // The section's text carries the picture's tag after the line it
          // belongs to, so the chunk that carries the picture names it.
          last_answer += "\n" + image_tag(*node);
          ++embedded_count;
          logger().debug("Image associated with text node: " + node->caption_text);
        }
        last_image = node;
      } else if (!current_image && !para_text.empty()) {
        last_paragraph_text = para_text;
      }
      if (!para_text.empty()) {
        std::tie(last_answer, last_image, last_line, last_text_nodes) =
            parser_paragraph(para, node_list, pn, from_page, to_page, std::move(last_text_nodes),
                             std::move(last_answer), last_image, title_stack, level_stack, last_line);
      }
      for (const docx::Run& run : para.runs()) {
        if (has_page_mark(run.element())) ++pn;
      }
    } else if (docx::Document::is_table(part)) {
      const docx::Table table(part, *doc);
      cn::TableNodePtr table_node = parser_table(table);
      table_node->page_number = last_text_nodes.empty() ? static_cast<int>(pn + 1)
                                                        : last_text_nodes.back()->page_number;
      if (last_line) {
        const std::string line_text = last_line->text();
        const std::string stripped = text::strip(line_text);
        if (!stripped.empty()) {
          if (cn::is_table_caption(stripped)) {
            table_node->caption_items.push_back(*last_line);
            table_node->caption_text = line_text;
          } else {
            table_node->description = line_text;
          }
        }
      }
      if (has_page_mark(table.element())) ++pn;
      tables.push_back(table_node);
    }
  }
  WalkEnd end{std::move(last_text_nodes), std::move(node_list), std::move(title_stack), image_count,
              embedded_count};
  place_image_references(end);
}

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
