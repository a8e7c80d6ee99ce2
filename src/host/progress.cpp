#include "host/progress.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace host::progress {
namespace {
std::atomic<bool> g_on{false};
std::mutex g_mutex;
bool g_showing = false;
}  // namespace

void enable(bool on) { g_on = on && isatty(STDERR_FILENO); }

void report(std::string_view stage, std::size_t done, std::size_t total) {
  if (!g_on) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string line = "\r" + std::string(stage) + ": " + std::to_string(done);
  if (total) line += "/" + std::to_string(total);
  line += "   ";
  std::fwrite(line.data(), 1, line.size(), stderr);
  g_showing = true;
}

void finish() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_showing) std::fputc('\n', stderr);
  g_showing = false;
}

}  // namespace host::progress
