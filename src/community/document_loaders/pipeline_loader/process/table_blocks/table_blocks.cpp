#include "community/document_loaders/pipeline_loader/process/table_blocks.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "community/document_loaders/pipeline_loader/process/table_blocks/table_blocks_html.hpp"
#include "community/document_loaders/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::table_blocks {
namespace {

namespace enums = community::document_loaders::pipeline_loader::loader_configs::enums;

using Rows = std::vector<std::vector<std::string>>;

bool row_has_text(const std::vector<std::string>& row) {
  return std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); });
}

// Columns to keep: a column goes only when every row reaches it and all its
// cells are empty.
std::vector<bool> kept_columns(const Rows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  std::vector<bool> keep(width, false);
  for (std::size_t col = 0; col < width; ++col) {
    for (const auto& row : rows) {
      if (col >= row.size() || !row[col].empty()) {
        keep[col] = true;
        break;
      }
    }
  }
  return keep;
}

void append_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string to_csv(const Rows& rows) {
  std::vector<bool> keep = kept_columns(rows);
  std::string out;
  for (const auto& row : rows) {
    bool first = true;
    for (std::size_t col = 0; col < keep.size(); ++col) {
      if (!keep[col]) continue;
      if (!first) out += ',';
      first = false;
      if (col < row.size()) append_field(out, row[col]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

Json get_tables_v2(const Json& model_res, int page_index, const PairingFn& tie_up) {
  return block_records::group_bodies(
      model_res, page_index, tie_up,
      {"table_body", "table_caption_list", "table_footnote_list", enums::CategoryId::TableBody,
       enums::CategoryId::TableCaption, enums::CategoryId::TableFootnote});
}

std::string html_table_to_csv(std::string_view html_content) {
  try {
    std::string wrapped;
    if (!platform::text::startswith(platform::text::strip(html_content), "<table")) {
      wrapped = "<table>" + std::string(html_content) + "</table>";
      html_content = wrapped;
    }
    Rows rows;
    for (auto& row : html_table::read_rows(html_content))
      if (row_has_text(row)) rows.push_back(std::move(row));
    if (rows.empty()) return "";
    return to_csv(rows);
  } catch (const std::exception& e) {
    host::utils::logger().error(std::string("Error converting HTML table to CSV: ") + e.what());
    return "";
  }
}

TableExtract table_extract(const Json& sub_blocks) {
  TableExtract out;
  block_records::Notes notes = block_records::read_sub_blocks(
      sub_blocks, "table_extract",
      {enums::BlockType::TableBody, enums::BlockType::TableCaption, enums::BlockType::TableFootnote},
      [&](const Json& body) {
        out.table_html_content = block_records::sub_block_text(body, "html");
        std::string csv = html_table_to_csv(out.table_html_content);
        out.table_content = csv.empty() ? out.table_html_content : std::move(csv);
      });
  block_records::take_notes(std::move(notes), {out.table_caption, out.table_footnote, out.table_caption_block,
                                               out.table_footnote_block});
  return out;
}

namespace {

using Box = std::array<double, 4>;  // x0, top, x1, bottom

std::optional<Box> box_of(const Json& block) {
  const Json* b = block_records::find(block, "bbox");
  if (!b || !b->is_array() || b->size() < 4) return std::nullopt;
  Box box;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!(*b)[k].is_number()) return std::nullopt;
    box[k] = (*b)[k].get<double>();
  }
  return box;
}

std::string type_of(const Json& block) {
  const Json* t = block_records::find(block, "type");
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

// The block of the page nearest its bottom (`bottom`) or top, when every
// other block lies wholly on the far side of its middle: alone in its row.
std::optional<std::size_t> edge_block(const Json& blocks, bool bottom) {
  std::optional<std::size_t> edge;
  std::optional<Box> edge_box;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto box = box_of(blocks[k]);
    if (!box) continue;
    if (!edge || (bottom ? (*box)[3] > (*edge_box)[3] : (*box)[1] < (*edge_box)[1])) edge = k, edge_box = box;
  }
  if (!edge) return std::nullopt;
  const double middle = ((*edge_box)[1] + (*edge_box)[3]) / 2;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto box = box_of(blocks[k]);
    if (k != *edge && box && (bottom ? (*box)[3] > middle : (*box)[1] < middle)) return std::nullopt;
  }
  return edge;
}

bool labelled(const std::string& caption) { return page_tools::opens_as_table_caption(caption); }

// A table that can take a caption from across the break: no labelled
// caption of its own.
bool wants_caption(const Json& table) {
  const Json* subs = block_records::find(table, "blocks");
  if (type_of(table) != enums::BlockType::Table || !subs || !subs->is_array()) return false;
  return std::none_of(subs->begin(), subs->end(), [](const Json& sub) {
    return type_of(sub) == enums::BlockType::TableCaption && labelled(block_records::sub_block_text(sub, "content"));
  });
}

// A block a table's label opens, of at most three lines: a caption, not a
// paragraph that merely starts with one.
bool is_caption(const Json& block) {
  constexpr std::size_t kCaptionLines = 3;
  const std::string t = type_of(block);
  const Json* lines = block_records::find(block, "lines");
  return (t == enums::BlockType::Text || t == enums::BlockType::Title) && lines && lines->is_array() &&
         lines->size() <= kCaptionLines && labelled(block_records::block_text(block));
}

bool side_by_side(const Box& a, const Box& b) { return std::min(a[2], b[2]) > std::max(a[0], b[0]); }

// The block nearest the one at `at`, over it (`over`) or under it, its width
// meeting that block's; with the gap between the two.
std::optional<std::pair<std::size_t, double>> nearest(const Json& blocks, std::size_t at, bool over) {
  const auto box = box_of(blocks[at]);
  if (!box) return std::nullopt;
  std::optional<std::pair<std::size_t, double>> found;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto other = box_of(blocks[k]);
    if (k == at || !other || !side_by_side(*box, *other)) continue;
    const double gap = over ? (*box)[1] - (*other)[3] : (*other)[1] - (*box)[3];
    if (gap >= 0 && (!found || gap < found->second)) found = {k, gap};
  }
  return found;
}

// Moves `caption` (a block of another page) into the table at `at` of
// `blocks`; the table's unlabelled captions stand as text beside it again.
void join(Json& blocks, std::size_t at, Json caption, bool over) {
  Json& table = blocks[at];
  const std::optional<Box> table_box = box_of(table);
  Json subs = Json::array(), before = Json::array(), after = Json::array();
  std::optional<Box> body;
  for (const Json& sub : table["blocks"])
    if (type_of(sub) == enums::BlockType::TableBody) body = box_of(sub);
  for (Json& sub : table["blocks"]) {
    if (type_of(sub) != enums::BlockType::TableCaption) {
      subs.push_back(std::move(sub));
      continue;
    }
    sub["type"] = enums::BlockType::Text;
    const auto box = box_of(sub);
    const Box& against = body ? *body : *table_box;
    (box && (*box)[3] <= against[1] ? before : after).push_back(std::move(sub));
  }
  caption["type"] = enums::BlockType::TableCaption;
  if (over) subs.insert(subs.begin(), std::move(caption));
  else subs.push_back(std::move(caption));
  table["blocks"] = std::move(subs);
  auto place = [&](Json& freed, std::size_t from) {
    for (Json& b : freed) blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(from++), std::move(b));
  };
  place(after, at + 1);
  place(before, at);
}

// Joins the caption at `caption_page`'s edge towards the break with the table
// at `table_page`'s edge towards it, when the two make a pair.
void join_across(Json& caption_page, Json& table_page, bool caption_first) {
  if (!caption_page.is_object() || !table_page.is_object() || !caption_page.contains("preproc_blocks") ||
      !table_page.contains("preproc_blocks"))
    return;
  Json* captions = &caption_page["preproc_blocks"];
  Json* tables = &table_page["preproc_blocks"];
  if (!captions->is_array() || !tables->is_array()) return;
  const auto c = edge_block(*captions, caption_first);
  const auto t = edge_block(*tables, !caption_first);
  if (!c || !t || !is_caption((*captions)[*c]) || !wants_caption((*tables)[*t])) return;
  const auto c_box = box_of((*captions)[*c]), t_box = box_of((*tables)[*t]);
  if (!side_by_side(*c_box, *t_box)) return;
  // A label beside the table on its own page, away from the break, is its
  // caption though the pairing did not take it: the block nearest it there,
  // or one within four of its lines of it.
  const auto own = nearest(*tables, *t, !caption_first);
  if (own && is_caption((*tables)[own->first])) return;
  for (std::size_t k = 0; k < tables->size(); ++k) {
    const Json& b = (*tables)[k];
    const auto box = box_of(b);
    if (k == *t || !box || !side_by_side(*box, *t_box) || !is_caption(b)) continue;
    const double gap = caption_first ? (*box)[1] - (*t_box)[3] : (*t_box)[1] - (*box)[3];
    const double line = ((*box)[3] - (*box)[1]) / static_cast<double>(std::max<std::size_t>(b["lines"].size(), 1));
    if (gap >= 0 && gap <= 4 * line) return;
  }
  // A table within four of the caption's lines on the caption's page is the
  // caption's table.
  const auto near = nearest(*captions, *c, caption_first);
  const std::size_t lines = std::max<std::size_t>((*captions)[*c]["lines"].size(), 1);
  const double line = ((*c_box)[3] - (*c_box)[1]) / static_cast<double>(lines);
  if (near && type_of((*captions)[near->first]) == enums::BlockType::Table && near->second <= 4 * line) return;
  Json caption = std::move((*captions)[*c]);
  captions->erase(captions->begin() + static_cast<std::ptrdiff_t>(*c));
  join(*tables, *t, std::move(caption), caption_first);
}

}  // namespace

void join_captions_across_pages(Json& pages) {
  if (!pages.is_object()) return;
  Json* before = nullptr;
  for (auto& [key, page] : pages.items()) {
    (void)key;
    if (before) {
      // The page before's last line over a table opening this page; else
      // a table ending the page before under this page's first line.
      join_across(*before, page, true);
      join_across(page, *before, false);
    }
    before = &page;
  }
}

}  // namespace community::document_loaders::pipeline_loader::process::table_blocks
