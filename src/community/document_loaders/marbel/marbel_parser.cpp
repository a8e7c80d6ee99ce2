// The handbook PDF parser and its pdfplumber wrapper.
#include <algorithm>
#include <cmath>

#include "community/document_loaders/marbel.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::marbel {

namespace layout = platform::layout;
namespace geometry = platform::geometry;
using platform::image::PixelArray;

// ---- wrapper ------------------------------------------------------------------------------

plumberPDF::plumberPDF(const std::string& pdf_path) : pdf_(pdf_path) {
  // The outer list is indexed by page from zero, so page p of the parser is tables[p - 1].
  tables = find_table_layouts();
  for (const auto& page : pdf_.images) image_count += page.size();
}

std::vector<std::vector<pdf_plumber::Table>> plumberPDF::find_table_layouts() const {
  return pdf_.tables;
}

// The page index counts from zero and falls back to the current page. A negative index or one past
// the end throws before anything is rendered.
PixelArray plumberPDF::preview(std::optional<int> page_id) const {
  const int page = page_id.value_or(current_page);
  if (page < 0 || page >= static_cast<int>(pdf_.pdf.pages.size())) {
    throw std::out_of_range("page index " + std::to_string(page) + " is not in the document");
  }
  // The side object renders its current page at one pixel per point.
  const int kept = pdf_.current_page();
  pdf_.set_page(page);
  platform::pdf::Pixmap pix = pdf_.preview();
  // Rendering works on the side object's current page, so the earlier page is put back and a
  // preview does not move the reader's place.
  pdf_.set_page(kept);
  PixelArray out(pix.height, pix.width, 3);
  for (int y = 0; y < pix.height; ++y) {
    for (int x = 0; x < pix.width; ++x) {
      // Samples are packed row by row with the channels side by side. In a picture 10 wide with 4
      // channels, the pixel x=2, y=1 starts at (1*10+2)*4 = 48. The first three channels are
      // copied and a fourth is dropped.
      const std::size_t from = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pix.width) +
                                static_cast<std::size_t>(x)) * static_cast<std::size_t>(pix.channels);
      std::uint8_t* to = out.row(y) + 3 * x;
      for (int c = 0; c < 3; ++c) to[c] = pix.samples[from + static_cast<std::size_t>(c)];
    }
  }
  return out;
}

// ---- parser -------------------------------------------------------------------------------

namespace {

// Both readings of the file take their options from here, so they differ in the font map alone.
// make_graph() relies on this when it copies the document instead of loading it again.
layout::LoadOptions reading(std::map<std::string, std::string> font_mapping = {}) {
  layout::LoadOptions options;
  options.line_margin = 0.1;
  options.font_mapping = std::move(font_mapping);
  return options;
}

}  // namespace

parserPDF::parserPDF(const std::string& path)
    : path_(path), document_(layout::load(path, reading())), plumber_(path) {}

// Layout boxes measure y from the bottom of the page, rectangles from the top, so the two edges
// swap roles. On a page 800 high, y 700 to 750 becomes 50 to 100.
geometry::Geometry parserPDF::bbox_to_rect(const layout::BoundingBox& bbox, int page_number) const {
  const double h = document_.get_page(page_number).height();
  return geometry::Geometry::box(bbox.x0, h - bbox.y1, bbox.x1, h - bbox.y0);
}

layout::BoundingBox parserPDF::rect_to_bbox(const std::vector<double>& rect) const {
  if (rect.size() != 4) throw MarbelError("rect_to_bbox: a rectangle is four numbers");
  // No page is passed in, so the height of page 1 is used; the result fits pages of that height.
  const double h = document_.get_page(1).height();
  return layout::BoundingBox(rect[0], rect[2], h - rect[3], h - rect[1]);
}

Canvas parserPDF::move_rect_up(const std::vector<double>& rect) {
  if (rect.size() != 4) throw MarbelError("move_rect_up: a rectangle is four numbers");
  const double half = (rect[3] - rect[1]) / 2;
  // Y grows downwards here, so subtracting moves the rectangle up. Both edges shift by the same
  // amount, which keeps the height, and the top may become negative.
  return {rect[0], rect[1] - half, rect[2], rect[3] - half};
}

std::string parserPDF::get_font_by_click(const std::optional<std::pair<double, double>>& coords) const {
  if (!coords) return "";
  const geometry::Geometry point = geometry::Geometry::point(coords->first, coords->second);
  // The point is in top-left coordinates of the current page. Where boxes overlap, the first
  // element in document order wins.
  for (const layout::Element& e : document_.elements().filter_by_page(current_page)) {
    if (bbox_to_rect(e.bounding_box, e.page_number()).contains(point)) return e.font();
  }
  return "";
}

void parserPDF::set_page(int page_number) {
  // The argument counts from zero like the wrapper's pages, while current_page counts from one
  // like the layout document's: set_page(4) gives 5 here and 4 there.
  current_page = page_number + 1;
  plumber_.set_page(page_number);
}

std::vector<std::string> parserPDF::get_tolerance_font(const std::string& font) const {
  std::vector<std::string> out;
  if (font.empty()) return out;
  // Font names may hold commas themselves: the size follows the last one.
  const auto comma = font.rfind(',');
  if (comma == std::string::npos) throw MarbelError("font key '" + font + "' has no size after a comma");
  const std::string name = font.substr(0, comma);
  const double size = platform::text::py_float(font.substr(comma + 1));
  // Rounded, not cut off, because a product such as a tolerance times 10 can land just below a
  // whole number and lose a step.
  const int steps = static_cast<int>(std::lround(font_size_tolerance * 10));
  for (int k = 1; k <= steps; ++k) {
    // One decimal matches the form of the font keys, as in "Song,12.0". One step yields
    // "Song,12.1" and "Song,11.9"; the font itself is not in the list.
    out.push_back(name + "," + platform::text::format_fixed(size + k * 0.1, 1));
    out.push_back(name + "," + platform::text::format_fixed(size - k * 0.1, 1));
  }
  return out;
}

std::vector<layout::Element*> parserPDF::filter_entirely_within_valid_area(
    const layout::ElementList& elements, const geometry::Geometry& valid_area,
    const std::vector<std::string>& tags) {
  std::vector<layout::Element*> out;
  for (layout::Element& e : elements) {
    // An element that sticks out of the area, even partly, is left out.
    if (!bbox_to_rect(e.bounding_box, e.page_number()).within(valid_area)) continue;
    // The result holds an element once per tag: two tags give it twice, no tags give an empty
    // result. The tags stay on the document's elements, and make_graph() uses those rather than
    // the returned pointers.
    for (const std::string& tag : tags) {
      e.add_tag(tag);
      out.push_back(&e);
    }
  }
  return out;
}

SectionGraph& parserPDF::make_graph(std::map<std::string, std::string>& font_mapping,
                                    const std::string& root_node_name) {
  // Neighbouring sizes are gathered in a second map because keys added to font_mapping during the
  // loop could be visited in turn and widened again. The caller's map is then extended with them.
  std::map<std::string, std::string> expanded;
  for (const auto& [font, label] : font_mapping) {
    for (const std::string& near : get_tolerance_font(font)) expanded[near] = label;
  }
  for (const auto& [font, label] : expanded) font_mapping[font] = label;

  // With no font map the second reading equals the constructor's: copy it
  // rather than read the file again.
  const layout::Document doc =
      font_mapping.empty() ? document_.deep_copy() : layout::load(path_, reading(font_mapping));

  std::vector<std::string> titles;
  for (const auto& [font, label] : font_mapping) titles.push_back(label);
  // Several fonts can share a label, and unique() removes only adjacent repeats, so the sort must
  // come first.
  std::sort(titles.begin(), titles.end());
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());

  const std::vector<int> numbers = doc.page_numbers();
  const layout::ElementList all = doc.elements();
  // Pages count from one and skip is the first page read, not the number left out: with 5, pages 1
  // to 4 get no tag and so never reach the graph.
  for (int p = skip; p <= static_cast<int>(numbers.size()); ++p) {
    if (std::find(numbers.begin(), numbers.end(), p) == numbers.end()) continue;
    const layout::Page& page = doc.get_page(p);
    geometry::Geometry area = canvas ? geometry::Geometry::box((*canvas)[0], (*canvas)[1], (*canvas)[2], (*canvas)[3])
                                     : geometry::Geometry::box(0, 0, page.width(), page.height());
    // A page beyond the table lists (none here: both read the same file) has no tables.
    const std::size_t index = static_cast<std::size_t>(p - 1);
    if (canvas && index < plumber_.tables.size() && plumber_.tables[index].size() > 1) {
      const auto& page_tables = plumber_.tables[index];
      // Starts at 1 so that the page's first table stays in the area. The table boxes are already
      // in top-left coordinates and need no flip.
      for (std::size_t t = 1; t < page_tables.size(); ++t) {
        const auto& b = page_tables[t].bbox;
        area = area.difference(geometry::Geometry::box(b[0], b[1], b[2], b[3]));
      }
    }
    filter_entirely_within_valid_area(all.filter_by_page(p), area, {"valid"});
  }
  // Selecting by tag after the loop brings the elements of all pages together in one list. The
  // tags sit on the local copy, so document_ stays untagged.
  return graph.make_graph(titles, doc.elements().filter_by_tag("valid"), doc, root_node_name);
}

}  // namespace community::document_loaders::marbel
