#include "platform/ocr/ocr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <tuple>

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
  // Each line's words, left to right, inside its box.
  const std::vector<std::string> words{"SECOND", "LINE", "HERE"};
  ASSERT_EQ(read[1].words.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const ocr::WordText& w = read[1].words[i];
    EXPECT_EQ(w.text, words[i]);
    EXPECT_GT(w.confidence, 50);
    EXPECT_GE(w.box.x0, read[1].box.x0);
    EXPECT_LE(w.box.x1, read[1].box.x1);
    if (i > 0) {
      EXPECT_LT(read[1].words[i - 1].box.x1, w.box.x0);
    }
  }

  // One line of the picture read alone.
  img::PixelArray one = rendered({"SINGLE LINE"}).to_array();
  auto line = engine.read_line({one.data.data(), one.width, one.height, one.channels, 150});
  EXPECT_EQ(squeeze(line.text), "SINGLELINE");
  EXPECT_EQ(line.box.x1, one.width);
  // ...with its words, in the picture's pixels.
  ASSERT_EQ(line.words.size(), 2u) << line.text;
  EXPECT_EQ(line.words[0].text, "SINGLE");
  EXPECT_EQ(line.words[1].text, "LINE");
  EXPECT_LT(line.words[0].box.x1, line.words[1].box.x0);
  EXPECT_LE(line.words[1].box.x1, one.width);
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

namespace {

// Everything an engine reads of a picture, in every mode the callers use.
struct Reading {
  std::vector<ocr::LineText> lines, block_lines;
  ocr::LineText line, block;
  std::size_t layout_lines = 0;
};

Reading read_all(ocr::Engine& engine, const ocr::Raster& raster) {
  Reading r;
  r.lines = engine.read_lines(raster);
  r.block_lines = engine.read_block_lines(raster);
  r.line = engine.read_line(raster);
  r.block = engine.read_block(raster);
  for (const auto& b : engine.analyse_layout(raster)) r.layout_lines += b.lines.size();
  return r;
}

void expect_same(const std::vector<ocr::LineText>& a, const std::vector<ocr::LineText>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].text, b[i].text) << what << " line " << i;
    EXPECT_EQ(a[i].confidence, b[i].confidence) << what << " line " << i;
    EXPECT_EQ(std::tie(a[i].box.x0, a[i].box.y0, a[i].box.x1, a[i].box.y1),
              std::tie(b[i].box.x0, b[i].box.y0, b[i].box.x1, b[i].box.y1))
        << what << " line " << i;
  }
}

void expect_same(const Reading& a, const Reading& b) {
  expect_same(a.lines, b.lines, "read_lines");
  expect_same(a.block_lines, b.block_lines, "read_block_lines");
  expect_same({a.line, a.block}, {b.line, b.block}, "read_line, read_block");
  EXPECT_EQ(a.layout_lines, b.layout_lines);
}

// Sets the pool's budget for one test and puts the default back.
struct BudgetScope {
  explicit BudgetScope(std::size_t bytes) { ocr::set_engine_budget(bytes); }
  ~BudgetScope() { ocr::set_engine_budget(ocr::kDefaultEngineBudget); }
};

}  // namespace

// An engine of the pool has read other pictures in other modes before (a
// table cell as one block, a line alone, a page's layout): what it reads next
// must be what a fresh engine reads, or results would depend on which
// engine happened to serve which region. The same holds for a picture handed
// over as grey colour pixels and as its one grey channel.
TEST(OcrEnginePool, AReusedEngineReadsLikeAFreshOne) {
  const ocr::Options options{"eng", 1, 3};
  img::PixelArray cell = rendered({"Total 4,711.50", "net of tax"}).to_array();
  const ocr::Raster cell_raster{cell.data.data(), cell.width, cell.height, cell.channels, 200};
  Reading fresh;
  {
    ocr::Engine engine(options);
    fresh = read_all(engine, cell_raster);
  }
  ASSERT_FALSE(fresh.lines.empty());

  img::PixelArray other = rendered({"ORDER 2024 ITEM 4711", "SECOND LINE", "Quarterly Report 3"}).to_array();
  const ocr::Raster other_raster{other.data.data(), other.width, other.height, other.channels, 150};
  const ocr::Engine* used = nullptr;
  {
    auto lease = ocr::lease_engine(options);
    used = &*lease;
    read_all(*lease, other_raster);
    lease->read_line(other_raster);
  }
  auto lease = ocr::lease_engine(options);
  ASSERT_EQ(&*lease, used) << "the idle engine is lent again";
  expect_same(fresh, read_all(*lease, cell_raster));

  // The grey channel alone reads the same as the grey colour pixels.
  std::vector<unsigned char> grey;
  for (std::size_t i = 0; i < cell.data.size(); i += 3) grey.push_back(cell.data[i]);
  expect_same(fresh, read_all(*lease, {grey.data(), cell.width, cell.height, 1, 200}));
}

// The budget bounds the engines and the readings at once; leases never
// deadlock, even when a thread that holds one asks for another; idle engines
// of another option set make room.
TEST(OcrEnginePool, TheBudgetBoundsEnginesAndReadings) {
  const ocr::Options eng{"eng", 1, 7};
  img::PixelArray px = rendered({"BUDGET 42"}).to_array();
  const ocr::Raster raster{px.data.data(), px.width, px.height, px.channels, 150};
  const std::size_t working = ocr::reading_size(raster);
  ASSERT_GT(working, 0u);
  BudgetScope budget(2 * (ocr::engine_size(eng) + working));

  std::atomic<int> reading{0}, most{0};
  std::vector<int> tasks(12, 0);
  platform::pool::map(
      [&](int) {
        auto lease = ocr::lease_engine(eng, working);
        const int now = ++reading;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        const std::string text = lease->read_line(raster).text;
        --reading;
        return text;
      },
      tasks, 6);
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(ocr::engine_pool_state().engines, 2u);
  EXPECT_EQ(ocr::engine_pool_state().leased, 0u);

  {
    // A second lease on a thread that holds one proceeds over the budget.
    BudgetScope tight(ocr::engine_size(eng));
    auto first = ocr::lease_engine(eng, working);
    auto second = ocr::lease_engine(eng, working);
    EXPECT_NE(&*first, &*second);
  }
  {
    // Room for one engine: the idle ones of another option set go.
    BudgetScope one(ocr::engine_size(eng));
    { auto lease = ocr::lease_engine(eng); }
    auto other = ocr::lease_engine({"eng", 1, 6});
    EXPECT_EQ(ocr::engine_pool_state().engines, 1u);
    EXPECT_EQ(squeeze(other->read_line(raster).text), "BUDGET42");
  }
}
