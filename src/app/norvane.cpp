// norvane: the host program. Loads a file through a plug-in loader and prints
// the records as JSON Lines; lists the registered modules; runs the developer
// sub-commands that modules register.
//
// Exit status: 0 records written, 1 document refused or failed (one line on
// standard error naming the file and the reason), 2 usage error.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "host/progress.hpp"
#include "platform/framework/framework.hpp"
#include "platform/os/os.hpp"

namespace fs = std::filesystem;
namespace ml = host::module_loader;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  norvane load FILE [--module MODULE_PATH] [--class NAME] [--option KEY=VALUE ...]\n"
    "                    [--output FILE]\n"
    "  norvane modules\n";

int usage_error(const std::string& why) {
  std::cerr << "norvane: " << why << "\n" << kUsage;
  for (const auto& c : ml::commands()) std::cerr << "  norvane " << c.usage << "\n";
  return 2;
}

ml::Json option_value(const std::string& text) {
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

std::string dump_line(const ml::Json& j) {
  return j.dump(-1, ' ', false, ml::Json::error_handler_t::replace) + "\n";
}

// Records go out in pieces of about this size as the loader makes them: a
// file of millions of rows is never held whole, as records or as text.
constexpr std::size_t kOutputPiece = 1 << 20;

// Thrown by the record sink when a piece could not be written (the reason is
// on standard error already): it ends the load with status 1.
struct OutputFailed {};

// `append`: a later piece of the same output.
int write_output(const std::string& text, const std::optional<std::string>& output, const std::string& file,
                 bool append = false) {
  if (!output) {
    // A full disk or a closed pipe is a failure, not records written.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written) {
      std::cerr << "norvane: " << file << ": cannot write the records to standard output: "
                << std::strerror(errno) << "\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(*output, append ? std::ios::binary | std::ios::app : std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "norvane: " << file << ": cannot write output file " << *output << "\n";
    return 1;
  }
  return 0;
}

int cmd_load(const std::vector<std::string>& args) {
  std::optional<std::string> file, module, cls, output;
  ml::Options options = ml::Json::object();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](const char* flag) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)flag;
      return args[++i];
    };
    if (a == "--module" || a == "--class" || a == "--output" || a == "--option") {
      auto v = next(a.c_str());
      if (!v) return usage_error(a + " needs a value");
      if (a == "--module") module = *v;
      else if (a == "--class") cls = *v;
      else if (a == "--output") output = *v;
      else {
        auto eq = v->find('=');
        if (eq == std::string::npos || eq == 0) return usage_error("--option takes KEY=VALUE");
        options[v->substr(0, eq)] = option_value(v->substr(eq + 1));
      }
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage_error("unknown option " + a);
    } else if (!file) {
      file = a;
    } else {
      return usage_error("more than one FILE");
    }
  }
  if (!file) return usage_error("load needs a FILE");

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
    if (!module) {
      auto found = ml::loader_for_extension(lower_extension(*file));
      if (!found) {
        std::cerr << "norvane: " << *file << ": no loader for files of type '"
                  << lower_extension(*file) << "'; name one with --module\n";
        return 1;
      }
      module = found->first;
      if (!cls) cls = found->second;
    }
    if (!cls) cls = ml::sole_loader_class(*module);
    const auto& factory = ml::find_loader(*module, *cls);
    const auto& keys = ml::loader_option_keys(*module, *cls);
    if (auto unknown = ml::unknown_option_keys(keys, options); !unknown.empty())
      return usage_error(*cls + " takes no option '" + unknown.front() + "'; " + options_of(keys));
    // Kept for the final error line of a refused document.
    host::logging::Capture problems;
    host::progress::enable(true);
    auto loader = factory(*file, options);
    std::string text;
    bool appending = false;
    const bool loaded = loader->lazy_load([&](platform::framework::Document&& doc) {
      text += dump_line(platform::framework::to_json(std::move(doc)));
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
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    if (args.empty()) return usage_error("no command");
    std::cout << kUsage;
    for (const auto& c : ml::commands()) std::cout << "  norvane " << c.usage << "\n";
    return 0;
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
