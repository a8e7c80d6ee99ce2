// A generated A4 test page for the recognition models (tests and
// benchmarks): a heading, two paragraphs, a captioned ruled 3 x 3 table
// whose first row merges two cells, and a captioned picture of colour
// blocks (a picture whose edges cross like rulings).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/image/image.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::sample_page {

namespace pdf = platform::pdf;

inline constexpr double kZoom = 200.0 / 72.0;

// Page coordinates (points) of the parts of the generated page.
inline const pdf::Rect kTable{72, 330, 472, 450};
inline const pdf::Rect kPicture{72, 540, 352, 700};

inline std::vector<unsigned char> picture_png() {
  // Blocks of colour, so that the picture reads as a picture and not as text.
  platform::image::PixelArray px(160, 280, 3, 255);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      auto* p = px.row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) % 200);
      p[1] = static_cast<std::uint8_t>((x / 20 + y / 20) % 2 ? 60 : 180);
      p[2] = static_cast<std::uint8_t>(y % 256);
    }
  std::string png = platform::image::Image::from_array(px).encode_png();
  return {png.begin(), png.end()};
}

// Draws the sample page onto page `p` of `doc`.
inline void draw_page(pdf::Document& doc, int p) {
  doc.draw_text(p, {72, 90}, "Quarterly Results", pdf::StandardFont::kHelveticaBold, 24);
  const char* para1[] = {"The company reported steady growth in every region during the",
                         "third quarter, with revenue rising faster than operating costs",
                         "and margins improving for the fourth quarter in a row."};
  const char* para2[] = {"Demand for the new product line remained strong, while older",
                         "products declined slowly as customers moved to newer models."};
  double y = 140;
  for (const char* line : para1) {
    doc.draw_text(p, {72, y}, line, pdf::StandardFont::kTimes, 12);
    y += 16;
  }
  y += 20;
  for (const char* line : para2) {
    doc.draw_text(p, {72, y}, line, pdf::StandardFont::kTimes, 12);
    y += 16;
  }
  doc.draw_text(p, {72, 318}, "Table 1: Sales by region", pdf::StandardFont::kTimes, 11);
  // Rulings: 4 horizontal lines, 4 vertical ones; in the first row the line
  // between columns 1 and 2 is left out, merging them.
  const double xs[] = {72, 205, 338, 472};
  const double ys[] = {330, 370, 410, 450};
  for (double ly : ys) doc.draw_line(p, {72, ly}, {472, ly}, 1.5);
  for (int i = 0; i < 4; ++i) {
    double top = i == 1 ? 370 : 330;
    doc.draw_line(p, {xs[i], top}, {xs[i], 450}, 1.5);
  }
  const char* cells[3][3] = {{"Region", "", "Total"}, {"North", "120", "150"}, {"South", "95", "110"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (*cells[r][c]) doc.draw_text(p, {xs[c] + 8, ys[r] + 26}, cells[r][c], pdf::StandardFont::kHelvetica, 12);
  doc.draw_image(p, kPicture, picture_png());
  doc.draw_text(p, {72, 718}, "Figure 1: Share of sales by product", pdf::StandardFont::kTimes, 11);
}

// A PDF of `pages` sample pages.
inline std::vector<unsigned char> sample_pdf(int pages = 1) {
  pdf::Document doc = pdf::Document::create();
  for (int i = 0; i < pages; ++i) draw_page(doc, doc.add_page(595, 842));
  return doc.save_bytes();
}

// The bytes of `doc`, saved uncompressed, with every font (or every font
// named `from`) renamed `to`: faces the standard fonts do not offer, named as
// producers name them.
inline std::vector<unsigned char> with_fonts_renamed(pdf::Document& doc, const std::string& to,
                                                     const std::string& from = "") {
  pdf::SaveOptions plain;
  plain.compress = false;
  plain.garbage_collect = false;
  const std::vector<unsigned char> bytes = doc.save_bytes(plain);
  std::string raw(bytes.begin(), bytes.end());
  for (std::size_t at = raw.find("/BaseFont"); at != std::string::npos; at = raw.find("/BaseFont", at + 1)) {
    const std::size_t name = raw.find('/', at + 1);
    const std::size_t end = raw.find_first_of(" /\n\r>[", name + 1);
    if (from.empty() || raw.compare(name + 1, end - name - 1, from) == 0) raw.replace(name + 1, end - name - 1, to);
  }
  return {raw.begin(), raw.end()};
}

// Where `text` drawn at x = 0 in `font` ends (points).
inline double drawn_width(const std::string& text, pdf::StandardFont font, double size) {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  doc.draw_text(p, {0, 100}, text, font, size);
  const auto bytes = doc.save_bytes();
  pdf::Document read = pdf::Document::open_bytes(bytes);
  double end = 0;
  for (const auto& block : read.content(0, {}).text.blocks)
    for (const auto& line : block.lines)
      for (const auto& c : line.chars) end = std::max(end, static_cast<double>(c.box.x1));
  return end;
}

// One line opening in one face and going on in another after a word space
// ("5.1 Hyper Parameter Optimization." in bold, then "We tune ..."); returns
// where the opening words end (points).
inline double draw_two_faces(pdf::Document& doc, int page, pdf::Point baseline, const std::string& opening,
                             pdf::StandardFont opening_font, const std::string& rest, pdf::StandardFont rest_font,
                             double size) {
  const double end = baseline.x + drawn_width(opening, opening_font, size);
  doc.draw_text(page, baseline, opening, opening_font, size);
  doc.draw_text(page, {end + 0.25 * size, baseline.y}, rest, rest_font, size);
  return end;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::sample_page
