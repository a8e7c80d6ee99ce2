/*
 * Compares the exact text written by dumps, dumps_string, py_repr and py_str with literals, and
 * checks what loads returns or throws. Most inputs are small trees built in place; sample()
 * supplies a mixed tree for the default form, and nested() supplies bracket towers for the depth
 * limit. Tests share no mutable state, so they can run in any order.
 */
#include "platform/text/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::text {
namespace {

Json sample() {
  Json j = Json::object();
  // 2.0 must keep its ".0", the emoji lies above U+FFFF and needs a surrogate pair, and the last
  // two bytes are control characters.
  j["a"] = Json::array({1, 2.0, "é😀\x7f\x01"});
  j["b"] = Json::object();
  j["c"] = Json::array();
  j["d"] = nullptr;
  j["e"] = true;
  j["f"] = std::nan("");
  j["g"] = -std::numeric_limits<double>::infinity();
  // The smallest power of ten that takes the exponent form; 1e15 would be written out in full.
  j["h"] = 1e16;
  return j;
}

TEST(Json, DefaultTextFormMatchesTheRuntime) {
  // U+1F600 minus 0x10000 is 0xF600, whose upper and lower ten bits give the pair d83d and de00.
  EXPECT_EQ(dumps(sample()),
            R"({"a": [1, 2.0, "\u00e9\ud83d\ude00\u007f\u0001"], "b": {}, "c": [], "d": null, )"
            R"("e": true, "f": NaN, "g": -Infinity, "h": 1e+16})");
}

TEST(Json, InsertionOrderAndSortKeys) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = 2;
  EXPECT_EQ(dumps(j), R"({"z": 1, "a": 2})");
  DumpOptions o;
  o.sort_keys = true;
  EXPECT_EQ(dumps(j, o), R"({"a": 2, "z": 1})");
  // An unordered json converts with its (sorted) key order.
  EXPECT_EQ(dumps(nlohmann::json{{"b", 1}, {"a", 2}}), R"({"a": 2, "b": 1})");
}

TEST(Json, IndentLayoutAndRawUtf8) {
  Json j = Json::object();
  j["a"] = Json::array({1, Json{{"x", "é"}}});
  j["b"] = Json::object();
  j["c"] = Json::array();
  EXPECT_EQ(dumps(j, indented(4, false)),
            "{\n    \"a\": [\n        1,\n        {\n            \"x\": \"é\"\n        }\n    ],\n"
            "    \"b\": {},\n    \"c\": []\n}");
  // An indent of 0 still breaks lines, unlike nullopt, which keeps everything on one line.
  EXPECT_EQ(dumps(Json{{"a", Json::array({1})}}, indented(0)), "{\n\"a\": [\n1\n]\n}");
  // With ensure_ascii off, the tab, quote and backslash are still escaped, since JSON strings
  // cannot hold them bare.
  EXPECT_EQ(dumps(Json::array({"中\t\"\\"}), raw_utf8()), "[\"中\\t\\\"\\\\\"]");
  EXPECT_EQ(dumps_string("\x7f", false), "\"\x7f\"");
}

TEST(Json, SeparatorsAndIntegersVersusFloats) {
  DumpOptions compact;
  compact.separators = std::make_pair(",", ":");
  Json j = Json::object();
  j["i"] = 3;
  // The largest 64-bit unsigned value; a detour through a signed integer or a double would change
  // its digits.
  j["u"] = 18446744073709551615ULL;
  j["f"] = 3.0;
  j["r"] = 0.1 + 0.2;
  EXPECT_EQ(dumps(j, compact), R"({"i":3,"u":18446744073709551615,"f":3.0,"r":0.30000000000000004})");
  DumpOptions strict;
  strict.allow_nan = false;
  EXPECT_THROW(dumps(Json(std::nan("")), strict), JsonError);
}

TEST(Json, MalformedUtf8IsWrittenAsReplacementCharacters) {
  EXPECT_EQ(dumps(Json("a\xff")), R"("a\ufffd")");
}

TEST(Json, LoadsKeepsOrderAndAcceptsNonFiniteNumbers) {
  Json j = loads(R"({"z": 1, "a": [NaN, Infinity, -Infinity, "NaN"], "k": 1.5})");
  EXPECT_EQ(j.begin().key(), "z");
  // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(j["a"][0].get<double>()));
  EXPECT_EQ(j["a"][1].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(j["a"][2].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(j["a"][3], "NaN");
  EXPECT_TRUE(j["z"].is_number_integer());
  EXPECT_THROW(loads("{bad"), JsonError);
  EXPECT_THROW(loads(""), JsonError);
  // Texts that look like the reader's own stand-ins for NaN stay texts.
  Json k = loads(R"([NaN, "\u0000nan0", "\u0001NAN1", "\u0001nan0"])");
  EXPECT_TRUE(std::isnan(k[0].get<double>()));
  // The explicit length is needed because the text starts with a NUL, where a plain C string would
  // end.
  EXPECT_EQ(k[1], std::string("\0nan0", 5));
  EXPECT_EQ(k[2], "\x01NAN1");
  EXPECT_EQ(k[3], "\x01nan0");
}

// `levels` lists (or maps) inside each other around `core`.
std::string nested(std::size_t levels, bool maps = false, std::string_view core = "1") {
  // The core adds no level of its own when it is a scalar, so nested(2) gives "[[1]]", two levels
  // deep.
  std::string open = maps ? R"({"k": )" : "[", close = maps ? "}" : "]";
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += open;
  s += core;
  for (std::size_t i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(Json, LoadsRefusesNestingPastTheLimit) {
  struct Case {
    const char* what;
    std::string text;
    bool refused;
  };
  // 512 levels pass and 513 are refused, which pins the limit as inclusive.
  const Case cases[] = {
      {"lists at the limit", nested(kMaxJsonDepth), false},
      {"maps at the limit", nested(kMaxJsonDepth, true), false},
      {"one list past it", nested(kMaxJsonDepth + 1), true},
      {"maps far past it", nested(200000, true), true},
      {"lists far past it, with NaN", nested(200000, false, "NaN"), true},
      {"brackets inside texts do not count", nested(10, false, "\"" + std::string(1000, '{') + "\""), false},
      {"an escaped quote does not end the text", "[\"\\\"" + std::string(1000, '[') + "\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.refused) {
      Json j = loads(c.text);
      EXPECT_EQ(loads(dumps(j)), j);  // written and copied back without trouble
      continue;
    }
    try {
      loads(c.text);
      // Reached when loads returns normally. A plain JsonError is not caught below either, so it
      // fails the test too.
      ADD_FAILURE() << "not refused";
    } catch (const JsonDepthError& e) {
      // The number is spelled out in the message, so a change to kMaxJsonDepth must be matched
      // here.
      EXPECT_NE(std::string(e.what()).find("limit of 512 levels"), std::string::npos) << e.what();
    }
  }
}

TEST(Json, PyReprOfPlainValues) {
  Json j = Json::object();
  j["a"] = Json::array({1, 2.5, nullptr, true});
  j["it's"] = "x\ny";
  j["q"] = "\"'";
  // A text holding just a single quote is wrapped in double quotes; one holding both kinds keeps
  // single quotes and escapes the inner one.
  EXPECT_EQ(py_repr(j), R"({'a': [1, 2.5, None, True], "it's": 'x\ny', 'q': '"\''})");
  EXPECT_EQ(py_repr(Json(12.0)), "12.0");
  EXPECT_EQ(py_str(Json("it's")), "it's");
  // Strings inside a list stay quoted even though py_str leaves a top-level string bare.
  EXPECT_EQ(py_str(Json::array({"a", 1})), "['a', 1]");
}

}  // namespace
}  // namespace platform::text
