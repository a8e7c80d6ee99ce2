// Image reference placement, the closing phase of the Word mixed loader's
// walk: the text still pending at the end is regrouped by page, each page's
// first text node (its carrier) receives the page's text with one image tag
// per picture, placed after the line that refers to it or best matches it.
#include <algorithm>
#include <map>
#include <set>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_nodes.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

namespace text = platform::text;
using host::utils::logger;

const std::vector<std::string> IMAGE_REFERENCE_KEYWORDS = {
    "如图", "如下图", "图片", "图示", "图例", "见图", "见下图", "参见图", "参考图", "示意图", "图中", "图所示"};

namespace {

// Words of at least two characters; a word standing twice counts twice.
std::vector<std::string> counted_words(std::string_view s) {
  std::vector<std::string> out;
  for (std::string& w : text::split(s)) {
    if (text::len(w) >= 2) out.push_back(std::move(w));
  }
  return out;
}

std::size_t words_in(const std::vector<std::string>& words, const std::string& target) {
  return static_cast<std::size_t>(std::count_if(words.begin(), words.end(),
                                                [&](const std::string& w) { return text::contains(target, w); }));
}

bool either_contains(const std::string& a, const std::string& b) {
  return text::contains(a, b) || text::contains(b, a);
}

long sort_key(const cn::ImageNodePtr& image) { return image->doc_position.value_or(0); }

// One page: its lines, the pictures to place and where they went.
struct PagePlacement {
  std::vector<std::string> paragraphs;
  std::vector<cn::ImageNodePtr> page_images;
  std::map<std::size_t, cn::ImageNodePtr> image_mapping;
  std::set<const cn::ImageNode*> used_images;
  std::vector<std::string> final_content;

  bool mapped(const cn::ImageNodePtr& image) const {
    return std::any_of(image_mapping.begin(), image_mapping.end(),
                       [&](const auto& entry) { return entry.second == image; });
  }

  // The best free line for a picture among `candidates` (line indices):
  // containment either way wins at once; otherwise the strictly highest
  // positive score, the earlier line on ties.
  template <class Score>
  std::optional<std::size_t> best_line(const std::vector<std::size_t>& candidates, const std::string& caption,
                                       Score score) const {
    std::optional<std::size_t> best;
    std::size_t best_score = 0;
    for (std::size_t idx : candidates) {
      if (image_mapping.count(idx) != 0) continue;
      if (either_contains(paragraphs[idx], caption)) return idx;
      const std::size_t s = score(idx);
      if (s > best_score) {
        best = idx;
        best_score = s;
      }
    }
    return best;
  }

  void insert_after_line(const std::string& line, const cn::ImageNodePtr& image, cn::TextNode& carrier) {
    auto at = std::find(final_content.begin(), final_content.end(), line);
    final_content.insert(at == final_content.end() ? at : at + 1, image_tag(*image));
    used_images.insert(image.get());
    add_once(carrier, image);
  }
};

void place_on_page(cn::TextNode& page_node, const std::vector<cn::TextNodePtr>& page_text_nodes,
                   std::vector<cn::ImageNodePtr> page_images) {
  PagePlacement page;
  std::stable_sort(page_images.begin(), page_images.end(),
                   [](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
  page.page_images = std::move(page_images);
  std::vector<std::string> texts;
  for (const cn::TextNodePtr& node : page_text_nodes) {
    if (!node->text.empty()) texts.push_back(node->text);
  }
  for (std::string& line : text::split(text::join("\n", texts), "\n")) {
    if (!text::strip(line).empty()) page.paragraphs.push_back(std::move(line));
  }
  std::vector<std::size_t> all_lines, reference_lines;
  std::map<std::size_t, std::vector<std::string>> key_words;
  for (std::size_t i = 0; i < page.paragraphs.size(); ++i) {
    all_lines.push_back(i);
    const std::string& line = page.paragraphs[i];
    const bool refers = std::any_of(IMAGE_REFERENCE_KEYWORDS.begin(), IMAGE_REFERENCE_KEYWORDS.end(),
                                    [&](const std::string& k) { return text::contains(line, k); });
    if (!refers) continue;
    reference_lines.push_back(i);
    key_words[i] = counted_words(text::len(line) > 10 ? text::slice(line, 0, 10) : line);
  }

  // Reference pass: lines that refer to a picture.
  if (!reference_lines.empty()) {
    for (const cn::ImageNodePtr& image : page.page_images) {
      const std::string& caption = image->caption_text;
      const auto caption_words = counted_words(caption);
      auto best = page.best_line(reference_lines, caption, [&](std::size_t idx) {
        return words_in(key_words[idx], caption) + words_in(caption_words, page.paragraphs[idx]);
      });
      if (best) page.image_mapping[*best] = image;
    }
  }
  // Free-line pass: any line sharing words with the caption.
  for (const cn::ImageNodePtr& image : page.page_images) {
    if (page.mapped(image)) continue;
    const std::string& caption = image->caption_text;
    const auto caption_words = counted_words(caption);
    auto best = page.best_line(all_lines, caption, [&](std::size_t idx) {
      return words_in(caption_words, page.paragraphs[idx]) +
             words_in(counted_words(page.paragraphs[idx]), caption);
    });
    if (best) page.image_mapping[*best] = image;
  }
  // Positional pass: free reference lines take the free pictures in turn.
  {
    std::vector<cn::ImageNodePtr> free_images;
    for (const cn::ImageNodePtr& image : page.page_images) {
      if (!page.mapped(image)) free_images.push_back(image);
    }
    std::size_t next = 0;
    for (std::size_t idx : reference_lines) {
      if (next >= free_images.size()) break;
      if (page.image_mapping.count(idx) == 0) page.image_mapping[idx] = free_images[next++];
    }
  }
  for (std::size_t i = 0; i < page.paragraphs.size(); ++i) {
    page.final_content.push_back(page.paragraphs[i]);
    if (auto it = page.image_mapping.find(i); it != page.image_mapping.end()) {
      page.final_content.push_back(image_tag(*it->second));
      page.used_images.insert(it->second.get());
      add_once(page_node, it->second);
    }
  }
  // Association pass: beside the text the picture was found with, else its caption.
  std::vector<cn::ImageNodePtr> rest;
  for (const cn::ImageNodePtr& image : page.page_images) {
    if (page.used_images.count(image.get()) == 0) rest.push_back(image);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
  for (const cn::ImageNodePtr& image : rest) {
    bool placed = false;
    const cn::TextNodePtr associated = image->associated_text_node.lock();
    if (associated && !associated->text.empty()) {
      const auto words = counted_words(associated->text);
      std::optional<std::size_t> best;
      std::size_t best_score = 0;
      for (std::size_t i = 0; i < page.paragraphs.size(); ++i) {
        const std::size_t s = words_in(words, page.paragraphs[i]);
        if (s > best_score) {
          best = i;
          best_score = s;
        }
      }
      if (best) {
        page.insert_after_line(page.paragraphs[*best], image, page_node);
        placed = true;
      }
    }
    if (!placed && !image->caption_text.empty()) {
      for (const std::string& line : page.paragraphs) {
        if (either_contains(line, image->caption_text)) {
          page.insert_after_line(line, image, page_node);
          break;
        }
      }
    }
  }
  for (const cn::ImageNodePtr& image : page.page_images) {
    if (page.used_images.count(image.get()) != 0) continue;
    page.final_content.push_back(image_tag(*image));
    add_once(page_node, image);
  }
  page_node.content_text = text::join("\n", page.final_content);
}

}  // namespace

void NorvaneDocMixedLoader::place_image_references(WalkState& walk) {
  std::map<int, cn::TextNodePtr> node_pages;
  // Pictures a flushed section already carries stay with that section.
  std::set<const cn::ImageNode*> in_sections;
  for (const cn::TextNodePtr& lead : walk.node_list) {
    for (const cn::ImageNodePtr& image : pictures_of(*lead)) in_sections.insert(image.get());
  }
  std::map<const cn::ImageNode*, const cn::TextNode*> placed_by;
  if (!walk.last_text_nodes.empty()) {
    std::map<int, std::vector<cn::TextNodePtr>> text_nodes_by_page;
    for (const cn::TextNodePtr& node : walk.last_text_nodes) text_nodes_by_page[node->page_number].push_back(node);
    std::map<int, std::vector<cn::ImageNodePtr>> images_by_page;
    for (const cn::ImageNodePtr& image : parsed_.images) {
      if (in_sections.count(image.get()) == 0) images_by_page[image->page_number].push_back(image);
    }
    for (const auto& [page, nodes] : text_nodes_by_page) {
      const cn::TextNodePtr& page_node = nodes.front();
      node_pages[page] = page_node;
      // The last section's carriers are headed like every flushed section.
      if (!walk.title_stack.empty()) page_node->path = walk.title_stack;
      auto it = images_by_page.find(page);
      place_on_page(*page_node, nodes, it == images_by_page.end() ? std::vector<cn::ImageNodePtr>{} : it->second);
      // ... and their text starts with the open headings, as every flushed
      // section's does, so a search for the last heading finds its text.
      if (!walk.title_stack.empty()) {
        page_node->content_text = text::join("\n", walk.title_stack) + "\n" + page_node->content_text;
      }
      if (it != images_by_page.end()) {
        for (const cn::ImageNodePtr& image : it->second) placed_by[image.get()] = page_node.get();
      }
    }
  }
  for (const auto& [page, carrier] : node_pages) walk.node_list.push_back(carrier);
  parsed_.text_res = walk.node_list;

  // Each picture reaches exactly one chunk: a carrier keeps only the pictures
  // it placed or that no other carrier placed; a picture no text chunk holds
  // gets a chunk of its own (embedded false), one held by a text chunk none.
  std::set<const cn::ImageNode*> carried;
  for (const cn::TextNodePtr& node : parsed_.text_res) {
    auto& items = node->merged_items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const cn::Item& item) {
                                 const auto* image = std::get_if<cn::ImageNodePtr>(&item);
                                 if (image == nullptr) return false;
                                 auto owner = placed_by.find(image->get());
                                 const bool elsewhere = owner != placed_by.end() && owner->second != node.get();
                                 return elsewhere || carried.count(image->get()) != 0;
                               }),
                items.end());
    for (const cn::ImageNodePtr& image : pictures_of(*node)) carried.insert(image.get());
  }
  for (const cn::ImageNodePtr& image : parsed_.images) image->embedded = carried.count(image.get()) != 0;

  logger().debug("Parser finished. Total images found: " + std::to_string(walk.image_count));
  logger().debug("Images embedded in text: " + std::to_string(walk.embedded_count));
  logger().debug("Standalone images: " + std::to_string(parsed_.images.size()));
  logger().debug("Text nodes: " + std::to_string(parsed_.text_res.size()));
  std::size_t total = 0;
  for (const cn::TextNodePtr& node : parsed_.text_res) {
    std::size_t n = 0;
    for (const cn::ImageNodePtr& image : pictures_of(*node)) n += image->is_image ? 1 : 0;
    if (n != 0) logger().debug("Text node has " + std::to_string(n) + " embedded images");
    total += n;
  }
  logger().debug("Total images embedded in final text nodes: " + std::to_string(total));
}

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
