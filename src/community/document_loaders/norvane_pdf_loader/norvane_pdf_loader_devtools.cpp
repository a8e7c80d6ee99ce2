// The structured PDF loader's development views: the colour-annotated copy of
// the PDF written in development mode, and the page preview.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "community/document_loaders/pdf_plumber.hpp"
#include "host/logging.hpp"
#include "platform/image/image.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_pdf_loader {

namespace text = platform::text;
namespace layout = platform::layout;

namespace {

// The row stride is width times channels, so the samples must be packed without padding; widening
// first keeps the product out of int range trouble.
platform::image::Image image_of(const platform::pdf::Pixmap& pixmap) {
  return platform::image::Image::from_rgb(pixmap.samples.data(), pixmap.width, pixmap.height, pixmap.channels,
                                          static_cast<std::size_t>(pixmap.width) * pixmap.channels);
}

// Adds the rectangle (pixels, both edges included) in the colour; a later box
// replaces what an earlier one painted under it.
void fill(std::vector<platform::image::Box>& boxes, const Rect& r, const Color& c, int alpha) {
  // One test covers all four values, because a NaN or an infinity in any of them makes the sum
  // non-finite. Rounding such a value to an integer would have no usable result.
  if (!std::isfinite(r[0] + r[1] + r[2] + r[3])) return;
  boxes.push_back({static_cast<int>(std::lround(r[0])), static_cast<int>(std::lround(r[1])),
                   static_cast<int>(std::lround(r[2])), static_cast<int>(std::lround(r[3])), {c[0], c[1], c[2]},
                   alpha});
}

Rect bounds_of(const Area& area) {
  auto b = area.bounds();
  return {b.minx, b.miny, b.maxx, b.maxy};
}

}  // namespace

// Writes one page per image, in the given order, with one page unit per pixel: an image 850 pixels
// wide gives a page 850 units wide.
void create_pdf(const std::vector<platform::image::Image>& images, const std::string& pdf_path) {
  auto pdf = platform::pdf::Document::create();
  for (const auto& image : images) {
    std::string png = image.encode_png();
    std::vector<unsigned char> bytes(png.begin(), png.end());
    double w = image.width(), h = image.height();
    int page = pdf.add_page(w, h);
    pdf.draw_image(page, platform::pdf::Rect{0, 0, w, h}, bytes);
  }
  pdf.save(pdf_path);
}

// Paints one page, given by its 0-based index. The last colour and group position come in as
// arguments and go out in the result, so the caller can carry them from page to page and a section
// running over a page break keeps its colour.
ColoredPage NorvanePDFLoader::colorize_page(const layout::Document& document_arg, int page_index,
                                            const std::vector<std::vector<std::string>>& node_in_same_section,
                                            const Color& last_color_arg, std::int64_t last_position) {
  Color last_color = last_color_arg;
  const platform::image::Image base = image_of(parsed_.plumber_obj->preview(page_index));
  std::vector<platform::image::Box> overlay;

  // The first group holding each key: the group test in one lookup.
  std::unordered_map<std::string, std::int64_t> group_of;
  for (std::size_t g = 0; g < node_in_same_section.size(); ++g) {
    // An existing key is left alone by emplace, so a key listed in groups 2 and 5 belongs to group
    // 2.
    for (const auto& key : node_in_same_section[g]) group_of.emplace(key, static_cast<std::int64_t>(g));
  }

  const layout::Page& page = document_arg.pages().at(static_cast<std::size_t>(page_index));
  for (const Element& e : page.elements()) {
    // Tables are painted cell by cell further down.
    if (e.has_tag("table")) continue;
    auto it = group_of.find(std::to_string(e.index()));
    if (it == group_of.end()) continue;
    std::int64_t position = it->second;
    // Neighbouring elements of one group share a colour. On a change of group, the new and the
    // last position together seed the draw: group 4 after group 3 uses seed 7. A group met again
    // later may thus get another colour.
    Color color = position == last_position ? last_color : get_color(position, last_position, last_color);
    last_color = color;
    last_position = position;
    // Each box flips with its own page's height.
    Rect rect = move_rect_up(scale_rect(bounds_of(norvane_pdf_loader::bbox_to_rect(e.bounding_box, page.height()))));
    fill(overlay, rect, color, 64);
  }
  for (const auto& table : parsed_.plumber_obj->tables.at(static_cast<std::size_t>(page_index))) {
    for (const auto& cell : table.cells) {
      Rect c{cell[0], cell[1], cell[2], cell[3]};
      // Cells are scaled but not moved up, and the colour is seeded from the unscaled cell, so it
      // does not depend on the image resolution. Coming after the elements, cells replace what
      // lies under them.
      fill(overlay, scale_rect(c), random_color(c), 100);
    }
  }
  return {base.with_boxes(overlay), last_position, last_color};
}

// A group is a graph node's key plus the keys merged into it, and its position is the node's place
// in the graph's node order. All pages are painted first and then written as one PDF.
void NorvanePDFLoader::write_color_pdf(const SectionGraph::SectionGraph& graph) {
  std::vector<std::vector<std::string>> node_in_same_section;
  for (const auto& key : graph.G()->nodes()) {
    std::vector<std::string> group{key};
    if (const Json* merged = graph.G()->node(key).find("merged"); merged && merged->is_array()) {
      // A merged entry that is a number is turned into its JSON text, so 7 becomes "7" and matches
      // the element index, which is looked up as text too.
      for (const auto& m : *merged) group.push_back(m.is_string() ? m.get<std::string>() : m.dump());
    }
    node_in_same_section.push_back(std::move(group));
  }

  std::vector<platform::image::Image> color_pages;
  Color last_color{0, 0, 0};
  std::int64_t last_position = 0;
  const auto page_count = static_cast<int>(doc().page_numbers().size());
  // A negative skip count starts at the first page; one at or past the page count paints none.
  for (int i = std::max(skip_page_, 0); i < page_count; ++i) {
    ColoredPage page = colorize_page(doc(), i, node_in_same_section, last_color, last_position);
    color_pages.push_back(std::move(page.image));
    last_position = page.last_position;
    last_color = page.last_color;
  }
  // A failure while building or saving the PDF is logged and goes no further, as this is only a
  // development aid. Errors from painting the pages above still reach the caller.
  try {
    create_pdf(color_pages, platform::os::join(platform::os::join(result_dir(), "color"), file_name_));
  } catch (const std::exception& e) {
    host::logging::root().error(std::string("Failed to create color pdf with error: ") + e.what());
  }
}

// Takes a 0-based page number but keeps a 1-based one, so 0 is stored as 1; the preview subtracts
// one again to find the page's tables.
void NorvanePDFLoader::set_page(int page_number) {
  current_page_ = page_number + 1;
  if (!parsed_.plumber_obj) throw NorvanePDFLoaderError(file_path + ": the loader has no side object");
  parsed_.plumber_obj->set_page(page_number);
}

// Lists the neighbouring sizes of a "name,size" text in steps of 0.1. With a tolerance of 2,
// "Arial,12.0" gives 12.1, 11.9, 12.2 and 11.8; the font itself is left out and the caller adds
// it. An empty font gives an empty list.
std::vector<std::string> NorvanePDFLoader::get_tolerance_font(const std::string& font) const {
  std::vector<std::string> fonts;
  if (font.empty()) return fonts;
  for (int i = 1; i <= font_size_tolerance_; ++i) {
    auto fields = text::split(font, ",");
    if (fields.size() < 2) throw text::IndexError("font text without size: " + text::py_repr(font));
    double size = text::py_float(fields[1]);
    fonts.push_back(fields[0] + "," + text::format_fixed(size + i * 0.1, 1));
    fonts.push_back(fields[0] + "," + text::format_fixed(size - i * 0.1, 1));
  }
  return fonts;
}

// Marks the current page's elements in blue, its table cells in their own colours and the elements
// of the wanted font in red. The order matters, since a later box replaces an earlier one: red has
// to come last to stay visible.
platform::image::Image NorvanePDFLoader::preview(const std::string& font) {
  const Color front{255, 0, 0}, back{0, 0, 255};
  const int alpha = 64;
  if (!parsed_.plumber_obj) throw NorvanePDFLoaderError(file_path + ": the loader has no side object");
  const platform::image::Image base = image_of(parsed_.plumber_obj->preview());
  std::vector<platform::image::Box> overlay;

  auto page_elements = doc().elements().filter_by_page(current_page_);
  auto font_list = get_tolerance_font(font);
  font_list.push_back(font);

  for (const Element& e : page_elements) fill(overlay, bounds_of(bbox_to_rect(e.bounding_box, e.page_number())), back, alpha);
  for (const auto& table : parsed_.plumber_obj->tables.at(static_cast<std::size_t>(current_page_ - 1))) {
    for (const auto& cell : table.cells) {
      Rect c{cell[0], cell[1], cell[2], cell[3]};
      fill(overlay, c, random_color(c), alpha);
    }
  }
  for (const auto& key : font_list) {
    auto in_font = page_elements.filter_by_font(key);
    for (const Element& e : page_elements) {
      if (in_font.contains(e)) fill(overlay, bounds_of(bbox_to_rect(e.bounding_box, e.page_number())), front, alpha);
    }
  }
  return base.with_boxes(overlay);
}

}  // namespace community::document_loaders::norvane_pdf_loader
