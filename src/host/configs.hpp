// The host's `configs` module: the service configuration, a YAML file whose
// top-level keys are sections ("service", ...).
//
// The file is named by the environment variable NORVANE_CONFIG (default
// "/etc/norvane/config.yaml") and read once, on the first call. A missing file
// reads as an empty configuration, so every section is absent (null).
// Thread-safe.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"

namespace host::configs {

using Json = nlohmann::ordered_json;

class ConfigError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

inline constexpr const char* kDefaultConfigPath = "/etc/norvane/config.yaml";

// The section as a map (keys in file order), or null when the file has none.
// Throws ConfigError naming the file when it exists but cannot be read, is
// not valid YAML, or is not a mapping of sections (an empty file is none).
Json get_configs(const std::string& section);

// The path in use (NORVANE_CONFIG or the default).
std::string config_path();

// Forget what was read so the next call reads the file again (tests).
void reset_for_tests();

// How plain (unquoted) scalars are typed. core: YAML 1.2 core rules.
// yaml11: YAML 1.1 rules as configuration files written for them expect:
// also yes/no/on/off (any of lower, Capitalised, UPPER case) as booleans,
// digits with "_" separators, 0x hexadecimal and 0o/leading-0 octal integers,
// and .inf/.nan floats.
enum class YamlSchema { core, yaml11 };

// YAML text to JSON: mappings keep their order; plain scalars become
// integers, floats, booleans or null as `schema` says. Throws ConfigError.
Json yaml_to_json(const std::string& yaml_text, YamlSchema schema = YamlSchema::core);

}  // namespace host::configs
