#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_records.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_set>

#include "community/document_loaders/page_tools.hpp"
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_fonts.hpp"
#include "community/document_loaders/pdf_plumber.hpp"
#include "host/utils.hpp"
#include "host/utils/ocr.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;
namespace layout = platform::layout;
using page_tools::opens_as_table_caption;
using page_tools::process_continuous_double_chars;

TableNode::TableNode(TopLeftBox bbox_arg, std::size_t index) : bbox(bbox_arg), index_on_page(index), id(text::uuid4()) {}

LinkNode::LinkNode(std::size_t index) : index_on_page(index), id(text::uuid4()) {}

bool is_table_nested(const TableNode& outer_table, const TableNode& inner_table) {
  const auto& o = outer_table.bbox;
  const auto& i = inner_table.bbox;
  return o[0] <= i[0] && o[1] <= i[1] && o[2] >= i[2] && o[3] >= i[3];
}

std::vector<TableNode*> build_table_tree(const std::vector<TableNode*>& table_nodes) {
  for (std::size_t i = 0; i < table_nodes.size(); ++i) {
    for (std::size_t j = 0; j < table_nodes.size(); ++j) {
      if (i == j) continue;
      if (is_table_nested(*table_nodes[i], *table_nodes[j])) {
        table_nodes[i]->children.push_back(table_nodes[j]);
        table_nodes[j]->is_root = false;
      }
    }
  }
  std::vector<TableNode*> roots;
  for (TableNode* n : table_nodes)
    if (n->is_root) roots.push_back(n);
  return roots;
}

namespace {

const pdf_plumber::Page& side_page(const PassContext& ctx, int n) {
  const auto& pages = ctx.side.pdf.pages;
  if (n < 1 || static_cast<std::size_t>(n) > pages.size()) {
    throw text::IndexError(ctx.file_name + ": page " + std::to_string(n) + " is missing from the side object");
  }
  return pages[static_cast<std::size_t>(n - 1)];
}

const Elements& elements_of(const PassContext& ctx, int n) {
  if (n < 1 || static_cast<std::size_t>(n) > ctx.page_elements.size()) {
    throw text::IndexError(ctx.file_name + ": page " + std::to_string(n) + " is not a page of the document");
  }
  return ctx.page_elements[static_cast<std::size_t>(n - 1)];
}

PageGeometry geometry_of(const pdf_plumber::Page& p) { return {p.bbox, p.width, p.height, p.page_number}; }

std::size_t visible_characters(const std::string& t) {
  std::size_t k = 0;
  for (char32_t c : text::to_u32(t))
    if (!text::isspace(c)) ++k;
  return k;
}

// The characters a table's cells hold, blanks left out.
std::size_t cell_characters(const Table& tab) {
  std::size_t k = 0;
  for (const auto& row : tab)
    for (const auto& cell : row)
      if (cell) k += visible_characters(*cell);
  return k;
}

// The characters of the elements that reach into the box (edges touching
// count), blanks left out: what cutting the box out of the page would take
// away.
std::size_t characters_over(const layout::Document& document, const Elements& elements, const TopLeftBox& box) {
  const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
  const double top = std::min(box[1], box[3]), bottom = std::max(box[1], box[3]);
  std::size_t k = 0;
  for (const Element* e : elements) {
    const double h = document.get_page(e->page_number()).height();
    const layout::BoundingBox& b = e->bounding_box;
    if (b.x0 <= x1 && b.x1 >= x0 && h - b.y1 <= bottom && h - b.y0 >= top) k += visible_characters(e->text());
  }
  return k;
}

// The words of a table's cells, and each cell's last word run into the
// first word of the next cell of its row: a line read across a row whose
// cells stand with no gap between them ("package_name.prermpackage") is
// the cells' text all the same.
std::unordered_set<std::string> cell_words(const Table& tab) {
  std::unordered_set<std::string> words;
  for (const auto& row : tab) {
    std::string last;
    for (const auto& cell : row) {
      std::vector<std::string> split = cell ? text::split(*cell) : std::vector<std::string>{};
      if (!split.empty() && !last.empty()) words.insert(last + split.front());
      last = split.empty() ? std::string() : split.back();
      for (std::string& w : split) words.insert(std::move(w));
    }
  }
  return words;
}

// Whether the cells hold an element's text: words of the cells make up at
// least half its characters. Words are compared whole, so a cell's
// line breaks and the element's own do not matter.
bool held_by_cells(const std::unordered_set<std::string>& words, const std::string& element_text) {
  std::size_t held = 0, all = 0;
  for (const std::string& w : text::split(element_text)) {
    const std::size_t n = text::to_u32(w).size();
    all += n;
    if (words.contains(w)) held += n;
  }
  return held * 2 >= all;
}

// The part of the page a table takes from the text: its box, less the boxes
// of elements whose centre lies outside it or whose text its cells do not
// hold. A line whose box reaches a little past the table's outer rule (a
// tall glyph, a loose line box) is no cell's text; neither is text standing
// in the box between rules that close no cell (boxes of a drawn tree hanging
// from a grid's rules). No cell takes it, so it must stay text.
Area table_cut(const layout::Document& document, const Elements& elements, const TopLeftBox& box,
               const std::unordered_set<std::string>& words) {
  const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
  const double top = std::min(box[1], box[3]), bottom = std::max(box[1], box[3]);
  Area cut = box_area(box);
  for (const Element* e : elements) {
    const double h = document.get_page(e->page_number()).height();
    const layout::BoundingBox& b = e->bounding_box;
    const double ex0 = std::min(b.x0, b.x1), ex1 = std::max(b.x0, b.x1);
    const double etop = h - std::max(b.y0, b.y1), ebottom = h - std::min(b.y0, b.y1);
    if (!(ex0 < x1 && ex1 > x0 && etop < bottom && ebottom > top)) continue;  // not over the table
    const double cx = (ex0 + ex1) / 2, cy = (etop + ebottom) / 2;
    if (cx >= x0 && cx <= x1 && cy >= top && cy <= bottom && held_by_cells(words, e->text())) continue;
    cut = cut.difference(element_rect(document, *e));
  }
  return cut;
}

// Walks page n's entries of one of the side object's per-page lists
// (pictures, links), each with a fresh wrapper of type Node that knows its
// file, page and index; nothing when the list is missing, too short or empty
// for the page.
template <class Node, class T, class Body>
void for_each_on_page(const PassContext& ctx, const std::vector<std::vector<T>>& lists, int n, Body body) {
  if (n < 1 || lists.size() < static_cast<std::size_t>(n)) return;
  const std::vector<T>& entries = lists[static_cast<std::size_t>(n - 1)];
  if (entries.empty()) return;
  const pdf_plumber::Page& page = side_page(ctx, n);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Node node(i);
    node.file_name = ctx.file_name;
    node.page_number = n;
    body(entries[i], i, node, page);
  }
}

// A picture's or link's box in the layout frame, corners in order.
template <class T>
layout::BoundingBox layout_box(const T& item) {
  layout::BoundingBox box;
  box.x0 = std::min(item.x0, item.x1);
  box.x1 = std::max(item.x0, item.x1);
  box.y0 = std::min(item.y0, item.y1);
  box.y1 = std::max(item.y0, item.y1);
  return box;
}

Json table_json(const Table& tab) {
  Json rows = Json::array();
  for (const Row& row : tab) {
    Json r = Json::array();
    for (const Cell& c : row) r.push_back(c ? Json(*c) : Json(nullptr));
    rows.push_back(std::move(r));
  }
  return rows;
}

void attach(Element& carrier, Json record) {
  carrier.metadata = std::make_shared<Json>(std::move(record));
  carrier.add_tag("valid");
}

// The picture as the page shows it, rendered from its rectangle at about its
// own resolution, as PNG bytes: the fallback when the side object could not
// decode the stream.
std::vector<unsigned char> rendered_picture(const PassContext& ctx, int n, const pdf_plumber::Picture& pic) {
  double w = pic.x1 - pic.x0, h = pic.bottom - pic.top;
  if (!(w > 0.5) || !(h > 0.5)) throw platform::pdf::PdfError("picture has no area");
  double zoom = std::clamp(pic.width > 0 ? pic.width / w : 1.0, 1.0, 4.0);
  auto pixmap = ctx.reader.render(n - 1, zoom, false, platform::pdf::Rect{pic.x0, pic.top, pic.x1, pic.bottom});
  return platform::pdf::encode_png(pixmap);
}

// A labelled caption that a page break parted from the table: from the page
// before, else from the page after.
Element* caption_over_page_break(const PassContext& ctx, int n, const Elements& working,
                                 const std::vector<TopLeftBox>& boxes, const TopLeftBox& table) {
  for (const int other : {n - 1, n + 1}) {
    const auto at = static_cast<std::size_t>(other - 1);
    if (other < 1 || at >= ctx.bodies.size() || at >= ctx.side.tables.size() || ctx.bodies[at].empty()) continue;
    std::vector<TopLeftBox> other_boxes;
    for (const auto& t : ctx.side.tables[at]) other_boxes.push_back(t.bbox);
    if (Element* caption = caption_across_page_break(ctx.document, working, boxes, table, ctx.bodies[at],
                                                     other_boxes, other > n))
      return caption;
  }
  return nullptr;
}

}  // namespace

void table_pass(const PassContext& ctx, int n, const Elements& working, Area& valid_area) {
  if (n < 1 || static_cast<std::size_t>(n) > ctx.side.tables.size()) {
    throw text::IndexError(ctx.file_name + ": page " + std::to_string(n) + " has no table list in the side object");
  }
  const auto& tables = ctx.side.tables[static_cast<std::size_t>(n - 1)];
  if (tables.empty()) return;

  // A labelled caption may graze its table's edge (set tight over the top
  // rule, the descent of its letters reaching past the rule): for labelled
  // captions each table is taken in by a quarter of the smallest type size
  // at its top and bottom.
  const double graze = std::max(0.0, 0.25 * smallest_font_size(ctx.font_count_map));
  // (A table whose text reads a quarter turned has its top and bottom at
  // its sides on the page.)
  auto taken_in = [&](const pdf_plumber::Table& t) {
    const TopLeftBox& b = t.bbox;
    const double x0 = std::min(b[0], b[2]), x1 = std::max(b[0], b[2]);
    const double top = std::min(b[1], b[3]), bottom = std::max(b[1], b[3]);
    if (t.turn.cos == 0) {
      const double in = std::min(graze, (x1 - x0) / 4);
      return TopLeftBox{x0 + in, top, x1 - in, bottom};
    }
    const double in = std::min(graze, (bottom - top) / 4);
    return TopLeftBox{x0, top + in, x1, bottom - in};
  };
  std::vector<TableNode> table_nodes;
  std::vector<TopLeftBox> boxes, inner;
  std::vector<Area> rects, inner_rects;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    table_nodes.emplace_back(tables[i].bbox, i);
    boxes.push_back(tables[i].bbox);
    rects.push_back(box_area(tables[i].bbox));
    inner.push_back(taken_in(tables[i]));
    inner_rects.push_back(box_area(inner.back()));
  }
  const auto& page = side_page(ctx, n);
  // The page's elements other than running heads and feet that lie wholly
  // outside the tables `areas`: a page number is no table's caption.
  const auto outside = [&](const std::vector<Area>& areas) {
    Elements kept;
    const Area free = box_area(page.bbox).difference(platform::geometry::unary_union(areas));
    for (Element* e : filter_intersects_within_area(ctx.document, elements_of(ctx, n), free)) {
      if (!e->has_tag("header") && !e->has_tag("footer")) kept.push_back(e);
    }
    return kept;
  };
  Elements filtered_elements = outside(rects), grazing_elements = outside(inner_rects);

  for (TableNode& node : table_nodes) {
    const auto& rows = tables[node.index_on_page].extract();
    // A table the extraction gives no rows for is passed over like an empty one.
    Table tab = rows.empty() ? Table{} : table_data_normalization(Table(rows.begin(), rows.end()));
    if (tab.empty()) continue;
    // Ruling lines found around text that is no table (a title page's frame
    // or ornament) give a grid whose cells catch little of the text in its
    // box; cutting that box out would lose the rest. Such a grid stays text.
    const std::size_t in_cells = cell_characters(tab);
    const std::size_t in_box = characters_over(ctx.document, working, node.bbox);
    if (in_cells * 3 < in_box) {
      host::utils::logger().info(ctx.file_name + ": page " + std::to_string(n) + ": a ruled grid whose cells hold " +
                                 std::to_string(in_cells) + " of the " + std::to_string(in_box) +
                                 " characters over it stays text");
      continue;
    }
    std::string markdown = table_to_markdown(tab);
    std::string html = table_to_html_table(tab);
    std::string csv = table_to_csv(tab);
    const std::unordered_set<std::string> words = cell_words(tab);
    valid_area = valid_area.difference(table_cut(ctx.document, working, node.bbox, words));

    // A caption already carrying another table's record is not a candidate:
    // two tables under one caption would leave only the last one's record.
    std::erase_if(filtered_elements, [](const Element* e) { return e->metadata != nullptr; });
    std::erase_if(grazing_elements, [](const Element* e) { return e->metadata != nullptr; });
    Element* caption = get_table_metadata_info(ctx.document, geometry_of(page), boxes, filtered_elements, node.bbox,
                                               ctx.font_count_map);
    // The band search takes the highest line near the table: over a table
    // whose caption is set under it, the last line of the prose before it,
    // which would then stand twice and leave the caption as text of its own.
    // A caption the table's label marks wins over a line without one.
    if (!caption || !opens_as_table_caption(caption->text())) {
      if (Element* marked =
              labelled_table_caption(ctx.document, grazing_elements, inner, inner[node.index_on_page],
                                     tables[node.index_on_page].turn))
        caption = marked;
      else if (Element* parted = caption_over_page_break(ctx, n, working, boxes, node.bbox)) caption = parted;
    }
    // A table opening its page has no line over it: the band search finds
    // the prose after it, which is no caption (a part going on from the page
    // before has its caption over its first part).
    if (caption && !opens_as_table_caption(caption->text()) && opens_its_page(ctx.document, working, boxes, node.bbox))
      caption = nullptr;
    Element* carrier = caption;
    if (!caption) {
      Elements inside = filter_entirely_within_valid_area(ctx.document, working, box_area(node.bbox), {node.id});
      // The carrier's text gives way to the record: only text of the cells may.
      auto it = std::find_if(inside.begin(), inside.end(), [&](Element* e) {
        return !e->has_tag("header") && held_by_cells(words, e->text());
      });
      if (it == inside.end()) continue;
      carrier = *it;
      carrier->add_tag("table_no_info");
    } else {
      carrier->add_tag("table");
    }
    Json record = Json::object();
    record["id"] = node.id;
    record["type"] = "table";
    record["table"] = table_json(tab);
    record["element_index"] = carrier->index();
    record["content"] = caption ? process_continuous_double_chars(caption->text()) : html;
    record["markdown"] = markdown;
    record["html"] = html;
    record["csv"] = csv;
    record["page_number"] = n;
    attach(*carrier, std::move(record));
  }
}

namespace {

// The bytes a captioned picture hands on, worked out at its first draw, which
// also asks for their OCR text. JPEG and JPEG 2000 streams are picture files
// of their own; anything else (Flate or raw samples) is handed on decoded, as
// PNG.
const PictureMemo::Recognised& recognised(const PassContext& ctx, int n, std::size_t i,
                                          const pdf_plumber::Picture& pic, const std::string& id) {
  auto found = ctx.pictures.by_id.find(id);
  if (found != ctx.pictures.by_id.end()) return found->second;
  PictureMemo::Recognised r;
  r.bytes = *pic.stream.rawdata;
  if (pic.format != "jpeg" && pic.format != "jpx") {
    try {
      r.bytes = pic.png ? *pic.png : rendered_picture(ctx, n, pic);
    } catch (const std::exception& e) {
      host::utils::logger().warning(ctx.file_name + ": page " + std::to_string(n) + ", picture " +
                                    std::to_string(i + 1) + ": cannot decode the picture (" + e.what() +
                                    "); keeping its stored bytes");
    }
  }
  const std::size_t mark = ctx.pictures.walk_log ? ctx.pictures.walk_log->size() : 0;
  const PictureMemo::Recognised& kept = ctx.pictures.by_id.emplace(id, std::move(r)).first->second;
  ctx.pictures.ask(id, mark, kept.bytes);
  return kept;
}

const std::string& picture_id(const PassContext& ctx, const pdf_plumber::Picture& pic) {
  const std::vector<unsigned char>& stored = *pic.stream.rawdata;
  auto [it, added] = ctx.pictures.ids.try_emplace(&stored);
  if (added) it->second = calculate_hash(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  return it->second;
}

}  // namespace

namespace {

// A picture of half the page or more whose area holds most of the page's
// text is the page's backdrop (a scan under its text layer, a coloured page):
// its text is the page's. A big figure holds only labels; its caption and the
// body lie outside it.
bool is_page_backdrop(const pdf_plumber::Picture& pic, const pdf_plumber::Page& page, const Elements& elements) {
  const double w = std::abs(pic.x1 - pic.x0), h = std::abs(pic.bottom - pic.top);
  if (w * h < 0.5 * page.width * page.height) return false;
  const layout::BoundingBox box = layout_box(pic);
  std::size_t inside = 0, outside = 0;
  for (const Element* e : elements) {
    const layout::BoundingBox& b = e->bounding_box;
    const bool within = b.x0 >= box.x0 && b.x1 <= box.x1 && b.y0 >= box.y0 && b.y1 <= box.y1;
    (within ? inside : outside) += e->text().size();
  }
  return inside > outside;
}
}  // namespace

namespace {

// `e` goes on with the sentence of the line set right over it (that line's
// box over `e`'s by less than half `e`'s height, the two overlapping
// across): a line in the middle of a paragraph.
bool continues_line_above(const Elements& page_elements, const Element& e) {
  const layout::BoundingBox& b = e.bounding_box;
  const Element* above = nullptr;
  for (const Element* o : page_elements) {
    const layout::BoundingBox& a = o->bounding_box;
    if (o == &e || o->page_number() != e.page_number() || std::min(a.x1, b.x1) <= std::max(a.x0, b.x0)) continue;
    const double gap = a.y0 - b.y1;
    if (gap < -0.25 * b.height || gap > 0.5 * b.height) continue;
    if (!above || a.y0 < above->bounding_box.y0) above = o;
  }
  return above && page_tools::continues_sentence(above->text(), e.text());
}

}  // namespace

void picture_pass(const PassContext& ctx, int n, Area& pictures) {
  // Lines going on with the sentence of the line over them, found once a
  // page (when its first picture wants a caption): their texts and places
  // do not change while the page's pictures take captions.
  std::optional<std::unordered_set<const Element*>> mid_sentence;
  for_each_on_page<ImageNode>(ctx, ctx.side.images, n, [&](const pdf_plumber::Picture& pic, std::size_t i,
                                                           ImageNode& node, const pdf_plumber::Page& page) {
    // The page itself rather than a figure on it: no record, nothing hidden.
    if (is_page_backdrop(pic, page, elements_of(ctx, n))) return;
    node.id = picture_id(ctx, pic);

    // An element already carrying a table's (or another picture's) record is
    // no caption candidate: the picture's record would replace that one.
    // Nor is a line going on with the sentence of the line over it.
    const Elements& on_page = elements_of(ctx, n);
    if (!mid_sentence) {
      mid_sentence.emplace();
      for (const Element* e : on_page)
        if (e->metadata == nullptr && continues_line_above(on_page, *e)) mid_sentence->insert(e);
    }
    Elements free_elements;
    std::copy_if(on_page.begin(), on_page.end(), std::back_inserter(free_elements),
                 [&](const Element* e) { return e->metadata == nullptr && !mid_sentence->contains(e); });
    Element* caption =
        get_image_metadata_info(free_elements, geometry_of(page), layout_box(pic), ctx.font_count_map);
    if (caption) {
      caption->add_tag("image");
      // A picture of one pixel is a flat fill drawn to size (a slide's rules
      // and bullets): the line beside it is no figure's caption but text.
      if (pic.width == 1 && pic.height == 1) caption->add_tag("flat_picture");
      node.image_info = process_continuous_double_chars(caption->text());
      const PictureMemo::Recognised& seen = recognised(ctx, n, i, pic, *node.id);
      Json record = Json::object();
      record["id"] = *node.id;
      record["type"] = "image";
      record["image"] = Json::binary(seen.bytes);
      record["content"] = seen.text;  // written by recognise_pictures
      record["caption"] = *node.image_info;
      record["element_index"] = caption->index();
      record["page_number"] = n;
      attach(*caption, std::move(record));
      ctx.pictures.waiting.emplace_back(caption->metadata, *node.id);
    }
    // The picture's own top-left box: the page's areas live in that frame.
    pictures = platform::geometry::unary_union({pictures, Area::box(pic.x0, pic.top, pic.x1, pic.bottom)});
  });
}

Elements outside_pictures(const layout::Document& document, const Elements& elements, const Area& pictures) {
  if (pictures.is_empty()) return elements;
  const Elements found = filter_intersects_within_area(document, elements, pictures);
  const std::unordered_set<const Element*> inside(found.begin(), found.end());
  Elements kept;
  std::copy_if(elements.begin(), elements.end(), std::back_inserter(kept),
               [&](Element* e) { return !inside.contains(e); });
  return kept;
}

void link_pass(const PassContext& ctx, int n, const Elements& working, const Area& valid_area,
               const Area& pictures) {
  for_each_on_page<LinkNode>(ctx, ctx.side.hyperlinks, n, [&](const pdf_plumber::Hyperlink& link, std::size_t,
                                                               LinkNode& node, const pdf_plumber::Page& page) {
    std::string link_text = page.centres_within_bbox({link.x0, link.top, link.x1, link.bottom}).extract_text();
    if (!link_text.empty()) node.content = link_text;
    node.url = link.uri;
    if (node.url->empty()) return;

    const layout::BoundingBox link_box = layout_box(link);
    Elements link_items;
    for (Element* e : working) {
      if (e->page_number() == page.page_number && e->bounding_box.partially_within(link_box)) link_items.push_back(e);
    }

    Element* anchor = nullptr;
    if (link_items.size() > 1) {
      if (!node.content) return;
      // Of several elements holding the link text, the first carries the record.
      for (Element* e : link_items) {
        if (e->text().find(*node.content) != std::string::npos) {
          anchor = e;
          break;
        }
      }
    } else if (link_items.size() == 1) {
      anchor = link_items.front();
    }
    if (!anchor || filter_intersects_within_area(ctx.document, {anchor}, valid_area).empty() ||
        outside_pictures(ctx.document, {anchor}, pictures).empty())
      return;
    // An element holds one record: a picture caption or a table that is also
    // a link anchor keeps its picture or table, which the link would
    // otherwise replace (and a caption left with a link record cannot be
    // read as a picture).
    if (anchor->metadata) {
      const std::string held = anchor->metadata->value("type", std::string());
      if (held != "link") {
        host::utils::logger().info(ctx.file_name + ": page " + std::to_string(n) + ": link " + *node.url +
                                   " lies on an element that already carries a record (" + held +
                                   "); the link is passed over");
        return;
      }
    }
    if (!node.content) node.content = anchor->text();

    anchor->add_tag("link");
    Json record = Json::object();
    record["id"] = node.id;
    record["type"] = "link";
    record["link_url"] = *node.url;
    record["content"] = *node.content;
    record["element_index"] = anchor->index();
    record["page_number"] = n;
    attach(*anchor, std::move(record));
  });
}

// ------------------------------------------------------- picture recognition

namespace {

// Team threads that recognise pictures of one document at once. Each keeps an
// OCR engine of its own (about 60 MB and most of a second of one core to
// start for Chinese and English), so more readers cost more in memory and
// start-up than they gain on a book's few pictures.
constexpr unsigned kPictureReaders = 2;

}  // namespace

struct PictureMemo::Readings {
  struct Result {
    std::string text;
    std::vector<platform::log::Record> log;
    std::exception_ptr error;
  };
  struct Item {
    std::size_t slot = 0;
    std::vector<unsigned char> bytes;  // freed as soon as the picture is read
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> todo;       // in the order asked
  std::deque<Result> results;  // one per ask, by slot; a deque keeps slots in place as more are asked
  unsigned posted = 0;         // readers handed to the team and not yet ended
  unsigned active = 0;         // of those, the ones that have begun
  unsigned reading = 0;        // threads reading a picture now, this one included
  bool failed = false;         // an error stops further readings
  bool closed = false;         // the memo is gone: nothing more is read

  // Takes the next picture under the lock; false when there is none to read.
  bool take(Item& item) {
    if (failed || closed || todo.empty() || reading >= kPictureReaders) return false;
    item = std::move(todo.front());
    todo.pop_front();
    return true;
  }

  // Reads one picture outside the lock and keeps its result.
  void read(std::unique_lock<std::mutex>& lock, Item item) {
    ++reading;
    lock.unlock();
    Result r;
    try {
      platform::log::Hold hold;
      r.text = host::utils::ocr::get_image_ocr_txt(
          std::string_view(reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size()));
      r.log = hold.take();
    } catch (...) {
      r.error = std::current_exception();
    }
    item.bytes = {};
    lock.lock();
    --reading;
    if (r.error) failed = true;
    results[item.slot] = std::move(r);
    changed.notify_all();
  }

  // A team thread's turn: reads pictures until none is left.
  static void serve(const std::shared_ptr<Readings>& self) {
    std::unique_lock lock(self->mutex);
    ++self->active;
    Item item;
    while (self->take(item)) self->read(lock, std::move(item));
    --self->active;
    --self->posted;
    self->changed.notify_all();
  }
};

PictureMemo::PictureMemo() : readings(std::make_shared<Readings>()) {}

PictureMemo::~PictureMemo() {
  // Readers that have not begun find the memo closed; running ones may call a
  // caller's OCR stand-in, so they are waited for.
  std::unique_lock lock(readings->mutex);
  readings->closed = true;
  readings->todo.clear();
  readings->changed.wait(lock, [&] { return readings->active == 0; });
}

void PictureMemo::ask(const std::string& id, std::size_t log_mark, const std::vector<unsigned char>& bytes) {
  pending.push_back({id, log_mark});
  auto& team = platform::pool::Workers::shared();
  bool post = false;
  {
    std::lock_guard lock(readings->mutex);
    readings->results.emplace_back();
    readings->todo.push_back({readings->results.size() - 1, bytes});
    if (readings->posted < std::min(kPictureReaders, team.size())) {
      ++readings->posted;
      post = true;
    }
  }
  if (post) team.post([r = readings] { Readings::serve(r); });
}

void recognise_pictures(PictureMemo& memo, const std::vector<platform::log::Record>& walk_log) {
  PictureMemo::Readings& readings = *memo.readings;
  {
    // The team's readers read what they can; this thread reads a picture
    // itself only while none of them is at work (a one-core machine, or a
    // team busy elsewhere), so the wait always ends.
    std::unique_lock lock(readings.mutex);
    PictureMemo::Readings::Item item;
    while (true) {
      if (readings.active == 0 && readings.take(item)) {
        readings.read(lock, std::move(item));
        continue;
      }
      if (readings.active == 0 && (readings.todo.empty() || readings.failed)) break;
      readings.changed.wait(lock);
    }
    readings.todo.clear();
  }
  // Pictures are read in the order asked, so every one before the first
  // failure was read: that failure is the earliest by position.
  for (std::size_t k = 0; k < memo.pending.size(); ++k) {
    if (readings.results[k].error) {
      platform::log::replay(walk_log);
      std::rethrow_exception(readings.results[k].error);
    }
  }

  std::size_t written = 0;
  auto replay_walk_to = [&](std::size_t mark) {
    mark = std::min(mark, walk_log.size());
    if (mark <= written) return;
    platform::log::replay(std::span(walk_log).subspan(written, mark - written));
    written = mark;
  };
  for (std::size_t k = 0; k < memo.pending.size(); ++k) {
    replay_walk_to(memo.pending[k].log_mark);
    platform::log::replay(readings.results[k].log);
    memo.by_id.at(memo.pending[k].id).text = std::move(readings.results[k].text);
  }
  replay_walk_to(walk_log.size());
  memo.pending.clear();
  readings.results.clear();

  for (auto& [record, id] : memo.waiting) (*record)["content"] = memo.by_id.at(id).text;
  memo.waiting.clear();
}

std::string calculate_hash(std::string_view image_data) { return text::md5_hex(image_data); }

}  // namespace community::document_loaders::norvane_pdf_loader
