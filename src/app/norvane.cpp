// norvane: the host program. Loads a file through a plug-in loader and prints
// the records as JSON Lines; lists the registered modules; runs the developer
// sub-commands that modules register.
//
// Exit status: 0 records written, 1 document refused or failed (one line on
// standard error naming the file and the reason), 2 usage error.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "host/progress.hpp"
#include "platform/framework/framework.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace fs = std::filesystem;
namespace ml = host::module_loader;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  norvane load FILE [--module MODULE] [--class CLASS] [--option KEY=VALUE ...]\n"
    "                    [--output FILE] [--]\n"
    "  norvane modules\n"
    "  norvane --help        (also: norvane load --help)\n";

// A usage error: one line naming the mistake, the pointer to the help.
int usage_error(const std::string& why) {
  std::cerr << "norvane: " << why << " (norvane --help shows the usage)\n";
  return 2;
}

// "a, b or c".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

// The help: what a user runs first, then the loaders with their options, the
// exit status and where settings are listed; developer programs last.
void print_help(std::ostream& out) {
  out << "norvane turns a document into records (JSON Lines: page_content, metadata).\n\n"
      << kUsage
      << "\n  load     read FILE with its loader; the records go to standard output (or\n"
         "           --output FILE), the log to standard error\n"
         "    --module MODULE, --class CLASS   another loader than the one for FILE's type\n"
         "    --option KEY=VALUE  a loader option; VALUE is read as JSON when it parses\n"
         "                        (true, 8, null, {...}), else as text\n"
         "    --output FILE       write the records to FILE (not the input itself)\n"
         "    --                  ends the options (a FILE whose name begins with -)\n"
         "  modules  list the modules, their classes and functions\n\n"
         "loaders, by extension (others are named with --module):\n";
  for (const auto& [ext, loader] : ml::extensions())
    out << "  " << ext << std::string(ext.size() < 7 ? 7 - ext.size() : 1, ' ') << loader.first << "\n";
  out << "\nloader options (--option KEY=VALUE):\n";
  for (const auto& m : ml::modules()) {
    for (const auto& cls : m.loaders) {
      const auto& keys = ml::loader_option_keys(m.path, cls);
      out << "  " << m.path << (m.loaders.size() > 1 ? " --class " + cls : std::string()) << "\n";
      if (keys.names.empty()) out << "      (none)\n";
      for (const auto& name : keys.names) {
        std::string takes = "any value";
        for (const auto& [key, rule] : keys.values)
          if (key == name) takes = rule.takes;
        out << "      " << name << ": " << takes << "\n";
      }
      if (keys.any_other) out << "      any other key (taken, not read)\n";
    }
  }
  out << "\nexit status:\n"
         "  0  records written (none for a document without text)\n"
         "  1  the document was refused or failed, or the records could not be written;\n"
         "     the last line on standard error names the file and the reason\n"
         "  2  usage error (one line names it)\n\n"
         "settings: environment variables are listed in README.md, section \"Settings\";\n"
         "NORVANE_LOG_LEVEL=info shows the INFO lines a terminal hides by default.\n\n"
         "developer programs:\n";
  for (const auto& c : ml::commands()) out << "  norvane " << c.usage << "\n";
}

// A value too deeply nested is refused, not taken as a text.
ml::Json option_value(const std::string& text) {
  platform::text::check_json_depth(text);
  try {
    return ml::Json::parse(text);
  } catch (const std::exception&) {
    return text;
  }
}

std::string lower_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// "its options: a, b" for a usage error about a key the loader does not take.
std::string options_of(const ml::OptionKeys& keys) {
  if (keys.names.empty()) return "it takes no options";
  std::string out = "its options: ";
  for (size_t i = 0; i < keys.names.size(); ++i) out += (i ? ", " : "") + keys.names[i];
  return out;
}

// Why a loader gave up, from what it logged: the first error (later errors
// and traces only add to it), else the first warning.
std::optional<std::string> logged_reason(const host::logging::Capture& problems) {
  std::optional<std::string> warning;
  for (const auto& r : problems.records()) {
    if (r.level == host::logging::Level::error) return r.message;
    if (!warning && r.level == host::logging::Level::warning) warning = r.message;
  }
  return warning;
}


int finish_output(const std::string& cmd, int status);

// Writes records as JSON Lines straight onto the end of a text, each on one
// line, invalid UTF-8 replaced: a file of millions of short records spends
// its time here, so no record is built as a JSON value of its own or
// written into a string of its own first.
class RecordWriter {
 public:
  explicit RecordWriter(std::string& out)
      : out_(out), json_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                         ml::Json::error_handler_t::replace) {}
  void append(platform::framework::Document&& doc) {
    out_ += "{\"page_content\":";
    json_.dump(ml::Json(std::move(doc.page_content)), false, false, 0);
    out_ += ",\"metadata\":";
    if (doc.metadata.is_null()) out_ += "{}";
    else json_.dump(doc.metadata, false, false, 0);
    out_ += "}\n";
  }

 private:
  std::string& out_;
  nlohmann::detail::serializer<ml::Json> json_;
};

// Records go out in pieces of about this size as the loader makes them: a
// file of millions of rows is never held whole, as records or as text.
constexpr std::size_t kOutputPiece = 1 << 20;

// Thrown by the record sink when a piece could not be written (the reason is
// on standard error already): it ends the load with status 1.
struct OutputFailed {};

// Writes the records (`append`: a later piece of the same output); a failure
// (a full disk, a closed pipe, a folder that is not there) is a failure of
// the load, with the system's reason.
int write_output(const std::string& text, const std::optional<std::string>& output, const std::string& file,
                 bool append = false) {
  errno = 0;
  std::FILE* out = output ? std::fopen(output->c_str(), append ? "ab" : "wb") : stdout;
  int err = out ? 0 : errno;
  auto failed = [&err] {
    if (!err) err = errno ? errno : EIO;
  };
  if (out) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) failed();
    if (std::fflush(out) != 0) failed();
    if (output && std::fclose(out) != 0) failed();
  }
  if (err) {
    std::cerr << "norvane: " << file << ": cannot write the records to "
              << (output ? "output file " + *output : std::string("standard output")) << ": " << std::strerror(err)
              << "\n";
    return 1;
  }
  return 0;
}

// The module and class to load with, or the usage error's line: a misspelt
// name lists the names there are.
std::optional<std::string> choose_loader(const std::string& file, std::optional<std::string>& module,
                                         std::optional<std::string>& cls) {
  if (!module) {
    auto found = ml::loader_for_extension(lower_extension(file));
    if (!found) return std::nullopt;  // said by the caller: exit 1, as before
    module = found->first;
    if (!cls) cls = found->second;
  }
  std::vector<std::string> loader_modules;
  const ml::ModuleInfo* info = nullptr;
  static const std::vector<ml::ModuleInfo> all = ml::modules();
  for (const auto& m : all) {
    if (m.loaders.empty()) continue;
    loader_modules.push_back(m.path);
    if (m.path == *module) info = &m;
  }
  if (!info) return "--module " + *module + ": no such loader module; the loader modules: " + listed(loader_modules);
  if (!cls && info->loaders.size() == 1) cls = info->loaders.front();
  if (!cls) return "--module " + *module + " has several loaders; name one with --class: " + listed(info->loaders);
  if (std::find(info->loaders.begin(), info->loaders.end(), *cls) == info->loaders.end())
    return "--class " + *cls + ": " + *module + " has no such loader; its loader: " + listed(info->loaders);
  return std::string();
}

int cmd_load(const std::vector<std::string>& args) {
  std::optional<std::string> file, module, cls, output;
  ml::Options options = ml::Json::object();
  std::map<std::string, std::string> typed;  // option key -> its value as given
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_ended && a == "--") {
      options_ended = true;
    } else if (!options_ended && (a == "--module" || a == "--class" || a == "--output" || a == "--option")) {
      if (i + 1 >= args.size()) return usage_error(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--module") module = v;
      else if (a == "--class") cls = v;
      else if (a == "--output") output = v;
      else {
        auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0) return usage_error("--option takes KEY=VALUE, not '" + v + "'");
        options[v.substr(0, eq)] = option_value(v.substr(eq + 1));
        typed[v.substr(0, eq)] = v.substr(eq + 1);
      }
    } else if (!options_ended && (a == "--help" || a == "-h")) {
      print_help(std::cout);
      return finish_output("load", 0);
    } else if (!options_ended && !a.empty() && a[0] == '-' && a != "-") {
      return usage_error("unknown option " + a + " (a FILE whose name begins with - goes after --)");
    } else if (!file) {
      file = a;
    } else {
      return usage_error("more than one FILE");
    }
  }
  if (!file) return usage_error("load needs a FILE");
  // Writing the records over the document would destroy it.
  std::error_code same_ec;
  if (output && fs::equivalent(*output, *file, same_ec))
    return usage_error("--output " + *output + " is the input file itself");
  // Names and option values are usage errors, whatever the file holds.
  const auto chosen = choose_loader(*file, module, cls);
  if (chosen && !chosen->empty()) return usage_error(*chosen);
  if (chosen) {
    const auto& keys = ml::loader_option_keys(*module, *cls);
    if (auto unknown = ml::unknown_option_keys(keys, options); !unknown.empty())
      return usage_error(*cls + " takes no option '" + unknown.front() + "'; " + options_of(keys));
    if (auto refused = ml::refused_option_value(keys, options))
      return usage_error("--option " + refused->first + "=" + typed[refused->first] + ": " + refused->first +
                         " takes " + refused->second);
  }
  std::error_code ec;
  if (!fs::exists(*file, ec)) {
    std::cerr << "norvane: " << *file << ": no such file\n";
    return 1;
  }
  // Refused before any loader opens it: opening a FIFO blocks until a writer
  // comes, a device may never end. A directory gets the same answer.
  if (auto why = platform::os::not_regular_file(*file)) {
    std::cerr << "norvane: " << *file << ": cannot read '" << *file << "': " << *why << "\n";
    return 1;
  }
  try {
    if (!chosen) {
      std::cerr << "norvane: " << *file << ": no loader for files of type '"
                << lower_extension(*file) << "'; name one with --module\n";
      return 1;
    }
    const auto& factory = ml::find_loader(*module, *cls);
    // Kept for the final error line of a refused document.
    host::logging::Capture problems;
    host::progress::enable(true);
    auto loader = factory(*file, options);
    std::string text;
    bool appending = false;
    RecordWriter records(text);
    const bool loaded = loader->lazy_load([&](platform::framework::Document&& doc) {
      records.append(std::move(doc));
      if (text.size() < kOutputPiece) return;
      if (write_output(text, output, *file, appending) != 0) throw OutputFailed{};
      appending = true;
      text.clear();
    });
    host::progress::finish();
    if (!loaded) {
      write_output("null\n", output, *file);
      std::string why = logged_reason(problems).value_or("no reason was logged");
      std::replace(why.begin(), why.end(), '\n', ' ');
      std::cerr << "norvane: " << *file << ": " << *cls << " gave up on the document: " << why << "\n";
      return 1;
    }
    return write_output(text, output, *file, appending);
  } catch (const OutputFailed&) {
    host::progress::finish();
    return 1;
  } catch (const std::exception& e) {
    host::progress::finish();
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    // Most errors already name the file; say it once.
    if (what.rfind(*file + ":", 0) == 0) std::cerr << "norvane: " << what << "\n";
    else std::cerr << "norvane: " << *file << ": " << what << "\n";
    return 1;
  }
}

// A command's exit status once its output is flushed: output that could not
// be written (a full disk, a reader gone) fails the command, whatever it
// returned, with the reason on standard error.
int finish_output(const std::string& cmd, int status) {
  std::cout.flush();
  errno = 0;
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) return status;
  std::cerr << "norvane: " << cmd << ": cannot write to standard output"
            << (errno ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
  return status == 2 ? 2 : 1;
}

int cmd_modules() {
  for (const auto& m : ml::modules()) {
    std::cout << m.path << "\n";
    for (const auto& c : m.classes) std::cout << "  class " << c << "\n";
    for (const auto& f : m.functions) std::cout << "  function " << f << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as a write error (exit 1), not as death by
  // SIGPIPE. Child processes start with default signal handling again.
  std::signal(SIGPIPE, SIG_IGN);
  // glibc gives each thread that allocates at once an arena of its own, up
  // to 8 per core, and keeps what was freed in each: the worker team's page
  // readings left a few hundred MB of freed memory spread over arenas. Two
  // arenas keep the team's allocations from queueing on one lock. Set here,
  // in the program, not in the library: a host process's allocator is its
  // own. MALLOC_ARENA_MAX, when set, decides instead.
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
  // Blocks of 8 MB and more (page pictures) get pages of their own, handed
  // back when freed. Left to itself, glibc raises that threshold to the
  // largest block freed so far, and from then on page pictures are carved
  // from the arenas, where freed ones stay as holes between live data: OCR
  // of 50 scanned pages peaked over 100 MB higher. Smaller blocks stay in
  // the arenas: with 1 MB, text mode ran far longer, mapping and clearing
  // pages. MALLOC_MMAP_THRESHOLD_, when set, decides instead.
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 8 << 20);
  // A person at a terminal sees progress, warnings and errors; the INFO lines
  // (thousands for a long manual) on request, through NORVANE_LOG_LEVEL.
  if (!std::getenv("NORVANE_LOG_LEVEL") && isatty(STDERR_FILENO))
    host::logging::set_level(host::logging::Level::warning);
  // An interrupted load ends the converter it started and removes its
  // temporary folders.
  platform::os::end_children_on_signals();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command");
  if (args[0] == "--help" || args[0] == "-h") {
    print_help(std::cout);
    return finish_output(args[0], 0);
  }
  const std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (cmd == "load") return cmd_load(rest);
    if (cmd == "modules")
      return finish_output(cmd, rest.empty() ? cmd_modules() : usage_error("modules takes no arguments"));
    if (const auto* c = ml::find_command(cmd)) return finish_output(cmd, c->command(rest));
  } catch (const std::exception& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    std::cerr << "norvane: " << cmd << ": " << what << "\n";
    finish_output(cmd, 1);
    return 1;
  }
  return usage_error("unknown command '" + cmd + "'");
}
