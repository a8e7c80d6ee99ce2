#include "host/celery_app.hpp"

#include <gtest/gtest.h>

namespace {
class FakeModel : public host::celery_app::OcrModel {
 public:
  nlohmann::ordered_json ocr(const platform::image::Image& img, bool, bool, bool) override {
    return nlohmann::ordered_json::array({{"line of " + std::to_string(img.width())}});
  }
};
}  // namespace

TEST(CeleryApp, PreloadedModelIsNoneUntilSet) {
  EXPECT_EQ(host::celery_app::get_preloaded_ocr_model(), nullptr);
  auto model = std::make_shared<FakeModel>();
  host::celery_app::set_preloaded_ocr_model(model);
  auto got = host::celery_app::get_preloaded_ocr_model();
  ASSERT_EQ(got, model);
  EXPECT_EQ(got->ocr(platform::image::Image::create("RGB", 5, 2), true, true, true)[0][0], "line of 5");
  host::celery_app::set_preloaded_ocr_model(nullptr);
  EXPECT_EQ(host::celery_app::get_preloaded_ocr_model(), nullptr);
}

TEST(CeleryApp, DeviceNamesPassThrough) {
  for (const char* d : {"cpu", "cuda", "cuda:1", "mps", "npu"})
    EXPECT_EQ(host::celery_app::celery_app::device_for_torch(d), d);
}
