/*
 * Holds one process-wide table of modules, extensions and commands, which the register functions
 * fill and the lookups read. Nothing here takes a lock, so registering while another thread looks
 * something up is a data race. Several lookups hand out references or pointers into the table, and
 * registering the same name again overwrites the object they refer to. Option checking stands
 * apart from the table: the rule builders make ValueRule objects, and a caller passes a loader's
 * OptionKeys to the two checking functions before it calls the factory, since find_loader checks
 * no options itself.
 */
#include "host/module_loader.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace host::module_loader {
namespace {

struct Loader {
  OptionKeys option_keys;
  LoaderFactory factory;
};

struct Module {
  std::map<std::string, Loader> loaders;
  std::vector<std::string> classes;  // in registration order, loaders included
  std::vector<std::string> functions;
};

struct Registry {
  std::map<std::string, Module> modules;
  std::map<std::string, std::pair<std::string, std::string>> extensions;
  std::map<std::string, CommandInfo> commands;
};

// The first caller builds the table, so registrations from static initialisers work in whatever
// order the source files are initialised. Since it is never destroyed, references into it also
// stay good while other statics are torn down.
Registry& registry() {
  static auto* r = new Registry;  // built during static initialisation, never destroyed
  return *r;
}

// A repeated name keeps its first position and is not listed twice.
void add_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Uses find rather than operator[], so a failed lookup does not leave an empty module behind for
// modules() to list. A class known only through register_class is not found here, because only the
// loaders map is searched.
const Loader& find(const std::string& module_path, const std::string& class_name) {
  auto& mods = registry().modules;
  auto it = mods.find(module_path);
  if (it == mods.end()) throw ModuleNotFoundError("No module named '" + module_path + "'");
  auto cls = it->second.loaders.find(class_name);
  if (cls == it->second.loaders.end())
    throw ModuleNotFoundError("module '" + module_path + "' has no loader class '" + class_name + "'");
  return cls->second;
}

}  // namespace

void register_loader(const std::string& module_path, const std::string& class_name,
                     OptionKeys option_keys, LoaderFactory factory) {
  // operator[] creates the module on first mention, so a module's loaders, functions and classes
  // may be registered in any order.
  Module& m = registry().modules[module_path];
  // A second registration of the same class replaces both its keys and its factory, while its
  // place in the class list stays.
  m.loaders[class_name] = Loader{std::move(option_keys), std::move(factory)};
  add_unique(m.classes, class_name);
}

void register_function(const std::string& module_path, const std::string& function_name) {
  add_unique(registry().modules[module_path].functions, function_name);
}

void register_class(const std::string& module_path, const std::string& class_name) {
  add_unique(registry().modules[module_path].classes, class_name);
}

// The extension is stored as given, without folding case, and the last registration wins. The
// module need not be registered yet.
void register_extension(const std::string& extension, const std::string& module_path,
                        const std::string& class_name) {
  registry().extensions[extension] = {module_path, class_name};
}

void register_command(const std::string& name, const std::string& usage, Command command) {
  registry().commands[name] = CommandInfo{name, usage, std::move(command)};
}

const LoaderFactory& find_loader(const std::string& module_path, const std::string& class_name) {
  return find(module_path, class_name).factory;
}

const OptionKeys& loader_option_keys(const std::string& module_path, const std::string& class_name) {
  return find(module_path, class_name).option_keys;
}

// Only JSON booleans pass: the number 1 and the text "true" are refused.
ValueRule true_or_false() {
  return {"true or false", [](const Json& v) { return v.is_boolean(); }};
}

ValueRule whole_number(std::optional<long long> at_least, bool fraction_cut) {
  std::string takes = "a whole number";
  if (at_least) takes += " of " + std::to_string(*at_least) + " or more";
  return {takes, [at_least, fraction_cut](const Json& v) {
            // Unsigned values are tested first because the library also counts them as integers,
            // and reading one above the long long range as signed would turn it negative:
            // 18446744073709551615 would become -1 and fail a minimum of 1. A negative minimum is
            // met by any unsigned value and must not reach the cast, which would make it huge.
            if (v.is_number_unsigned())
              return !at_least || *at_least < 0 ||
                     v.get<unsigned long long>() >= static_cast<unsigned long long>(*at_least);
            if (v.is_number_integer()) return !at_least || v.get<long long>() >= *at_least;
            // Without fraction_cut even 2.0 is refused, since JSON reads it as a float.
            if (!fraction_cut || !v.is_number_float() || !std::isfinite(v.get<double>())) return false;
            // With a minimum of 1, 1.9 is cut to 1 and passes, while 0.9 is cut to 0 and is
            // refused.
            return !at_least || std::trunc(v.get<double>()) >= static_cast<double>(*at_least);
          }};
}

ValueRule one_of(const std::vector<std::string_view>& names, bool or_null) {
  // The names are copied into strings because the rule outlives this call and the views may not.
  const std::vector<std::string> choices(names.begin(), names.end());
  std::string takes;
  for (std::size_t i = 0; i < choices.size(); ++i)
    takes += (i == 0 ? "" : i + 1 == choices.size() && !or_null ? " or " : ", ") + choices[i];
  if (or_null) takes += " or null";
  return {takes, [choices, or_null](const Json& v) {
            if (v.is_null()) return or_null;
            return v.is_string() && std::find(choices.begin(), choices.end(), v.get<std::string>()) != choices.end();
          }};
}

ValueRule map_or_null() {
  return {"a JSON map ({...}) or null", [](const Json& v) { return v.is_object() || v.is_null(); }};
}

// An option value that parses as a number, such as 8, arrives as a number and is refused; "8" in
// JSON quotes passes.
ValueRule text_or_null() {
  return {"a text or null", [](const Json& v) { return v.is_string() || v.is_null(); }};
}

std::optional<std::pair<std::string, std::string>> refused_option_value(const OptionKeys& keys,
                                                                        const Options& options) {
  if (!options.is_object()) return std::nullopt;
  // Options form the outer loop so that the first refusal follows the order the user gave. A key
  // without a rule passes here; unknown_option_keys is what reports misspelt ones.
  for (auto it = options.begin(); it != options.end(); ++it) {
    for (const auto& [key, rule] : keys.values) {
      if (key == it.key() && !rule.accepts(it.value())) return std::make_pair(key, rule.takes);
    }
  }
  return std::nullopt;
}

std::vector<std::string> unknown_option_keys(const OptionKeys& keys, const Options& options) {
  std::vector<std::string> unknown;
  // Options that are not an object have no keys to report.
  if (keys.any_other || !options.is_object()) return unknown;
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (std::find(keys.names.begin(), keys.names.end(), it.key()) == keys.names.end()) unknown.push_back(it.key());
  }
  return unknown;
}

std::string sole_loader_class(const std::string& module_path) {
  auto& mods = registry().modules;
  auto it = mods.find(module_path);
  if (it == mods.end()) throw ModuleNotFoundError("No module named '" + module_path + "'");
  // A module that registered only functions or plain classes exists but has 0 loaders, so it ends
  // here and not in the error above.
  if (it->second.loaders.size() != 1)
    throw ModuleNotFoundError("module '" + module_path + "' has " +
                              std::to_string(it->second.loaders.size()) +
                              " loader classes; name one with --class");
  return it->second.loaders.begin()->first;
}

std::optional<std::pair<std::string, std::string>> loader_for_extension(const std::string& extension) {
  auto& ex = registry().extensions;
  auto it = ex.find(extension);
  if (it == ex.end()) return std::nullopt;
  return it->second;
}

// The pointer refers to the table's own entry, so the caller must not delete it; an unknown name
// gives nullptr.
const CommandInfo* find_command(const std::string& name) {
  auto& c = registry().commands;
  auto it = c.find(name);
  return it == c.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string, std::pair<std::string, std::string>>> extensions() {
  const auto& ex = registry().extensions;
  return {ex.begin(), ex.end()};
}

std::vector<CommandInfo> commands() {
  std::vector<CommandInfo> out;
  for (const auto& [_, info] : registry().commands) out.push_back(info);
  return out;
}

std::vector<ModuleInfo> modules() {
  std::vector<ModuleInfo> out;
  for (const auto& [path, m] : registry().modules) {
    ModuleInfo info{path, m.classes, m.functions, {}};
    // Loader names come out sorted, as map keys, whereas classes keep their registration order.
    for (const auto& [name, _] : m.loaders) info.loaders.push_back(name);
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace host::module_loader
