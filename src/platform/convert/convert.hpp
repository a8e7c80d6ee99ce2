// The conversion layer's face: legacy office documents (.doc, .ppt) turned into
// another format by an external office converter run headless.
//
// One run: `program --headless --convert-to <format>[:<filter>] --outdir <dir>
// <input>`, from an argument vector (never a shell). A relative path that
// begins with "-" is passed as "./" + path so it cannot read as an option. Each
// run gets a private profile directory (HOME and XDG_CONFIG_HOME), because a
// converter that finds another instance on its profile hands the work over and
// exits without writing anything. The exit status and output are returned, not
// judged. Re-entrant; runs may overlap.
//
// A document must not reach outside itself while it is converted:
//  - the private profile starts with links from documents blocked and link
//    updates off;
//  - an Office Open XML input (a zip) is converted from a private copy without
//    its relationships to outside targets (hyperlinks stay), each logged;
//  - the converter runs in a network namespace of its own (`unshare -rn`,
//    util-linux) where the system allows one; where it does not, that is
//    logged once and the converter runs with the network.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace platform::convert {

// Longer than any conversion, and short enough that a deadline of now plus the
// limit, in nanoseconds, cannot overflow.
inline constexpr double kLongestSeconds = 1e9;

struct Conversion {
  std::string program;  // a name looked up on PATH, or a path
  std::string input;
  std::string output_directory;
  std::string format;  // "docx", "pdf", "pptx"
  std::optional<std::string> filter = std::nullopt;
  std::chrono::milliseconds time_limit{std::chrono::seconds(300)};
  // Name prefix of the private profile directory, so a stray one tells whose
  // run left it.
  std::string profile_prefix = "norvane-convert-";
};

// A time limit from a number of seconds: positive values are taken, capped at
// kLongestSeconds (infinity included); anything else (zero, negative, NaN)
// gives `fallback`.
std::chrono::milliseconds time_limit(double seconds, std::chrono::milliseconds fallback);

// The argument vector of one run, as described above.
std::vector<std::string> argument_vector(const Conversion& c);

// Runs the converter. Throws platform::os::ProgramNotFound when the program is
// missing, platform::os::ProcessTimeout past the time limit, platform::os::OsError
// for other start failures.
platform::os::RunResult run(const Conversion& c);

}  // namespace platform::convert
