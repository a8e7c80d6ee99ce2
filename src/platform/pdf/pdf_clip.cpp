// Clipping a page's text to a rectangle, over text already read (no MuPDF).
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {

std::string clip_text(const PageText& text, const Rect& clip) {
  std::string out;
  for (const TextBlock& block : text.blocks) {
    for (const Line& line : block.lines) {
      bool any = false;
      for (const Char& c : line.chars) {
        double cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
        if (cx < clip.x0 || cx > clip.x1 || cy < clip.y0 || cy > clip.y1) continue;
        platform::text::append_utf8(out, c.c);
        any = true;
      }
      if (any) out += '\n';
    }
  }
  return out;
}

}  // namespace platform::pdf
