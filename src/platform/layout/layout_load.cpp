// Reading a PDF's text into layout elements through the PDF layer.
#include <algorithm>

#include "host/logging.hpp"
#include "platform/layout/layout.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/pystr.hpp"

namespace platform::layout {
namespace {

using PendingElement = ArrangedPage::Pending;

pdf::Rect line_box(const pdf::Line& line, const pdf::PageText& text) {
  pdf::Rect r = text.layout_box(line.chars.front());
  for (const pdf::Char& c : line.chars) {
    pdf::Rect b = text.layout_box(c);
    r = pdf::Rect{std::min(r.x0, b.x0), std::min(r.y0, b.y0), std::max(r.x1, b.x1), std::max(r.y1, b.y1)};
  }
  return r;
}

void add_line(PendingElement& e, const pdf::Line& line, const pdf::PageText& text) {
  std::string s;
  for (const pdf::Char& c : line.chars) {
    text::append_utf8(s, c.c);
    const std::string& name = text.fonts[c.font];
    if (!e.runs.empty() && e.runs.back().font_name == name && e.runs.back().size == c.size)
      ++e.runs.back().chars;
    else
      e.runs.push_back(FontRun{name, c.size, 1});
  }
  e.lines.push_back(std::move(s));
}

bool same_element(const pdf::Rect& prev, const pdf::Rect& next, double line_margin) {
  double gap = std::max(0.0, next.y0 - prev.y1);
  double height = std::max(prev.height(), next.height());
  bool hoverlap = next.x0 <= prev.x1 && prev.x0 <= next.x1;
  return hoverlap && gap < line_margin * height;
}

ArrangedPage read_page(const pdf::Document& doc, int page, double line_margin) {
  ArrangedPage out;
  pdf::PageText text;
  try {
    pdf::Rect bounds = doc.page_bounds(page);
    out.width = bounds.width();
    out.height = bounds.height();
    text = doc.text_page(page);
  } catch (const pdf::PdfError& e) {
    out.warning = e.what();
    return out;
  }
  return arrange_page(out.width, out.height, text, line_margin);
}

template <class Open>
Document load_with(Open open, const LoadOptions& options) {
  pdf::Document first = open();
  if (first.needs_password()) throw pdf::PdfError(first.name() + ": cannot read: the document needs a password");
  return assemble(pdf::map_pages(first, open, first.page_count(), options.max_workers,
                                 [&](pdf::Document& doc, int p) { return read_page(doc, p, options.line_margin); }),
                  options);
}

}  // namespace

ArrangedPage arrange_page(double width, double height, const pdf::PageText& text,
                          double line_margin) {
  ArrangedPage out;
  out.width = width;
  out.height = height;
  for (const pdf::TextBlock& block : text.blocks) {
    bool open = false;
    pdf::Rect prev;
    for (const pdf::Line& line : block.lines) {
      if (line.chars.empty()) continue;
      pdf::Rect lb = line_box(line, text);
      bool join = open && same_element(prev, lb, line_margin);
      prev = lb;
      if (join) {
        PendingElement& e = out.elements.back();
        add_line(e, line, text);
        e.box = pdf::Rect{std::min(e.box.x0, lb.x0), std::min(e.box.y0, lb.y0),
                          std::max(e.box.x1, lb.x1), std::max(e.box.y1, lb.y1)};
      } else {
        PendingElement e;
        e.box = lb;
        add_line(e, line, text);
        out.elements.push_back(std::move(e));
        open = true;
      }
    }
  }
  std::stable_sort(out.elements.begin(), out.elements.end(),
                   [](const PendingElement& a, const PendingElement& b) {
                     if (a.box.y0 != b.box.y0) return a.box.y0 < b.box.y0;
                     return a.box.x0 < b.box.x0;
                   });
  return out;
}

Document assemble(std::vector<ArrangedPage> pages, const LoadOptions& options) {
  for (const ArrangedPage& r : pages) {
    if (r.warning) host::logging::get_logger("layout").warning(*r.warning);
  }
  DocumentBuilder builder;
  builder.set_font_mapping(options.font_mapping);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    ArrangedPage& r = pages[p];
    builder.add_page(r.width, r.height);
    for (PendingElement& e : r.elements) {
      // PDF user space: y up from the page's bottom edge.
      BoundingBox box(e.box.x0, e.box.x1, r.height - e.box.y1, r.height - e.box.y0);
      builder.add_element(static_cast<int>(p) + 1, std::move(e.lines), std::move(e.runs), box);
    }
  }
  return builder.finish();
}

Document load(const std::string& path, const LoadOptions& options) {
  return load_with([&] { return pdf::Document::open(path, "pdf"); }, options);
}

Document load_bytes(const std::vector<unsigned char>& bytes, const LoadOptions& options,
                    const std::string& name) {
  return load_with([&] { return pdf::Document::open_bytes(bytes, "pdf", name); }, options);
}

}  // namespace platform::layout
