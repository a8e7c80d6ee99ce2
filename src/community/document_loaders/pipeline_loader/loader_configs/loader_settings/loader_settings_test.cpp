/*
 * Checks the configuration reader against real files in a temporary directory, with the device
 * runtime and the download function replaced by fakes. The fixture points the pipeline directory
 * and HOME into that directory, so a test writes a config.yaml, calls an accessor and compares the
 * result and the captured log messages. Rewriting the file in mid-test works because the accessors
 * parse it again. Warnings issued once per process outlive a single test, so tests that count them
 * depend on what ran before.
 */
#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "community/document_loaders/pipeline_loader/loader_utils/models_download_utils.hpp"
#include "host/logging.hpp"
#include "platform/device/device.hpp"
#include "platform/os/os.hpp"

namespace ls = community::document_loaders::pipeline_loader::loader_configs::loader_settings;
namespace dl = community::document_loaders::pipeline_loader::loader_utils::models_download_utils;
namespace fs = std::filesystem;
using platform::device::FakeRuntime;

namespace {

// Creates missing parent directories first. The temporary stream closes at the end of its
// statement, so the text is on disk before the next read.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A private data directory and home directory for each test, with
// CONFIG_FILE_NAME, DEVICE_MODE and the device runtime put back afterwards.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    base = tmp.path() / "pipeline";
    home = tmp.path() / "home";
    fs::create_directories(base / "loader_configs");
    fs::create_directories(home);
    setenv("NORVANE_PIPELINE_DIR", base.c_str(), 1);
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("DEVICE_MODE");
    // Set explicitly so that a CONFIG_YAML in the developer's environment cannot change which file
    // is read.
    ls::testing::set_config_file_name("config.yaml");
    previous_runtime = platform::device::set_runtime(nullptr);
  }
  void TearDown() override {
    unsetenv("NORVANE_PIPELINE_DIR");
    unsetenv("DEVICE_MODE");
    // A HOME that was unset comes back as an empty string, which the loader treats the same way.
    setenv("HOME", old_home.c_str(), 1);
    ls::testing::set_config_file_name(std::nullopt);
    platform::device::set_runtime(previous_runtime);
    // A test's download function may capture its local variables by reference, so it must not
    // outlive the test.
    dl::set_download_function(nullptr);
  }
  void config(const std::string& text) { write(base / "loader_configs" / "config.yaml", text); }
  // Returns the same object it installs, so fields that a test sets afterwards are seen by the
  // next probe.
  std::shared_ptr<FakeRuntime> fake_runtime() {
    auto fake = std::make_shared<FakeRuntime>();
    platform::device::set_runtime(fake);
    return fake;
  }

  platform::os::TempDir tmp;
  fs::path base, home;
  std::string old_home;
  std::shared_ptr<platform::device::Runtime> previous_runtime;
};

TEST_F(Settings, FileIsFoundBesideTheModuleThenInHome) {
  write(home / "config.yaml", "device-mode: home\n");
  EXPECT_EQ(ls::read_config()["device-mode"], "home");
  // The home file still exists here, so this shows that the module directory takes precedence.
  config("device-mode: module\n");
  EXPECT_EQ(ls::read_config()["device-mode"], "module");
  // An edit is seen by the next call.
  config("device-mode: edited\n");
  EXPECT_EQ(ls::read_config()["device-mode"], "edited");

  ls::testing::set_config_file_name("sub/c.yaml");
  write(home / "sub" / "c.yaml", "a: 1\n");
  EXPECT_EQ(ls::read_config()["a"], 1);
  // The tilde is not expanded: it is a directory literally named "~" inside the home directory.
  ls::testing::set_config_file_name("~/x.yaml");
  write(home / "~" / "x.yaml", "a: 2\n");
  EXPECT_EQ(ls::read_config()["a"], 2);
}

TEST_F(Settings, MissingOrUnreadableFilesGiveClearErrors) {
  try {
    ls::read_config();
    FAIL();
  } catch (const ls::FileNotFoundError& e) {
    // Both places were tried; the message names the last one.
    EXPECT_EQ(std::string(e.what()), (home / "config.yaml").string() + " not found");
  }
  const std::string absolute = (tmp.path() / "nowhere.yaml").string();
  ls::testing::set_config_file_name(absolute);
  try {
    ls::read_config();
    FAIL();
  } catch (const ls::FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), absolute + " not found");
  }
  // An empty name names the module's directory itself: found, not readable.
  ls::testing::set_config_file_name("");
  EXPECT_THROW(ls::read_config(), ls::ConfigError);
  ls::testing::set_config_file_name("config.yaml");
  // The unclosed list is a parser error, which read_config() turns into a ConfigError.
  config("a: [1, 2\n");
  EXPECT_THROW(ls::read_config(), ls::ConfigError);
  // A top level that is not a map fails every accessor.
  config("");
  // Reading an empty file succeeds with null; it is the key lookup in the accessor that throws.
  EXPECT_TRUE(ls::read_config().is_null());
  EXPECT_THROW(ls::get_llm_aided_config(), ls::ConfigError);
}

// YAML 1.1 reads yes and off as booleans, where the 1.2 core schema would leave them as strings.
TEST_F(Settings, ScalarsAreTypedAsYaml11) {
  config("llm-aided-config:\n  text_aided:\n    enable: yes\n  title_aided:\n    enable: off\n"
         "    api_key: ~\n");
  auto llm = ls::get_llm_aided_config();
  EXPECT_EQ(llm["text_aided"]["enable"], true);
  EXPECT_EQ(llm["title_aided"]["enable"], false);
  EXPECT_TRUE(llm["title_aided"]["api_key"].is_null());
}

TEST_F(Settings, LlmAidedConfigAbsentWarnsAndEmptyIsKept) {
  host::logging::Capture capture;
  // A key without a value is null, so it is reported as not found although it is in the file; the
  // empty map further down is kept.
  config("llm-aided-config:\n");
  EXPECT_TRUE(ls::get_llm_aided_config().is_null());
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"'llm-aided-config' not found in config.yaml, use 'None' as default"});
  capture.clear();
  config("llm-aided-config: {}\n");
  EXPECT_EQ(ls::get_llm_aided_config(), ls::Json::object());
  EXPECT_TRUE(capture.messages().empty());
}

TEST_F(Settings, DeviceChoice) {
  // The environment decides alone, even without a configuration file.
  setenv("DEVICE_MODE", "", 1);
  EXPECT_EQ(ls::get_device(), "");
  setenv("DEVICE_MODE", "auto", 1);
  EXPECT_EQ(ls::get_device(), "auto");
  unsetenv("DEVICE_MODE");
  // Without the variable the configuration is read before any probe, so a missing file is an error
  // rather than "cpu".
  EXPECT_THROW(ls::get_device(), ls::FileNotFoundError);

  config("device-mode: AUTO\n");
  EXPECT_EQ(ls::get_device(), "AUTO");
  config("device-mode: 7\n");
  EXPECT_EQ(ls::get_device(), "7");
  config("device-mode: cuda:1\n");
  EXPECT_EQ(ls::get_device(), "cuda:1");

  // The automatic choice, on the null runtime and on fakes.
  config("device-mode: auto\n");
  EXPECT_EQ(ls::get_device(), "cpu");
  // A missing device-mode key acts like "auto".
  config("other: 1\n");
  EXPECT_EQ(ls::get_device(), "cpu");
  auto fake = fake_runtime();
  // Both are available, so the result shows that cuda is preferred. The settings build up from
  // here: each step fails one more probe and uncovers the next choice.
  fake->cuda = fake->mps = true;
  EXPECT_EQ(ls::get_device(), "cuda");
  fake->cuda_probe_fails = true;  // a failing probe is "unavailable"
  EXPECT_EQ(ls::get_device(), "mps");
  fake->mps_probe_fails = true;
  fake->npu = true;
  EXPECT_EQ(ls::get_device(), "npu");
  fake->npu_probe_fails = true;
  EXPECT_EQ(ls::get_device(), "cpu");
}

TEST_F(Settings, ModelsDirectoryAndWeightPaths) {
  host::logging::Capture capture;
  config("model-names:\n  table: slanet\n  ocr: ppocr\n  formula_mfr: unimer\n  lang_detect: ld\n"
         "models-weights:\n  slanet: Table/slanet\n  ppocr: ''\n  ld: /abs/ld\n");
  EXPECT_EQ(ls::get_local_models_dir(), (base / "resources" / "models").string());
  // The warning is issued once per process, but its text holds this test's own temporary path, so
  // earlier tests cannot have used it up.
  EXPECT_EQ(capture.messages().size(), 1u);
  capture.clear();

  config("models-dir: m\nmodel-names:\n  table: slanet\n  ocr: ppocr\n  formula_mfr: unimer\n"
         "  lang_detect: ld\nmodels-weights:\n  slanet: Table/slanet\n  ppocr: ''\n  ld: /abs/ld\n");
  const std::string models = (base / "m").string();
  EXPECT_EQ(ls::get_local_models_dir(), models);
  EXPECT_EQ(ls::get_table_model_path(), ls::ModelPathPair(models + "/Table/slanet", "slanet"));
  // An absolute weight path replaces the models directory instead of being joined below it.
  EXPECT_EQ(ls::get_lang_detect_model_path(), ls::ModelPathPair("/abs/ld", "ld"));
  EXPECT_TRUE(capture.messages().empty());
  // An empty weight entry: no path, no warning.
  EXPECT_EQ(ls::get_ocr_model_path(), ls::ModelPathPair("", "ppocr"));
  EXPECT_TRUE(capture.messages().empty());
  // 'unimer' is named but has no weight entry, while the layout role below has no name at all,
  // hence the 'None' in its warning.
  EXPECT_EQ(ls::get_formula_config("mfr"), ls::ModelPathPair("", "unimer"));
  EXPECT_EQ(ls::get_layout_config(), ls::ModelPathPair("", std::nullopt));
  // Needs both messages to be new in this process: an earlier test that looked up a role without a
  // name would swallow the second one.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Model weight path for 'unimer' not found in models-weights, use empty string as default",
                "Model weight path for 'None' not found in models-weights, use empty string as default"}));
  // The same gap again (the table stage asks once per table): said once per process.
  capture.clear();
  EXPECT_EQ(ls::get_formula_config("mfr"), ls::ModelPathPair("", "unimer"));
  EXPECT_EQ(ls::get_formula_config("mfr"), ls::ModelPathPair("", "unimer"));
  EXPECT_TRUE(capture.messages().empty());

  config("models-dir: /abs/models\nmodels-weights: {}\n");
  EXPECT_EQ(ls::get_local_models_dir(), "/abs/models");
  EXPECT_THROW(ls::get_table_model_path(), ls::ConfigError);  // no "model-names"
  // An empty 'models-weights' is null, not a map, and throws; leaving the key out would only warn.
  config("model-names:\n  table: t\nmodels-weights:\n");
  EXPECT_THROW(ls::get_table_model_path(), ls::ConfigError);  // "models-weights" left empty
}

TEST_F(Settings, LayoutReaderWeightsAreFetchedOnlyWithATarget) {
  std::vector<std::string> calls;
  // Records its arguments instead of fetching, and returns the models directory to stand for the
  // downloaded root.
  dl::set_download_function([&](const std::string& model, const std::string& cache,
                                const std::string& models_dir) {
    calls.push_back(model + "|" + cache + "|" + models_dir);
    return models_dir;
  });
  config("models-dir: /m\nmodel-names:\n  layout_reader: lr\nmodels-weights:\n  lr: reader\n");
  // /m/reader is still the result although the function returned /m: the configured path is what
  // counts.
  EXPECT_EQ(ls::get_layout_reader_model_dir(), ls::ModelPathPair("/m/reader", "lr"));
  EXPECT_EQ(calls, std::vector<std::string>{"ReadingOrder/layout_reader|/m/reader|/m"});

  // Weights on disk: nothing fetched.
  calls.clear();
  // An empty directory is enough, since only the existence of the path is checked and not its
  // contents.
  fs::create_directories(tmp.path() / "w");
  config("model-names:\n  layout_reader: lr\nmodels-weights:\n  lr: " + (tmp.path() / "w").string() + "\n");
  ls::get_layout_reader_model_dir();
  EXPECT_TRUE(calls.empty());

  // No weight path: nothing to download into; a warning instead.
  host::logging::Capture capture;
  // Without models-weights the path is empty, which also fails the existence check, so the code
  // must tell this case from weights that are merely absent.
  config("models-dir: /m\nmodel-names:\n  layout_reader: lr\n");
  EXPECT_EQ(ls::get_layout_reader_model_dir(), ls::ModelPathPair("", "lr"));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(capture.contains("not downloading"));

  // The default download reports that it is unavailable.
  dl::set_download_function(nullptr);
  config("models-dir: /m\nmodel-names:\n  layout_reader: lr\nmodels-weights:\n  lr: reader\n");
  EXPECT_THROW(ls::get_layout_reader_model_dir(), dl::DownloadUnavailable);
}

TEST_F(Settings, PrepareEnvCreatesAndRefusesPathNames) {
  auto [images, md] = ls::prepare_env((tmp.path() / "out").string(), "report", "ocr");
  EXPECT_EQ(md, (tmp.path() / "out" / "report" / "ocr").string());
  EXPECT_EQ(images, md + "/images");
  EXPECT_TRUE(fs::is_directory(images));
  // A second call finds the directories in place and gives the same pair.
  EXPECT_EQ(ls::prepare_env((tmp.path() / "out").string(), "report", "ocr"),
            std::make_pair(images, md));
  auto defaults = ls::prepare_env(std::nullopt, "r", "txt");
  EXPECT_EQ(defaults.second, (base / "result_view" / "output" / "r" / "txt").string());
  // Covers a parent step, a nested name, an absolute name, a bare "..", a bad parse method and an
  // empty name.
  for (auto [name, method] : {std::pair{"../x", "ocr"}, {"a/b", "ocr"}, {"/etc", "ocr"},
                              {"..", "ocr"}, {"r", "../ocr"}, {"", "ocr"}}) {
    EXPECT_THROW(ls::prepare_env((tmp.path() / "out").string(), name, method), ls::ConfigError)
        << name << " " << method;
  }
  // "../x" joined to out would have led to this directory, so its absence shows that the check
  // came before the creation.
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
}

TEST_F(Settings, OptimalGpu) {
  host::logging::Capture capture;
  EXPECT_EQ(ls::get_optimal_gpu(), std::nullopt);
  auto fake = fake_runtime();
  fake->cuda = true;
  // CUDA reports itself available but the device list is empty, so the count is 0.
  EXPECT_EQ(ls::get_optimal_gpu(), std::nullopt);  // no device
  const std::uint64_t gib = 1073741824;
  // Free memory is 10, 12.5, 10 and 8 GB, so device 1 wins although device 2 has the larger total.
  fake->gpus = {{16 * gib, 6 * gib}, {12 * gib + gib / 2, 0}, {20 * gib, 10 * gib}, {8 * gib, 0}};
  fake->cuda_set_device(2);
  EXPECT_EQ(ls::get_optimal_gpu(), 1);
  EXPECT_EQ(capture.messages().back(), "自动选择GPU 1，可用显存: 12.50GB");
  EXPECT_EQ(fake->cuda_current_device(), 2);  // restored
  // Equal free memory: the lower id is chosen.
  fake->gpus = {{10 * gib, 0}, {10 * gib, 0}};
  EXPECT_EQ(ls::get_optimal_gpu(), 0);
  // The third field makes measuring that device fail, which leaves device 1 as the only candidate.
  fake->gpus = {{10 * gib, 0, true}, {10 * gib, 0}};
  capture.clear();
  EXPECT_EQ(ls::get_optimal_gpu(), 1);
  ASSERT_EQ(capture.messages(host::logging::Level::warning).size(), 1u);
  // rfind with position 0 matches only at the start, so this compares the prefix and leaves the
  // error text open.
  EXPECT_EQ(capture.messages(host::logging::Level::warning)[0].rfind("获取GPU 0 信息失败: ", 0), 0u);
  fake->gpus = {{10 * gib, 0, true}, {10 * gib, 0, true}};
  capture.clear();
  // With no measurement at all the answer is 0, not nullopt. The two messages are the two
  // failures; no selection is logged.
  EXPECT_EQ(ls::get_optimal_gpu(), 0);
  EXPECT_EQ(capture.messages().size(), 2u);
}

}  // namespace
