// The host program's network commands without its loaders: `retrieve` and
// `chat`, run as `norvane` runs them (an error ends the command with exit 1
// and one line on standard error). bench/net/hostile.sh drives it, so that
// the hostile-server rows need only the retrievers and the chat model built.
//
//   bench_net_commands retrieve|chat ARGS...
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/module_loader.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: bench_net_commands retrieve|chat ARGS...\n";
    return 2;
  }
  const auto* command = host::module_loader::find_command(args[0]);
  if (!command) {
    std::cerr << "bench_net_commands: unknown command '" << args[0] << "'\n";
    return 2;
  }
  try {
    return command->command({args.begin() + 1, args.end()});
  } catch (const std::exception& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    std::cerr << "bench_net_commands: " << args[0] << ": " << what << "\n";
    return 1;
  }
}
