#include "platform/convert/convert.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/log/log.hpp"
#include "platform/office/office.hpp"
#include "platform/text/text.hpp"

namespace platform::convert {

namespace os = platform::os;
namespace fs = std::filesystem;

std::chrono::milliseconds time_limit(double seconds, std::chrono::milliseconds fallback) {
  if (std::isnan(seconds) || seconds <= 0) return fallback;
  return std::chrono::milliseconds(static_cast<long long>(std::min(seconds, kLongestSeconds) * 1000));
}

namespace {

std::string as_argument(const std::string& path) {
  return (!path.empty() && path.front() == '-') ? "./" + path : path;
}

struct Setting {
  const char* path;
  const char* name;
  const char* value;
};

// What the private profile holds before the converter first starts.
constexpr Setting kProfileSettings[] = {
    // Pictures, objects and frames a document links from outside itself are
    // not loaded, whatever the address (web or local file).
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    // Links are never updated when a document is loaded (text documents:
    // 0 is never; spreadsheets: 1 is never).
    {"/org.openoffice.Office.Writer/Content/Update", "Link", "0"},
    {"/org.openoffice.Office.Calc/Content/Update", "Link", "1"},
};

void write_profile(const fs::path& home) {
  const fs::path user = home / ".config" / "libreoffice" / "4" / "user";
  os::make_dirs(user);
  std::string xcu =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  for (const Setting& s : kProfileSettings) {
    xcu += std::string("<item oor:path=\"") + s.path + "\"><prop oor:name=\"" + s.name +
           "\" oor:op=\"fuse\"><value>" + s.value + "</value></prop></item>\n";
  }
  xcu += "</oor:items>\n";
  const fs::path file = user / "registrymodifications.xcu";
  std::ofstream out(file, std::ios::binary);
  out << xcu;
  if (!out.flush()) throw os::OsError("cannot write the converter's profile '" + file.string() + "'");
}

bool is_package(const std::string& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, 4) && std::string_view(head, 4) == std::string_view("PK\x03\x04", 4);
}

// The program as a path: a name is looked up on PATH, as the spawn would.
std::string resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), F_OK) != 0) throw os::ProgramNotFound(program);
    return program;
  }
  const char* path = std::getenv("PATH");
  for (const std::string& dir : platform::text::split(path ? path : "/usr/bin:/bin", ":")) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw os::ProgramNotFound(program);
}

// The converter runs without a network of its own where the system allows
// an unprivileged network namespace: a link the profile does not stop (a
// legacy Word file's linked picture is loaded whatever the profile says)
// then reaches nothing. Probed once per process.
bool network_can_be_cut() {
  static const bool can = [] {
    try {
      os::RunOptions options;
      options.timeout = std::chrono::seconds(10);
      return os::run({"unshare", "-rn", "true"}, options).returncode == 0;
    } catch (const os::OsError&) {
      return false;
    }
  }();
  return can;
}

}  // namespace

std::vector<std::string> argument_vector(const Conversion& c) {
  const std::string target = c.filter ? c.format + ":" + *c.filter : c.format;
  return {c.program, "--headless", "--convert-to", target, "--outdir", as_argument(c.output_directory),
          as_argument(c.input)};
}

os::RunResult run(const Conversion& c) {
  os::TempDir profile(c.profile_prefix);
  write_profile(profile.path());

  Conversion sealed = c;
  std::optional<os::TempDir> copy;
  if (is_package(c.input)) {
    // Links of an Office Open XML package are relationships: a copy without
    // those that lead outside is closed whatever the converter would follow.
    copy.emplace(c.profile_prefix);
    const fs::path target = copy->path() / fs::path(c.input).filename();
    const std::vector<std::string> removed =
        platform::office::Package::open(c.input).write_without_external_links(target.string());
    if (!removed.empty()) {
      platform::log::get_logger("convert").warning(
          c.input + ": " + std::to_string(removed.size()) +
          " link(s) to places outside the document not followed (linked pictures, templates or objects "
          "left out): " + platform::text::join(", ", removed));
      sealed.input = target.string();
    }
  }

  std::vector<std::string> argv = argument_vector(sealed);
  if (network_can_be_cut()) {
    argv.front() = resolve_program(c.program);
    argv.insert(argv.begin(), {"unshare", "-rn", "--"});
  } else {
    static const bool warned = [] {
      platform::log::get_logger("convert").warning(
          "the office converter runs with network access: this system gives no private network namespace "
          "(unshare -rn fails)");
      return true;
    }();
    (void)warned;
  }
  os::RunOptions options;
  options.timeout = c.time_limit;
  // The converter's own temporary files go with the profile.
  os::make_dirs(profile.path() / "tmp");
  options.env_set = {{"HOME", profile.path().string()},
                     {"XDG_CONFIG_HOME", (profile.path() / ".config").string()},
                     {"TMPDIR", (profile.path() / "tmp").string()}};
  try {
    return os::run(argv, options);
  } catch (const os::ProcessTimeout& e) {
    throw os::ProcessTimeout(c.program, e.limit(), e.out(), e.err());
  }
}

}  // namespace platform::convert
