// The host service's module loader, as this project stands it in: a registry of
// plug-in modules keyed by module path ("community.document_loaders.norvane_pdf_loader").
// Each module registers its entry points once, from a static Registration in its
// own source; the `norvane` program and the tests look them up by path.
//
// Also holds the table of default loaders by file extension and the host
// program's extra sub-commands (developer programs of some modules).
// Registration happens before main; lookups are thread-safe afterwards.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"

namespace host::module_loader {

using Json = nlohmann::ordered_json;

// Constructor options of a loader: the `--option KEY=VALUE` pairs, each VALUE
// read as JSON when it parses as JSON (8, true, null, "x", [1]) and as text
// otherwise.
using Options = Json;

using LoaderFactory = std::function<std::unique_ptr<platform::framework::BaseLoader>(
    const std::string& file_path, const Options& options)>;

// What one option's value must be: `takes` says it in words ("true or
// false"), `accepts` tests a value. The host tests values before the factory
// runs, so a value the loader would refuse, or would take without effect
// (a misspelt mode that yields no records), is a usage error.
struct ValueRule {
  std::string takes;
  std::function<bool(const Json&)> accepts;
};

// The usual rules.
ValueRule true_or_false();
// A whole number of `at_least` or more; with `fraction_cut`, also a fraction,
// counted by its whole part (the loader cuts it so).
ValueRule whole_number(std::optional<long long> at_least = std::nullopt, bool fraction_cut = false);
ValueRule one_of(const std::vector<std::string_view>& choices, bool or_null = false);
ValueRule map_or_null();
ValueRule text_or_null();

// The keywords a loader's constructor takes after the file path, which are
// the keys `--option` may name; `any_other` when the constructor also
// collects any further keyword. The host refuses any other key before the
// factory runs, so a misspelt key is an error rather than a default.
// `values` holds the rule of each key whose value is checked, in key order.
struct OptionKeys {
  std::vector<std::string> names;
  bool any_other = false;
  std::vector<std::pair<std::string, ValueRule>> values = {};
};

// A sub-command of the host program: gets the words after its name, returns
// the exit status (0 done, 1 refused or failed, 2 usage).
using Command = std::function<int(const std::vector<std::string>& args)>;

class ModuleNotFoundError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

struct ModuleInfo {
  std::string path;
  std::vector<std::string> classes;  // loaders included
  std::vector<std::string> functions;
  std::vector<std::string> loaders;  // the loader classes, by name
};

void register_loader(const std::string& module_path, const std::string& class_name,
                     OptionKeys option_keys, LoaderFactory factory);
// Functions are called directly from C++; registering them makes them known
// (listed by `norvane modules`).
void register_function(const std::string& module_path, const std::string& function_name);
// A class that is not a loader (a retriever, a chat model, ...), for listing.
void register_class(const std::string& module_path, const std::string& class_name);
// ".pdf" (lower case, with the dot) -> default module and class.
void register_extension(const std::string& extension, const std::string& module_path,
                        const std::string& class_name);
void register_command(const std::string& name, const std::string& usage, Command command);

// Throws ModuleNotFoundError naming the module (or class) when absent.
const LoaderFactory& find_loader(const std::string& module_path, const std::string& class_name);
// The option keys the loader declared; ModuleNotFoundError as find_loader.
const OptionKeys& loader_option_keys(const std::string& module_path, const std::string& class_name);
// The keys of `options` the loader does not take, in the order given.
std::vector<std::string> unknown_option_keys(const OptionKeys& keys, const Options& options);
// The first option, in the order given, whose value its rule refuses: the key
// and what it takes.
std::optional<std::pair<std::string, std::string>> refused_option_value(const OptionKeys& keys,
                                                                        const Options& options);
// The only loader class of a module, or ModuleNotFoundError when it has none or several.
std::string sole_loader_class(const std::string& module_path);
std::optional<std::pair<std::string, std::string>> loader_for_extension(const std::string& extension);
// Every registered extension with its module and class, sorted by extension.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> extensions();

struct CommandInfo {
  std::string name;
  std::string usage;
  Command command;
};
const CommandInfo* find_command(const std::string& name);
std::vector<CommandInfo> commands();

// Every registered module, sorted by path, with its classes and functions.
std::vector<ModuleInfo> modules();

// Runs `fn` once at static-initialisation time: the module's registration.
struct Registration {
  explicit Registration(const std::function<void()>& fn) { fn(); }
};

}  // namespace host::module_loader
