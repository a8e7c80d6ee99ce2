/*
 * Checks that the shared OCR model can be replaced, removed and rebuilt, and that the built-in one
 * reads a drawn line in the expected JSON shape. The tests share one global slot, so the first
 * resets it when it ends and the second resets it before asking for a model. The second needs the
 * engine's language data on the machine.
 */
#include "host/celery_app.hpp"

#include <gtest/gtest.h>

#include "platform/image/image_testing.hpp"

namespace {
class FakeModel : public host::celery_app::OcrModel {
 public:
  // The answer carries the width, so a match proves that the call reached this object with the
  // picture given.
  nlohmann::ordered_json ocr(const platform::image::Image& img, bool, bool, bool) override {
    return nlohmann::ordered_json::array({{"line of " + std::to_string(img.width())}});
  }
};

// A picture of black text on white.
platform::image::Image text_picture(const std::string& text) {
  return platform::image::testing::text_picture(900, 150, {text}, 80, 70, 1.6, 3);
}
}  // namespace

TEST(CeleryApp, InstalledModelOrNoneReplacesTheBuiltInOne) {
  auto model = std::make_shared<FakeModel>();
  host::celery_app::set_preloaded_ocr_model(model);
  auto got = host::celery_app::get_preloaded_ocr_model();
  ASSERT_EQ(got, model);
  EXPECT_EQ(got->ocr(platform::image::Image::create("RGB", 5, 2), true, true, true)[0][0], "line of 5");
  // Installing nullptr is a choice of its own: the getter returns it and does not build the
  // built-in model.
  host::celery_app::set_preloaded_ocr_model(nullptr);
  EXPECT_EQ(host::celery_app::get_preloaded_ocr_model(), nullptr);
  host::celery_app::reset_preloaded_ocr_model();
}

TEST(CeleryApp, BuiltInModelReadsLinesOnce) {
  host::celery_app::reset_preloaded_ocr_model();
  auto model = host::celery_app::get_preloaded_ocr_model();
  ASSERT_NE(model, nullptr) << "the Tesseract language data is installed by scripts/install-deps.sh";
  EXPECT_EQ(host::celery_app::get_preloaded_ocr_model(), model);  // built once
  auto picture = text_picture("Preloaded model");
  auto texts = model->ocr(picture, true, true, true);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].size(), 1u);
  EXPECT_NE(texts[0][0].get<std::string>().find("Preloaded"), std::string::npos) << texts.dump();
  auto full = model->ocr(picture, true, true, false);
  ASSERT_EQ(full[0].size(), 1u);
  EXPECT_EQ(full[0][0][0].size(), 4u);  // four corners
  EXPECT_GT(full[0][0][1][1].get<double>(), 0.5);
  // A picture with no text drawn still yields entry 0, with no lines in it.
  EXPECT_EQ(model->ocr(platform::image::Image::create("RGB", 50, 50), true, true, true)[0].size(), 0u);
}

TEST(CeleryApp, DeviceNamesPassThrough) {
  for (const char* d : {"cpu", "cuda", "cuda:1", "mps", "npu"})
    EXPECT_EQ(host::celery_app::celery_app::device_for_torch(d), d);
}
