// Reading a PDF's text into layout elements through the PDF layer.
#include <algorithm>
#include <cmath>

#include "platform/log/log.hpp"
#include "platform/layout/layout.hpp"
#include "platform/layout/layout_analysis.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::layout {
namespace {

using PendingElement = ArrangedPage::Pending;

ArrangedPage read_page(const pdf::Document& doc, int page, double line_margin) {
  ArrangedPage out;
  pdf::PageText text;
  try {
    pdf::Rect bounds = doc.page_bounds(page);
    out.width = bounds.width();
    out.height = bounds.height();
    text = doc.content(page, {.images = false, .line_art = false, .links = false, .gap_spaces = false}).text;
  } catch (const pdf::PdfError& e) {
    out.warning = e.what();
    return out;
  }
  return arrange_page(out.width, out.height, text, line_margin);
}

Document load_with(pdf::Document first, const LoadOptions& options) {
  if (first.needs_password()) throw pdf::PdfError(first.name() + ": cannot read: the document needs a password");
  return assemble(pdf::map_pages(first, first.page_count(), options.max_workers,
                                 [&](pdf::Document& doc, int p) { return read_page(doc, p, options.line_margin); }),
                  options);
}

}  // namespace

namespace {

// The word space of a character's font at its size, in points: at most half
// the size (a font may declare any width for its space); 0 when the font has
// none, and then the gaps alone tell words apart.
double word_space(const pdf::PageText& text, const pdf::Char& c) {
  const auto font = static_cast<std::size_t>(c.font);
  if (font >= text.spaces.size() || !std::isfinite(text.spaces[font])) return 0;
  return std::min(text.spaces[font], 0.5) * c.size;
}

// The elements of text that reads left to right in its space; with
// `page_direction`, the direction the page stands turned in, so its elements
// get their boxes on the page turned upright.
void arrange_upright(const pdf::PageText& text, double line_margin, const pdf::Turn& turn, bool page_direction,
                     const std::vector<pdf::Rect>& tables, std::vector<PendingElement>& out) {
  std::vector<const pdf::Char*> chars = text.chars();
  std::vector<analysis::Glyph> glyphs;
  glyphs.reserve(chars.size());
  std::vector<char> math_faces;
  math_faces.reserve(text.fonts.size());
  for (const std::string& name : text.fonts) math_faces.push_back(pdf::math_face(name));
  for (std::size_t i = 0; i < chars.size(); ++i) {
    pdf::Rect r = text.layout_box(*chars[i]);
    const auto font = static_cast<std::size_t>(chars[i]->font);
    // Page space grows downwards; the analysis works y-up.
    glyphs.push_back(analysis::Glyph{r.x0, -r.y1, r.x1, -r.y0, chars[i]->c, i, word_space(text, *chars[i]),
                                     font < math_faces.size() && math_faces[font]});
  }
  analysis::Params params;
  params.line_margin = line_margin;
  for (const pdf::Rect& t : tables) {
    const pdf::Rect r = turn.apply(t);
    params.tables.push_back(analysis::Rect{r.x0, -r.y1, r.x1, -r.y0});
  }
  for (const analysis::TextBox& box : analysis::analyse(glyphs, params)) {
    PendingElement e;
    const pdf::Rect reading{box.box.x0, -box.box.y1, box.box.x1, -box.box.y0};
    e.box = turn.undo(reading);
    e.turned = !turn.upright();
    if (page_direction) {
      // The part's bounds are the page's turned with it.
      e.reading = pdf::Rect{reading.x0 - text.bounds.x0, reading.y0 - text.bounds.y0, reading.x1 - text.bounds.x0,
                            reading.y1 - text.bounds.y0};
      e.reading_height = text.bounds.height();
    }
    for (const analysis::TextLine& line : box.lines) {
      std::string s;
      for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
        const pdf::Char& c = *chars[glyphs[line.glyphs[k]].source];
        if (line.space_before[k]) s += ' ';
        text::append_utf8(s, c.c);
        const std::string& name = text.fonts[static_cast<std::size_t>(c.font)];
        if (!e.runs.empty() && e.runs.back().font_name == name && e.runs.back().size == c.size)
          ++e.runs.back().chars;
        else
          e.runs.push_back(FontRun{name, c.size, 1});
      }
      // Glyphs stand left to right; right-to-left runs are read the other way.
      if (pdf::has_right_to_left(s)) s = pdf::visual_to_logical(s);
      e.lines.push_back(std::move(s));
    }
    out.push_back(std::move(e));
  }
}

}  // namespace

ArrangedPage arrange_page(double width, double height, const pdf::PageText& text,
                          double line_margin, const std::vector<pdf::Rect>& tables) {
  ArrangedPage out;
  out.width = width;
  out.height = height;
  std::vector<pdf::TurnedText> parts = pdf::by_direction(text);
  if (parts.empty()) {
    arrange_upright(text, line_margin, pdf::Turn{}, false, tables, out.elements);
    return out;
  }
  // The page stands turned where most of its text reads turned a right angle
  // (the turn the pipeline loader takes back); turned labels of a figure on
  // an upright page leave it upright.
  const int quarters = pdf::upright_quarters(text);
  const pdf::Turn page_turn = quarters == 1   ? pdf::Turn{0, -1}
                              : quarters == 2 ? pdf::Turn{-1, 0}
                              : quarters == 3 ? pdf::Turn{0, 1}
                                              : pdf::Turn{};
  // Each direction is read in its own space, the one of most text first.
  for (const pdf::TurnedText& part : parts)
    arrange_upright(part.text, line_margin, part.turn, quarters != 0 && part.turn == page_turn, tables,
                    out.elements);
  return out;
}

Document assemble(std::vector<ArrangedPage> pages, const LoadOptions& options) {
  for (const ArrangedPage& r : pages) {
    if (r.warning) platform::log::get_logger("layout").warning(*r.warning);
  }
  DocumentBuilder builder;
  builder.set_font_mapping(options.font_mapping);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    ArrangedPage& r = pages[p];
    builder.add_page(r.width, r.height);
    for (PendingElement& e : r.elements) {
      // PDF user space: y up from the page's bottom edge.
      BoundingBox box(e.box.x0, e.box.x1, r.height - e.box.y1, r.height - e.box.y0);
      Element& added = builder.add_element(static_cast<int>(p) + 1, std::move(e.lines), std::move(e.runs), box);
      if (e.turned) added.add_tag(kTurned);
      if (e.reading_height > 0) {
        added.add_tag(kOnTurnedPage);
        added.reading_box = BoundingBox(e.reading.x0, e.reading.x1, e.reading_height - e.reading.y1,
                                        e.reading_height - e.reading.y0);
      }
    }
  }
  return builder.finish();
}

Document load(const std::string& path, const LoadOptions& options) {
  return load_with(pdf::Document::open(path, "pdf"), options);
}

Document load_bytes(const std::vector<unsigned char>& bytes, const LoadOptions& options,
                    const std::string& name) {
  return load_with(pdf::Document::open_bytes(bytes, "pdf", name), options);
}

}  // namespace platform::layout
