#include "host/progress.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/log/log.hpp"

namespace host::progress {
namespace {
std::atomic<bool> g_on{false};
std::mutex g_mutex;
bool g_showing = false;
std::string g_stage;
std::size_t g_done = 0;
}  // namespace

void enable(bool on) {
  g_on = on && isatty(STDERR_FILENO);
  // A log line written while the progress line shows starts on a line of its own.
  platform::log::set_before_line(g_on ? &finish : nullptr);
}

void report(std::string_view stage, std::size_t done, std::size_t total) {
  if (!g_on) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Workers report as they finish; a count that arrives late is not shown.
  if (g_showing && stage == g_stage && done < g_done) return;
  g_stage = stage;
  g_done = done;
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
