#include "platform/convert/convert.hpp"

#include <algorithm>
#include <cmath>

namespace platform::convert {

namespace os = platform::os;

std::chrono::milliseconds time_limit(double seconds, std::chrono::milliseconds fallback) {
  if (std::isnan(seconds) || seconds <= 0) return fallback;
  return std::chrono::milliseconds(static_cast<long long>(std::min(seconds, kLongestSeconds) * 1000));
}

namespace {

std::string as_argument(const std::string& path) {
  return (!path.empty() && path.front() == '-') ? "./" + path : path;
}

}  // namespace

std::vector<std::string> argument_vector(const Conversion& c) {
  const std::string target = c.filter ? c.format + ":" + *c.filter : c.format;
  return {c.program, "--headless", "--convert-to", target, "--outdir", as_argument(c.output_directory),
          as_argument(c.input)};
}

os::RunResult run(const Conversion& c) {
  const std::vector<std::string> argv = argument_vector(c);
  os::TempDir profile(c.profile_prefix);
  os::RunOptions options;
  options.timeout = c.time_limit;
  options.env_set = {{"HOME", profile.path().string()},
                     {"XDG_CONFIG_HOME", (profile.path() / ".config").string()}};
  return os::run(argv, options);
}

}  // namespace platform::convert
