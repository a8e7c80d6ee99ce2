#include "host/module_loader.hpp"

#include <algorithm>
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

Registry& registry() {
  static auto* r = new Registry;  // built during static initialisation, never destroyed
  return *r;
}

void add_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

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
  Module& m = registry().modules[module_path];
  m.loaders[class_name] = Loader{std::move(option_keys), std::move(factory)};
  add_unique(m.classes, class_name);
}

void register_function(const std::string& module_path, const std::string& function_name) {
  add_unique(registry().modules[module_path].functions, function_name);
}

void register_class(const std::string& module_path, const std::string& class_name) {
  add_unique(registry().modules[module_path].classes, class_name);
}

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

std::vector<std::string> unknown_option_keys(const OptionKeys& keys, const Options& options) {
  std::vector<std::string> unknown;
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

const CommandInfo* find_command(const std::string& name) {
  auto& c = registry().commands;
  auto it = c.find(name);
  return it == c.end() ? nullptr : &it->second;
}

std::vector<CommandInfo> commands() {
  std::vector<CommandInfo> out;
  for (const auto& [_, info] : registry().commands) out.push_back(info);
  return out;
}

std::vector<ModuleInfo> modules() {
  std::vector<ModuleInfo> out;
  for (const auto& [path, m] : registry().modules) out.push_back(ModuleInfo{path, m.classes, m.functions});
  return out;
}

}  // namespace host::module_loader
