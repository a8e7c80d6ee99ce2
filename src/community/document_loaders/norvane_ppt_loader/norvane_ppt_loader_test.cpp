/*
 * Tests the loader from its parts up to whole decks: cleaning pictures and their text, taking text
 * from one shape, walking a slide in reading order, and load() with its records. Shape and walk
 * tests mostly use fake shapes held in memory, whose error fields make a single read fail; load
 * tests open fixture decks. Log messages are checked through a Capture that is alive while the
 * code runs. The OCR function is shared state, so a FakeOcr must live as long as its fixed answer
 * is needed.
 */
#include "community/document_loaders/norvane_ppt_loader.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_ppt_loader/norvane_ppt_loader_testing.hpp"
#include "host/logging.hpp"
#include "platform/framework/framework.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace ppt = community::document_loaders::norvane_ppt_loader;
namespace fs = std::filesystem;
using host::logging::Capture;
using host::logging::Level;
using platform::image::Image;
using ppt::ShapeType;
using namespace ppt_testing;

namespace {

// OCR stand-in: answers with a fixed text and counts its calls.
struct FakeOcr {
  // The lambda holds its own copy of the answer, so it does not depend on the argument or on this
  // object.
  explicit FakeOcr(std::string answer) {
    ppt::set_ocr_function([answer](const Image&) { return answer; });
  }
  ~FakeOcr() { ppt::set_ocr_function(nullptr); }
};

std::string png_of(const std::string& mode, int w, int h, platform::image::Rgb rgb) {
  return Image::create(mode, w, h, rgb).encode_png();
}

std::vector<std::string> warnings(const Capture& c) { return c.messages(Level::warning); }

}  // namespace

// ---- picture functions ---------------------------------------------------------

TEST(PptPictures, PreprocessThresholdsAroundTheMean) {
  // In a picture of one grey level the mean is that level, so contrast around the mean changes
  // nothing and the plain cut between 127 and 128 shows.
  for (int g : {0, 100, 127, 128, 200, 255}) {
    Image out = ppt::preprocess_image(Image::create("L", 8, 4, {g, g, g}));
    EXPECT_EQ(out.mode(), "1");
    EXPECT_EQ(out.pixel(0, 0)[0], g < 128 ? 0 : 255) << g;
  }
  // Mean 200 (levels 163, 164 and 273 of them at 201): 163 turns black, 164 white.
  const std::vector<platform::image::Box> levels{{0, 0, 0, 0, {163, 163, 163}}, {1, 0, 1, 0, {164, 164, 164}},
                                                 {2, 0, 2, 0, {236, 236, 236}}, {3, 0, 3, 0, {237, 237, 237}}};
  // The four levels lie at -37, -36, +36 and +37 from 200, so they leave the mean unchanged. The
  // expected results fit a doubled distance from the mean and a cut at 128: 200 - 2*37 = 126 is
  // black, 200 - 2*36 = 128 is white.
  Image out = ppt::preprocess_image(Image::create("L", 200, 1, {200, 200, 200}).with_boxes(levels).convert("L"));
  EXPECT_EQ(out.pixel(0, 0)[0], 0);
  EXPECT_EQ(out.pixel(1, 0)[0], 255);
  // Colour, alpha and palette pictures all come out bilevel, same size.
  auto deck = platform::office::pptx::Presentation::open(fixture("basic.pptx"));
  // The third picture is the palette one, read from slide 7 of the deck. Its size is not written
  // here, so the result is compared with the picture as opened.
  for (const std::string& bytes : {png_of("RGB", 30, 20, {10, 200, 30}),
                                   png_of("RGBA", 30, 20, {10, 200, 30}),
                                   deck.slides()[6].shapes()[1]->image_blob()}) {
    Image in = Image::open(bytes);
    Image out2 = ppt::preprocess_image(in);
    EXPECT_EQ(out2.mode(), "1");
    EXPECT_EQ(out2.width(), in.width());
    EXPECT_EQ(out2.height(), in.height());
  }
}

TEST(PptPictures, CleanTextAndGarbleTest) {
  struct Case {
    std::string in, out;
  };
  // Only line feeds that touch are merged. In "a\r\n\r\nb" a carriage return stands between them,
  // and in "a\n \nb" a blank, so both stay as they are. Marks such as _ . ( ) [ ] { } @ # and -
  // survive; other punctuation goes, in its full-width form too.
  for (const Case& c : std::vector<Case>{{"价格：100元！", "价格100元"},
                                         {"a\n\n\nb", "a\nb"},
                                         {"a\r\n\r\nb", "a\r\n\r\nb"},
                                         {"a\n \nb", "a\n \nb"},
                                         {" \t\n ", ""},
                                         {"my_id (1.2) [w] {x} @u #t a-b", "my_id (1.2) [w] {x} @u #t a-b"},
                                         {"a!?%/+=&*\"'b", "ab"}})
    EXPECT_EQ(ppt::clean_text(c.in), c.out) << c.in;

  EXPECT_FALSE(ppt::is_garbled("abc"));
  EXPECT_TRUE(ppt::is_garbled("   "));
  // Underscores count as noise here, although clean_text keeps them.
  EXPECT_TRUE(ppt::is_garbled("__"));
  EXPECT_FALSE(ppt::is_garbled("a........."));   // 9 of 10: not more than 0.9
  EXPECT_TRUE(ppt::is_garbled("a.........."));   // 10 of 11
  // Chinese characters count as text; a test for ASCII letters alone would reject every such
  // picture.
  EXPECT_FALSE(ppt::is_garbled("价格一二三"));
  // An empty text has no share of noise to compute, so callers must not pass one.
  EXPECT_THROW(ppt::is_garbled(""), std::domain_error);
}

TEST(PptPictures, VectorConversionFallsBackToPlainOpening) {
  {
    Capture c;
    auto deck = platform::office::pptx::Presentation::open(fixture("basic.pptx"));
    // The bytes are an ordinary raster picture. It comes back in its own palette mode, and nothing
    // is logged.
    Image p = ppt::convert_vector_to_raster(deck.slides()[6].shapes()[1]->image_blob());
    EXPECT_EQ(p.mode(), "P");  // as opened
    EXPECT_TRUE(c.messages().empty());
  }
  // An EMF header (no renderer here) and unidentifiable bytes: one warning,
  // then the plain opening's error.
  std::string emf(88, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  for (const std::string& bytes : {emf, std::string("not a picture at all")}) {
    // A new Capture in each round keeps the count of one warning separate for the two inputs.
    Capture c;
    EXPECT_THROW(ppt::convert_vector_to_raster(bytes), platform::image::ImageError);
    // ASSERT stops the test here if there is no warning, before the next line indexes into the
    // list.
    ASSERT_EQ(warnings(c).size(), 1u);
    EXPECT_EQ(warnings(c)[0].rfind("Vector to raster conversion failed: ", 0), 0u);
  }
}

// ---- shape text ------------------------------------------------------------------

TEST(PptShapeText, RoadsByType) {
  // Each line break becomes one blank, and the ends are stripped. In the next case the blank
  // before the break stays, which gives two in a row.
  EXPECT_EQ(ppt::extract_shape_text(*text_box(" Alpha\nBeta\n")), "Alpha Beta");
  EXPECT_EQ(ppt::extract_shape_text(*text_box("Alpha \nBeta")), "Alpha  Beta");

  auto t = table({{"a", "b\nc"}, {"", "d"}});
  // A line break inside a cell is written as a backslash and an n, so a real line break in the
  // block always ends a row. An empty cell leaves its place before the bar, which keeps the
  // columns countable.
  EXPECT_EQ(ppt::extract_shape_text(*t), "Table\"\"\"\na | b\\nc\n | d\n\"\"\"");
  // A table without rows gives no text at all, not an empty quoted block.
  EXPECT_EQ(ppt::extract_shape_text(*table({})), "");
  // Cells are stripped before they are escaped, so the breaks around x vanish. A row of empty
  // cells still gets its line.
  EXPECT_EQ(ppt::extract_shape_text(*table({{"\nx\n"}, {"", ""}})), "Table\"\"\"\nx\n | \n\"\"\"");

  // Nested groups flatten depth first in stored order.
  auto g = group({text_box("A", 5), group({text_box("B"), text_box("")}), text_box("D", 0)});
  // D has top 0 and A has top 5, yet D comes last: unlike the shapes of a slide, the members of a
  // group are not sorted by position. The empty box adds no extra blank.
  EXPECT_EQ(ppt::extract_shape_text(*g), "A B D");

  auto chart = std::make_shared<FakeShape>();
  chart->type = ShapeType::CHART;
  chart->chart = true;
  chart->title = "Sales ";
  EXPECT_EQ(ppt::extract_shape_text(*chart), "Sales");
  chart->title.reset();
  // A chart without a title is normal and gives an empty text.
  EXPECT_EQ(ppt::extract_shape_text(*chart), "");

  // A freeform's text counts twice: own text with blanks, frame text as is.
  auto ff = text_box("a\nb");
  ff->type = ShapeType::FREEFORM;
  EXPECT_EQ(ppt::extract_shape_text(*ff), "a b a\nb");

  // A line has no text and logs nothing; a placeholder only its own text.
  Capture c;
  auto line = std::make_shared<FakeShape>();
  line->type = ShapeType::LINE;
  EXPECT_EQ(ppt::extract_shape_text(*line, 0, 0), "");
  auto ph = text_box("x\ny");
  ph->type = ShapeType::PLACEHOLDER;
  EXPECT_EQ(ppt::extract_shape_text(*ph, 0, 1), "x y");
  EXPECT_TRUE(c.messages().empty());
}

TEST(PptShapeText, UntypedShapesAndTypeFailures) {
  Capture c;
  auto s = text_box("own");
  s->type.reset();
  s->l = 10;
  s->t = 20;
  s->w = 30;
  // Without a type, the shape's own text and its frame text are both taken, hence the word twice.
  // The indices passed in count from 0 and the message counts from 1, so 1 and 2 appear as slide
  // 2, shape 3. The height was never set and prints as None.
  EXPECT_EQ(ppt::extract_shape_text(*s, 1, 2), "own own");
  ASSERT_EQ(warnings(c).size(), 1u);
  EXPECT_EQ(warnings(c)[0], "未知类型形状(None): 幻灯片=2, 形状编号=3, 位置=(左10,上20), 大小=30xNone");

  c.clear();
  // Now reading the type throws. That is logged first, and the shape then goes the same way as one
  // without a type, which makes two warnings. Question marks stand in for the indices that were
  // not given.
  s->type_error = "boom";
  EXPECT_EQ(ppt::extract_shape_text(*s), "own own");
  ASSERT_EQ(warnings(c).size(), 2u);
  EXPECT_EQ(warnings(c)[0], "无法获取形状类型 at slide ?, shape ?: boom");
  EXPECT_EQ(warnings(c)[1].rfind("未知类型形状(None): 幻灯片=?, 形状编号=?", 0), 0u);
}

TEST(PptShapeText, FailuresAndTheirMessages) {
  // Keeps the real OCR out of this test; the picture bytes fail before any text could be read from
  // them.
  FakeOcr ocr("unused");
  Capture c;
  // Picture bytes that cannot be opened: long form with indices, short without.
  auto bad = picture("garbage");
  EXPECT_EQ(ppt::extract_shape_text(*bad, 0, 4), "");
  EXPECT_EQ(warnings(c).back().rfind("Error processing image at slide 1, shape 5: ", 0), 0u);
  EXPECT_EQ(ppt::extract_shape_text(*group({bad})), "");
  EXPECT_EQ(warnings(c).back().rfind("Error processing image: ", 0), 0u);

  // Unreadable picture bytes go to the shape's handler, silent without indices.
  c.clear();
  // Here reading the bytes throws, while above the bytes were read and could not be opened. The
  // two cases are caught in different places and so carry different messages.
  bad->blob_error = "relationship rId9 not found";
  EXPECT_EQ(ppt::extract_shape_text(*bad, 2, 0), "");
  ASSERT_EQ(warnings(c).size(), 1u);
  EXPECT_EQ(warnings(c)[0], "Error processing shape at slide 3, shape 1: relationship rId9 not found");
  c.clear();
  EXPECT_EQ(ppt::extract_shape_text(*bad), "");
  EXPECT_TRUE(c.messages().empty());

  // A table that fails midway keeps the own text only.
  auto t = table({});
  // With no rows set, the fake table fails when its rows are read.
  t->rows.reset();
  t->own = "kept";
  EXPECT_EQ(ppt::extract_shape_text(*t, 0, 0), "kept");

  // A failing own text reaches the caller; in a group, the group's handler.
  auto broken = text_box("x");
  broken->text_error = "no text";
  EXPECT_THROW(ppt::extract_shape_text(*broken, 0, 0), std::runtime_error);
  // A is lost along with the broken member: the group's handler gives up the text of the whole
  // group, not just of the shape that failed.
  EXPECT_EQ(ppt::extract_shape_text(*group({text_box("A"), broken})), "");
}

TEST(PptShapeText, PictureOcrTextIsCleanedOrRejected) {
  std::string png = png_of("RGB", 40, 20, {255, 255, 255});
  {
    FakeOcr ocr("  发票！ 4711\n\n\nok  ");
    // The full-width mark is removed, the three line breaks become one, and the ends are stripped.
    EXPECT_EQ(ppt::extract_shape_text(*picture(png), 0, 0), "发票 4711\nok");
  }
  // The OCR text is judged before it is cleaned: clean_text would reduce the second answer to "a",
  // which is not garbled. The warning quotes the answer stripped but otherwise raw.
  for (const std::string& answer : {std::string("  "), std::string("!!!!!!!!!!!a")}) {
    FakeOcr ocr(answer);
    Capture c;
    EXPECT_EQ(ppt::extract_shape_text(*picture(png), 0, 0), "");
    ASSERT_EQ(warnings(c).size(), 1u);
    EXPECT_EQ(warnings(c)[0], "garbled image text: " + platform::text::strip(answer));
  }
}

TEST(PptShapeText, RealOcrReadsTheTextOfAPicture) {
  // No FakeOcr lives here, so the picture goes through the real OCR. Only the digits are looked
  // for, as the rest of the recognised text may vary.
  auto deck = platform::office::pptx::Presentation::open(fixture("basic.pptx"));
  std::string text = ppt::extract_shape_text(*deck.slides()[5].shapes()[1], 5, 1);
  EXPECT_NE(text.find("4711"), std::string::npos) << text;
}

// ---- slide walk ----------------------------------------------------------------------

TEST(PptSlideWalk, ReadingOrderNumbersAndEntries) {
  ppt::NorvanePPTLoader loader(fixture("basic.pptx"));
  auto no_top = text_box("no top");
  auto right = text_box("right", 100, 50), left = text_box("left", 100, 10), lower = text_box("lower", 101, 0);
  auto empty = text_box("", 0, 0);
  // Stored out of order on purpose. The walk sorts by top and then by left, so left (100, 10)
  // precedes right (100, 50), and lower (101, 0) follows both; a shape without a top goes last.
  platform::office::pptx::Slide slide({no_top, right, lower, left, empty});
  auto r = loader.load_page({&slide, 2});
  EXPECT_EQ(r["slide_number"], 3);
  std::vector<std::string> order;
  // An entry whose shape gave no text has no "text" key, and "-" marks it.
  for (const auto& e : r["shapes"]) order.push_back(e.value("text", std::string("-")));
  EXPECT_EQ(order, (std::vector<std::string>{"-", "left", "right", "lower", "no top"}));
  // Shape numbers follow the reading order: the empty box is stored last and still gets number 1.
  EXPECT_EQ(r["shapes"][0].dump(), R"({"shape_number":1,"shape_type":"TEXT_BOX"})");

  // The flag is read on each call to load_page, so the same loader can switch between short and
  // detailed entries.
  loader.detailed_output = true;
  auto d = loader.load_page({&slide, 2});
  // Comparing the dumped string fixes the order of the keys as well as their values. Sizes that
  // were never set appear as null.
  EXPECT_EQ(d["shapes"][1].dump(),
            R"({"type":"TEXT_BOX","position":{"left":10,"top":100},"shape_number":2,"width":null,"height":null,"text":"left"})");
}

TEST(PptSlideWalk, FailuresStayWithTheirShape) {
  ppt::NorvanePPTLoader loader(fixture("basic.pptx"), 32, true);
  auto untyped_fail = text_box("typed?", 0, 0);
  // An empty message is still a failure: what matters is that the field is set, and the warning
  // below ends right after its colon.
  untyped_fail->type_error = "";
  auto broken = text_box("x", 1, 0);
  broken->text_error = "cannot read";
  auto after = text_box("after", 2, 0);
  auto weird = text_box("ink", 3, 0);
  weird->type = ShapeType::INK;
  // The tops are 0, 1, 2 and 3 for untyped_fail, broken, after and weird, which gives the order of
  // the entries checked below.
  platform::office::pptx::Slide slide({after, broken, untyped_fail, weird});
  Capture c;
  auto r = loader.load_page({&slide, 0});
  const auto& shapes = r["shapes"];
  EXPECT_EQ(shapes[0]["type"], "UNRECOGNIZED");
  EXPECT_EQ(shapes[0]["text"], "typed? typed?");
  // The failing shape keeps its number and becomes an ERROR entry, and the shapes after it are
  // still read.
  EXPECT_EQ(shapes[1].dump(), R"({"shape_number":2,"shape_type":"ERROR","error":"cannot read"})");
  EXPECT_EQ(shapes[2]["text"], "after");
  // A type without handling of its own is reported by name and number instead of being dropped.
  EXPECT_EQ(shapes[3]["type"], "UNKNOWN_INK (22)");
  auto w = warnings(c);
  EXPECT_EQ(w[0], "Error getting shape type at slide 1, shape 1: ");
  EXPECT_NE(std::find(w.begin(), w.end(), "Error processing shape at slide 1, shape 2: cannot read"), w.end());

  // A position read that fails: one sorting warning, stored order.
  c.clear();
  auto unsortable = text_box("first stored", 9, 9);
  unsortable->position_error = "no position";
  // Sorted by top, the second shape (0) would come before the first (9). The stored order
  // therefore shows that the sort was given up as a whole.
  platform::office::pptx::Slide slide2({unsortable, text_box("second stored", 0, 0)});
  loader.detailed_output = false;
  auto r2 = loader.load_page({&slide2, 1});
  EXPECT_EQ(r2["shapes"][0]["text"], "first stored");
  EXPECT_EQ(warnings(c), std::vector<std::string>{"Error sorting shapes at slide 2: no position"});
}

// ---- load ------------------------------------------------------------------------------

TEST(PptLoad, OneRecordPerSlideInDeckOrder) {
  // The pictures in the deck now give a fixed text, so whole records can be compared exactly.
  FakeOcr ocr("INVOICE 4711");
  Capture c;
  ppt::NorvanePPTLoader loader(fixture("basic.pptx"));
  auto docs = *loader.load();
  ASSERT_EQ(docs.size(), 10u);
  std::vector<std::string> expected = {
      "Quarterly Report\nFirst point Second point",
      "left\nright\nlower\nAlpha Beta",
      "Table\"\"\"\na | b\\nc\n | d\n\"\"\"",
      "Sales 2024",
      "A B C D",
      "Scan below\nINVOICE 4711",
      "INVOICE 4711\nINVOICE 4711",  // both pictures of slide 7 (OCR stand-in)
      "after the pictures",
      "a b a\nb\nx y",
      ""};
  // The last slide has no text and still gets its record, so page numbers run without gaps.
  for (std::size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(docs[i].page_content, expected[i]) << "slide " << i + 1;
    EXPECT_EQ(docs[i].metadata["page_number"], static_cast<int>(i) + 1);
  }
  // The dump pins the order of the metadata keys too.
  EXPECT_EQ(docs[0].metadata.dump(),
            "{\"source\":\"" + fixture("basic.pptx") + "\",\"file_directory\":\"" + std::string(NORVANE_FIXTURES_DIR) +
                "/pptx\",\"filename\":\"basic.pptx\",\"filetype\":\"" + ppt::kPptxFiletype + "\",\"page_number\":1}");
  // The broken relationship and the corrupt picture of slide 8 are warnings.
  EXPECT_TRUE(c.contains("Error processing shape at slide 8, shape 1: "));
  EXPECT_TRUE(c.contains("Error processing image at slide 8, shape 2: "));

  // Same records with one worker or detailed entries.
  ppt::NorvanePPTLoader one(fixture("basic.pptx"), 1, true);
  // Documents are compared whole and in order, so neither the number of workers nor the detailed
  // entries may show in the records.
  EXPECT_EQ(*one.load(), docs);
}

TEST(PptLoad, PoolSizeAndBadDecks) {
  ppt::NorvanePPTLoader zero(fixture("forty.pptx"), 0);
  // The constructor accepts a pool size of 0; the refusal comes from load().
  EXPECT_THROW(zero.load(), std::invalid_argument);
  EXPECT_THROW(ppt::NorvanePPTLoader(fixture("not_a_zip.pptx")).load(), platform::office::OfficeError);
  EXPECT_THROW(ppt::NorvanePPTLoader(fixture("no_presentation.pptx")).load(), platform::office::OfficeError);
  // One unusable slide fails the load with that slide's error (and is not
  // reported as a sorting problem).
  {
    Capture sorting;
    try {
      ppt::NorvanePPTLoader(fixture("missing_slide.pptx")).load();
      FAIL();
    } catch (const platform::office::pptx::DeckError& e) {
      // The error has to name the slide, so that a user can find it in a long deck.
      EXPECT_NE(std::string(e.what()).find("slide 2"), std::string::npos);
    }
    EXPECT_FALSE(sorting.contains("Error sorting shapes"));
  }
  // A zip bomb picture costs that picture only.
  Capture c;
  auto docs = *ppt::NorvanePPTLoader(fixture("zip_bomb.pptx")).load();
  EXPECT_EQ(docs.at(0).page_content, "text beside the bomb");
  EXPECT_TRUE(c.contains("Error processing shape at slide 1, shape 2: "));
  // Groups past the bound load without their deepest members.
  EXPECT_EQ(ppt::NorvanePPTLoader(fixture("groups_100.pptx")).load()->size(), 1u);

  auto forty = *ppt::NorvanePPTLoader(fixture("forty.pptx"), 8).load();
  ASSERT_EQ(forty.size(), 40u);
  // Eight workers may finish slides in any order; the record at index 39 must still be slide 40.
  EXPECT_EQ(forty[39].page_content, "Slide 40 title\nPoint 40.1 Point 40.2");
}

TEST(PptLoad, ExtensionsChooseTheRoad) {
  // The extension is lowered before it is compared. A null loader means that this class reads the
  // slides itself, while a set one means that the work is handed on.
  ppt::NorvanePPTLoader upper(fixture("BASIC_UPPER.PPTX"));
  EXPECT_EQ(upper.file_extension, ".pptx");
  EXPECT_EQ(upper.loader, nullptr);

  // A .pptx loader with 0 workers throws on load(), as PoolSizeAndBadDecks shows. Loading here
  // proves that the pool is not used.
  ppt::NorvanePPTLoader macro(fixture("macro.pptm"), 0);
  ASSERT_NE(macro.loader, nullptr);
  auto docs = *macro.load();  // max_workers plays no part
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].page_content, "Macro deck\n\nbody text");
  EXPECT_EQ(docs[0].metadata["filetype"], "application/vnd.ms-powerpoint.presentation.macroEnabled.12");

  for (const char* name : {"notes.txt", ".hidden", "noext", "deck."}) {
    // Only the name decides, and an unsupported format is no error yet: construction succeeds, and
    // the failure comes from load(), as the .bak file below shows.
    ppt::NorvanePPTLoader other(fixture(name));
    EXPECT_NE(other.loader, nullptr) << name;
  }
  EXPECT_THROW(ppt::NorvanePPTLoader(fixture("not_a_zip.pptx.bak")).load(),
               platform::framework::UnsupportedFormatError);
}

TEST(PptLoad, OptionsFromTheHost) {
  using Json = ppt::Json;
  EXPECT_EQ(ppt::loader_options(Json::object()), std::make_pair(32LL, false));
  // A fraction is cut, not rounded, so 8.9 gives 8. A string counts as true when it is not empty.
  EXPECT_EQ(ppt::loader_options(Json{{"max_workers", 8.9}, {"detailed_output", "yes"}}), std::make_pair(8LL, true));
  EXPECT_EQ(ppt::loader_options(Json{{"max_workers", 4}, {"detailed_output", ""}}), std::make_pair(4LL, false));
  EXPECT_THROW(ppt::loader_options(Json{{"max_workers", "many"}}), std::invalid_argument);
  // Beyond the integer range: no overflow, just a huge or a refused pool size.
  EXPECT_GT(ppt::loader_options(Json{{"max_workers", 1e300}}).first, 1LL << 60);
  // In C++, converting a double outside the range of the integer type is undefined, so such values
  // have to be bounded before the cast; the sign must survive that.
  EXPECT_LT(ppt::loader_options(Json{{"max_workers", -1e300}}).first, 0);
}

TEST(PptLoad, TimingCheckReportsEachSettingAndWritesTheLastRun) {
  fs::path dir = fs::temp_directory_path() / ("ppt-timing-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // timing_check prints its results to standard output, which is collected here to be searched.
  StdoutCapture out;
  ppt::timing_check(fixture("gaps.pptx"), dir.string());
  const std::string text = out.text();
  // The text is matched only up to the measured time, which differs from run to run.
  for (const char* line : {"max_workers=1: 3 slides in ", "max_workers=8: 3 slides in ", "max_workers=32: 3 slides in ",
                           "max_workers=32 detailed_output: 3 slides in "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    auto j = platform::text::loads(platform::os::read_file(e.path()));
    ASSERT_EQ(j.size(), 3u);
    // The names end in a time stamp the test does not know, so the prefix tells the two files
    // apart. The key "type" appears only in detailed entries; short ones have "shape_type".
    if (e.path().filename().string().rfind("ppt_slides_", 0) == 0) {
      EXPECT_EQ(j[0]["shapes"][0]["type"], "TEXT_BOX");
    } else {
      EXPECT_EQ(j[2]["page_content"], "three");
    }
  }
  // One file of records and one of slide results: earlier settings leave no files of their own.
  EXPECT_EQ(files, 2);
  fs::remove_all(dir);
}
