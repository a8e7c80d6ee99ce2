// The recognition models on the generated A4 sample page.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/language.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/language_detection/utils.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init/sample_page_testing.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace mi = pl::model::sub_modules::model_init;
namespace pt = pl::loader_utils::page_tools;
namespace pdf = platform::pdf;
using pl::loader_configs::enums::CategoryId;
using Json = mi::Json;

namespace {

using namespace pl::model::sub_modules::sample_page;

const pt::ImageArray& page_image() {
  static const pt::ImageArray image = [] {
    auto pages = pt::load_images_from_pdf(sample_pdf());
    return pages.at(0).img;
  }();
  return image;
}

Json item_of(const pdf::Rect& r) {
  return Json{{"poly", {r.x0 * kZoom, r.y0 * kZoom, r.x1 * kZoom, r.y0 * kZoom, r.x1 * kZoom, r.y1 * kZoom,
                        r.x0 * kZoom, r.y1 * kZoom}}};
}

// Centre of an item's poly, in points.
std::pair<double, double> centre(const Json& item) {
  const auto& p = item["poly"];
  return {(p[0].get<double>() + p[4].get<double>()) / 2 / kZoom, (p[1].get<double>() + p[5].get<double>()) / 2 / kZoom};
}

std::vector<int> categories_at(const Json& items, double x0, double y0, double x1, double y1) {
  std::vector<int> out;
  for (const auto& it : items) {
    auto [cx, cy] = centre(it);
    if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) out.push_back(it["category_id"].get<int>());
  }
  return out;
}

bool has(const std::vector<int>& v, int c) { return std::find(v.begin(), v.end(), c) != v.end(); }

// Page 1 of a scan made by tests/fixtures/make_pipeline_scans.py, at 200 dpi.
pt::ImageArray scan_page(const std::string& name) {
  const std::string bytes = [&] {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/pipeline/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return pt::load_images_from_pdf({bytes.begin(), bytes.end()}).at(0).img;
}

// Box `b` of an RGB image painted in the grey `level`.
void paint_box(pt::ImageArray& image, const platform::ocr::Box& b, std::uint8_t level) {
  for (int y = b.y0; y < b.y1; ++y)
    std::fill_n(image.row(y) + static_cast<std::size_t>(b.x0) * 3, static_cast<std::size_t>(b.x1 - b.x0) * 3, level);
}

// A line of text from x0 to x1 at top y, its glyphs as black stems 3 pixels
// wide and 18 tall, one every 16 pixels.
void draw_stem_row(pt::ImageArray& image, int x0, int x1, int y) {
  for (int x = x0; x + 3 <= x1; x += 16) paint_box(image, {x, y, x + 3, y + 18}, 0);
}

TEST(Models, LayoutFindsEachPartOfThePage) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  auto pages = model.batch_predict({page_image(), page_image()}, 8);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], pages[1]);
  const Json& items = pages[0];
  for (const auto& it : items) {
    EXPECT_EQ(it["poly"].size(), 8u);
    EXPECT_EQ(it["score"], 1.0);
  }
  EXPECT_EQ(categories_at(items, 0, 60, 595, 100), std::vector<int>{CategoryId::Title}) << items.dump();
  auto text = categories_at(items, 0, 120, 595, 300);
  EXPECT_EQ(std::count(text.begin(), text.end(), CategoryId::Text), 2) << items.dump();
  EXPECT_TRUE(has(categories_at(items, 0, 305, 595, 325), CategoryId::TableCaption)) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 330, 595, 450), std::vector<int>{CategoryId::TableBody}) << items.dump();
  EXPECT_TRUE(has(categories_at(items, 0, 540, 595, 700), CategoryId::ImageBody)) << items.dump();
  EXPECT_TRUE(has(categories_at(items, 0, 705, 595, 730), CategoryId::ImageCaption)) << items.dump();
}

TEST(Models, TableModelReadsTheGridWithItsMergedCell) {
  auto [crop, placement] = pt::crop_img(item_of({kTable.x0 - 4, kTable.y0 - 4, kTable.x1 + 4, kTable.y1 + 4}),
                                        page_image());
  auto cells = pl::model::sub_modules::table::ruled_table::find_cells(crop);
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0].c1 - cells[0].c0, 1);  // the merged cell spans two columns
  pl::model::sub_modules::table::ruled_table::RuledTableModel model("en");
  auto result = model.predict(crop);
  ASSERT_TRUE(result.html);
  EXPECT_EQ(result.cell_boxes.size(), 8u);
  EXPECT_EQ(*result.html,
            "<table><tr><td colspan=\"2\">Region</td><td>Total</td></tr>"
            "<tr><td>North</td><td>120</td><td>150</td></tr>"
            "<tr><td>South</td><td>95</td><td>110</td></tr></table>");
  // A region without rulings holds no table.
  auto [paragraph, unused] = pt::crop_img(item_of({60, 120, 500, 200}), page_image());
  EXPECT_FALSE(model.predict(paragraph).html);
  EXPECT_FALSE(model.predict(mi::ImageArray()).html);
}

TEST(Models, CellGridAndHtml) {
  using pl::model::sub_modules::table::ruled_table::Cell;
  std::vector<Cell> cells{{0, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
  EXPECT_EQ(pl::model::sub_modules::table::ruled_table::cells_to_html(cells, {"a<b", "x & y", ""}),
            "<table><tr><td rowspan=\"2\">a&lt;b</td><td>x &amp; y</td></tr><tr><td></td></tr></table>");
  // Lines read from a cell's pixels join as the text layer's: a hyphen
  // closed up to its word runs on and stays.
  EXPECT_EQ(pl::model::sub_modules::table::ruled_table::cells_to_html(cells, {"debian-\nsecurity/", "x &\ny", "a -\nb"}),
            "<table><tr><td rowspan=\"2\">debian-security/</td><td>x &amp; y</td></tr><tr><td>a - b</td></tr></table>");
}

// The lines detection found, each cut from its canvas at its box.
std::vector<mi::ImageArray> line_crops(const std::vector<mi::Quad>& boxes, const mi::ImageArray& canvas) {
  std::vector<mi::ImageArray> lines;
  for (const auto& quad : boxes) {
    Json item{{"poly", {quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y, quad[3].x, quad[3].y}}};
    lines.push_back(pt::crop_img(item, canvas).first);
  }
  return lines;
}

TEST(Models, OcrDetectsAndReadsLines) {
  namespace to = pl::model::sub_modules::ocr::tesseract_ocr;
  to::TesseractOcrModel model("en");
  EXPECT_EQ(model.languages(), "eng");
  // The first paragraph on a canvas with a 50-pixel white frame, B,G,R.
  auto [canvas, placement] = pt::crop_img(item_of({66, 126, 420, 176}), page_image(), 50, 50);
  auto bgr = platform::image::swap_red_blue(canvas);
  auto detected = model.text_detector().batch_predict({bgr, bgr}, 2);
  ASSERT_EQ(detected.size(), 2u);
  ASSERT_TRUE(detected[0].dt_boxes);
  ASSERT_EQ(detected[0].dt_boxes->size(), 3u);
  const auto& first = (*detected[0].dt_boxes)[0];
  EXPECT_LT(first[0].y, first[2].y);
  EXPECT_GT(first[0].x, 50);  // inside the frame

  // Recognition: each line crop read as one line.
  const std::vector<mi::ImageArray> lines = line_crops(*detected[0].dt_boxes, bgr);
  auto read = model.ocr(lines, false, true);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_EQ(read[0].size(), 1u);
  EXPECT_EQ(read[0][0].text, "The company reported steady growth in every region during the");
  EXPECT_GT(read[0][0].score, 0.8);
  EXPECT_LE(read[0][0].score, 1.0);

  // The full form reads the lines with their boxes.
  auto full = model.ocr({bgr}, true, true);
  ASSERT_EQ(full[0].size(), 3u);
  EXPECT_EQ(full[0][2].text, "and margins improving for the fourth quarter in a row.");
  EXPECT_TRUE(model.ocr({bgr}, false, false)[0].empty());
  // A blank canvas has no lines.
  EXPECT_FALSE(model.text_detector().batch_predict({mi::ImageArray(100, 300, 3, 255)}, 1)[0].dt_boxes);
}

// Lines are cut to their glyphs by detection; read that tight, book-size
// Chinese lost about a third of its characters. Each line is read right.
TEST(Models, OcrReadsChineseLinesCutToTheirGlyphs) {
  namespace to = pl::model::sub_modules::ocr::tesseract_ocr;
  const std::vector<std::string> text{"值得注意的是载入的文件名最好不要加空格和特殊字符",
                                      "当导言区内容较多时常常将其单独放置在一个文件中",
                                      "这个引擎在基础上发展而来还支持通过语言扩展功能"};
  pdf::Document doc = pdf::Document::create();
  const int p = doc.add_page(595, 842);
  for (std::size_t i = 0; i < text.size(); ++i)
    doc.draw_text(p, {72, 100 + 18.0 * static_cast<double>(i)}, text[i], pdf::StandardFont::kChinese, 10.5);
  const auto page = pt::load_images_from_pdf(doc.save_bytes()).at(0).img;
  auto [canvas, placement] = pt::crop_img(item_of({66, 84, 420, 144}), page, 50, 50);
  auto bgr = platform::image::swap_red_blue(canvas);
  to::TesseractOcrModel model("ch");
  auto detected = model.text_detector().batch_predict({bgr}, 1);
  ASSERT_TRUE(detected[0].dt_boxes);
  ASSERT_EQ(detected[0].dt_boxes->size(), text.size());
  const std::vector<mi::ImageArray> lines = line_crops(*detected[0].dt_boxes, bgr);
  // A model that did not detect these lines reads each tight crop on its own.
  auto read = to::TesseractOcrModel("ch").ocr(lines, false, true);
  ASSERT_EQ(read.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string got = read[i].at(0).text;
    got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
    EXPECT_EQ(got, text[i]);
  }
}

// With two language packs the engine tries first the language that read the
// line (or word) before, so reading in one block turned Han into Latin
// letters: a Han sentence under a line of code, and the words after a digit
// in a table's head row of short Han words set far apart. Each line is read
// right: exactly, without regard to spaces between Han words, or holding the
// given words.
TEST(Models, OcrReadsHanAfterLatinInOneBlock) {
  namespace to = pl::model::sub_modules::ocr::tesseract_ocr;
  enum class Match { exact, spaceless, holds };
  struct Line {
    std::string text;
    Match match;
  };
  const std::pair<const char*, std::vector<Line>> cases[] = {
      {"scan_code_zh.pdf", {{"\\documentclass{ctexart}", Match::exact}, {"显示当前章节的编号", Match::holds}}},
      {"scan_head_row_zh.pdf", {{"表头1表头2表头3表头4", Match::spaceless}}},
  };
  to::TesseractOcrModel model("ch");
  for (const auto& [file, want] : cases) {
    SCOPED_TRACE(file);
    auto bgr = platform::image::swap_red_blue(scan_page(file));
    auto detected = model.text_detector().batch_predict({bgr}, 1);
    ASSERT_TRUE(detected[0].dt_boxes);
    ASSERT_EQ(detected[0].dt_boxes->size(), want.size());
    auto read = model.ocr(line_crops(*detected[0].dt_boxes, bgr), false, true);
    ASSERT_EQ(read.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      std::string got = read[i].at(0).text;
      if (want[i].match != Match::exact) got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
      if (want[i].match == Match::holds) {
        EXPECT_NE(got.find(want[i].text), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, want[i].text);
      }
    }
  }
}

TEST(Models, LanguagesAndAtomModels) {
  namespace to = pl::model::sub_modules::ocr::tesseract_ocr;
  const std::pair<const char*, const char*> packs[] = {
      {"ch", "chi_sim+eng"}, {"chinese_cht", "chi_tra+eng"}, {"en", "eng"}, {"korean", "kor+eng"}, {"japan", "jpn+eng"}};
  for (auto [code, pack] : packs) EXPECT_EQ(to::tesseract_languages(code), pack);
  try {
    to::tesseract_languages("fr");
    FAIL();
  } catch (const mi::ModelError& e) {
    EXPECT_NE(std::string(e.what()).find("'fr'"), std::string::npos);
  }
  mi::AtomModelSingleton atoms;
  mi::OcrModelArgs args;
  args.lang = "en";
  auto a = atoms.get_atom_model(args);
  EXPECT_EQ(a, mi::AtomModelSingleton().get_atom_model(args));
  args.lang = "japan";
  EXPECT_NE(a, atoms.get_atom_model(args));
  args.lang = "xx";
  EXPECT_THROW(atoms.get_atom_model(args), mi::ModelError);
  args.atom_model_name = "layout";
  EXPECT_THROW(atoms.get_atom_model(args), mi::ModelError);
  mi::TableModelArgs table;
  table.lang = "en";
  EXPECT_NE(atoms.get_atom_model(table), nullptr);

  using pl::loader_utils::language::detect_lang;
  EXPECT_EQ(detect_lang("这是一个中文段落，包含一些 English words。"), "zh");
  EXPECT_EQ(detect_lang("An English paragraph with one 字."), "en");
  EXPECT_EQ(detect_lang(""), "en");
  EXPECT_EQ(detect_lang("12345 !!"), "en");
  EXPECT_EQ(pl::model::sub_modules::language_detection::utils::detect_page_lang(page_image(), "cpu"), "en");
  EXPECT_EQ(pl::model::sub_modules::language_detection::utils::detect_page_lang(mi::ImageArray(), "cpu"), "en");
  EXPECT_EQ(pl::model::sub_modules::language_detection::utils::language_of_script("Han"), "ch");
}

// A Chinese manual's page of commands casts more Latin votes than Han ones;
// read as English it lost every Chinese character of its running head,
// caption and body. English pages give Han a vote or two.
TEST(Models, PageLanguageIsChineseWhereverHanHoldsAShare) {
  namespace ld = pl::model::sub_modules::language_detection::utils;
  EXPECT_EQ(ld::detect_page_lang(scan_page("scan_commands_zh.pdf"), "cpu"), "ch");
  EXPECT_EQ(ld::detect_page_lang(scan_page("scan_parts_en.pdf"), "cpu"), "en");
  struct Case {
    double han, latin;
    const char* lang;
  };
  for (const Case& c : {Case{43, 56, "ch"}, Case{68, 42, "ch"}, Case{2, 114, "en"}, Case{0, 0, "en"},
                        Case{3, 0, "en"}, Case{12, 0, "ch"}})
    EXPECT_EQ(ld::language_of_votes(c.han, c.latin), c.lang) << c.han << " " << c.latin;
}

// Lines drawn as blocks of ink: glyphs of the given height, `rows` rows of
// them stacked inside the line's box.
void draw_line(pt::ImageArray& image, const platform::ocr::Box& line, int glyph, int rows) {
  const int pitch = (line.y1 - line.y0) / rows;
  for (int r = 0; r < rows; ++r)
    for (int x = line.x0; x + glyph * 2 / 3 <= line.x1; x += glyph)
      for (int y = line.y0 + r * pitch; y < line.y0 + r * pitch + glyph; ++y)
        for (int dx = 0; dx < glyph * 2 / 3; ++dx)
          std::fill_n(image.row(y) + static_cast<std::size_t>(x + dx) * 3, 3, std::uint8_t{0});
}

// A heading the engine put in its paragraph's block is a block (and a Title)
// of its own; a line as tall whose glyphs are body-size (a display equation)
// is an equation region, never a heading; body lines stay one text block.
TEST(Models, TallLinesAreSetApartAsHeadingsOrEquations) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  pt::ImageArray image(900, 1000, 3, 255);
  const Box heading{100, 100, 700, 148}, equation{300, 420, 600, 476};
  std::vector<Box> body_a{{100, 170, 900, 200}, {100, 215, 900, 245}, {100, 260, 900, 290}};
  std::vector<Box> body_b{{100, 360, 900, 390}, {100, 500, 900, 530}};
  draw_line(image, heading, 40, 1);
  draw_line(image, equation, 20, 2);
  for (const Box& l : body_a) draw_line(image, l, 20, 1);
  for (const Box& l : body_b) draw_line(image, l, 20, 1);
  platform::ocr::LayoutBlock a{BlockKind::flowing_text, {100, 100, 900, 290}, {heading}};
  a.lines.insert(a.lines.end(), body_a.begin(), body_a.end());
  platform::ocr::LayoutBlock b{BlockKind::flowing_text, {100, 360, 900, 530}, {body_b[0], equation, body_b[1]}};
  std::vector<platform::ocr::LayoutBlock> blocks{a, b};
  tl::set_apart_tall_lines(image, blocks);
  std::vector<BlockKind> kinds;
  for (const auto& block : blocks) kinds.push_back(block.kind);
  EXPECT_EQ(kinds, (std::vector<BlockKind>{BlockKind::heading_text, BlockKind::flowing_text, BlockKind::flowing_text,
                                           BlockKind::equation, BlockKind::flowing_text}));
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].lines.size(), 1u);
  EXPECT_EQ(blocks[1].lines.size(), 3u);
  EXPECT_EQ(blocks[1].box.y0, 170);
  EXPECT_EQ(blocks[3].box.y0, equation.y0);
  EXPECT_EQ(blocks[3].box.y1, equation.y1);

  Json items = tl::layout_items(blocks, {});
  std::vector<int> categories;
  for (const Json& it : items) categories.push_back(it["category_id"].get<int>());
  EXPECT_EQ(categories, (std::vector<int>{CategoryId::Title, CategoryId::Text, CategoryId::Text,
                                          CategoryId::InterlineEquation_Layout, CategoryId::Text}));
}

// A single ruled frame is text when text lines stand in it: lines of a
// block lying in it, or a text block (the engine's table guess without
// lines, or a paragraph) it lies in, as a shaded listing inside a paragraph;
// a frame with no text about it (a plot's) is a picture.
TEST(Models, RuledFrameInsideTextIsText) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  using platform::ocr::LayoutBlock;
  const Box frame{110, 200, 890, 260};
  const LayoutBlock elsewhere{BlockKind::flowing_text, {100, 600, 900, 640}, {{100, 600, 900, 640}}};
  struct Case {
    const char* name;
    std::vector<LayoutBlock> blocks;
    bool picture;
  } cases[] = {
      {"lines inside the frame", {{BlockKind::flowing_text, {120, 215, 600, 245}, {{120, 215, 600, 245}}}}, false},
      {"table guess round the frame", {{BlockKind::table, {100, 100, 900, 300}, {}}}, false},
      {"paragraph round the frame",
       {{BlockKind::flowing_text, {100, 100, 900, 300}, {{100, 100, 900, 130}, {100, 215, 600, 245}, {100, 270, 900, 300}}}},
       false},
      {"no text about the frame", {elsewhere}, true},
      {"table guess beside the frame", {{BlockKind::table, {100, 300, 900, 500}, {}}}, true},
  };
  for (const Case& c : cases) {
    tl::RuledRegions ruled;
    ruled.frames.push_back(frame);
    const Json items = tl::layout_items(c.blocks, ruled, 30);
    const bool picture = std::any_of(items.begin(), items.end(), [](const Json& it) {
      return it["category_id"].get<int>() == CategoryId::ImageBody;
    });
    EXPECT_EQ(picture, c.picture) << c.name << ": " << items.dump();
  }
}

// A picture block that is a thin frame round lines of text on an even grey
// ground (a shaded listing) is text, read as a whole frame even where the
// engine's box stops short of it; a frame holding a bar, dark or grey, or a
// lone label in a tall box stays a picture.
TEST(Models, FramedListingOnGreyIsText) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  const Box frame{100, 200, 900, 380};
  struct Case {
    const char* name;
    int lines;           // of code, from the frame's top
    int bar_level;       // a bar 40 wide, 120 tall, in this grey (256: none)
    Box engine_box;      // the picture block the engine gives
    bool text;
  } cases[] = {
      {"listing", 4, 256, frame, true},
      {"listing, engine's box short of the frame", 4, 256, {110, 210, 890, 360}, true},
      {"bar among lines", 4, 0, frame, false},
      {"grey bar among lines", 4, 150, frame, false},
      {"lone label", 0, 256, frame, false},
  };
  for (const Case& c : cases) {
    pt::ImageArray image(800, 1000, 3, 255);
    paint_box(image, frame, 60);
    paint_box(image, {frame.x0 + 1, frame.y0 + 1, frame.x1 - 1, frame.y1 - 1}, 195);
    for (int k = 0; k < c.lines; ++k) draw_stem_row(image, 120, k % 2 ? 800 : 300, 215 + 40 * k);
    if (c.lines == 0) draw_stem_row(image, 400, 500, 280);
    if (c.bar_level < 256) paint_box(image, {820, 240, 860, 360}, static_cast<std::uint8_t>(c.bar_level));
    std::vector<platform::ocr::LayoutBlock> blocks{
        {BlockKind::flowing_text, {100, 500, 900, 620}, {{100, 500, 900, 530}, {100, 545, 900, 575}, {100, 590, 900, 620}}},
        {BlockKind::image, c.engine_box, {}}};
    for (const Box& l : blocks[0].lines) draw_stem_row(image, l.x0, l.x1, l.y0 + 6);
    tl::glyph_pictures_to_text(image, blocks);
    ASSERT_EQ(blocks.size(), 2u) << c.name;
    EXPECT_EQ(blocks[1].kind == BlockKind::flowing_text, c.text) << c.name;
    if (c.text) {
      const Box& b = blocks[1].box;
      EXPECT_TRUE(b.x0 <= frame.x0 && b.y0 <= frame.y0 && b.x1 >= frame.x1 && b.y1 >= frame.y1)
          << c.name << ": " << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1;
    }
  }
}

// A shaded ground without a frame (a code example on grey, as a scanner
// that darkens light greys gives it: a ground of 220, its edge a pixel
// lighter) holding lines of text is no picture, nor any ruled region; one
// holding nothing but a lone label stays a picture.
TEST(Models, ShadedPanelOfTextIsNoPicture) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::Box;
  const Box panel{100, 200, 900, 380};
  struct Case {
    const char* name;
    int lines;
    bool picture;
  } cases[] = {
      {"lines of code", 4, false},
      {"a lone label", 0, true},
  };
  for (const Case& c : cases) {
    pt::ImageArray image(800, 1000, 3, 255);
    paint_box(image, panel, 226);
    paint_box(image, {panel.x0 + 1, panel.y0 + 1, panel.x1 - 1, panel.y1 - 1}, 220);
    for (int k = 0; k < c.lines; ++k) draw_stem_row(image, 120, k % 2 ? 800 : 300, 215 + 40 * k);
    if (c.lines == 0) draw_stem_row(image, 400, 500, 280);
    for (int y : {100, 140, 500, 540}) draw_stem_row(image, 100, 900, y);
    const tl::RuledRegions ruled = tl::ruled_regions(image, 30);
    EXPECT_EQ(!ruled.pictures.empty(), c.picture) << c.name;
    EXPECT_TRUE(ruled.tables.empty()) << c.name;
    if (!c.picture) {
      EXPECT_TRUE(ruled.frames.empty()) << c.name;
    }
  }
}

// The engine parts a framed listing's lines into several blocks (its last
// line, or a first line of short glyphs, alone): the blocks inside one
// frame, its line numbers standing just outside its left rule, are one block
// over the whole frame. A block that runs out of the frame (lines read
// across two boxes side by side) leaves the frame's blocks as they are, and
// blocks outside every frame are untouched.
TEST(Models, BlocksInsideOneFrameAreOneBlock) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  using platform::ocr::LayoutBlock;
  const Box frame{205, 1008, 1521, 1184};
  const LayoutBlock above{BlockKind::flowing_text, {190, 826, 1509, 993}, {{190, 826, 1509, 859}, {190, 962, 1065, 993}}};
  const LayoutBlock first{BlockKind::flowing_text, {190, 1033, 764, 1128},
                          {{191, 1033, 239, 1044}, {190, 1066, 764, 1089}, {190, 1107, 264, 1128}}};
  const LayoutBlock last{BlockKind::flowing_text, {190, 1144, 330, 1163}, {{190, 1144, 330, 1163}}};
  const LayoutBlock rule{BlockKind::vertical_line, {205, 1008, 206, 1183}, {}};
  const LayoutBlock across{BlockKind::flowing_text, {190, 1033, 1900, 1060}, {{190, 1033, 1900, 1060}}};
  struct Case {
    const char* name;
    std::vector<LayoutBlock> blocks;
    std::size_t count;  // blocks after
    bool joined;        // the listing is one block over the frame, second
  } cases[] = {
      {"listing parted in two", {above, first, rule, last}, 3, true},
      {"listing in one block", {above, first, rule}, 3, true},
      {"a block runs out of the frame", {above, first, last, across}, 4, false},
  };
  for (const Case& c : cases) {
    std::vector<LayoutBlock> blocks = c.blocks;
    tl::join_framed_text(blocks, {frame});
    ASSERT_EQ(blocks.size(), c.count) << c.name;
    EXPECT_EQ(blocks[0].box.y1, above.box.y1) << c.name;
    if (!c.joined) {
      EXPECT_EQ(blocks[1].box.x1, first.box.x1) << c.name;
      continue;
    }
    const Box& b = blocks[1].box;
    EXPECT_EQ(blocks[1].kind, BlockKind::flowing_text) << c.name;
    EXPECT_TRUE(b.x0 <= 190 && b.y0 <= frame.y0 && b.x1 >= frame.x1 && b.y1 >= frame.y1)
        << c.name << ": " << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1;
    EXPECT_EQ(blocks[1].lines.size(), c.blocks.size() == 4 ? 4u : 3u) << c.name;
  }
}

// Glyphs drawn as two stems `stem` pixels wide, `height` tall, standing on
// the line's bottom: body text, bold text, or one tall mark among them.
void draw_stems(pt::ImageArray& image, const platform::ocr::Box& line, int height, int stem, int from = -1,
                int to = -1, int tall = 0) {
  int at = 0;
  for (int x = line.x0; x + 12 <= line.x1; x += 14, ++at) {
    const int h = at >= from && at < to ? tall : height;
    for (int s : {x, x + 12 - stem})
      for (int y = line.y1 - h; y < line.y1; ++y)
        std::fill_n(image.row(y) + static_cast<std::size_t>(s) * 3, static_cast<std::size_t>(stem) * 3, std::uint8_t{0});
  }
}

// A body-size line in bold is a heading of its own; bold glyphs smaller than
// the body's (a caption), a bold row of table cells and lines of body size and weight the engine called
// a heading are text; a tall line with a few big marks (an operator, fences)
// among body-size glyphs is an equation, not a heading.
TEST(Models, BoldLinesAreHeadingsAndBigOperatorsAreNot) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  pt::ImageArray image(900, 1000, 3, 255);
  const Box bold{100, 100, 500, 130}, caption{100, 400, 700, 424}, equation{300, 600, 700, 646};
  std::vector<Box> body{{100, 140, 900, 170}, {100, 180, 900, 210}, {100, 220, 900, 250}};
  const Box engine_heading{100, 300, 600, 330}, after_eq{100, 660, 900, 690};
  draw_stems(image, bold, 20, 5);
  for (const Box& l : body) draw_stems(image, l, 20, 3);
  draw_stems(image, engine_heading, 20, 3);
  draw_stems(image, caption, 14, 5);
  draw_stems(image, equation, 18, 3, 4, 12, 44);
  draw_stems(image, after_eq, 20, 3);
  const Box cells{100, 500, 700, 530};  // a table's bold head: two cells far apart
  draw_stems(image, {100, 500, 250, 530}, 20, 5);
  draw_stems(image, {450, 500, 700, 530}, 20, 5);
  std::vector<platform::ocr::LayoutBlock> blocks{
      {BlockKind::flowing_text, {100, 100, 900, 250}, {bold, body[0], body[1], body[2]}},
      {BlockKind::heading_text, engine_heading, {engine_heading}},
      {BlockKind::caption_text, caption, {caption}},
      {BlockKind::flowing_text, cells, {cells}},
      {BlockKind::flowing_text, {100, 600, 900, 690}, {equation, after_eq}},
  };
  tl::set_apart_tall_lines(image, blocks);
  std::vector<BlockKind> kinds;
  for (const auto& block : blocks) kinds.push_back(block.kind);
  EXPECT_EQ(kinds, (std::vector<BlockKind>{BlockKind::heading_text, BlockKind::flowing_text, BlockKind::flowing_text,
                                           BlockKind::caption_text, BlockKind::flowing_text, BlockKind::equation,
                                           BlockKind::flowing_text}));
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].lines.size(), 1u);
  EXPECT_EQ(blocks[1].lines.size(), 3u);
}

// A display fraction: a row of body-size glyphs over a bar wider than the
// line is tall, over another row, each a few pixels from the bar. Joined
// through the bar they would be glyphs twice the body's height, as big as a
// heading's; the bar joins nothing, and the line stays an equation.
TEST(Models, AFractionsRowsAreNotJoinedThroughItsBar) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  pt::ImageArray image(900, 1000, 3, 255);
  std::vector<Box> body{{100, 100, 900, 130}, {100, 140, 900, 170}, {100, 180, 900, 210}};
  for (const Box& l : body) draw_stems(image, l, 20, 3);
  const Box fraction{300, 300, 620, 346};
  auto fill = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      std::fill_n(image.row(y) + static_cast<std::size_t>(x0) * 3, static_cast<std::size_t>(x1 - x0) * 3, std::uint8_t{0});
  };
  for (int x = 310; x + 10 <= 610; x += 16) fill(x, 300, x + 10, 318), fill(x, 328, x + 10, 346);
  fill(300, 321, 620, 325);
  std::vector<platform::ocr::LayoutBlock> blocks{
      {BlockKind::flowing_text, {100, 100, 900, 210}, body},
      {BlockKind::flowing_text, fraction, {fraction}},
  };
  tl::set_apart_tall_lines(image, blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].kind, BlockKind::equation);
}

// A bold row whose gap between cells lines up with blank stripes of the rows
// under it is a table's head, though the gap is narrow (a column separation
// of about an em); a bold numbered heading over prose stays a heading, its
// number standing as far apart.
TEST(Models, ABoldRowOverAlignedRowsIsATablesHeadNotAHeading) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  pt::ImageArray image(400, 1000, 3, 255);
  const Box head{100, 40, 400, 70}, heading{100, 220, 900, 250};
  const std::vector<Box> rows{{100, 80, 400, 110}, {100, 120, 400, 150}};
  const std::vector<Box> prose{{100, 260, 900, 290}, {100, 300, 900, 330}};
  draw_stems(image, {100, 40, 210, 70}, 20, 5);  // "Dataset  Result"
  draw_stems(image, {250, 40, 400, 70}, 20, 5);
  for (const Box& r : rows) {  // "Data1  0.12345"
    draw_stems(image, {100, r.y0, 200, r.y1}, 20, 3);
    draw_stems(image, {260, r.y0, 400, r.y1}, 20, 3);
  }
  draw_stems(image, {100, 220, 140, 250}, 20, 5);  // "5.1.  Tables"
  draw_stems(image, {180, 220, 500, 250}, 20, 5);
  for (const Box& l : prose) draw_stems(image, l, 20, 3);
  std::vector<platform::ocr::LayoutBlock> blocks{
      {BlockKind::flowing_text, {100, 40, 400, 150}, {head, rows[0], rows[1]}},
      {BlockKind::flowing_text, {100, 220, 900, 330}, {heading, prose[0], prose[1]}},
  };
  tl::set_apart_tall_lines(image, blocks);
  std::vector<BlockKind> kinds;
  for (const auto& block : blocks) kinds.push_back(block.kind);
  EXPECT_EQ(kinds, (std::vector<BlockKind>{BlockKind::flowing_text, BlockKind::heading_text, BlockKind::flowing_text}));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].lines.size(), 3u);
}

// A table's bold head row that the engine left out of its table block (set
// with the caption over it, or as a block of its own) is no heading: the
// engine gives the table block no lines, and the rows of its ink line up
// with the head's gaps. A bold line as far over a table block, whose words
// line up with nothing, stays a heading.
TEST(Models, ABoldHeadRowOverTheEnginesTableIsNoHeading) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  pt::ImageArray image(600, 1000, 3, 255);
  const Box caption{200, 40, 700, 70}, head{300, 100, 700, 130}, heading{150, 330, 500, 360};
  draw_stems(image, caption, 20, 3);
  for (const auto& [x0, x1] : {std::pair{300, 400}, {440, 560}, {600, 700}}) draw_stems(image, {x0, 100, x1, 130}, 20, 5);
  draw_stems(image, heading, 20, 5);
  const std::vector<Box> prose{{150, 480, 700, 510}, {150, 520, 700, 550}, {150, 560, 700, 590}};
  for (const Box& l : prose) draw_stems(image, l, 20, 3);
  const Box table{150, 145, 700, 265}, other_table{150, 375, 700, 465};
  for (int y : {145, 190, 235, 375, 420})  // "Name  12  0.5  yes" under "Size  Share  Kept"
    for (const auto& [x0, x1] : {std::pair{150, 260}, {300, 390}, {450, 550}, {610, 700}})
      draw_stems(image, {x0, y, x1, y + 30}, 20, 3);
  std::vector<platform::ocr::LayoutBlock> blocks{
      {BlockKind::flowing_text, {200, 40, 700, 130}, {caption, head}},
      {BlockKind::table, table, {}},
      {BlockKind::heading_text, head, {head}},
      {BlockKind::table, table, {}},
      {BlockKind::flowing_text, heading, {heading}},
      {BlockKind::table, other_table, {}},
      {BlockKind::flowing_text, {150, 480, 700, 590}, prose},
  };
  tl::set_apart_tall_lines(image, blocks);
  std::vector<BlockKind> kinds;
  for (const auto& block : blocks) kinds.push_back(block.kind);
  EXPECT_EQ(kinds, (std::vector<BlockKind>{BlockKind::flowing_text, BlockKind::table, BlockKind::flowing_text,
                                           BlockKind::table, BlockKind::heading_text, BlockKind::table,
                                           BlockKind::flowing_text}));
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].lines.size(), 2u);
}

// On a scanned page: the bold head row of a table set between rules only,
// under its caption, is no Title. The head row stands 63-77 pt down the
// page.
TEST(Models, ScannedTablesBoldHeadRowIsNoTitle) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  const Json items = model.predict(scan_page("scan_table_head_zh.pdf"));
  EXPECT_FALSE(has(categories_at(items, 0, 0, 1e9, 1e9), CategoryId::Title)) << items.dump();
  EXPECT_TRUE(has(categories_at(items, 0, 0, 1e9, 1e9), CategoryId::Text)) << items.dump();
}

// A section heading set in Han a size above the body is a heading, not a
// display equation: its characters are several marks each (strokes and
// radicals that do not touch), which measured one by one are no bigger than
// the body's letters. The heading stands 128-145 pt down the page.
TEST(Models, HanHeadingOfSeparateStrokesIsATitle) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  const Json items = model.predict(scan_page("scan_heading_zh.pdf"));
  const std::vector<int> all = categories_at(items, 0, 0, 1e9, 1e9);
  EXPECT_FALSE(has(all, CategoryId::InterlineEquation_Layout)) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 120, 420, 150), std::vector<int>{CategoryId::Title}) << items.dump();
}

// Crossing strokes around bars and empty grid cells make a chart, not a
// table: the layout gives a picture there, and the paragraph the engine ran
// on into the chart's labels keeps its lines.
TEST(Models, RuledChartIsAPictureAndItsNeighboursStayText) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  const Json items = model.predict(scan_page("scan_parts_en.pdf"));
  const std::vector<int> all = categories_at(items, 0, 0, 1e9, 1e9);
  EXPECT_FALSE(has(all, CategoryId::TableBody)) << items.dump();
  // The chart spans 216-386 pt of the page's height, the paragraph above it 168-196.
  EXPECT_TRUE(has(categories_at(items, 60, 230, 360, 380), CategoryId::ImageBody)) << items.dump();
  EXPECT_TRUE(has(categories_at(items, 0, 160, 420, 205), CategoryId::Text)) << items.dump();
}


// Bars drawn from one axis with their names inside are a chart, not a table
// of cells: one picture that takes in the values past the bars and under
// the axis; the paragraph after it, wider than the chart and off its centre,
// is text and no caption. A map's grid, a coast running across its cells
// and towns named inside them, is a picture too.
TEST(Models, BarChartsAndMapsArePicturesWithTheirLabels) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  const Json items = model.predict(scan_page("scan_charts_en.pdf"));
  const std::vector<int> all = categories_at(items, 0, 0, 1e9, 1e9);
  EXPECT_FALSE(has(all, CategoryId::TableBody)) << items.dump();
  EXPECT_FALSE(has(all, CategoryId::ImageCaption)) << items.dump();
  // The chart's bars span 82-150 pt of the page's height, its axis values
  // 154-162, the paragraph after it 180-208, the map 228-428.
  EXPECT_EQ(categories_at(items, 0, 75, 420, 170), std::vector<int>{CategoryId::ImageBody}) << items.dump();
  for (const Json& it : items) {
    if (it["category_id"] == CategoryId::ImageBody && centre(it).second < 170) {
      EXPECT_GE(it["poly"][5].get<double>() / kZoom, 160) << items.dump();
    }
  }
  EXPECT_EQ(categories_at(items, 0, 175, 420, 215), std::vector<int>{CategoryId::Text}) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 220, 420, 440), std::vector<int>{CategoryId::ImageBody}) << items.dump();
}

// A map drawn over a light grey grid, its coast and rivers in mid grey
// running across the cells and a town named in black in most of them, is a
// picture: its cells hold line art, not text. The map spans 92-372 pt of
// the page's height.
TEST(Models, MapOverALightGridIsAPicture) {
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  const Json items = model.predict(scan_page("scan_grid_map_en.pdf"));
  EXPECT_FALSE(has(categories_at(items, 0, 0, 1e9, 1e9), CategoryId::TableBody)) << items.dump();
  EXPECT_EQ(categories_at(items, 0, 90, 420, 380), std::vector<int>{CategoryId::ImageBody}) << items.dump();
}

// A numbered heading in a larger face and the one-line paragraph set under
// it, which the engine can give as one block (it does on a real thesis's
// page), are a heading and its paragraph, though beside the page's small
// print (an algorithm's steps) the paragraph's line looks big too. The
// heading stands 78-93 pt down the page, the paragraph's line 106-118.
TEST(Models, HeadingOverAOneLineParagraphIsSetApart) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  const pt::ImageArray image = scan_page("scan_heading_glued_zh.pdf");
  const platform::ocr::Raster raster{image.data.data(), image.width, image.height, image.channels, 200};
  auto blocks = platform::ocr::lease_engine(platform::ocr::Options{"eng", 1, 3}, platform::ocr::reading_size(raster))
                    ->analyse_layout(raster);
  auto holding = [&](double y) {
    return std::find_if(blocks.begin(), blocks.end(), [&](const platform::ocr::LayoutBlock& b) {
      return !b.lines.empty() && b.box.y0 <= y * kZoom && b.box.y1 >= y * kZoom;
    });
  };
  auto heading = holding(85), paragraph = holding(112);
  ASSERT_TRUE(heading != blocks.end() && paragraph != blocks.end());
  if (heading != paragraph) {  // one block, as the engine gave on the real page
    heading->box = {std::min(heading->box.x0, paragraph->box.x0), heading->box.y0,
                    std::max(heading->box.x1, paragraph->box.x1), paragraph->box.y1};
    heading->lines.insert(heading->lines.end(), paragraph->lines.begin(), paragraph->lines.end());
    blocks.erase(paragraph);
  }
  tl::set_apart_tall_lines(image, blocks);
  heading = holding(85), paragraph = holding(112);
  ASSERT_TRUE(heading != blocks.end() && paragraph != blocks.end());
  EXPECT_NE(heading, paragraph);
  EXPECT_EQ(heading->kind, BlockKind::heading_text);
  EXPECT_EQ(heading->lines.size(), 1u);
  EXPECT_EQ(paragraph->kind, BlockKind::flowing_text);
}

// Rows of glyph-sized marks that lie in no block are text lines: under or
// over a paragraph's lines (within its width) they join its block; apart
// from it they become a block of their own, before the first block under
// them. Specks, a lone mark, a row narrower than two line heights (a page
// number), a row as tall as a heading and marks inside a picture or hugging
// it stay out.
TEST(Models, TextOutsideEveryBlockIsTakenIn) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  using platform::ocr::LayoutBlock;
  struct Case {
    const char* name;
    Box stray;  // drawn as a row of glyphs `glyph` pixels tall
    int glyph;
    std::size_t paragraph_lines;  // after
    std::optional<std::size_t> own;  // where the stray line's own block stands
  };
  const Case cases[] = {
      {"a short last line", {100, 190, 260, 220}, 20, 3, std::nullopt},
      {"an indented first line", {140, 55, 600, 85}, 20, 3, std::nullopt},
      {"a line apart", {300, 400, 700, 430}, 20, 2, 1},
      {"a line past the paragraph's width", {700, 190, 1000, 220}, 20, 2, 2},
      {"specks", {300, 400, 700, 404}, 3, 2, std::nullopt},
      {"a lone mark", {300, 400, 320, 430}, 20, 2, std::nullopt},
      {"a number of two digits", {300, 400, 340, 430}, 20, 2, std::nullopt},
      {"a row as tall as a heading", {300, 400, 700, 450}, 50, 2, std::nullopt},
      {"marks in a picture", {150, 650, 450, 680}, 20, 2, std::nullopt},
      {"a picture's label under it", {150, 810, 450, 840}, 20, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pt::ImageArray image(1000, 1100, 3, 255);
    const std::vector<Box> paragraph{{100, 100, 900, 130}, {100, 145, 900, 175}};
    for (const Box& l : paragraph) draw_line(image, l, 20, 1);
    draw_line(image, {150, 700, 450, 720}, 20, 1);  // the picture's labels
    draw_line(image, {100, 850, 900, 880}, 20, 1);
    draw_line(image, c.stray, c.glyph, 1);
    std::vector<LayoutBlock> blocks{{BlockKind::flowing_text, {100, 100, 900, 175}, paragraph},
                                    {BlockKind::image, {100, 600, 500, 800}, {}},
                                    {BlockKind::flowing_text, {100, 850, 900, 880}, {{100, 850, 900, 880}}}};
    tl::take_in_stray_lines(image, blocks);
    ASSERT_EQ(blocks.size(), c.own ? 4u : 3u);
    EXPECT_EQ(blocks[0].lines.size(), c.paragraph_lines);
    if (c.paragraph_lines == 3) {
      EXPECT_EQ(blocks[0].box.y0, std::min(c.stray.y0, 100));
      EXPECT_EQ(blocks[0].lines.front().y0, std::min(c.stray.y0, 100));
      EXPECT_GE(blocks[0].box.y1, 175);
    }
    if (c.own) {
      const LayoutBlock& own = blocks[*c.own];
      EXPECT_EQ(own.kind, BlockKind::flowing_text);
      EXPECT_EQ(own.box.y0, c.stray.y0);
      EXPECT_EQ(own.box.x0, c.stray.x0);
      EXPECT_EQ(own.lines.size(), 1u);
    }
  }
}

// On a scan of a thesis page the engine's analysis leaves a paragraph's
// short last line (circled digits, an ellipsis) out of every block, and its
// text was lost. Here the engine gives the line to the caption's block
// under it instead; taken out of that block, as on the real page, the line
// is found again and joins its paragraph, and nothing else is added.
TEST(Models, AParagraphsShortLastLineIsTakenBack) {
  namespace tl = pl::model::sub_modules::layout::tesseract_layout;
  using platform::ocr::BlockKind;
  using platform::ocr::Box;
  const pt::ImageArray image = scan_page("scan_last_line_zh.pdf");
  const platform::ocr::Raster raster{image.data.data(), image.width, image.height, image.channels, 200};
  auto blocks = platform::ocr::lease_engine(platform::ocr::Options{"eng", 1, 3}, platform::ocr::reading_size(raster))
                    ->analyse_layout(raster);
  const double last_line = 67 * kZoom;  // its middle, in pixels
  auto holds = [&](const Box& l) { return l.y0 <= last_line && l.y1 >= last_line; };
  for (auto b = blocks.begin(); b != blocks.end(); ++b) {
    const auto line = std::find_if(b->lines.begin(), b->lines.end(), holds);
    if (line == b->lines.end()) continue;
    b->lines.erase(line);
    if (b->lines.empty()) {
      blocks.erase(b);
      break;
    }
    b->box.y0 = b->lines.front().y0, b->box.y1 = b->lines.back().y1;
    break;
  }
  const std::size_t before = blocks.size();
  tl::follow_lines_to_their_ends(image, blocks);
  tl::take_in_stray_lines(image, blocks);
  EXPECT_EQ(blocks.size(), before);
  const auto paragraph = std::find_if(blocks.begin(), blocks.end(), [](const platform::ocr::LayoutBlock& b) {
    return b.kind == BlockKind::flowing_text && b.box.y0 < 30 * kZoom;
  });
  ASSERT_NE(paragraph, blocks.end());
  ASSERT_EQ(paragraph->lines.size(), 3u);
  EXPECT_TRUE(holds(paragraph->lines.back()));
  EXPECT_GE(paragraph->box.y1, paragraph->lines.back().y1);
}

}  // namespace

namespace {

// The TableBody items of a layout, top to bottom, in points.
std::vector<pdf::Rect> table_bodies(const Json& items) {
  std::vector<pdf::Rect> out;
  for (const Json& it : items)
    if (it["category_id"] == CategoryId::TableBody)
      out.push_back({it["poly"][0].get<double>() / kZoom, it["poly"][1].get<double>() / kZoom,
                     it["poly"][4].get<double>() / kZoom, it["poly"][5].get<double>() / kZoom});
  std::sort(out.begin(), out.end(), [](const pdf::Rect& a, const pdf::Rect& b) { return a.y0 < b.y0; });
  return out;
}

// The rows of a table's HTML, each as its cells' texts.
std::vector<std::vector<std::string>> html_rows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t tr = html.find("<tr>"); tr != std::string::npos; tr = html.find("<tr>", tr + 1)) {
    rows.emplace_back();
    const std::size_t end = html.find("</tr>", tr);
    for (std::size_t td = html.find("<td", tr); td != std::string::npos && td < end; td = html.find("<td", td + 1)) {
      const std::size_t open = html.find('>', td) + 1;
      rows.back().push_back(html.substr(open, html.find("</td>", open) - open));
    }
  }
  return rows;
}

}  // namespace

// Tables ruled across only (top, head and bottom rules) on scans are table
// regions reaching from their top rule to their bottom rule, so their head
// rows are theirs: a group heading over a partial rule, and the head row of
// a table set close under another one, which is no caption of the first.
// Captions stay captions, paragraphs running past the table's sides and the
// notes under a table captioned above stay text; titles and a note between
// rules are no tables.
TEST(Models, ScannedTablesRuledAcrossAreTableRegions) {
  struct Case {
    const char* file;
    std::vector<std::pair<double, double>> tables;  // top and bottom rules, points
    std::vector<double> captions;                   // a caption's middle, points
    std::vector<double> texts = {};                 // a paragraph's middle, points
    std::vector<double> headings = {};              // a heading's middle, points
  } cases[] = {
      {"scan_rule_group_en.pdf", {{80, 210}}, {67}},
      // The notes under the second table, captioned above, are text.
      {"scan_rule_stacked_zh.pdf", {{40, 124}, {152, 236}}, {26, 138}, {255}},
      {"scan_rule_last_cell_en.pdf", {{20, 132}}, {}},
      {"scan_rule_wide_head_en.pdf", {{40, 152}}, {25}},
      // Paragraphs wider than the table on both sides, above (its caption
      // run into it) and under it, are text.
      {"scan_rule_between_zh.pdf", {{84, 168}}, {}, {46, 195}},
      {"scan_rule_prose_en.pdf", {}, {}},
      {"scan_algorithm_zh.pdf", {}, {}},
      // A bold heading set close under the bottom rule, which the engine
      // gives in one block with the table's rows, stays in its place, a
      // heading of its own, under a table ruled across only and under a
      // ruled grid alike.
      {"scan_rule_heading_zh.pdf", {{38, 144}}, {25}, {187}, {162}},
      {"scan_grid_heading_zh.pdf", {{38, 144}}, {25}, {187}, {162}},
  };
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel model;
  for (const Case& c : cases) {
    const Json items = model.predict(scan_page(c.file));
    const auto bodies = table_bodies(items);
    ASSERT_EQ(bodies.size(), c.tables.size()) << c.file << " " << items.dump();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      EXPECT_NEAR(bodies[i].y0, c.tables[i].first, 3) << c.file << " " << items.dump();
      EXPECT_NEAR(bodies[i].y1, c.tables[i].second, 3) << c.file << " " << items.dump();
    }
    for (double y : c.captions)
      EXPECT_EQ(categories_at(items, 0, y - 4, 1e9, y + 4), std::vector<int>{CategoryId::TableCaption})
          << c.file << " " << items.dump();
    for (double y : c.texts)
      EXPECT_EQ(categories_at(items, 0, y - 4, 1e9, y + 4), std::vector<int>{CategoryId::Text})
          << c.file << " " << items.dump();
    for (double y : c.headings)
      EXPECT_EQ(categories_at(items, 0, y - 4, 1e9, y + 4), std::vector<int>{CategoryId::Title})
          << c.file << " " << items.dump();
  }
}

// The table model reads such a table's cells: one row per printed row, each
// cell in its column; a group heading's row, and the last row's last cell
// (a figure flush with the rules' end, its middle cell empty), kept; the
// group heading's cell spans the columns it stands over, a head merely set
// wider than its column spans nothing. A short figure right on the bottom
// rule is read.
TEST(Models, ScannedTablesRuledAcrossAreReadByCell) {
  struct Case {
    const char* file;
    const char* lang;
    std::vector<std::vector<std::string>> first_rows, last_rows;  // words each cell holds
    std::size_t rows;
  } cases[] = {
      {"scan_rule_group_en.pdf", "en", {{"Item", ""}, {"Animal", "Description", "Price"}},
       {{"Emu", "stuffed", "33.33"}, {"Armadillo", "frozen", "8.99"}}, 6},
      {"scan_rule_last_cell_en.pdf", "en", {{"Package", "Files", "Size"}},
       {{"siunitx", "12", "210.7"}, {"Total", "", "1024.75"}}, 5},
      {"scan_rule_stacked_zh.pdf", "ch", {{"文件名", "描述"}, {"thuthesis.dtx", "模板的源文件"}},
       {{"thuthesis-*.bst", "参考文献表样式文件"}}, 4},
      // A head wider than its column keeps its own cell; no partial rule
      // makes it a group heading.
      {"scan_rule_wide_head_en.pdf", "en", {{"Non-English or Math", "Frequency", "Comments"}},
       {{"Psi", "1 in 40,000", "Unexplained usage"}}, 5},
      // A description cut close above and below it, read with paper round it.
      {"scan_rule_tight_zh.pdf", "ch", {{"文件名", "描述"}, {"thuthesis.dtx", "模板的源文件，包括文档和注释"}},
       {{"thuthesis-*.bst", "参考文献表样式文件"}}, 4},
      // A figure right on the bottom rule, given up at the page's size.
      {"scan_rule_tight_figure_en.pdf", "en", {{"Item", ""}, {"Animal", "Description", "Price"}},
       {{"Emu", "stuffed", "33.33"}, {"Armadillo", "frozen", "8.99"}}, 7},
  };
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel layout;
  for (const Case& c : cases) {
    const pt::ImageArray image = scan_page(c.file);
    const auto bodies = table_bodies(layout.predict(image));
    ASSERT_FALSE(bodies.empty()) << c.file;
    pl::model::sub_modules::table::ruled_table::RuledTableModel model(c.lang);
    for (const pdf::Rect& body : bodies) {
      auto crop = pt::crop_img(item_of(body), image).first;
      const auto result = model.predict(crop);
      ASSERT_TRUE(result.html.has_value()) << c.file;
      const auto rows = html_rows(*result.html);
      ASSERT_GE(rows.size(), c.first_rows.size() + c.last_rows.size()) << *result.html;
      EXPECT_EQ(rows.size(), c.rows) << *result.html;
      auto expect = [&](const std::vector<std::string>& row, const std::vector<std::string>& want) {
        ASSERT_EQ(row.size(), want.size()) << *result.html;
        for (std::size_t k = 0; k < want.size(); ++k) {
          if (want[k].empty()) EXPECT_EQ(row[k], "") << *result.html;
          else EXPECT_NE(row[k].find(want[k]), std::string::npos) << want[k] << " in " << *result.html;
        }
      };
      for (std::size_t r = 0; r < c.first_rows.size(); ++r) expect(rows[r], c.first_rows[r]);
      for (std::size_t r = 0; r < c.last_rows.size(); ++r)
        expect(rows[rows.size() - c.last_rows.size() + r], c.last_rows[r]);
    }
  }
}
