/*
 * Checks that the registry builds one model per distinct set of options, shares it between callers
 * and threads, and stores nothing when a build throws. The fixture points the loader settings at a
 * temporary directory and installs a counting factory, so the tests can judge the registry by its
 * build count and size. That state outlives a single test, so it is reset both before and after
 * each one.
 */
#include "community/document_loaders/pipeline_loader/model_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "host/logging.hpp"
#include "platform/os/os.hpp"

namespace reg = community::document_loaders::pipeline_loader::model_registry;
namespace mi = community::document_loaders::pipeline_loader::model::sub_modules::model_init;
namespace ls = community::document_loaders::pipeline_loader::loader_configs::loader_settings;

namespace {

// A configuration in a private data directory and a fake model builder that
// counts its builds and keeps the settings it was given.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NORVANE_PIPELINE_DIR", tmp.path().c_str(), 1);
    unsetenv("DEVICE_MODE");
    std::filesystem::create_directories(tmp.path() / "loader_configs");
    config = tmp.path() / "loader_configs" / "config.yaml";
    std::ofstream(config) << "models-dir: /models\ndevice-mode: cpu\n";
    ls::testing::set_config_file_name("config.yaml");
    reg::testing::clear_models();
    mi::set_pipeline_model_factory([this](const mi::PipelineModelSettings& s) {
      // Counted before the failure check, so a build that throws counts too.
      ++builds;
      if (fail) throw std::runtime_error("model construction failed");
      // The pause makes concurrent first requests overlap, so a registry that let two of them
      // build would show it in the count.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      auto m = std::make_shared<mi::PipelineModel>();
      m->settings = s;
      return m;
    });
  }
  void TearDown() override {
    // The factory holds a pointer to this fixture and must be gone before the fixture is
    // destroyed.
    mi::set_pipeline_model_factory(nullptr);
    reg::testing::clear_models();
    ls::testing::set_config_file_name(std::nullopt);
    unsetenv("NORVANE_PIPELINE_DIR");
  }
  platform::os::TempDir tmp;
  std::filesystem::path config;
  std::atomic<int> builds{0};
  bool fail = false;
};

TEST_F(Registry, OneModelPerOptionKey) {
  auto& r = reg::ModelSingleton::instance();
  EXPECT_EQ(&r, &reg::ModelSingleton::instance());
  host::logging::Capture capture;
  auto a = r.get_model(true);
  EXPECT_EQ(a, r.get_model(true));
  EXPECT_EQ(builds, 1);
  // Two requests but one message: the cost is logged for the build, not for the reuse.
  EXPECT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].rfind("model init cost: ", 0), 0u);
  EXPECT_EQ(a->settings.models_dir, "/models");
  EXPECT_EQ(a->settings.device, "cpu");
  EXPECT_TRUE(a->settings.ocr);
  // An option left unset reaches the settings as null, which keeps it distinct from an explicit
  // false.
  EXPECT_EQ(a->settings.table_config, (mi::Json{{"enable", nullptr}}));
  EXPECT_EQ(a->settings.formula_config, (mi::Json{{"enable", nullptr}}));
  EXPECT_EQ(a->settings.lang, std::nullopt);

  EXPECT_NE(r.get_model(false), a);
  EXPECT_NE(r.get_model(true, std::nullopt, false, false), a);  // unset and false differ
  EXPECT_EQ(r.get_model(true, std::nullopt, false, false)->settings.table_config,
            (mi::Json{{"enable", false}}));
  EXPECT_NE(r.get_model(true, "ch"), r.get_model(true, "en"));
  EXPECT_EQ(r.get_model(true, "ch"), r.get_model(true, "ch"));
  // Nine requests so far cover five keys: true alone, false alone, true with both switches off,
  // "ch" and "en".
  EXPECT_EQ(builds, 5);
  EXPECT_EQ(r.size(), 5u);
}

TEST_F(Registry, FailuresStoreNothingAndRetry) {
  auto& r = reg::ModelSingleton::instance();
  std::filesystem::remove(config);
  EXPECT_THROW(r.get_model(true), ls::FileNotFoundError);
  EXPECT_EQ(r.size(), 0u);
  // The new file has no models-dir, yet the last request below succeeds, so that key is not
  // required here.
  std::ofstream(config) << "device-mode: cpu\n";
  fail = true;
  EXPECT_THROW(r.get_model(true), std::runtime_error);
  EXPECT_EQ(r.size(), 0u);
  fail = false;
  EXPECT_NE(r.get_model(true), nullptr);
  EXPECT_EQ(r.size(), 1u);
}

TEST_F(Registry, CustomInitBuildsAnewAndLeavesTheMapAlone) {
  auto a = reg::custom_model_init();
  auto b = reg::custom_model_init();
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->settings.ocr);
  EXPECT_EQ(reg::ModelSingleton::instance().size(), 0u);
}

TEST_F(Registry, ConcurrentFirstRequestsBuildOnce) {
  auto& r = reg::ModelSingleton::instance();
  // Sized before the threads start, so each writes only its own slot and no lock is needed; the
  // slots are read after the joins.
  std::vector<std::shared_ptr<mi::PipelineModel>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = r.get_model(true, "ch", true, true); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds, 1);
  for (const auto& m : got) EXPECT_EQ(m, got[0]);
}

TEST_F(Registry, InstalledFormulaModelsNeedTheTextLayer) {
  // With the fake removed, the requests below build real sub-models.
  mi::set_pipeline_model_factory(nullptr);
  host::logging::Capture capture;
  auto m = reg::ModelSingleton::instance().get_model(true, std::nullopt, true, true);
  reg::ModelSingleton::instance().get_model(true, std::nullopt, std::nullopt, true);
  EXPECT_TRUE(capture.messages(host::logging::Level::warning).empty());
  ASSERT_TRUE(m->mfd_model && m->mfr_model && m->layout_model);
  // Page images alone give no formulas.
  std::vector<mi::ImageArray> pages(2, mi::ImageArray(10, 10, 3, 255));
  auto found = m->mfd_model->batch_predict(pages, 1);
  // Pages without formulas still get an entry each; a shorter result must stop the test before the
  // indexing below.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].empty());
  EXPECT_TRUE(m->mfr_model->batch_predict(found, pages, 1)[1].empty());
  EXPECT_TRUE(m->apply_table);
  auto plain = reg::ModelSingleton::instance().get_model(true, std::nullopt, false, false);
  EXPECT_FALSE(plain->apply_table);
  EXPECT_EQ(plain->mfd_model, nullptr);
}

}  // namespace
