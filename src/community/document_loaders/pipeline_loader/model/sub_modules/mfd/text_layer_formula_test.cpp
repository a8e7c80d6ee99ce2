// Formulas from the text layer: LaTeX from placed glyphs, and detection and
// recognition on a page pdflatex set (tests/fixtures/make_formula.sh) and on
// an exam whose face maps no glyph to a character.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfd/text_layer_formula.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/mfr/glyph_latex.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init/sample_page_testing.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace gl = pl::model::sub_modules::mfr::glyph_latex;
namespace tf = pl::model::sub_modules::mfd::text_layer_formula;
namespace pt = pl::loader_utils::page_tools;
namespace sample_page = pl::model::sub_modules::sample_page;
namespace pdf = platform::pdf;
using pl::loader_configs::enums::CategoryId;
using Json = tf::Json;

namespace {

// A glyph at x on a baseline, one type size tall as a face's box makes it.
gl::Glyph g(char32_t c, double x, double baseline, double size = 10, bool upright = false) {
  // Heights grow downwards, so the box's top is baseline minus 0.75 size and its bottom baseline
  // plus 0.25 size. At size 10 on baseline 100 the box runs from 92.5 to 102.5 and is 5.5 wide; a
  // script at size 7 on baseline 96 runs from 90.75 to 97.75.
  return gl::Glyph{c, pdf::Rect{x, baseline - 0.75 * size, x + 0.55 * size, baseline + 0.25 * size}, baseline, size,
                   upright};
}
// A glyph whose box spans `height` below its top (tall delimiters, radicals).
gl::Glyph tall(char32_t c, double x, double top, double width, double height, double baseline, double size = 10) {
  // The baseline is passed separately because it says little about where such a glyph's ink lies.
  // The root sign of the cases has top 82.5 and height 18.5, so it ends at 101, yet its baseline
  // is 90.
  return gl::Glyph{c, pdf::Rect{x, top, x + width, top + height}, baseline, size, false};
}

// One row of the table below: placed glyphs and rules go in, and the LaTeX must match to the
// character. The name is printed when a row fails.
struct Case {
  const char* name;
  std::vector<gl::Glyph> glyphs;
  // A rule is written as left end, right end and height: {0, 10, 101} is a line from x 0 to 10 at
  // height 101, between a numerator on baseline 95 and a denominator on baseline 109.
  std::vector<gl::Rule> rules;
  std::string latex;
};

// Structure has to come from position and size alone, as the glyphs carry no other hint of their
// role. Where one glyph shape can mean several things, the cases differ only in placement, width
// or neighbours.
TEST(GlyphLatex, StructureFromPlacement) {
  // The glyphs 0xFFFD have no character, so width and surroundings decide: a pair 5 wide reads as
  // parentheses, one 15 wide with limits as a sum, one 6 wide before scripts as an integral. Their
  // baseline is 2 below their top, which makes them hang under it. A size 7 glyph after a base on
  // 100 is a superscript at 96 and a subscript at 102.
  const std::vector<Case> cases = {
      {"superscript by size and raised baseline",
       {g('E', 0, 100), g('=', 8, 100), g('m', 16, 100), g('c', 24, 100), g('2', 30, 96, 7)}, {}, "E=mc^{2}"},
      {"subscript and superscript on one base", {g('x', 0, 100), g('i', 6, 102, 7), g('2', 6, 96, 7)}, {},
       "x_{i}^{2}"},
      {"script of a script", {g('e', 0, 100), g('x', 6, 96, 7), g('2', 10, 93, 5)}, {}, "e^{x^{2}}"},
      {"fraction from a rule between two lines",
       {g('x', -20, 104), g('=', -12, 104), g('a', 2, 95), g('b', 2, 109)}, {{0, 10, 101}}, "x=\\frac{a}{b}"},
      {"root: rule from the sign's top right",
       {tall(U'√', 10, 82.5, 9, 18.5, 90), g('y', 20, 99)}, {{19, 27, 90}}, "\\sqrt{y}"},
      {"root with an index",
       {g('3', 11, 88, 7), tall(U'√', 10, 82.5, 9, 18.5, 90), g('y', 20, 99)}, {{19, 27, 90}}, "\\sqrt[3]{y}"},
      {"Greek letters and relations to commands", {g(U'α', 0, 100), g(U'≤', 8, 100), g(U'β', 16, 100), g('x', 24, 100)},
       {}, "\\alpha\\leq\\beta x"},
      {"upright letters: a function name", {g('s', 0, 100, 10, true), g('i', 5.5, 100, 10, true),
                                            g('n', 11, 100, 10, true), g('x', 20, 100)}, {}, "\\sin x"},
      {"upright letters: another word", {g('m', 0, 100, 10, true), g('o', 5.5, 100, 10, true),
                                         g('d', 11, 100, 10, true)}, {}, "\\mathrm{mod}"},
      {"extension pieces in a pair: parentheses",
       {tall(0xFFFD, 0, 90, 5, 17, 92), g('a', 7, 100), tall(0xFFFD, 14, 90, 5, 17, 92), g('2', 20, 93, 7)}, {},
       "\\left(a\\right)^{2}"},
      {"a wide extension piece with limits: a sum",
       {tall(0xFFFD, 0, 86, 15, 17, 88), g('n', 5, 85, 7), g('i', 5, 114, 7), g('a', 18, 100)}, {},
       "\\sum_{i}^{n}a"},
      {"a limit wider than its operator",
       {tall(0xFFFD, 4, 86, 15, 17, 88), g('1', 0, 114, 7), g(U'≤', 4, 114, 7), g('i', 9, 114, 7),
        g(U'≤', 13, 114, 7), g('n', 18, 114, 7), g('a', 24, 100)},
       {},
       "\\sum_{1\\leq i\\leq n}a"},
      {"limits under a function name",
       {g('l', 0, 100, 10, true), g('i', 3, 100, 10, true), g('m', 6, 100, 10, true), g('n', 1, 110, 7),
        g(U'→', 5, 110, 7), g(U'∞', 10, 110, 7), g('a', 16, 100), g('n', 22, 102, 7)},
       {},
       "\\lim_{n\\to\\infty}a_{n}"},
      {"a narrow extension piece before scripts: an integral",
       {tall(0xFFFD, 0, 86, 6, 17, 88), g('0', 7, 109, 7), g('1', 9, 88, 7), g('x', 16, 100)}, {},
       "\\int_{0}^{1}x"},
      {"a tall closing bracket without partner is balanced",
       {g('a', 0, 100), tall(')', 7, 85, 4, 30, 100)}, {}, "\\left.a\\right)"},
      {"tall braces pair up escaped",
       {tall('{', 0, 85, 4, 30, 100), g('a', 6, 100), tall('}', 12, 85, 4, 30, 100)}, {}, "\\left\\{a\\right\\}"},
      {"rows of a display", {g('a', 0, 100), g('=', 8, 100), g('b', 16, 100), g('c', 0, 130), g('=', 8, 130),
                             g('d', 16, 130)}, {}, "\\begin{array}{l}a=b \\\\ c=d\\end{array}"},
      {"characters special to LaTeX are escaped", {g('%', 0, 100), g('{', 8, 100), g('#', 16, 100)}, {},
       "\\%\\{\\#"},
      {"characters without a math meaning are left out", {g(U'☃', 0, 100), g('x', 8, 100)}, {}, "x"},
      {"a script before any base gets an empty one", {g('2', 0, 96, 7), g('x', 5, 100)}, {}, "{}^{2}x"},
  };
  // EXPECT rather than ASSERT in the loop lets the remaining cases run after one has failed.
  for (const Case& c : cases) {
    const std::string latex = gl::glyphs_to_latex(c.glyphs, c.rules);
    EXPECT_EQ(latex, c.latex) << c.name;
    // This also runs the balance check over real output, including \left. with \right) and escaped
    // braces, which the short list in BalanceCheck covers only in part.
    EXPECT_TRUE(gl::balanced(latex)) << c.name << ": " << latex;
  }
  // No glyphs must give an empty string, not an empty array or group, so that empty input can be
  // told from a formula.
  EXPECT_EQ(gl::glyphs_to_latex({}, {}), "");
}

TEST(GlyphLatex, BalanceCheck) {
  for (const char* ok : {"\\frac{a}{b}", "\\left(a\\right.", "\\{x", "a\\\\b", "\\leftarrow x"})
    EXPECT_TRUE(gl::balanced(ok)) << ok;
  // The string }{ has as many closing as opening braces, so comparing totals would pass it; the
  // order has to be checked too.
  for (const char* bad : {"\\frac{a}{b", "}{", "\\left(a", "a\\right)"}) EXPECT_FALSE(gl::balanced(bad)) << bad;
}

TEST(TextLayerFormula, MathFaces) {
  // The list includes a name with a subset prefix before the plus sign, and names that contain
  // Math instead of a CM code.
  for (const char* face : {"CMMI10", "ABCDEF+CMSY8", "CMEX10", "MSBM10", "LatinModernMath-Regular", "STIXTwoMath"})
    EXPECT_TRUE(tf::math_font(face)) << face;
  // CMR10 and CMTT10 begin with CM as the math faces do, so that prefix alone must not decide.
  for (const char* face : {"CMR10", "CMTT10", "Helvetica", "NimbusRomNo9L-Regu"}) EXPECT_FALSE(tf::math_font(face)) << face;
  // CMMI10 counts as both a math face and an italic one; the two tests are independent of each
  // other.
  EXPECT_TRUE(tf::italic_font("CMMI10"));
  EXPECT_TRUE(tf::italic_font("Times-Italic"));
  EXPECT_TRUE(tf::italic_font("NimbusRomNo9L-ReguItal"));
  EXPECT_FALSE(tf::italic_font("CMR10"));
  EXPECT_FALSE(tf::italic_font("CMSLTT10"));  // code, not variables
  EXPECT_FALSE(tf::italic_font("Courier-Oblique"));
}

// A Chinese exam set in a math face: its questions are prose, whatever the
// face, and give no formula (the face's name is rewritten to a math one).
TEST(TextLayerFormula, ChineseInAMathFaceIsProse) {
  pdf::Document made = pdf::Document::create();
  const int p = made.add_page(595, 842);
  made.draw_text(p, {72, 100}, "1．已知集合的元素个数为多少，请说明理由", pdf::StandardFont::kChinese, 12);
  made.draw_text(p, {72, 130}, "2．求函数的定义域与值域", pdf::StandardFont::kChinese, 12);
  // The text is drawn with a Chinese face first and only the font name is changed in the saved
  // bytes. The detector and the page image below are then both made from these same bytes.
  const std::vector<unsigned char> bytes = sample_page::with_fonts_renamed(made, "CMMI10");
  pdf::Document doc = pdf::Document::open_bytes(bytes);
  // Guards the premise: if the renaming had no effect, the text would be prose in an ordinary face
  // and the test would pass without testing anything.
  ASSERT_TRUE(tf::math_font(doc.content(0, {}).text.fonts.at(0)));
  const std::vector<pt::ImageArray> images{pt::load_images_from_pdf(bytes).at(0).img};
  // The layout argument holds one array per page; the inner one is empty, so no region is marked
  // as an equation or table and the detector relies on the text alone.
  const std::vector<Json> found = tf::detect_formulas(doc, 0, images, Json::array({Json::array()}));
  EXPECT_EQ(found.at(0), Json::array()) << found.at(0);
}

// An exam set in a face named as a math face that maps none of its glyphs to
// a character (tests/fixtures/make_pipeline_unmapped.py): glyphs sitting on
// the baseline as letters do are its words, not extension pieces, so neither
// the heading nor the question becomes a formula of sums; the formula inside
// the question and the one on a line of its own are still found.
TEST(TextLayerFormula, UnmappedLettersInAMathFaceAreProse) {
  std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/pipeline/unmapped_math_face.pdf", std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  pdf::Document doc = pdf::Document::open_bytes(bytes);
  const std::vector<pt::ImageArray> images{pt::load_images_from_pdf(bytes).at(0).img};
  // Pixels per point, taking the page as 842 points high; an image 1684 pixels high would give 2.
  const double scale = images[0].height / 842.0;
  const std::vector<Json> found = tf::detect_formulas(doc, 0, images, Json::array({Json::array()}));
  std::vector<double> displays, inlines;  // centres' heights in points
  for (const Json& item : found.at(0)) {
    // Entries 1 and 5 of the polygon are its top and bottom heights in pixels. At scale 2, a box
    // from 340 to 380 has its centre at 360 pixels, which is 180 points.
    const double y = (item["poly"][1].get<double>() + item["poly"][5].get<double>()) / 2 / scale;
    (item["category_id"] == CategoryId::InterlineEquation_YOLO ? displays : inlines).push_back(y);
  }
  // ASSERT, as the next line reads the first element and an empty list would be read out of
  // bounds.
  ASSERT_EQ(displays.size(), 1u) << found.at(0);
  EXPECT_NEAR(displays[0], 180, 8) << found.at(0);
  ASSERT_EQ(inlines.size(), 1u) << found.at(0);
  EXPECT_NEAR(inlines[0], 140, 8) << found.at(0);
  const std::vector<Json> read = tf::recognise_formulas(found, doc, 0, images);
  // A sum is what a wide glyph without a character can be read as, so its absence shows that
  // unmapped letters were not taken for extension pieces.
  for (const Json& item : read.at(0))
    EXPECT_EQ(item["latex"].get<std::string>().find("\\sum"), std::string::npos) << item;
}

// Shares one opened document and its first page's image among the tests below. They are set up
// once for the suite and only read by the tests, so the tests do not depend on their order.
class FormulaPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/formula/formulas.pdf", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The fixture owns both heap objects through static pointers, since the suite's setup runs
    // without an instance; TearDownTestSuite deletes them.
    doc_ = new pdf::Document(pdf::Document::open_bytes(bytes));
    images_ = new std::vector<pt::ImageArray>{pt::load_images_from_pdf(bytes).at(0).img};
  }
  static void TearDownTestSuite() {
    delete images_;
    delete doc_;
  }
  // An item's box in points.
  static pdf::Rect box_of(const Json& item) {
    // Pixels per point from the widths, used for heights as well, which holds because the page is
    // scaled evenly. An image 1190 wide for a page 595 wide gives 2, so x 144 becomes 72.
    const double s = (*images_)[0].width / doc_->page_bounds(0).width();
    const Json& p = item["poly"];
    // The polygon lists corners as x, y pairs: entries 0 and 1 are the top left, 4 and 5 the
    // bottom right.
    return {p[0].get<double>() / s, p[1].get<double>() / s, p[4].get<double>() / s, p[5].get<double>() / s};
  }
  // The detector's items of one category.
  static std::vector<Json> of_category(const std::vector<Json>& found, int category) {
    // Keeps the items in the detector's order, which the comparisons by index in the tests rely
    // on. Only the first page is looked at.
    Json kept = Json::array();
    for (const Json& item : found.at(0))
      if (item["category_id"] == category) kept.push_back(item);
    // Wrapped as a list of one page, the same shape the detector returns, so the result can go
    // straight to the recogniser.
    return {kept};
  }
  static inline pdf::Document* doc_ = nullptr;
  static inline std::vector<pt::ImageArray>* images_ = nullptr;
};

TEST_F(FormulaPage, DisplayEquationsFoundAndReadProseLeftAlone) {
  tf::TextLayerFormulaDetector mfd;
  tf::GlyphFormulaRecogniser mfr;
  const std::vector<Json> found =
      of_category(mfd.batch_predict_text(*images_, 1, *doc_, 0, Json::array({Json::array()})),
                  CategoryId::InterlineEquation_YOLO);
  ASSERT_EQ(found[0].size(), 4u) << found[0];
  for (const Json& item : found[0]) {
    EXPECT_EQ(item["category_id"], CategoryId::InterlineEquation_YOLO);
    // Strictly above 0.5, because the score is 0.5 plus half the share of math characters and a
    // detected line has some. A share of 0.6 would give 0.8.
    EXPECT_GT(item["score"].get<double>(), 0.5);
    EXPECT_LE(item["score"].get<double>(), 1.0);
    // No prose line of the page lies in a formula's box.
    const std::string inside = doc_->text(0, box_of(item));
    for (const char* prose : {"rest", "fraction", "Greek", "brackets", "inline", "prose"})
      EXPECT_EQ(inside.find(prose), std::string::npos) << prose << " in " << inside;
  }
  const std::vector<Json> read = mfr.batch_predict_text(found, *images_, 16, *doc_, 0);
  ASSERT_EQ(read.size(), 1u);
  std::vector<std::string> latex;
  for (const Json& item : read[0]) {
    latex.push_back(item["latex"].get<std::string>());
    EXPECT_TRUE(gl::balanced(latex.back())) << latex.back();
    // The item's LaTeX has just been appended, so size minus one is its own index. The match by
    // index holds only while no item is left out for lack of LaTeX, and here all four are read.
    EXPECT_EQ(item["poly"], found[0][latex.size() - 1]["poly"]);
  }
  // Compares the whole list at once, so the number and order of the equations count as well as
  // their text.
  EXPECT_EQ(latex, (std::vector<std::string>{"E=mc^{2}", "x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}",
                                             "\\sum_{i=1}^{n}\\alpha_{i}\\beta^{2}\\leq\\int_{0}^{\\infty}e^{-t}dt",
                                             "f(x)=\\left(\\frac{a+b}{c}\\right)^{2}+\\sqrt[3]{y}"}));
}

// The prose line's formula is found and read; its words, the italic one
// among them, are not.
TEST_F(FormulaPage, InlineFormulaInProseFoundAndReadWordsLeftAlone) {
  tf::TextLayerFormulaDetector mfd;
  tf::GlyphFormulaRecogniser mfr;
  const std::vector<Json> found =
      of_category(mfd.batch_predict_text(*images_, 1, *doc_, 0, Json::array({Json::array()})),
                  CategoryId::InlineEquation);
  // One item exactly, and ASSERT because the box of the first is taken next.
  ASSERT_EQ(found[0].size(), 1u) << found[0];
  const std::string inside = doc_->text(0, box_of(found[0][0]));
  for (const char* prose : {"formula", "in", "prose", "The"})
    EXPECT_EQ(inside.find(prose), std::string::npos) << prose << " in " << inside;
  // The checks above would also pass on a box that holds no text; this one shows that the box does
  // cover the formula.
  EXPECT_NE(inside.find('a'), std::string::npos) << inside;
  const std::vector<Json> read = mfr.batch_predict_text(found, *images_, 16, *doc_, 0);
  ASSERT_EQ(read[0].size(), 1u);
  EXPECT_EQ(read[0][0]["latex"], "a^{2}+b^{2}=c^{2}");
  // Recognition adds the LaTeX to the detected item and must leave its category as it was.
  EXPECT_EQ(read[0][0]["category_id"], CategoryId::InlineEquation);
}

TEST_F(FormulaPage, PageImagesAloneGiveNoFormulas) {
  tf::TextLayerFormulaDetector mfd;
  tf::GlyphFormulaRecogniser mfr;
  const std::vector<Json> found = mfd.batch_predict(*images_, 1);
  // One empty array per image, not an empty list, so results can still be matched to pages by
  // index.
  EXPECT_EQ(found, std::vector<Json>{Json::array()});
  EXPECT_EQ(mfr.batch_predict(found, *images_, 16), std::vector<Json>{Json::array()});
}

TEST_F(FormulaPage, LayoutEquationRegionsAreReadWholeAndTablesLeftAlone) {
  tf::TextLayerFormulaDetector mfd;
  // A first run without layout regions supplies the boxes that the made-up layout below reuses, so
  // no coordinates need to be written into the test.
  const std::vector<Json> all = of_category(
      mfd.batch_predict_text(*images_, 1, *doc_, 0, Json::array({Json::array()})), CategoryId::InterlineEquation_YOLO);
  ASSERT_EQ(all[0].size(), 4u);
  // The layout marks the first equation's region, and takes the second for a table.
  Json layout = Json::array({Json{{"category_id", CategoryId::InterlineEquation_Layout},
                                  {"poly", all[0][0]["poly"]},
                                  {"score", 0.75}},
                             Json{{"category_id", CategoryId::TableBody}, {"poly", all[0][1]["poly"]}, {"score", 1.0}}});
  const std::vector<Json> found = of_category(mfd.batch_predict_text(*images_, 1, *doc_, 0, Json::array({layout})),
                                              CategoryId::InterlineEquation_YOLO);
  // Of the four equations, the second is dropped as part of a table and the first comes from its
  // layout region only, not a second time as a line: two lines plus one region make three.
  ASSERT_EQ(found[0].size(), 3u) << found[0];
  // Found lines first, then the layout's regions with the layout's score.
  EXPECT_EQ(found[0][2]["poly"], all[0][0]["poly"]);
  // The value 0.75 is handed over from the layout item, not worked out from the share of math
  // characters.
  EXPECT_EQ(found[0][2]["score"], 0.75);
  for (const Json& item : found[0]) EXPECT_NE(item["poly"], all[0][1]["poly"]);
}

}  // namespace
