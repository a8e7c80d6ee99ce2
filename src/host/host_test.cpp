/*
 * Exercises log capture, the configuration reader and the loader registry through their public
 * calls. The configuration tests either write a file, point NORVANE_CONFIG at it and reset the
 * cached tree before reading, or pass text straight to yaml_to_json(). The loader tests register a
 * small loader and look it up again, then run tables of option names and values against the key
 * sets and value rules. The variable and the cached tree belong to the whole process, so the test
 * that changes them clears both when it ends.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/configs.hpp"
#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "host/utils.hpp"

namespace {

using host::logging::Capture;
using host::logging::Level;

TEST(Logging, CaptureKeepsOrderLevelsAndLoggerNames) {
  Capture cap;
  host::utils::logger().info("first");
  host::logging::root().warning("second");
  host::utils::logger().debug("third");  // below the threshold, still captured
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].message, "first");
  EXPECT_EQ(recs[0].logger, "utils");
  EXPECT_EQ(recs[1].logger, "root");
  EXPECT_EQ(recs[1].level, Level::warning);
  // The level given is a minimum: the debug message drops out, while info and warning stay in the
  // order logged.
  EXPECT_EQ(cap.messages(Level::info), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(cap.contains("thi"));
}

TEST(Configs, ReadsSectionsOnceAndKeepsOrderAndTypes) {
  auto dir = std::filesystem::temp_directory_path() / "norvane_cfg_test";
  std::filesystem::create_directories(dir);
  auto path = dir / "config.yaml";
  {
    std::ofstream(path) << "service:\n  zor_service:\n    zor_host: http://h/\n    zor_timeout: 30\n"
                           "    ratio: 0.5\n    token: '123'\n    flag: true\n    none:\n    huge: 1e999\n"
                           "  db_api: {}\n";
  }
  setenv("NORVANE_CONFIG", path.c_str(), 1);
  // An earlier read in this process may have filled the cache, and then the new path would go
  // unnoticed.
  host::configs::reset_for_tests();
  auto svc = host::configs::get_configs("service");
  ASSERT_TRUE(svc.is_object());
  auto z = svc["zor_service"];
  EXPECT_EQ(z.begin().key(), "zor_host");
  EXPECT_TRUE(z["zor_timeout"].is_number_integer());
  EXPECT_TRUE(z["ratio"].is_number_float());
  EXPECT_TRUE(z["token"].is_string());
  EXPECT_EQ(z["flag"], true);
  EXPECT_TRUE(z["none"].is_null());
  // 1e999 is too large for a double, so it is held as infinity, still a float, and does not fail
  // the file.
  EXPECT_TRUE(z["huge"].is_number_float());
  EXPECT_TRUE(host::configs::get_configs("absent").is_null());
  // Read once: a changed file is not seen until reset.
  { std::ofstream(path) << "other: 1\n"; }
  EXPECT_TRUE(host::configs::get_configs("service").is_object());
  host::configs::reset_for_tests();
  EXPECT_TRUE(host::configs::get_configs("service").is_null());
  { std::ofstream(path) << "service: [unclosed\n"; }
  host::configs::reset_for_tests();
  EXPECT_THROW(host::configs::get_configs("service"), host::configs::ConfigError);
  // Broken files are refused with their path (and the limit passed, for
  // nesting); an empty file has no sections.
  std::string aliases = "a0: &a0 [1]\n";  // each list holds the one before: 600 levels, no brackets
  // Each pass wraps the list before it in one more: a1 is [*a0], a2 is [*a1]. With the root map at
  // depth 0, a511 is the first entry whose innermost list lands at depth 512, where the converter
  // stops.
  for (int i = 1; i < 600; ++i)
    aliases += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: the path is a directory
    bool refused;
    const char* reason = "";
  };
  // The bracket case gives no number in its reason because the parser's own guard stops it first
  // and reports its own limit. The two alias cases nest brackets only one deep, so they pass the
  // parser and meet the converter's limit of 512.
  const Case cases[] = {
      {"a list", "- service\n- other\n", true},
      {"a lone value", "service\n", true},
      {"a directory", std::nullopt, true},
      {"an empty file", "", false},
      {"only a comment", "# nothing yet\n", false},
      {"lists nested 200,000 deep", "service: " + std::string(200000, '[') + std::string(200000, ']') + "\n", true,
       "nested deeper than the limit of"},
      {"aliases nested 600 deep", aliases, true, "nested deeper than the limit of 512 levels"},
      {"a list that holds itself", "service: &a [*a]\n", true, "nested deeper than the limit of 512 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a directory or a file here, and a stream cannot open a
    // directory for writing.
    std::filesystem::remove_all(path);
    if (c.text) {
      std::ofstream(path) << *c.text;
    } else {
      std::filesystem::create_directories(path);
    }
    host::configs::reset_for_tests();
    if (!c.refused) {
      EXPECT_TRUE(host::configs::get_configs("service").is_null());
      continue;
    }
    try {
      host::configs::get_configs("service");
      ADD_FAILURE() << "not refused";
    } catch (const host::configs::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  unsetenv("NORVANE_CONFIG");
  // Resetting after the variable is gone makes the next read look at the default path, not at the
  // directory removed below.
  host::configs::reset_for_tests();
  std::filesystem::remove_all(dir);
}

TEST(Configs, PlainScalarsTakeTheirYamlTypes) {
  struct Case {
    const char* text;
    const char* type;  // nlohmann type name of the value read
  };
  // The core rules have no hexadecimal and no separators, so "0x10" and "1_000" stay text. "1e"
  // lacks exponent digits and "." has no digit at all, so neither is a number.
  const Case cases[] = {
      {"12", "number"},   {"-3", "number"},   {"+4", "number"},    {"1.", "number"},
      {".5", "number"},   {"1e5", "number"},  {"-2.5E-3", "number"}, {"1e", "string"},
      {".", "string"},    {"0x10", "string"}, {"1_000", "string"}, {"1.2.3", "string"},
      {"'7'", "string"},  {"true", "boolean"}, {"~", "null"},      {"abc", "string"},
  };
  for (const Case& c : cases) {
    const auto j = host::configs::yaml_to_json(std::string("v: ") + c.text);
    EXPECT_STREQ(j["v"].type_name(), c.type) << c.text;
  }
  // type_name() says "number" for integers and floats alike, so these two checks tell them apart.
  EXPECT_TRUE(host::configs::yaml_to_json("v: 12")["v"].is_number_integer());
  EXPECT_TRUE(host::configs::yaml_to_json("v: 1.")["v"].is_number_float());
}

TEST(Configs, Yaml11ScalarsForFilesWrittenForThatVersion) {
  using host::configs::YamlSchema;
  struct Case {
    const char* text;
    host::configs::Json want;
  };
  // "017" is octal, 1 * 8 + 7 = 15, and "0x1F" is 16 + 15 = 31. "09" has a digit octal lacks and a
  // leading zero decimal refuses, so it stays text, as does "1e5", which has no point.
  const Case cases[] = {
      {"yes", true},   {"No", false},   {"ON", true},  {"off", false}, {"~", nullptr},
      {"null", nullptr}, {"1_000", 1000}, {"0x1F", 31}, {"017", 15},   {"0o17", 15},
      {"-0x10", -16},  {"1.5", 1.5},    {"y", "y"},    {"'yes'", "yes"}, {"cuda:0", "cuda:0"},
      {"09", "09"}, {"1e5", "1e5"}, {"2.5e3", 2500.0},
  };
  for (const Case& c : cases) {
    const auto j = host::configs::yaml_to_json(std::string("v: ") + c.text, YamlSchema::yaml11);
    EXPECT_EQ(j["v"], c.want) << c.text;
  }
  EXPECT_TRUE(std::isinf(
      host::configs::yaml_to_json("v: -.inf", YamlSchema::yaml11)["v"].get<double>()));
  // The core rules stay as they were.
  EXPECT_EQ(host::configs::yaml_to_json("v: yes")["v"], "yes");
}

// Loads one record holding the path it was built for.
class FakeLoader : public platform::framework::BaseLoader {
 public:
  explicit FakeLoader(std::string path) : path_(std::move(path)) {}
  std::optional<std::vector<platform::framework::Document>> load() override {
    return std::vector<platform::framework::Document>{{path_, platform::framework::Json::object()}};
  }

 private:
  std::string path_;
};

TEST(ModuleLoader, LooksUpByPathClassAndExtension) {
  namespace ml = host::module_loader;
  ml::register_loader("test.fake", "FakeLoader", {{"depth", "mode"}},
                      [](const std::string& path, const ml::Options&) { return std::make_unique<FakeLoader>(path); });
  ml::register_extension(".fake", "test.fake", "FakeLoader");
  auto loaded = ml::find_loader("test.fake", "FakeLoader")("a.fake", ml::Json::object())->load();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].page_content, "a.fake");
  EXPECT_EQ(ml::loader_option_keys("test.fake", "FakeLoader").names, (std::vector<std::string>{"depth", "mode"}));
  EXPECT_THROW(ml::find_loader("test.nothing", "X"), ml::ModuleNotFoundError);
  EXPECT_THROW(ml::find_loader("test.fake", "Other"), ml::ModuleNotFoundError);
  EXPECT_EQ(ml::sole_loader_class("test.fake"), "FakeLoader");
  EXPECT_EQ(ml::loader_for_extension(".fake")->first, "test.fake");
  EXPECT_FALSE(ml::loader_for_extension(".none"));
}

TEST(ModuleLoader, UnknownOptionKeysInTheOrderGiven) {
  namespace ml = host::module_loader;
  const ml::OptionKeys two{{"depth", "mode"}};
  const ml::OptionKeys open_ended{{"depth"}, true};
  const ml::OptionKeys none{};
  struct Case {
    // Only a reference is held, so the key sets above must outlive the table.
    const ml::OptionKeys& keys;
    ml::Json options;
    std::vector<std::string> unknown;
  } cases[] = {
      {two, {{"depth", 1}, {"mode", "x"}}, {}},
      {two, {{"mdoe", "x"}, {"depth", 1}, {"Depth", 2}}, {"mdoe", "Depth"}},
      {open_ended, {{"anything", 1}, {"depth", 2}}, {}},
      {none, {{"depth", 1}}, {"depth"}},
      {none, ml::Json::object(), {}},
  };
  // Sorting would put "Depth" before "mdoe", so the second case shows that the order given is
  // kept. It also shows that names are matched by case.
  for (const auto& c : cases) EXPECT_EQ(ml::unknown_option_keys(c.keys, c.options), c.unknown) << c.options.dump();
}

}  // namespace

namespace {

TEST(ModuleLoader, ValueRulesSayWhatTheyTake) {
  namespace ml = host::module_loader;
  using ml::Json;
  struct Case {
    ml::ValueRule rule;
    std::vector<Json> good, bad;
  };
  // With its flag true, whole_number(1) takes 2.5 but refuses 0.5, which is below the minimum;
  // without the flag 1.5 is refused. 18446744073709551615 does not fit a signed 64-bit integer:
  // converted to one it would read as -1 and fall below 1.
  const Case cases[] = {
      {ml::true_or_false(), {true, false}, {"maybe", 1, nullptr, "true"}},
      // Text read as JSON gives 0 as an unsigned number and -3 as a signed one.
      {ml::whole_number(1, true), {1, 32, 2.5, 18446744073709551615ULL}, {Json::parse("0"), 0, -3, 0.5, "abc", "2", true, nullptr}},
      {ml::whole_number(), {-4, 0, 100000}, {"x", Json::array(), 1.5}},
      {ml::one_of({"single", "elements"}), {"single", "elements"}, {"element", "Single", nullptr, 1}},
      {ml::one_of({"ch", "en"}, true), {"en", nullptr}, {"xx", ""}},
      {ml::map_or_null(), {Json::object(), nullptr, Json{{"a", 1}}}, {"x", Json::array(), 3}},
      {ml::text_or_null(), {"bytes", nullptr}, {4, false}},
  };
  for (const auto& c : cases) {
    for (const Json& v : c.good) EXPECT_TRUE(c.rule.accepts(v)) << c.rule.takes << ": " << v.dump();
    for (const Json& v : c.bad) EXPECT_FALSE(c.rule.accepts(v)) << c.rule.takes << ": " << v.dump();
  }
  EXPECT_EQ(ml::whole_number(1).takes, "a whole number of 1 or more");
  EXPECT_EQ(ml::one_of({"a", "b", "c"}).takes, "a, b or c");
  // Null joins the list as its last choice, so "or" moves from before "b" to before null.
  EXPECT_EQ(ml::one_of({"a", "b"}, true).takes, "a, b or null");

  // The first refused value in the order given; keys without a rule take anything.
  const ml::OptionKeys keys{{"mode", "ocr", "languages"},
                            false,
                            {{"mode", ml::one_of({"single", "elements"})}, {"ocr", ml::true_or_false()}}};
  EXPECT_FALSE(ml::refused_option_value(keys, Json{{"mode", "single"}, {"languages", 7}}));
  // Both values are refused. "ocr" is reported because it stands first in the options, although
  // the keys name "mode" first.
  const auto refused = ml::refused_option_value(keys, Json{{"ocr", "maybe"}, {"mode", "element"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, "ocr");
  EXPECT_EQ(refused->second, "true or false");
}

}  // namespace
