/*
 * Reads the configuration file once into an ordered JSON tree and hands out its top-level
 * sections. The YAML library parses the text, then a recursive walk converts the nodes and types
 * unquoted scalars by their spelling, under the core or the 1.1 rules. The walk also bounds
 * nesting, and parser failures leave here as ConfigError. The cached tree is shared by all threads
 * under one mutex and is stored only when the read did not throw, so a failed read is tried again
 * on the next call.
 */
#include "host/configs.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include "platform/text/text.hpp"

namespace host::configs {
namespace {

std::mutex g_mutex;
std::optional<Json> g_config;

// Moves `i` past a run of ASCII digits and says whether there was one; on false `i` has not moved,
// so a caller can go on from the same place.
bool all_digits(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > start;
}

void skip_sign(std::string_view s, std::size_t& i) {
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
}

// [-+]?[0-9]+
bool is_int_text(std::string_view s) {
  std::size_t i = 0;
  skip_sign(s, i);
  return all_digits(s, i) && i == s.size();
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_text(std::string_view s) {
  std::size_t i = 0;
  skip_sign(s, i);
  const bool whole = all_digits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    const bool fraction = all_digits(s, i);
    if (!whole && !fraction) return false;
  } else if (!whole) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    skip_sign(s, i);
    if (!all_digits(s, i)) return false;
  }
  return i == s.size();
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

// YAML 1.1 numbers: "_" separators, 0x hex, 0o / leading-0 octal, .inf, .nan.
std::optional<Json> yaml11_number(std::string s) {
  if (one_of(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
    return Json(std::numeric_limits<double>::infinity());
  if (one_of(s, {"-.inf", "-.Inf", "-.INF"})) return Json(-std::numeric_limits<double>::infinity());
  if (one_of(s, {".nan", ".NaN", ".NAN"})) return Json(std::numeric_limits<double>::quiet_NaN());
  if (s.find('_') != std::string::npos) {
    // A separator does not make a number: "my_key" holds letters from outside the set and stays
    // text. `s` is a copy, so the caller keeps the spelling with its underscores.
    if (s.find_first_not_of("+-0123456789._xXoOabcdefABCDEF") != std::string::npos) return std::nullopt;
    s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  }
  // The view has to be taken after the erase above, which changes the length of `s`.
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  int base = 0;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    base = 16;
    body.remove_prefix(2);
  } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'o' || body[1] == 'O')) {
    base = 8;
    body.remove_prefix(2);
  } else if (body.size() > 1 && body[0] == '0' &&
             body.find_first_not_of("01234567") == std::string_view::npos) {
    // "017" loses its leading zero and reads 17 in base 8, which is 15. A lone "0" is too short
    // for this branch and is read as decimal.
    base = 8;
    body.remove_prefix(1);
  }
  if (base != 0) {
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "01234567";
    // std::stoll would take a second sign or stop quietly at a bad digit, so the digits are
    // checked first.
    if (body.empty() || body.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
    try {
      long long v = std::stoll(std::string(body), nullptr, base);
      // The magnitude is read without its sign: "-0x10" gives 16, then -16.
      return Json(negative ? -v : v);
    } catch (const std::out_of_range&) {
      return std::nullopt;
    }
  }
  if (is_int_text(s)) {
    if (body.size() > 1 && body[0] == '0') return std::nullopt;  // "09": neither decimal nor octal
    try {
      return Json(std::stoll(s));
    } catch (const std::out_of_range&) {
      return std::nullopt;
    }
  }
  // A 1.1 float always has a point ("1e5" is text).
  if (is_float_text(s) && s.find('.') != std::string::npos) return Json(std::strtod(s.c_str(), nullptr));
  return std::nullopt;
}

Json scalar_to_json(const YAML::Node& node, YamlSchema schema) {
  const std::string& s = node.Scalar();
  // This has to come before the other tests, which would turn '123' into an integer and 'true'
  // into a boolean.
  if (node.Tag() == "!") return s;  // quoted scalar: always text
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (schema == YamlSchema::yaml11) {
    if (one_of(s, {"yes", "Yes", "YES", "on", "On", "ON"})) return true;
    if (one_of(s, {"no", "No", "NO", "off", "Off", "OFF"})) return false;
    if (auto number = yaml11_number(s)) return *number;
    return s;
  }
  if (is_int_text(s)) {
    try {
      return std::stoll(s);
    } catch (const std::out_of_range&) {
      // More digits than 64 bits can hold: kept as text, with no digit lost.
      return s;
    }
  }
  // strtod, not stod: a value out of range ("1e999") reads as infinity or
  // zero, as YAML readers do, instead of throwing.
  if (is_float_text(s)) return std::strtod(s.c_str(), nullptr);
  return s;
}

// Nesting is bounded as for JSON: the tree a document may build through
// aliases (each a level without text, or a node that holds itself) is refused
// before converting it would exhaust the stack.
// `depth`: the sequences and maps around the node.
Json node_to_json(const YAML::Node& node, YamlSchema schema, std::size_t depth = 0) {
  if (node.IsSequence() || node.IsMap()) {
    // Depth 0 is the outermost sequence or map, so with a limit of 512 those at depths 0 to 511
    // pass. Scalars are not counted.
    if (depth >= platform::text::kMaxJsonDepth)
      throw ConfigError("YAML nested deeper than the limit of " + std::to_string(platform::text::kMaxJsonDepth) +
                        " levels");
  }
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Scalar:
      return scalar_to_json(node, schema);
    case YAML::NodeType::Sequence: {
      Json arr = Json::array();
      for (const auto& item : node) arr.push_back(node_to_json(item, schema, depth + 1));
      return arr;
    }
    case YAML::NodeType::Map: {
      Json obj = Json::object();
      // A sequence or map used as a key makes as<std::string>() throw a YAML::Exception, which
      // both callers turn into ConfigError.
      for (const auto& kv : node) obj[kv.first.as<std::string>()] = node_to_json(kv.second, schema, depth + 1);
      return obj;
    }
  }
  return nullptr;
}

// Why the YAML parser refused a text. Its own nesting guard says only "bad
// file"; say which limit was passed instead.
std::string yaml_reason(const YAML::Exception& e) {
  if (const auto* deep = dynamic_cast<const YAML::DeepRecursion*>(&e))
    return "YAML nested deeper than the limit of " + std::to_string(deep->depth()) + " levels at line " +
           std::to_string(deep->mark.line + 1);
  return std::string("invalid YAML: ") + e.what();
}

}  // namespace

std::string config_path() {
  const char* v = std::getenv("NORVANE_CONFIG");
  return (v && *v) ? std::string(v) : std::string(kDefaultConfigPath);
}

Json yaml_to_json(const std::string& yaml_text, YamlSchema schema) {
  try {
    return node_to_json(YAML::Load(yaml_text), schema);
  } catch (const YAML::Exception& e) {
    throw ConfigError(yaml_reason(e));
  }
}

Json get_configs(const std::string& section) {
  // Held during the read as well, so threads that arrive together on the first call wait and the
  // file is read once.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_config) {
    const std::string path = config_path();
    Json all = Json::object();
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (!std::filesystem::is_regular_file(path, ec)) throw ConfigError(path + ": not a regular file");
      try {
        all = node_to_json(YAML::LoadFile(path), YamlSchema::core);
      } catch (const YAML::BadFile&) {
        // BadFile derives from YAML::Exception, so it must be caught first to get its own message.
        throw ConfigError(path + ": cannot read the file");
      } catch (const YAML::Exception& e) {
        throw ConfigError(path + ": " + yaml_reason(e));
      } catch (const ConfigError& e) {
        // The depth limit throws without knowing the file, so the path is put in front here.
        throw ConfigError(path + ": " + e.what());
      }
      // An empty file has no sections; a list or a lone value is a broken
      // configuration, not an empty one.
      if (all.is_null()) all = Json::object();
      if (!all.is_object()) throw ConfigError(path + ": not a mapping of sections");
    }
    g_config = std::move(all);
  }
  auto it = g_config->find(section);
  // The section is returned as a copy, so a caller may change it without touching the cache.
  return it == g_config->end() ? Json(nullptr) : *it;
}

void reset_for_tests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_config.reset();
}

}  // namespace host::configs
