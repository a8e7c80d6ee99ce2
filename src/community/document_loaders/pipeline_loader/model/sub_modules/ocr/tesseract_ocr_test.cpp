// Lines read in their block and found again by their pixels; a scanned
// contents page, whose dot leaders the engine's picture search takes for a
// halftone, read as text lines that keep their page numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"
#include "platform/pdf/pdf.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace mi = pl::model::sub_modules::model_init;
namespace pt = pl::loader_utils::page_tools;
namespace tl = pl::model::sub_modules::layout::tesseract_layout;
namespace to = pl::model::sub_modules::ocr::tesseract_ocr;
namespace pdf = platform::pdf;
using pl::loader_configs::enums::CategoryId;
using platform::ocr::BlockKind;
using platform::ocr::Box;
using platform::ocr::LayoutBlock;
using Json = mi::Json;

namespace {

constexpr double kZoom = 200.0 / 72.0;

// The lines the model's detector finds in `bgr`, each cut out as the
// pipeline cuts them; none when the detector gives no boxes.
std::optional<std::vector<mi::ImageArray>> detected_lines(to::TesseractOcrModel& model, const mi::ImageArray& bgr) {
  auto found = model.text_detector().batch_predict({bgr}, 1);
  if (!found.at(0).dt_boxes) return std::nullopt;
  std::vector<mi::ImageArray> lines;
  for (const auto& q : *found[0].dt_boxes) {
    Json line{{"poly", {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y}}};
    lines.push_back(pt::crop_img(line, bgr).first);
  }
  return lines;
}

struct Entry {
  const char* number;
  const char* title;
  const char* page;
  int depth;
};

const Entry kEntries[] = {
    {"1", "Creating packages", "2", 0},         {"1.1", "Package structure", "3", 1},
    {"1.1.1", "The description file", "4", 2}, {"1.1.2", "Licensing", "9", 2},
    {"1.1.3", "Package dependencies", "11", 2}, {"1.1.4", "The index file", "14", 2},
    {"1.1.5", "Package subdirectories", "15", 2}, {"1.1.6", "Data in packages", "19", 2},
    {"1.1.7", "Scripts in packages", "21", 2},  {"1.2", "Configure and cleanup", "22", 1},
    {"1.2.1", "Using make variables", "27", 2}, {"1.2.2", "Configure example", "35", 2},
    {"1.2.3", "Using other compilers", "36", 2}, {"1.3", "Checking and building", "41", 1},
    {"1.3.1", "Checking packages", "42", 2},    {"1.3.2", "Building tarballs", "46", 2},
    {"1.3.3", "Building binaries", "48", 2},    {"1.4", "Writing vignettes", "48", 1},
    {"1.4.1", "Encodings and vignettes", "50", 2}, {"1.5", "Package namespaces", "52", 1},
    {"1.5.1", "Specifying imports", "53", 2},   {"1.5.2", "Registering methods", "54", 2},
    {"1.5.3", "Load hooks", "54", 2},           {"1.5.4", "An example", "57", 2},
};

constexpr double kLeft = 72, kRight = 540, kFirst = 160, kStep = 20, kSize = 10;

double baseline(std::size_t i) { return kFirst + kStep * static_cast<double>(i); }

// A contents page as typeset books print it: number, title, a row of dots
// spaced 2.8 pt and the page number set flush right.
pdf::Document contents_pdf() {
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(612, 792);
  doc.draw_text(p, {kLeft, 110}, "Table of Contents", pdf::StandardFont::kTimesBold, 20);
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    const Entry& e = kEntries[i];
    const double x = kLeft + 18.0 * e.depth, y = baseline(i);
    doc.draw_text(p, {x, y}, e.number, pdf::StandardFont::kTimes, kSize);
    const double title_x = x + 5.0 * static_cast<double>(std::string(e.number).size()) + 8;
    doc.draw_text(p, {title_x, y}, e.title, pdf::StandardFont::kTimes, kSize);
    // Times averages about 0.45 em a letter: the dots start just clear of the title.
    const double page_x = kRight - 5.0 * static_cast<double>(std::string(e.page).size());
    for (double dx = title_x + 0.46 * kSize * static_cast<double>(std::string(e.title).size()) + 3; dx < page_x - 6;
         dx += 2.8)
      doc.draw_text(p, {dx, y}, ".", pdf::StandardFont::kTimes, kSize);
    doc.draw_text(p, {page_x, y}, e.page, pdf::StandardFont::kTimes, kSize);
  }
  return doc;
}

const mi::ImageArray& contents_image() {
  static const mi::ImageArray image = pt::load_images_from_pdf(contents_pdf().save_bytes()).at(0).img;
  return image;
}

Box box_of(const Json& item) {
  const auto& p = item["poly"];
  return {p[0].get<int>(), p[1].get<int>(), p[4].get<int>(), p[5].get<int>()};
}

bool inside(const Box& b, double x, double y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

std::string squeezed(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
  return s;
}

}  // namespace

TEST(OcrLines, KeysTellLinesApartByEveryPixel) {
  mi::ImageArray a(20, 30, 3, 255);
  a.row(7)[11] = 0;
  mi::ImageArray same = a, other = a;
  other.row(19)[89] = 254;  // the last byte
  mi::ImageArray reshaped(30, 20, 3, 255);  // the same bytes, another shape
  reshaped.data = a.data;
  EXPECT_EQ(to::line_key(a), to::line_key(same));
  EXPECT_NE(to::line_key(a), to::line_key(other));
  EXPECT_NE(to::line_key(a), to::line_key(reshaped));

  to::LineMemo memo;
  memo.put(to::line_key(a), "first", 90);
  memo.put(to::line_key(same), "again", 80);  // two equal lines: both kept
  EXPECT_FALSE(memo.take(to::line_key(other)));
  auto one = memo.take(to::line_key(a)), two = memo.take(to::line_key(a));
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->text, two->text);
  EXPECT_FALSE(memo.take(to::line_key(a)));
  EXPECT_EQ(memo.size(), 0u);
}

// Which picture blocks are text: a row of dots beside a title is, a solid
// picture, a halftone and a long rule are not. The converted block takes in
// the text blocks it overlaps.
TEST(OcrLines, GlyphPicturesBecomeTextAndJoinTheirLines) {
  mi::ImageArray image(400, 600, 3, 255);
  auto fill = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) std::fill_n(image.row(y) + x0 * 3, (x1 - x0) * 3, 0);
  };
  for (int x = 300; x < 560; x += 12) fill(x, 40, x + 3, 43);   // dot leaders, row 1
  for (int x = 300; x < 560; x += 12) fill(x, 70, x + 3, 73);   // row 2
  fill(570, 30, 578, 44);                                        // a page number
  fill(100, 150, 300, 260);                                      // a solid picture
  for (int y = 280; y < 380; y += 3)                             // a halftone
    for (int x = 100; x < 300; x += 3) fill(x, y, x + 2, y + 2);
  fill(320, 300, 590, 303);                                      // a long rule
  const std::vector<Box> lines{{20, 25, 290, 45}, {20, 55, 290, 75}, {20, 85, 290, 105}};
  std::vector<LayoutBlock> blocks{
      {BlockKind::flowing_text, {20, 25, 310, 105}, lines},
      {BlockKind::image, {295, 28, 582, 76}, {}},
      {BlockKind::image, {95, 145, 305, 265}, {}},
      {BlockKind::image, {95, 275, 305, 385}, {}},
      {BlockKind::image, {315, 295, 595, 308}, {}},
  };
  tl::glyph_pictures_to_text(image, blocks);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].kind, BlockKind::flowing_text);
  EXPECT_EQ(blocks[0].box.x0, 20);
  EXPECT_EQ(blocks[0].box.x1, 582);
  EXPECT_EQ(blocks[0].lines.size(), 3u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(blocks[i].kind, BlockKind::image) << i;

  // Without text lines on the page there is no glyph size to go by.
  std::vector<LayoutBlock> alone{{BlockKind::image, {295, 28, 582, 76}, {}}};
  tl::glyph_pictures_to_text(image, alone);
  EXPECT_EQ(alone[0].kind, BlockKind::image);
}

// The scanned contents page: no picture on it, every entry's page number in
// a text region with its title, and the lines read with their numbers.
TEST(OcrLines, ContentsPageIsReadAsTextLines) {
  const mi::ImageArray& page = contents_image();
  const Json items = tl::TesseractLayoutModel().predict(page);
  std::vector<Box> text;
  for (const auto& it : items) {
    EXPECT_NE(it["category_id"], CategoryId::ImageBody) << items.dump();
    if (it["category_id"] == CategoryId::Text || it["category_id"] == CategoryId::Title) text.push_back(box_of(it));
  }
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    const double y = (baseline(i) - 3) * kZoom;
    const double title_x = (kLeft + 18.0 * kEntries[i].depth + 30) * kZoom, page_x = (kRight - 2) * kZoom;
    const bool together = std::any_of(text.begin(), text.end(),
                                      [&](const Box& b) { return inside(b, title_x, y) && inside(b, page_x, y); });
    EXPECT_TRUE(together) << kEntries[i].title << " in " << items.dump();
  }

  // Detection and recognition as the pipeline runs them on each text region.
  to::TesseractOcrModel model("en");
  std::vector<std::string> read;
  for (const auto& it : items) {
    if (it["category_id"] != CategoryId::Text) continue;
    auto [crop, placement] = pt::crop_img(it, page, 50, 50);
    const auto bgr = platform::image::swap_red_blue(crop);
    const std::optional<std::vector<mi::ImageArray>> lines = detected_lines(model, bgr);
    ASSERT_TRUE(lines) << it.dump();
    for (const auto& r : model.ocr(*lines, false, true)) read.push_back(r.at(0).text);
  }
  // Each entry is one line: its title, then what the engine made of the
  // leader, then (mostly) its page number. The engine misreads some digits
  // that follow a leader; a line cut after its title loses them all.
  std::size_t whole = 0, numbered = 0;
  for (const Entry& e : kEntries) {
    const std::string title = squeezed(e.title), number = e.page;
    for (const std::string& line : read) {
      const std::string s = squeezed(line);
      const auto at = s.find(title);
      if (at == std::string::npos || s.size() < at + title.size() + 10) continue;
      ++whole;
      numbered += s.compare(s.size() - number.size(), number.size(), number) == 0;
      break;
    }
  }
  EXPECT_GE(whole, std::size(kEntries) - 2) << testing::PrintToString(read);
  EXPECT_GE(numbered, std::size(kEntries) / 3) << testing::PrintToString(read);
}

// A code listing on a grey ground, cut with the white margin the pipeline
// gives every region, is read line by line: the engine's one threshold for
// the whole crop would fall between the ground and the margin and leave the
// listing black, and its search for text areas takes the panel for a picture.
TEST(OcrLines, ListingOnGreyGroundIsRead) {
  const char* rows[] = {"-e", "$pdflatex=q/pdflatex $synctexoption", "-pdf", "$fullname"};
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(420, 140);
  for (std::size_t i = 0; i < std::size(rows); ++i)
    doc.draw_text(p, {30, 40 + 16.0 * static_cast<double>(i)}, rows[i], pdf::StandardFont::kCourier, 10);
  mi::ImageArray page = pt::load_images_from_pdf(doc.save_bytes()).at(0).img;
  const Box panel{static_cast<int>(20 * kZoom), static_cast<int>(25 * kZoom), static_cast<int>(380 * kZoom),
                  static_cast<int>(100 * kZoom)};
  for (int y = panel.y0; y < panel.y1; ++y)
    for (int x = panel.x0; x < panel.x1; ++x) {
      std::uint8_t* px = page.row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(page.channels);
      for (int c = 0; c < page.channels; ++c) px[c] = std::min<std::uint8_t>(px[c], 195);
    }
  const Json region{{"poly", {panel.x0, panel.y0, panel.x1, panel.y0, panel.x1, panel.y1, panel.x0, panel.y1}}};
  const auto bgr = platform::image::swap_red_blue(pt::crop_img(region, page, 50, 50).first);
  to::TesseractOcrModel model("en");
  const std::optional<std::vector<mi::ImageArray>> lines = detected_lines(model, bgr);
  ASSERT_TRUE(lines);
  std::string read;
  for (const auto& r : model.ocr(*lines, false, true)) read += r.at(0).text + "\n";
  for (const char* row : {"q/pdflatex", "fullname"}) EXPECT_NE(read.find(row), std::string::npos) << row << "\n" << read;
  EXPECT_EQ(lines->size(), std::size(rows)) << read;
}

// A Chinese line opening with circled digits, which neither the Chinese nor
// the Latin pack knows ("②、③……编号。", a paragraph's short last line on a
// scanned thesis page), was read all in Latin letters ("OQ. Ovi."), in its
// paragraph and alone; read by the Chinese pack alone its Han characters
// stay. The paragraph's other lines keep their reading.
TEST(OcrLines, LineOfCircledDigitsKeepsItsHan) {
  const std::string bytes = [] {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/pipeline/scan_circled_zh.pdf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const mi::ImageArray page = pt::load_images_from_pdf({bytes.begin(), bytes.end()}).at(0).img;
  // The paragraph's block as the layout finds it, cut with the pipeline's
  // white margin on a canvas of whole 32-pixel steps.
  const Json region{{"poly", {50, 20, 1230, 20, 1230, 162, 50, 162}}};
  const auto crop = platform::image::swap_red_blue(pt::crop_img(region, page, 50, 50).first);
  mi::ImageArray bgr((crop.height / 32 + 1) * 32, (crop.width / 32 + 1) * 32, 3, 255);
  for (int y = 0; y < crop.height; ++y) std::copy_n(crop.row(y), crop.row_bytes(), bgr.row(y));
  to::TesseractOcrModel model("ch");
  const std::optional<std::vector<mi::ImageArray>> lines = detected_lines(model, bgr);
  ASSERT_TRUE(lines);
  std::vector<std::string> read;
  for (const auto& r : model.ocr(*lines, false, true)) read.push_back(r.at(0).text);
  ASSERT_EQ(read.size(), 3u) << testing::PrintToString(read);
  EXPECT_NE(read[0].find("threeparttable"), std::string::npos) << read[0];
  EXPECT_NE(read[1].find("顺序编号"), std::string::npos) << read[1];
  EXPECT_NE(read[2].find("……编号"), std::string::npos) << read[2];
}
