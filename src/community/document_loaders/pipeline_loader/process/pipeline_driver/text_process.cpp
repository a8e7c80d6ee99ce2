#include "community/document_loaders/pipeline_loader/process/text_process.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/box_util.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/ocr_process.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::text_process {

namespace {

namespace bu = loader_utils::box_util;
namespace pdf = platform::pdf;
using loader_configs::enums::BlockType;
using loader_configs::enums::CategoryId;
using loader_configs::enums::ContentType;

bu::Box box_of(const Json& record) { return bu::to_box(record.at("bbox")); }

bool has_bbox(const Json& item) {
  return item.is_object() && item.contains("bbox") && item["bbox"].is_array() && item["bbox"].size() == 4;
}

std::string type_of(const Json& record) { return record.at("type").get<std::string>(); }

bool is_text_like(std::string_view type) {
  return type == BlockType::Text || type == BlockType::Title || type == BlockType::ImageCaption ||
         type == BlockType::ImageFootnote || type == BlockType::TableCaption || type == BlockType::TableFootnote ||
         type == BlockType::Discarded;
}

// Which block types a span of `span_type` may go into.
bool takes(std::string_view block_type, std::string_view span_type) {
  if (span_type == ContentType::Image) return block_type == BlockType::ImageBody;
  if (span_type == ContentType::Table) return block_type == BlockType::TableBody;
  if (span_type == ContentType::InterlineEquation) return block_type == BlockType::InterlineEquation;
  return is_text_like(block_type);
}

Json make_block(const Json& src, std::string_view type) {
  Json b = Json::object();
  b["type"] = type;
  b["bbox"] = src.at("bbox");
  b["score"] = src.value("score", 1.0);
  if (src.contains("group_id")) b["group_id"] = src["group_id"];
  if (src.contains("latex")) b["latex"] = src["latex"];
  return b;
}

}  // namespace

Json get_all_spans(const Json& model_res, int page_index) {
  Json spans = Json::array();
  for (const Json& item : model_res.at(static_cast<std::size_t>(page_index))) {
    if (!has_bbox(item)) continue;
    Json span = Json::object();
    const int cat = item.value("category_id", -1);
    switch (cat) {
      case CategoryId::OcrText:
      case CategoryId::LowScoreText:
        span["type"] = ContentType::Text;
        span["content"] = item.value("text", "");
        if (item.contains("np_img")) span["np_img"] = item["np_img"];
        break;
      case CategoryId::InlineEquation:
        span["type"] = ContentType::InlineEquation;
        span["content"] = item.value("latex", "");
        break;
      case CategoryId::InterlineEquation_YOLO:
        span["type"] = ContentType::InterlineEquation;
        span["content"] = item.value("latex", "");
        break;
      case CategoryId::ImageBody:
        span["type"] = ContentType::Image;
        break;
      case CategoryId::TableBody:
        span["type"] = ContentType::Table;
        if (item.contains("html")) span["html"] = item["html"];
        break;
      default:
        continue;
    }
    span["bbox"] = item["bbox"];
    span["score"] = item.value("score", 1.0);
    spans.push_back(std::move(span));
  }
  return spans;
}

PreparedBoxes ocr_prepare_bboxes_for_layout_split_v2(
    const Json& img_body_blocks, const Json& img_caption_blocks, const Json& img_footnote_blocks,
    const Json& table_body_blocks, const Json& table_caption_blocks, const Json& table_footnote_blocks,
    const Json& discarded_blocks, const Json& text_blocks, const Json& title_blocks,
    const Json& interline_equation_blocks, double page_w, double page_h, bool /*need_discard_content*/) {
  PreparedBoxes out;
  const std::pair<const Json*, std::string_view> lists[] = {
      {&img_body_blocks, BlockType::ImageBody},       {&img_caption_blocks, BlockType::ImageCaption},
      {&img_footnote_blocks, BlockType::ImageFootnote}, {&table_body_blocks, BlockType::TableBody},
      {&table_caption_blocks, BlockType::TableCaption}, {&table_footnote_blocks, BlockType::TableFootnote},
      {&text_blocks, BlockType::Text},                 {&title_blocks, BlockType::Title},
      {&interline_equation_blocks, BlockType::InterlineEquation}};
  const bu::Box page{0, 0, page_w, page_h};
  Json all = Json::array();
  for (const auto& [list, type] : lists) {
    for (const Json& b : *list) {
      if (!has_bbox(b)) continue;
      // A box reaching past the page is clipped to it; one wholly off it is
      // nothing to assemble.
      bu::Box box = box_of(b);
      box = {std::max(box[0], page[0]), std::max(box[1], page[1]), std::min(box[2], page[2]), std::min(box[3], page[3])};
      if (box[2] <= box[0] || box[3] <= box[1]) continue;
      Json block = make_block(b, type);
      block["bbox"] = bu::to_json(box);
      all.push_back(std::move(block));
    }
  }
  // A text-like block lying for the most part inside a larger one repeats it.
  std::vector<bool> drop(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!is_text_like(type_of(all[i]))) continue;
    const bu::Box bi = box_of(all[i]);
    for (std::size_t j = 0; j < all.size() && !drop[i]; ++j) {
      if (i == j || drop[j]) continue;
      const bu::Box bj = box_of(all[j]);
      if (bu::area(bj) > bu::area(bi) && bu::calculate_overlap_area_in_bbox1_area_ratio(bi, bj) > 0.8 &&
          is_text_like(type_of(all[j])))
        drop[i] = true;
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!drop[i]) out.all_bboxes.push_back(std::move(all[i]));
  for (const Json& b : discarded_blocks)
    if (has_bbox(b)) out.all_discarded_blocks.push_back(make_block(b, BlockType::Discarded));
  return out;
}

Json remove_outside_spans(const Json& spans, const Json& all_bboxes, const Json& all_discarded_blocks) {
  Json kept = Json::array();
  for (const Json& span : spans) {
    const bu::Box sb = box_of(span);
    const std::string st = type_of(span);
    bool inside = false;
    for (const Json* list : {&all_bboxes, &all_discarded_blocks}) {
      for (const Json& b : *list) {
        if (!takes(type_of(b), st) && type_of(b) != BlockType::Discarded) continue;
        if (bu::calculate_overlap_area_in_bbox1_area_ratio(sb, box_of(b)) >= 0.5) {
          inside = true;
          break;
        }
      }
      if (inside) break;
    }
    if (inside) kept.push_back(span);
  }
  return kept;
}

std::pair<Json, Json> remove_overlaps_low_confidence_spans(const Json& spans) {
  std::vector<bool> drop(spans.size(), false);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (type_of(spans[i]) != ContentType::Text) continue;
    for (std::size_t j = i + 1; j < spans.size(); ++j) {
      if (drop[j] || type_of(spans[j]) != ContentType::Text) continue;
      if (bu::calculate_iou(box_of(spans[i]), box_of(spans[j])) > 0.9) {
        const double si = spans[i].value("score", 1.0), sj = spans[j].value("score", 1.0);
        if (si < sj) drop[i] = true;
        else drop[j] = true;
      }
    }
  }
  std::pair<Json, Json> out{Json::array(), Json::array()};
  for (std::size_t i = 0; i < spans.size(); ++i) (drop[i] ? out.second : out.first).push_back(spans[i]);
  return out;
}

std::pair<Json, Json> remove_overlaps_min_spans(const Json& spans) {
  std::vector<bool> drop(spans.size(), false);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (drop[i]) continue;
    for (std::size_t j = i + 1; j < spans.size(); ++j) {
      if (drop[j]) continue;
      const bu::Box a = box_of(spans[i]), b = box_of(spans[j]);
      if (bu::overlap_in_smaller(a, b) > 0.65) {
        if (bu::area(a) < bu::area(b)) {
          drop[i] = true;
          break;
        }
        drop[j] = true;
      }
    }
  }
  std::pair<Json, Json> out{Json::array(), Json::array()};
  for (std::size_t i = 0; i < spans.size(); ++i) (drop[i] ? out.second : out.first).push_back(spans[i]);
  return out;
}

namespace {

struct Piece {
  bu::Box box;
  pdf::Point dir{1, 0};  // the baseline direction of its line
  std::string text;
  std::map<std::pair<int, float>, std::size_t> fonts;  // (font, size) -> characters
  std::vector<const pdf::Char*> chars;  // in the line's order, into the page's text
};

// The text layer's lines, each cut where a wide horizontal gap parts it,
// where an inline formula stands (the formula's glyphs are its LaTeX) and
// at the edge of a heading's region: a run-in heading's words are the
// heading's, the rest of its line the paragraph's.
std::vector<Piece> text_layer_pieces(const pdf::PageText& text, const std::vector<bu::Box>& formulas,
                                     const std::vector<bu::Box>& headings) {
  std::vector<Piece> pieces;
  for (const pdf::TextBlock& block : text.blocks) {
    for (const pdf::Line& line : block.lines) {
      Piece cur;
      bool open = false;
      double last_x1 = 0;
      bool after_formula = false;
      bool in_heading = false;
      auto flush = [&] {
        if (open && !platform::text::strip(cur.text).empty()) {
          // Right-to-left letters are put in reading order.
          cur.text = pdf::line_text(cur.chars, line.dir);
          pieces.push_back(std::move(cur));
        }
        cur = Piece{};
        open = false;
      };
      for (const pdf::Char& c : line.chars) {
        const pdf::Rect r = text.layout_box(c, line);
        const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        if (std::any_of(formulas.begin(), formulas.end(), [&](const bu::Box& f) {
              return cx >= f[0] && cx <= f[2] && cy >= f[1] && cy <= f[3];
            })) {
          flush();
          after_formula = true;
          continue;
        }
        // The space after a formula belongs to neither side.
        if (after_formula && !open && c.c == U' ') continue;
        after_formula = false;
        const double gap_limit = 2.0 * std::max(1.0f, c.size);
        if (open && line.wmode == 0 && r.x0 - last_x1 > gap_limit) flush();
        // Across the line only: a raised mark of a heading's line is its own.
        const bool heading = std::any_of(headings.begin(), headings.end(), [&](const bu::Box& h) {
          return cx >= h[0] && cx <= h[2] && std::min<double>(r.y1, h[3]) - std::max<double>(r.y0, h[1]) >= 0.5 * (r.y1 - r.y0);
        });
        if (open && heading != in_heading && c.c != U' ') flush();
        if (c.c != U' ') in_heading = heading;
        if (!open) {
          cur.box = {r.x0, r.y0, r.x1, r.y1};
          cur.dir = line.dir;
          open = true;
        } else if (c.c != U' ') {
          cur.box = bu::union_box(cur.box, {r.x0, r.y0, r.x1, r.y1});
        }
        platform::text::append_utf8(cur.text, c.c);
        cur.chars.push_back(&c);
        if (c.c != U' ') {
          ++cur.fonts[{c.font, c.size}];
          last_x1 = r.x1;
        }
      }
      flush();
    }
  }
  return pieces;
}

Json piece_span(const Piece& p, const pdf::PageText& text) {
  Json span = Json::object();
  span["type"] = ContentType::Text;
  span["bbox"] = bu::to_json(p.box);
  span["score"] = 1.0;
  span["content"] = platform::text::strip(p.text);
  // A line running up or down the page (a table set sideways): which way it reads.
  if (std::abs(p.dir.y) > std::abs(p.dir.x)) span["vertical"] = p.dir.y > 0 ? 1 : -1;
  std::pair<int, float> main{0, 0.0f};
  std::size_t most = 0;
  for (const auto& [font, n] : p.fonts)
    if (n > most) most = n, main = font;
  const auto face = [&](int font) {
    const auto idx = static_cast<std::size_t>(font);
    return idx < text.fonts.size() ? text.fonts[idx] : std::string();
  };
  span["font"] = face(main.first);
  // The face its last character is set in: a line ending in a hyphen keeps
  // it where the broken piece is code, though a URL may set most of a line
  // of prose in typewriter type. And the face its first is set in: a line
  // opening on the rest of an address broken at the line end above. A slash
  // or two at that end set in another face beside typewriter type (an
  // address's slashes taken from the mathematics font, as some typesetters
  // set them) take the typewriter face.
  const auto edge_face = [&](auto begin, auto end) {
    std::string outer;
    int slashes = 0;
    for (auto it = begin; it != end && slashes < 3; ++it) {
      if ((*it)->c == U' ') continue;
      const std::string f = face((*it)->font);
      if (outer.empty()) outer = f;
      if (platform::pdf::typewriter_face(f)) return f;
      if ((*it)->c != U'/') break;
      ++slashes;
    }
    return outer.empty() ? span["font"].get<std::string>() : outer;
  };
  span["end_font"] = edge_face(p.chars.rbegin(), p.chars.rend());
  span["start_font"] = edge_face(p.chars.begin(), p.chars.end());
  span["size"] = std::round(static_cast<double>(main.second) * 100) / 100;
  span["chars"] = most;
  return span;
}

Json render_crop(const pdf::Document& doc, int page_index, const bu::Box& box) {
  const double zoom = 200.0 / 72.0;
  pdf::Pixmap pix = doc.render(page_index, zoom, false, pdf::Rect{box[0], box[1], box[2], box[3]});
  if (pix.width <= 0 || pix.height <= 0 || pix.channels < 3) return nullptr;
  platform::image::PixelArray bgr(pix.height, pix.width, 3);
  for (int y = 0; y < pix.height; ++y) {
    const unsigned char* src = pix.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pix.width) *
                                                        static_cast<std::size_t>(pix.channels);
    std::uint8_t* dst = bgr.row(y);
    for (int x = 0; x < pix.width; ++x, src += pix.channels, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
  }
  return model::sub_modules::ocr::ocr_process::np_img_from_pixels(bgr);
}

}  // namespace

Json txt_spans_extract_v2(const pdf::Document& doc, int page_index, const Json& spans, const Json& all_bboxes,
                          const Json& /*all_discarded_blocks*/) {
  pdf::Document::ContentRequest request;
  request.images = false;
  request.line_art = false;
  request.links = false;
  pdf::PageText text = doc.content(page_index, request).text;
  // A right-to-left line is one span, however many runs it was drawn in.
  pdf::join_right_to_left_runs(text);
  // Letter-spaced words read as words, their line as one.
  pdf::join_letter_spaced_runs(text);
  std::vector<bu::Box> bodies, headings;
  for (const Json& b : all_bboxes) {
    const std::string t = type_of(b);
    if (t == BlockType::Title) headings.push_back(box_of(b));
    // A formula's glyphs are its LaTeX: they do not come back as text.
    if (t == BlockType::ImageBody || t == BlockType::TableBody || t == BlockType::InterlineEquation)
      bodies.push_back(box_of(b));
  }
  std::vector<bu::Box> inline_formulas;
  for (const Json& span : spans)
    if (type_of(span) == ContentType::InlineEquation && has_bbox(span)) inline_formulas.push_back(box_of(span));
  Json layer = Json::array();
  for (const Piece& p : text_layer_pieces(text, inline_formulas, headings)) {
    bool in_body = false;
    for (const bu::Box& body : bodies)
      if (bu::calculate_overlap_area_in_bbox1_area_ratio(p.box, body) > 0.5) in_body = true;
    if (!in_body) layer.push_back(piece_span(p, text));
  }
  Json out = Json::array();
  for (const Json& span : spans) {
    if (type_of(span) != ContentType::Text) {
      out.push_back(span);
      continue;
    }
    const bu::Box sb = box_of(span);
    bool covered = false;
    for (const Json& l : layer)
      if (bu::intersection_area(sb, box_of(l)) > 0.2 * std::min(bu::area(sb), bu::area(box_of(l)))) covered = true;
    if (covered) continue;
    Json kept = span;
    if (!kept.contains("np_img") && kept.value("content", "").empty()) {
      Json crop = render_crop(doc, page_index, sb);
      if (crop.is_null()) continue;
      kept["np_img"] = std::move(crop);
    }
    out.push_back(std::move(kept));
  }
  for (Json& l : layer) out.push_back(std::move(l));
  return out;
}

std::pair<Json, Json> fill_spans_in_blocks(Json& blocks, const Json& spans, double radio) {
  for (Json& b : blocks) b["spans"] = Json::array();
  Json left = Json::array();
  for (const Json& span : spans) {
    const bu::Box sb = box_of(span);
    const std::string st = type_of(span);
    double best = radio;
    Json* target = nullptr;
    for (Json& b : blocks) {
      if (!takes(type_of(b), st)) continue;
      const double share = bu::calculate_overlap_area_in_bbox1_area_ratio(sb, box_of(b));
      if (share > best) best = share, target = &b;
    }
    if (target) (*target)["spans"].push_back(span);
    else left.push_back(span);
  }
  return {blocks, left};
}

Json spans_to_lines(const Json& spans) {
  std::vector<const Json*> order;
  for (const Json& s : spans) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const Json* a, const Json* b) {
    return (*a)["bbox"][1].get<double>() < (*b)["bbox"][1].get<double>();
  });
  struct LineAcc {
    bu::Box box;
    std::vector<const Json*> spans;
  };
  std::vector<LineAcc> lines;
  // Text running up or down the page (a table turned a quarter on an upright
  // page) makes lines of its own: the pieces one beside the other across
  // it, each a line of the turned text, must not be read as one line. Its
  // pieces are joined where they share a line across their direction, and
  // the lines come together where the first of them stands.
  std::vector<LineAcc> turned;
  int turned_dir = 0;
  std::size_t turned_at = 0;
  for (const Json* s : order) {
    const bu::Box sb = box_of(*s);
    if (const int dir = s->value("vertical", 0); dir != 0) {
      auto line = std::find_if(turned.begin(), turned.end(), [&](const LineAcc& l) {
        return bu::x_overlap_ratio(l.box, sb) >= 0.5;
      });
      if (turned.empty()) turned_at = lines.size(), turned_dir = dir;
      if (line == turned.end()) {
        turned.push_back({sb, {s}});
      } else {
        line->box = bu::union_box(line->box, sb);
        line->spans.push_back(s);
      }
      continue;
    }
    // Interline formulas and bodies stand on lines of their own.
    const bool alone = type_of(*s) != ContentType::Text && type_of(*s) != ContentType::InlineEquation;
    if (!alone && !lines.empty() && bu::y_overlap_ratio(lines.back().box, sb) >= 0.5) {
      lines.back().box = bu::union_box(lines.back().box, sb);
      lines.back().spans.push_back(s);
    } else {
      lines.push_back({sb, {s}});
    }
  }
  // Reading up the page the first line stands at the left, reading down at
  // the right; along each line its pieces go the way it reads.
  std::stable_sort(turned.begin(), turned.end(), [&](const LineAcc& a, const LineAcc& b) {
    return turned_dir < 0 ? a.box[0] < b.box[0] : a.box[2] > b.box[2];
  });
  for (LineAcc& l : turned)
    std::stable_sort(l.spans.begin(), l.spans.end(), [&](const Json* a, const Json* b) {
      return turned_dir < 0 ? (*a)["bbox"][3].get<double>() > (*b)["bbox"][3].get<double>()
                            : (*a)["bbox"][1].get<double>() < (*b)["bbox"][1].get<double>();
    });
  for (LineAcc& l : lines)
    std::stable_sort(l.spans.begin(), l.spans.end(), [](const Json* a, const Json* b) {
      return (*a)["bbox"][0].get<double>() < (*b)["bbox"][0].get<double>();
    });
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(turned_at), std::make_move_iterator(turned.begin()),
               std::make_move_iterator(turned.end()));
  Json out = Json::array();
  for (LineAcc& l : lines) {
    Json line = Json::object();
    line["bbox"] = bu::to_json(l.box);
    line["spans"] = Json::array();
    for (const Json* s : l.spans) line["spans"].push_back(*s);
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

void lines_from_spans(Json& block) {
  block["lines"] = spans_to_lines(block["spans"]);
  block.erase("spans");
}

}  // namespace

Json fix_discarded_block(Json& discarded_block_with_spans) {
  Json out = Json::array();
  for (Json& b : discarded_block_with_spans) {
    lines_from_spans(b);
    out.push_back(b);
  }
  return out;
}

Json fix_block_spans_v2(Json& block_with_spans) {
  Json out = Json::array();
  // Picture and table parts by (kind, group) in the order their first part came.
  std::vector<std::pair<std::string, Json>> groups;
  auto group_of = [&](const std::string& kind, const Json& id) -> Json& {
    for (auto& [k, g] : groups)
      if (k == kind && g["group_id"] == id) return g;
    Json g = Json::object();
    g["type"] = kind;
    g["bbox"] = nullptr;
    g["blocks"] = Json::array();
    g["group_id"] = id;
    groups.emplace_back(kind, std::move(g));
    out.push_back(nullptr);  // the group's place among the blocks
    groups.back().second["_slot"] = out.size() - 1;
    return groups.back().second;
  };
  for (Json& b : block_with_spans) {
    const std::string t = type_of(b);
    lines_from_spans(b);
    const bool picture_part = t == BlockType::ImageBody || t == BlockType::ImageCaption || t == BlockType::ImageFootnote;
    const bool table_part = t == BlockType::TableBody || t == BlockType::TableCaption || t == BlockType::TableFootnote;
    if ((picture_part || table_part) && b.contains("group_id")) {
      Json& g = group_of(std::string(picture_part ? BlockType::Image : BlockType::Table), b["group_id"]);
      g["bbox"] = g["bbox"].is_null() ? b["bbox"] : bu::to_json(bu::union_box(box_of(g), box_of(b)));
      g["blocks"].push_back(b);
      continue;
    }
    if (is_text_like(t) && b["lines"].empty()) continue;
    if (picture_part || table_part) {
      // A part without its group stands alone in a group of its own.
      Json g = Json::object();
      g["type"] = picture_part ? BlockType::Image : BlockType::Table;
      g["bbox"] = b["bbox"];
      g["blocks"] = Json::array({b});
      out.push_back(std::move(g));
      continue;
    }
    out.push_back(b);
  }
  for (auto& [kind, g] : groups) {
    const std::size_t slot = g["_slot"].get<std::size_t>();
    g.erase("_slot");
    // A group of captions whose body found no room on the page is text.
    out[slot] = std::move(g);
  }
  return out;
}

namespace {

// Splits blocks where a gap along one axis is crossed by none of them
// (a small tolerance lets boxes that touch by a point or two still part).
std::vector<std::vector<std::size_t>> split(std::vector<std::size_t> ids, const std::vector<bu::Box>& boxes,
                                            bool horizontal) {
  const int lo = horizontal ? 1 : 0, hi = horizontal ? 3 : 2;
  std::stable_sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) { return boxes[a][lo] < boxes[b][lo]; });
  std::vector<std::vector<std::size_t>> parts;
  double reach = 0;
  for (std::size_t id : ids) {
    if (parts.empty() || boxes[id][lo] >= reach - 1.0) parts.push_back({});
    parts.back().push_back(id);
    reach = parts.back().size() == 1 ? boxes[id][hi] : std::max(reach, boxes[id][hi]);
  }
  return parts;
}

// Lines of one paragraph stand less than this many line heights apart (a
// line height being the text's height, not the pitch); paragraphs further.
constexpr double kParagraphGap = 1.5;

// What the order of a page's blocks is decided by: their boxes, and which
// of them may be margin notes.
struct Page {
  std::vector<bu::Box> boxes;
  // Narrow text blocks lying wholly in a side margin: left of where most
  // of the page's wide text starts, or right of where it ends.
  std::vector<bool> in_margin;
  // Headings standing out left of where the text starts, the text they head
  // indented under them: read where they stand, before that text.
  std::vector<bool> heads_margin;
  std::vector<std::size_t> lines;  // text lines of each block
  double line_height = 0;  // median height of the text lines, 0 when unknown
};

void order_blocks(std::vector<std::size_t> ids, const Page& page, std::vector<std::size_t>& order);

bool all_notes(const std::vector<std::size_t>& col, const Page& page) {
  return std::all_of(col.begin(), col.end(), [&](std::size_t i) { return page.in_margin[i]; });
}

// The headings of a band standing out in its left margin: its first column
// when it holds such headings only, beside the rest.
std::vector<std::size_t> margin_heads_of(const std::vector<std::size_t>& band, const Page& page) {
  auto cols = split(band, page.boxes, false);
  const bool heads = cols.size() > 1 && std::all_of(cols.front().begin(), cols.front().end(),
                                                    [&](std::size_t i) { return page.heads_margin[i]; });
  return heads ? cols.front() : std::vector<std::size_t>{};
}

// A band is read column by column; a band without columns top to bottom.
void order_band(std::vector<std::size_t> ids, const Page& page, std::vector<std::size_t>& order) {
  auto cols = split(ids, page.boxes, false);
  if (cols.size() > 1) {
    for (auto& col : cols) order_blocks(std::move(col), page, order);
    return;
  }
  std::stable_sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
    const bu::Box &p = page.boxes[a], &q = page.boxes[b];
    return p[1] < q[1] || (p[1] == q[1] && p[0] < q[0]);
  });
  order.insert(order.end(), ids.begin(), ids.end());
}

// The margin notes of a band: its first and last columns when they hold
// notes only.
std::vector<std::size_t> notes_of(const std::vector<std::size_t>& band, const Page& page) {
  auto cols = split(band, page.boxes, false);
  std::vector<std::size_t> notes;
  if (cols.size() < 2) return notes;
  if (all_notes(cols.front(), page)) notes = cols.front();
  if (all_notes(cols.back(), page)) notes.insert(notes.end(), cols.back().begin(), cols.back().end());
  return notes;
}

// Bands top to bottom. Neighbouring bands that both have columns are one
// band: paragraph gaps of two columns that happen to line up must not make
// the reader jump between the columns.
void order_blocks(std::vector<std::size_t> ids, const Page& page, std::vector<std::size_t>& order) {
  if (ids.size() <= 1) {
    order.insert(order.end(), ids.begin(), ids.end());
    return;
  }
  const std::vector<bu::Box>& boxes = page.boxes;
  std::vector<std::vector<std::size_t>> bands;
  std::vector<bool> columned;
  for (auto& band : split(ids, boxes, true)) {
    // A body beside its margin notes is one column: the notes stay with
    // the band they face.
    // A heading in the margin over its text makes no column.
    const bool cols =
        split(band, boxes, false).size() > 1 && notes_of(band, page).empty() && margin_heads_of(band, page).empty();
    if (!bands.empty() && cols && columned.back()) {
      std::vector<std::size_t> merged = bands.back();
      merged.insert(merged.end(), band.begin(), band.end());
      // Merged only while the columns still part.
      if (split(merged, boxes, false).size() > 1) {
        bands.back() = std::move(merged);
        continue;
      }
    }
    bands.push_back(std::move(band));
    columned.push_back(cols);
  }
  // Margin notes are read after the body they face: the rest of their band,
  // with the bands of notes going on under it closer than kParagraphGap
  // line heights (a name, then a date beside the next line). A body of one
  // line (an entry's head beside its name) takes in the band close under
  // it too: the paragraph the head opens.
  auto top_of = [&](const std::vector<std::size_t>& band) {
    double top = boxes[band.front()][1];
    for (std::size_t id : band) top = std::min(top, boxes[id][1]);
    return top;
  };
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (const std::vector<std::size_t> heads = margin_heads_of(bands[i], page); !heads.empty()) {
      std::vector<std::size_t> rest;
      for (std::size_t id : bands[i])
        if (std::find(heads.begin(), heads.end(), id) == heads.end()) rest.push_back(id);
      order_blocks(heads, page, order);
      order_blocks(std::move(rest), page, order);
      continue;
    }
    std::vector<std::size_t> notes = notes_of(bands[i], page);
    if (notes.empty() || notes.size() == bands[i].size()) {
      order_band(std::move(bands[i]), page, order);
      continue;
    }
    std::vector<std::size_t> body;
    double bottom = 0;
    std::size_t lines = 0;
    auto take = [&](const std::vector<std::size_t>& band, const std::vector<std::size_t>& band_notes) {
      for (std::size_t id : band) {
        bottom = std::max(bottom, boxes[id][3]);
        if (std::find(band_notes.begin(), band_notes.end(), id) != band_notes.end()) continue;
        body.push_back(id);
        lines += page.lines[id];
      }
    };
    take(bands[i], notes);
    auto close = [&](std::size_t k) { return k < bands.size() && top_of(bands[k]) - bottom < kParagraphGap * page.line_height; };
    while (close(i + 1)) {
      std::vector<std::size_t> more = notes_of(bands[i + 1], page);
      if (more.empty() || more.size() == bands[i + 1].size()) break;
      take(bands[++i], more);
      notes.insert(notes.end(), more.begin(), more.end());
    }
    if (lines == 1 && close(i + 1) && notes_of(bands[i + 1], page).empty()) take(bands[++i], {});
    order_blocks(std::move(body), page, order);
    order_blocks(notes, page, order);
  }
}

// A margin note is narrow: at most 1 / kNoteShare of the text's width.
constexpr double kNoteShare = 3;

// The page's text edges: where most of its wide text blocks (half the
// widest one's width or more) start and end. Narrow text blocks past them
// on either side are margin notes.
Page page_of(const std::vector<Json>& blocks) {
  Page page;
  std::vector<std::size_t>& lines = page.lines;
  double widest = 0;
  for (const Json& b : blocks) {
    page.boxes.push_back(box_of(b));
    const bool text = is_text_like(type_of(b)) && b.contains("lines") && b["lines"].is_array();
    lines.push_back(text ? b["lines"].size() : 0);
    if (text) widest = std::max(widest, page.boxes.back()[2] - page.boxes.back()[0]);
  }
  std::vector<double> starts, ends;
  std::vector<std::size_t> wide;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (lines[i] > 0 && 2 * (page.boxes[i][2] - page.boxes[i][0]) >= widest) {
      wide.push_back(i);
      starts.push_back(page.boxes[i][0]);
      ends.push_back(page.boxes[i][2]);
    }
  page.in_margin.assign(blocks.size(), false);
  page.heads_margin.assign(blocks.size(), false);
  std::vector<double> heights;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (lines[i] > 0)
      for (const Json& l : blocks[i]["lines"])
        if (has_bbox(l)) heights.push_back(l["bbox"][3].get<double>() - l["bbox"][1].get<double>());
  if (starts.size() < 2) return page;
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double start = median(starts), end = median(ends);
  if (!heights.empty()) page.line_height = median(heights);
  // Only a page set in one column has margins: on a page of two columns
  // the wide blocks of one stand outside the other's edges.
  for (std::size_t k = 0; k < starts.size(); ++k)
    if (2 * (std::min(ends[k], end) - std::max(starts[k], start)) < ends[k] - starts[k]) return page;
  // A label of one line under a wide block reaching as far out, within a
  // few lines of it (an option's line starting where the labels of its
  // values start), is no note: the page's text runs there. A column of
  // line numbers beside a listing stays one.
  const double near = 6 * std::max(page.line_height, 1.0);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bu::Box& b = page.boxes[i];
    const bool left = b[2] <= start, right = b[0] >= end;
    const bool reached = lines[i] == 1 && std::any_of(wide.begin(), wide.end(), [&](std::size_t k) {
      const bu::Box& w = page.boxes[k];
      return (left ? w[0] <= b[0] + 1.0 : w[2] >= b[2] - 1.0) && w[3] <= b[1] && b[1] - w[3] <= near;
    });
    page.in_margin[i] = lines[i] > 0 && kNoteShare * (b[2] - b[0]) <= end - start && (left || right) && !reached;
    // A heading standing out left of the text is no note on it: it heads
    // the text set in under it.
    if (page.in_margin[i] && left && type_of(blocks[i]) == BlockType::Title)
      page.in_margin[i] = false, page.heads_margin[i] = true;
  }
  return page;
}

}  // namespace

// A text region the layout drew over a display equation (its lines run
// above and below the equation, whose own lines it swallowed) is placed by
// the lines it kept: those above the equation and those below it become two
// blocks, so the equation sorts between the text above and below it.
std::vector<Json> split_around_equations(Json& blocks) {
  std::vector<bu::Box> equations;
  for (const Json& b : blocks)
    if (type_of(b) == BlockType::InterlineEquation) equations.push_back(box_of(b));
  std::vector<Json> out;
  for (Json& block : blocks) {
    const bu::Box box = box_of(block);
    const auto over = std::find_if(equations.begin(), equations.end(), [&](const bu::Box& e) {
      return bu::calculate_overlap_area_in_bbox1_area_ratio(e, box) > 0.2;
    });
    const bool has_lines = block.contains("lines") && !block["lines"].empty() &&
                           std::all_of(block["lines"].begin(), block["lines"].end(),
                                       [](const Json& l) { return l.contains("bbox"); });
    if (over == equations.end() || !is_text_like(type_of(block)) || !has_lines) {
      out.push_back(std::move(block));
      continue;
    }
    const double middle = ((*over)[1] + (*over)[3]) / 2;
    Json above = block, below = block;
    above["lines"] = Json::array();
    below["lines"] = Json::array();
    for (Json& line : block["lines"]) {
      const bu::Box l = bu::to_box(line["bbox"]);
      ((l[1] + l[3]) / 2 < middle ? above : below)["lines"].push_back(std::move(line));
    }
    for (Json* part : {&above, &below}) {
      if ((*part)["lines"].empty()) continue;
      std::optional<bu::Box> kept;
      for (const Json& line : (*part)["lines"]) kept = kept ? bu::union_box(*kept, bu::to_box(line["bbox"])) : bu::to_box(line["bbox"]);
      (*part)["bbox"] = bu::to_json(*kept);
      out.push_back(std::move(*part));
    }
  }
  return out;
}

Json sort_blocks_by_bbox(Json& page_blocks, double /*page_w*/, double /*page_h*/, const Json& footnote_blocks) {
  std::vector<Json> blocks = split_around_equations(page_blocks);
  std::vector<std::size_t> ids(blocks.size());
  std::iota(ids.begin(), ids.end(), std::size_t{0});
  std::vector<std::size_t> order;
  order_blocks(std::move(ids), page_of(blocks), order);
  Json out = Json::array();
  for (std::size_t i : order) out.push_back(std::move(blocks[i]));
  for (const Json& f : footnote_blocks) out.push_back(f);
  for (std::size_t i = 0; i < out.size(); ++i) out[i]["index"] = i;
  return out;
}

Json ocr_construct_page_component_v2(Json blocks, Json layout_bboxes, int page_id, double page_w, double page_h,
                                     Json layout_tree, Json images, Json tables, Json interline_equations,
                                     Json discarded_blocks, bool need_drop, Json drop_reason) {
  Json page = Json::object();
  page.get_ref<Json::object_t&>().reserve(12);  // one allocation for the keys below and para_blocks
  page["preproc_blocks"] = std::move(blocks);
  page["layout_bboxes"] = std::move(layout_bboxes);
  page["page_idx"] = page_id;
  page["page_size"] = Json::array({page_w, page_h});
  page["_layout_tree"] = std::move(layout_tree);
  page["images"] = std::move(images);
  page["tables"] = std::move(tables);
  page["interline_equations"] = std::move(interline_equations);
  page["discarded_blocks"] = std::move(discarded_blocks);
  page["need_drop"] = need_drop;
  page["drop_reason"] = std::move(drop_reason);
  return page;
}

}  // namespace community::document_loaders::pipeline_loader::process::text_process
