/*
 * Runs get_image_ocr_txt against the real Tesseract engine and then through a hook, so the
 * language data must be installed. The hook is shared by the whole process: the first two tests
 * need none in place, and the last one removes its own.
 */
#include "host/utils/ocr.hpp"

#include <gtest/gtest.h>

#include "host/logging.hpp"
#include "platform/image/image.hpp"
#include "platform/image/image_testing.hpp"

using host::utils::ocr::get_image_ocr_txt;
using host::utils::ocr::set_image_ocr_hook;

TEST(HostOcr, ReadsPictureBytesStripped) {
  std::string jpeg =
      platform::image::testing::text_picture(900, 160, {"Figure 7 Revenue"}, 100, 0, 1.8, 3).encode_jpeg();
  std::string text = get_image_ocr_txt(jpeg);
  EXPECT_NE(text.find("Revenue"), std::string::npos) << text;
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
}

TEST(HostOcr, UnreadableBytesGiveEmptyTextAndAWarning) {
  // Tesseract takes no side over 32767 pixels; that picture itself is fine.
  const std::string tall =
      platform::image::Image::create("L", 2, 40000).encode_png();
  // The first three inputs fail while being opened as a picture; the tall one opens but is refused
  // by the engine, as 40000 exceeds 32767. The expected fragment tells the two failures apart.
  const std::pair<std::string, const char*> cases[] = {
      {std::string(), "cannot identify image file"},
      {std::string("%PDF-1.4 not a picture"), "cannot identify image file"},
      {std::string("\x89PNG\r\n\x1a\n", 8), "cannot identify image file"},
      {tall, "OCR skipped a picture it cannot recognise"},
  };
  for (const auto& [bytes, fragment] : cases) {
    // A new capture for each case keeps the count at exactly one warning.
    host::logging::Capture capture;
    EXPECT_EQ(get_image_ocr_txt(bytes), "");
    auto warnings = capture.messages(host::logging::Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(fragment), std::string::npos) << warnings[0];
  }
}

TEST(HostOcr, HookReplacesAndRestores) {
  auto previous = set_image_ocr_hook([](std::string_view bytes) { return "fake:" + std::string(bytes); });
  EXPECT_FALSE(previous);
  EXPECT_EQ(get_image_ocr_txt("abc"), "fake:abc");
  // The returned hook is the fake set above, which shows that replacing hands back the one in
  // place.
  auto mine = set_image_ocr_hook(nullptr);
  EXPECT_TRUE(mine);
  host::logging::Capture capture;
  EXPECT_EQ(get_image_ocr_txt("abc"), "");  // Tesseract again: not a picture
  EXPECT_TRUE(capture.contains("cannot identify"));
}
