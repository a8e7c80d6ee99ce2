/*
 * Checks rendering, sampling, text reading, cropping and memory release against small PDFs built
 * in memory, a synthetic page image and a fake device runtime. The PDF helpers give pages known
 * sizes or text, and gradient gives pixels that encode their own position, so expected values can
 * be worked out by hand. Log messages are read through a Capture that lives as long as the scope
 * being checked. The device test replaces the process-wide runtime and puts the former one back at
 * its end.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"

#include <gtest/gtest.h>

#include <set>

#include "host/logging.hpp"
#include "platform/device/device.hpp"

namespace pt = community::document_loaders::pipeline_loader::loader_utils::page_tools;
namespace pdf = platform::pdf;
using Json = pt::Json;

namespace {

// A PDF whose page i is widths[i] x heights[i] points and says "page i".
std::vector<unsigned char> make_pdf(const std::vector<std::pair<double, double>>& sizes) {
  pdf::Document doc = pdf::Document::create();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    int p = doc.add_page(sizes[i].first, sizes[i].second);
    doc.draw_text(p, {10, 30}, "page " + std::to_string(i), pdf::StandardFont::kHelvetica, 12);
  }
  // Tests get bytes, not the open document, so they go through the same opening step as callers
  // do.
  return doc.save_bytes();
}

// A one-page PDF written by hand, for page sizes writers refuse.
std::vector<unsigned char> raw_pdf_of_size(int side) {
  // The text has no cross-reference table, so the reader has to find the objects by itself.
  const std::string s = std::to_string(side);
  const std::string text =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + s + " " + s + "]>>endobj\n"
      "trailer<</Root 1 0 R>>\n%%EOF\n";
  return {text.begin(), text.end()};
}

TEST(PageTools, RendersEveryPageInRangeAndPlaceholdersElsewhere) {
  const auto bytes = make_pdf({{200, 100}, {200, 100}, {200, 100}});
  auto all = pt::load_images_from_pdf(bytes);
  ASSERT_EQ(all.size(), 3u);
  for (const auto& page : all) {
    // 200 x 200/72 is 555.6 and 100 x 200/72 is 277.8, which the renderer rounds to 556 and 278.
    EXPECT_EQ(page.width, 556);  // 200 pt at 200/72
    EXPECT_EQ(page.height, 278);
    EXPECT_EQ(page.img.width, page.width);
    EXPECT_EQ(page.img.height, page.height);
    EXPECT_EQ(page.img.channels, 3);
    // The exact byte count shows that rows carry no padding.
    EXPECT_EQ(page.img.data.size(), 556u * 278u * 3u);
    EXPECT_EQ(page.img.data[0], 255);  // white paper, no alpha
  }
  struct Case {
    int start;
    std::optional<int> end;
    std::vector<bool> rendered;
    bool warns;
  };
  // An end of 5 is past the last page and warns, while -7 means the last page and stays silent. A
  // start of 4 leaves only placeholders, and a start of -3 begins at page 0.
  const Case cases[] = {
      {1, 1, {false, true, false}, false}, {0, 5, {true, true, true}, true},
      {0, 2, {true, true, true}, false},   {1, -7, {false, true, true}, false},
      {4, std::nullopt, {false, false, false}, false}, {-3, 0, {true, false, false}, false},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps one case's warning from counting in the next.
    host::logging::Capture capture;
    auto pages = pt::load_images_from_pdf(bytes, 72, c.start, c.end);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(!pages[i].img.empty(), c.rendered[i]) << c.start << " page " << i;
      if (c.rendered[i]) EXPECT_EQ(pages[i].width, 200);  // 72 dpi: one pixel per point
      else EXPECT_EQ(pages[i].width, 0);
    }
    EXPECT_EQ(capture.contains("end_page_id is out of range, use images length"), c.warns) << c.start;
  }
}

TEST(PageTools, OversizedPagesFallBackThenFit) {
  // 2000 x 1000 pt at 200 dpi is over the cap: one pixel per point instead.
  auto wide = pt::load_images_from_pdf(make_pdf({{2000, 1000}}));
  // At 200 dpi the width would be about 5556 pixels, over the cap of 4500.
  EXPECT_EQ(wide[0].width, 2000);
  EXPECT_EQ(wide[0].height, 1000);
  // Exactly 4500 px passes.
  auto exact = pt::load_images_from_pdf(make_pdf({{1620, 100}}));
  // 1620 x 200/72 is exactly 4500, so the cap is inclusive and the page keeps its full zoom.
  EXPECT_EQ(exact[0].width, 4500);
  // A 40,000 pt square page does not fit even at one pixel per point: it is
  // scaled to fit, never rendered unbounded.
  auto huge = pt::load_images_from_pdf(raw_pdf_of_size(40000));
  EXPECT_LE(huge[0].width, pt::kMaxPageSide);
  // Each shrinking step takes 0.1 percent, about 4.5 pixels, so this bound leaves room for two
  // steps at most.
  EXPECT_GT(huge[0].width, pt::kMaxPageSide - 10);
  EXPECT_EQ(huge[0].img.data.size(),
            static_cast<std::size_t>(huge[0].width) * static_cast<std::size_t>(huge[0].height) * 3u);
}

TEST(PageTools, BadBytesAreAClearError) {
  const std::string text = "not a pdf at all";
  std::vector<unsigned char> bytes(text.begin(), text.end());
  EXPECT_THROW(pt::load_images_from_pdf(bytes), pdf::PdfError);
  EXPECT_THROW(pt::extract_pages(bytes), pdf::PdfError);
  // Empty input must raise the same error as bytes that are no PDF.
  EXPECT_THROW(pt::load_images_from_pdf({}), pdf::PdfError);
}

TEST(PageTools, SampleCountAndSamples) {
  // Fractions are cut before the cap applies: 7.9 gives 7, and 12.9 gives 12 and then 10.
  const std::pair<double, long long> counts[] = {{3, 3}, {9, 9}, {10, 10}, {250, 10},
                                                 {0, 0}, {12.9, 10}, {7.9, 7}, {-2, -2}};
  for (auto [n, want] : counts) EXPECT_EQ(pt::calculate_sample_count(n), want) << n;

  std::vector<std::pair<double, double>> sizes;
  // Widths run from 100 to 139 points without a repeat, so a width identifies its source page.
  for (int i = 0; i < 40; ++i) sizes.push_back({100.0 + i, 100});
  auto sample = pt::extract_pages(make_pdf(sizes));
  ASSERT_EQ(sample.page_count(), 10);
  std::set<double> widths;
  for (int i = 0; i < 10; ++i) widths.insert(sample.page_bounds(i).width());
  EXPECT_EQ(widths.size(), 10u);  // distinct pages

  auto four = pt::extract_pages(make_pdf({{101, 100}, {102, 100}, {103, 100}, {104, 100}}));
  ASSERT_EQ(four.page_count(), 4);
  widths.clear();
  for (int i = 0; i < 4; ++i) widths.insert(four.page_bounds(i).width());
  // With fewer than ten pages each one must be drawn; comparing sets ignores the random order.
  EXPECT_EQ(widths, (std::set<double>{101, 102, 103, 104}));
}

TEST(PageTools, PageTextNeverFailsOnABadPage) {
  auto doc = pdf::Document::open_bytes(make_pdf({{200, 100}, {200, 100}, {200, 100}}));
  EXPECT_NE(pt::extract_page_text(doc, 2).find("page 2"), std::string::npos);
  host::logging::Capture capture;
  // Index 3 is one past the last page, the nearest index that must fail.
  EXPECT_EQ(pt::extract_page_text(doc, 3), "");
  // Counted before the call with -1 below, which logs a message of its own.
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].rfind("提取页面 3 文本时出错: ", 0), 0u);
  EXPECT_EQ(pt::extract_page_text(doc, -1), "");
}

// A 300 x 200 page image whose pixel (x, y) is (x % 256, y % 256, 7).
pt::ImageArray gradient() {
  // The arguments are height, width, channels, so this is 200 rows of 300 pixels.
  pt::ImageArray img(200, 300, 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      auto* px = img.row(y) + x * 3;
      // The value wraps at 256, so column 256 reads 0 again; the pixel checks below stay left of
      // that.
      px[0] = static_cast<std::uint8_t>(x % 256);
      px[1] = static_cast<std::uint8_t>(y % 256);
      px[2] = 7;
    }
  return img;
}

TEST(PageTools, CropsRegionsOntoWhiteCanvases) {
  const auto page = gradient();
  {
    auto [img, list] = pt::crop_img(Json{{"poly", {10.9, 20.2, 110.5, 20.2, 110.5, 60.7, 10.9, 60.7}}}, page);
    // The corners truncate to (10, 20) and (110, 60), which leaves a region of 100 x 40.
    EXPECT_EQ(list, (pt::UsefulList{0, 0, 10, 20, 110, 60, 100, 40}));
    EXPECT_EQ(img.width, 100);
    EXPECT_EQ(img.height, 40);
    // The crop's first pixel is page pixel (10, 20), and its red and green values say so.
    EXPECT_EQ(img.row(0)[0], 10);
    EXPECT_EQ(img.row(0)[1], 20);
  }
  {
    // Only the first and third corners count; margins frame the region.
    auto [img, list] = pt::crop_img(Json{{"poly", {10, 20, 999, -5, 110, 60, -3, 77}}}, page, 50, 50);
    // Margins of 50 on both sides make the canvas 100 + 100 = 200 wide and 40 + 100 = 140 high.
    EXPECT_EQ(list, (pt::UsefulList{50, 50, 10, 20, 110, 60, 200, 140}));
    EXPECT_EQ(img.row(50)[50 * 3], 10);         // page pixel (10, 20)
    // Row 89 is 50 + 39 and column 149 is 50 + 99, the region's last pixel; offset 1 reads green,
    // which holds the page row.
    EXPECT_EQ(img.row(89)[149 * 3 + 1], 59);    // page pixel (109, 59)
    EXPECT_EQ(img.row(49)[50 * 3], 255);        // margin above
    EXPECT_EQ(img.row(90)[149 * 3], 255);       // margin below
    EXPECT_EQ(img.row(60)[150 * 3], 255);       // margin right
  }
  {
    // A region reaching outside the image is clipped to it.
    auto [img, list] = pt::crop_img(Json{{"poly", {-20, 150, 0, 0, 320, 400, 0, 0}}}, page, 5, 5);
    // x from -20 to 320 clips to 0 to 300 and y from 150 to 400 clips to 150 to 200; margins of 5
    // then give 310 x 60.
    EXPECT_EQ(list, (pt::UsefulList{5, 5, 0, 150, 300, 200, 310, 60}));
    EXPECT_EQ(img.row(5)[5 * 3 + 1], 150);
    // Zero width and inverted regions give empty crops.
    auto zero = pt::crop_img(Json{{"poly", {40, 10, 0, 0, 40, 30, 0, 0}}}, page);
    // Entry 6 is the canvas width, which is 0 because this call has no margins.
    EXPECT_EQ(zero.second[6], 0);
    EXPECT_TRUE(zero.first.empty());
    auto inverted = pt::crop_img(Json{{"poly", {90, 90, 0, 0, 10, 10, 0, 0}}}, page);
    EXPECT_EQ(inverted.second[6], 0);
  }
  EXPECT_THROW(pt::crop_img(Json{{"bbox", {1, 2, 3, 4}}}, page), std::invalid_argument);
  // Five numbers leave out poly[5], the bottom edge.
  EXPECT_THROW(pt::crop_img(Json{{"poly", {1, 2, 3, 4, 5}}}, page), std::invalid_argument);
  // The string stands at index 4, which is read as the right edge.
  EXPECT_THROW(pt::crop_img(Json{{"poly", {1, 2, 3, 4, "x", 6}}}, page), std::invalid_argument);
  EXPECT_THROW(pt::crop_img(Json{{"poly", {1, 2, 3, 4, 5, 6}}}, page, -1, 0), std::invalid_argument);
}

TEST(PageTools, DeviceMemory) {
  // The former runtime is kept because the setting is process-wide and is restored at the end.
  auto previous = platform::device::set_runtime(nullptr);
  // The null runtime: nothing measured, releases are no-ops.
  EXPECT_EQ(pt::get_vram("cuda"), std::nullopt);
  pt::clean_memory();
  pt::clean_memory("npu:0");

  // The test keeps its own pointer so that it can change the fake and read its calls after
  // installing it.
  auto fake = std::make_shared<platform::device::FakeRuntime>();
  platform::device::set_runtime(fake);
  fake->cuda = true;
  // The first device has exactly 8 GiB; the second has 8000000000 / 1073741824, about 7.45 GiB.
  fake->gpus = {{8ull * 1073741824}, {8000000000ull}};
  EXPECT_EQ(pt::get_vram("cuda"), 8.0);
  EXPECT_DOUBLE_EQ(*pt::get_vram("cuda:1"), 7.450580596923828);
  EXPECT_EQ(pt::get_vram("cpu"), std::nullopt);
  EXPECT_EQ(pt::get_vram("mps"), std::nullopt);
  // The npu flag is still off here, so the name alone gives no size.
  EXPECT_EQ(pt::get_vram("npu"), std::nullopt);

  struct Case {
    const char* device;
    std::vector<std::string> releases;
  };
  // mps and npu expect no release because their flags are set only after this loop.
  const Case cases[] = {{"cuda", {"cuda_empty_cache", "cuda_ipc_collect"}},
                        {"cuda:0", {"cuda_empty_cache", "cuda_ipc_collect"}},
                        {"cpu", {}},
                        {"mps", {}},
                        {"npu:1", {}}};
  for (const Case& c : cases) {
    // The call log keeps growing over the cases, so only entries from this position on belong to
    // the current one.
    auto before = fake->calls().size();
    pt::clean_memory(c.device);
    std::vector<std::string> releases;
    for (auto i = before; i < fake->calls().size(); ++i)
      if (fake->calls()[i].find("empty_cache") != std::string::npos ||
          fake->calls()[i].find("ipc") != std::string::npos)
        releases.push_back(fake->calls()[i]);
    EXPECT_EQ(releases, c.releases) << c.device;
  }
  fake->npu = true;
  fake->mps = true;
  pt::clean_memory("npu:1");
  pt::clean_memory("mps");
  auto calls = fake->calls();
  EXPECT_EQ(calls[calls.size() - 1], "mps_empty_cache");
  // The entry between the two releases is the availability query for mps.
  EXPECT_EQ(calls[calls.size() - 3], "npu_empty_cache");

  host::logging::Capture capture;
  pt::clean_vram("cuda");  // exactly 8 GiB: released
  ASSERT_EQ(capture.messages().size(), 1u);
  // The time is rounded to two decimals, and the fake's release is quick enough to round to zero.
  EXPECT_EQ(capture.messages()[0], "gc time: 0.0");
  capture.clear();
  // 8.5 GiB lies just over the default threshold, so nothing is released or logged.
  fake->gpus[0].total = 8ull * 1073741824 + 1073741824 / 2;
  pt::clean_vram("cuda");
  pt::clean_vram("cpu");
  EXPECT_TRUE(capture.messages().empty());
  // The same device counts as small once the threshold is 16.
  pt::clean_vram("cuda", 16);
  EXPECT_EQ(capture.messages().size(), 1u);
  platform::device::set_runtime(previous);
}

}  // namespace
