#include "platform/ocr/ocr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/image/image_testing.hpp"
#include "platform/pool/pool.hpp"

namespace ocr = platform::ocr;
namespace img = platform::image;

namespace {

// Black English text on white, large enough for any recogniser.
img::Image rendered(const std::vector<std::string>& lines) {
  return img::testing::text_picture(900, 80 + 70 * static_cast<int>(lines.size()), lines, 80, 70, 1.6, 3);
}

// Compares loosely: case and spacing vary between engines and versions.
std::string squeeze(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

}  // namespace

TEST(Ocr, ReadsRenderedTextInEachLanguageSet) {
  auto picture = rendered({"HELLO WORLD 2024", "Quarterly Report"});
  for (const char* lang : {"eng", "chi_sim+eng"}) {
    std::string text = ocr::image_to_string(picture, {.lang = lang});
    std::string s = squeeze(text);
    EXPECT_NE(s.find("HELLO"), std::string::npos) << lang << ": " << text;
    EXPECT_NE(s.find("2024"), std::string::npos) << lang << ": " << text;
    EXPECT_NE(s.find("REPORT"), std::string::npos) << lang << ": " << text;
  }
}

TEST(Ocr, EncodedBytesAndPreparedPictures) {
  auto picture = rendered({"INVOICE 12345"});
  std::string png = picture.encode_png();
  EXPECT_NE(squeeze(ocr::image_to_string(png, "invoice.png", {.lang = "eng"})).find("INVOICE"),
            std::string::npos);
  // The bilevel picture that OCR preparation produces is read as well.
  auto bilevel = picture.convert("L").enhance_contrast(2.0).threshold(128);
  EXPECT_NE(squeeze(ocr::image_to_string(bilevel, {.lang = "eng"})).find("12345"), std::string::npos);
  // Transparent background: laid on white, not read as black.
  const img::Image rgba = img::testing::clear_light_pixels(picture, 128);
  EXPECT_NE(squeeze(ocr::image_to_string(rgba, {.lang = "eng"})).find("INVOICE"),
            std::string::npos);
  EXPECT_EQ(squeeze(ocr::image_to_string(img::Image::create("RGB", 200, 100), {.lang = "eng"})), "");
}

TEST(Ocr, OneEnginePerThreadAndOptionSet) {
  ocr::Engine* a = &ocr::thread_engine({.lang = "eng"});
  EXPECT_EQ(a, &ocr::thread_engine({.lang = "eng"}));
  EXPECT_NE(a, &ocr::thread_engine({.lang = "eng", .oem = 1, .psm = 6}));
  EXPECT_EQ(ocr::thread_engine().options().lang, "chi_sim");
  ocr::Engine* other = nullptr;
  std::thread([&] { other = &ocr::thread_engine({.lang = "eng"}); }).join();
  EXPECT_NE(other, a);
}

// The callers already recognise on one worker per page or slide; OpenMP teams
// of the engine's own would only oversubscribe the machine (and spin-wait).
// A team's threads stay parked until the thread that started it ends, so the
// process's thread count, taken on that thread, shows them.
TEST(Ocr, RecognitionStartsNoThreadsOfItsOwn) {
  if (std::getenv("OMP_THREAD_LIMIT")) GTEST_SKIP() << "OMP_THREAD_LIMIT is set; it already limits the teams";
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
  };
  // A page of lines, prepared as the loaders prepare pictures: the engine
  // starts its teams for pictures like this one.
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) lines.push_back("Line " + std::to_string(i) + ": ORDER 2024 ITEM " + std::to_string(4710 + i));
  auto page = rendered(lines).convert("L").enhance_contrast(2.0).threshold(128);
  std::ptrdiff_t before = 0, after = 0;
  std::string text;
  std::thread([&] {
    before = threads();
    text = ocr::image_to_string(page, {.lang = "chi_sim", .oem = 1, .psm = 3});
    after = threads();
  }).join();
  EXPECT_NE(squeeze(text).find("ORDER"), std::string::npos) << text;
  EXPECT_EQ(after, before);
}

TEST(Ocr, ErrorsAreNamed) {
  try {
    ocr::Engine e({.lang = "xx_nonexistent"});
    ADD_FAILURE();
  } catch (const ocr::OcrError& e) {
    EXPECT_NE(std::string(e.what()).find("xx_nonexistent"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ocr::Engine({.lang = "eng", .oem = 9}), ocr::OcrError);
  try {
    ocr::image_to_string(std::string("not a picture"), "slide 3 picture 1", {.lang = "eng"});
    ADD_FAILURE();
  } catch (const img::ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("slide 3 picture 1"), std::string::npos);
  }
}

TEST(Ocr, DataDirectoryOverride) {
  setenv("NORVANE_TESSDATA_DIR", "/nonexistent/tessdata", 1);
  EXPECT_EQ(ocr::tessdata_dir(), "/nonexistent/tessdata");
  try {
    ocr::Engine e({.lang = "eng"});
    ADD_FAILURE();
  } catch (const ocr::OcrError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/tessdata"), std::string::npos) << e.what();
  }
  unsetenv("NORVANE_TESSDATA_DIR");
  EXPECT_EQ(ocr::tessdata_dir(), "");
}

TEST(Ocr, LayoutLinesAndScripts) {
  const std::vector<std::string> text{"FIRST LINE OF TEXT", "SECOND LINE HERE", "THIRD ONE"};
  img::PixelArray px = rendered(text).to_array();
  ocr::Raster raster{px.data.data(), px.width, px.height, px.channels, 150};
  auto& engine = ocr::thread_engine(ocr::Options{"eng", 1, 3});

  auto blocks = engine.analyse_layout(raster);
  std::size_t lines = 0;
  for (const auto& b : blocks) {
    lines += b.lines.size();
    for (const auto& l : b.lines) {
      EXPECT_LT(l.x0, l.x1);
      EXPECT_LT(l.y0, l.y1);
    }
  }
  EXPECT_EQ(lines, 3u);

  auto read = engine.read_lines(raster);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(squeeze(read[1].text), "SECONDLINEHERE");
  EXPECT_GT(read[1].confidence, 50);
  EXPECT_LT(read[0].box.y1, read[1].box.y1);

  // One line of the picture read alone.
  img::PixelArray one = rendered({"SINGLE LINE"}).to_array();
  auto line = engine.read_line({one.data.data(), one.width, one.height, one.channels, 150});
  EXPECT_EQ(squeeze(line.text), "SINGLELINE");
  EXPECT_EQ(line.box.x1, one.width);
  EXPECT_EQ(squeeze(engine.read_block(raster).text), squeeze(text[0] + text[1] + text[2]));

  // Empty pictures give nothing, not an error.
  EXPECT_TRUE(engine.analyse_layout({}).empty());
  EXPECT_EQ(engine.read_line({}).text, "");

  auto& osd = ocr::thread_engine(ocr::Options{"osd", 0, 0});
  // Stroke fonts of capitals may pass for another alphabet; some script is found.
  EXPECT_NE(osd.detect_script(raster), "");
  img::PixelArray blank(200, 200, 3, 255);
  EXPECT_EQ(osd.detect_script({blank.data.data(), 200, 200, 3, 150}), "");
  // Votes by script name: some for the page's own letters, none for a name
  // the data does not know, none at all on a blank picture.
  const auto votes = osd.script_votes(raster, {"Latin", "Cyrillic", "Greek", "NoSuchScript"});
  ASSERT_EQ(votes.size(), 4u);
  EXPECT_GT(votes[0] + votes[1] + votes[2], 0.0);
  EXPECT_EQ(votes[3], 0.0);
  EXPECT_EQ(osd.script_votes({blank.data.data(), 200, 200, 3, 150}, {"Latin", "Han"}),
            (std::vector<double>{0.0, 0.0}));
}

// Engines that the shared worker team's threads started are released when
// those threads end. The team ends at exit, after the engine library's own
// process-wide data may already be gone: a process that recognised on the
// team must still end cleanly (it ended now and then with "double free or
// corruption" after writing its output).
TEST(OcrDeathTest, ProcessEndsCleanlyAfterRecognisingOnTheSharedTeam) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        img::PixelArray px = rendered({"EXIT CHECK"}).to_array();
        std::vector<int> work(16, 0);
        platform::pool::Workers::shared().map(
            [&](int) {
              auto& engine = ocr::thread_engine({.lang = "eng", .oem = 1, .psm = 7});
              return engine.read_line({px.data.data(), px.width, px.height, px.channels, 150}).text;
            },
            work);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
