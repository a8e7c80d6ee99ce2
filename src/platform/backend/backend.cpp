#include "platform/backend/backend.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/os/os.hpp"

namespace platform::backend {

namespace fs = std::filesystem;

namespace {

// True when `path` lies inside `dir` (both made absolute and normal).
bool inside(const fs::path& path, const fs::path& dir) {
  const fs::path p = path.lexically_normal();
  const fs::path d = dir.lexically_normal();
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

std::string joined(const std::vector<fs::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += (out.empty() ? "" : ", ") + d.string();
  return out.empty() ? "(nowhere: the program's location is unknown)" : out;
}

}  // namespace

std::vector<fs::path> module_dirs() {
  const auto program = platform::os::program_dir();
  if (!program) return {};
  // The program's path is the real one (/proc/self/exe); the build directory
  // as configured may be reached through a symbolic link.
  std::error_code ec;
  fs::path build = fs::weakly_canonical(NORVANE_BACKEND_BUILD_DIR, ec);
  if (ec) build = NORVANE_BACKEND_BUILD_DIR;
  if (inside(*program, build)) return {build / "lib" / "norvane"};
  return {(*program / NORVANE_BACKEND_INSTALL_REL).lexically_normal()};
}

void* entry(std::string_view name, std::string_view symbol) { return entry(name, symbol, module_dirs()); }

void* entry(std::string_view name, std::string_view symbol, const std::vector<fs::path>& dirs) {
  // Handles by file: a module is opened once and kept for the process's life.
  static std::mutex mutex;
  static std::map<std::string, void*> handles;
  const std::string file = "libnorvane_" + std::string(name) + ".so";
  std::lock_guard lock(mutex);
  void* handle = nullptr;
  fs::path found;
  for (const auto& dir : dirs) {
    const fs::path candidate = dir / file;
    if (auto it = handles.find(candidate.string()); it != handles.end()) {
      handle = it->second;
      found = candidate;
      break;
    }
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // RTLD_LOCAL: the module's libraries never serve another module's lookups.
    handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      throw BackendError("cannot load backend module '" + std::string(name) + "' from " + candidate.string() +
                         ": " + (why ? why : "unknown reason"));
    }
    handles.emplace(candidate.string(), handle);
    found = candidate;
    break;
  }
  if (!handle)
    throw BackendError("backend module '" + std::string(name) + "' (" + file + ") not found; looked in " +
                       joined(dirs) + ": install it with the program");
  ::dlerror();
  void* address = ::dlsym(handle, std::string(symbol).c_str());
  if (!address)
    throw BackendError("backend module '" + std::string(name) + "' at " + found.string() + " lacks entry point " +
                       std::string(symbol) + " (built from another version?)");
  return address;
}

}  // namespace platform::backend
