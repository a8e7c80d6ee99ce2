/*
 * Routes each log record either to the calling thread's innermost Hold or, without one, to the
 * live captures and, from the threshold up, to standard error. One mutex guards the threshold, the
 * hook, the loggers and the capture storage, while the Hold pointer is per thread and needs no
 * lock. The mutex is not recursive, so the hook, which runs under it, must not log. Replayed
 * records pass through Logger::log again and meet the threshold and captures of that later moment.
 */
#include "platform/log/log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform::log {
namespace {

struct State {
  std::mutex mutex;
  Level threshold = Level::info;
  void (*before_line)() = nullptr;
  // These point at values in capture_store(); a std::map does not move its nodes, so they stay
  // valid while other captures come and go.
  std::vector<std::vector<Record>*> captures;
  std::map<std::string, std::unique_ptr<Logger>> loggers;
};

// Case does not matter, so "WARN" gives warning; an unset or unknown value gives info.
Level level_from_env() {
  const char* v = std::getenv("NORVANE_LOG_LEVEL");
  if (!v) return Level::info;
  std::string s(v);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s == "debug") return Level::debug;
  if (s == "warning" || s == "warn") return Level::warning;
  if (s == "error") return Level::error;
  return Level::info;
}

State& state() {
  static State* s = [] {
    auto* st = new State;  // never destroyed: loggers may be used during exit
    st->threshold = level_from_env();
    return st;
  }();
  return *s;
}

// Per-capture storage lives here so Capture itself stays a handle.
std::map<const Capture*, std::vector<Record>>& capture_store() {
  static auto* m = new std::map<const Capture*, std::vector<Record>>;
  return *m;
}

// The innermost Hold of this thread, if any.
thread_local Hold* t_hold = nullptr;

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warning: return "WARNING";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

Logger::Logger(std::string name) : name_(std::move(name)) {}

void Logger::log(Level lvl, std::string_view message) const {
  // Held records skip the threshold check, so even a debug record is kept and is filtered only
  // when replayed.
  if (t_hold) {
    t_hold->records_.push_back(Record{lvl, name_, std::string(message)});
    return;
  }
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto* sink : s.captures) sink->push_back(Record{lvl, name_, std::string(message)});
  if (static_cast<int>(lvl) < static_cast<int>(s.threshold)) return;
  std::string line;
  line.reserve(message.size() + name_.size() + 16);
  line.append(level_name(lvl)).append(" ").append(name_).append(": ").append(message).append("\n");
  if (s.before_line) s.before_line();
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Logger& root() { return get_logger("root"); }

Logger& get_logger(const std::string& name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto& slot = s.loggers[name];
  if (!slot) slot = std::make_unique<Logger>(name);
  return *slot;
}

void set_level(Level lvl) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.threshold = lvl;
}

void set_before_line(void (*hook)()) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_line = hook;
}

Level level() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.threshold;
}

Capture::Capture() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.push_back(&capture_store()[this]);
}

Capture::~Capture() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto& store = capture_store();
  auto it = store.find(this);
  // The list entry goes first, because it points into the store entry erased next.
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), &it->second), s.captures.end());
  store.erase(it);
}

std::vector<Record> Capture::records() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return capture_store()[this];
}

std::vector<std::string> Capture::messages(Level at_least) const {
  std::vector<std::string> out;
  // records() returns a copy made under the lock, so this loop runs without holding it.
  for (const auto& r : records())
    if (static_cast<int>(r.level) >= static_cast<int>(at_least)) out.push_back(r.message);
  return out;
}

bool Capture::contains(std::string_view fragment) const {
  for (const auto& r : records())
    if (r.message.find(fragment) != std::string::npos) return true;
  return false;
}

void Capture::clear() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  capture_store()[this].clear();
}

Hold::Hold() : outer_(t_hold) { t_hold = this; }

// Records never taken are not lost: they go where the thread's records go now.
Hold::~Hold() {
  // The outer Hold is put back first; otherwise replay() would append to records_ while reading
  // from it.
  t_hold = outer_;
  try {
    replay(records_);
  } catch (...) {  // out of memory while writing: nothing better to do
  }
}

void replay(std::span<const Record> records) {
  // get_logger() releases the mutex before log() takes it, so the two calls cannot deadlock.
  for (const Record& r : records) get_logger(r.logger).log(r.level, r.message);
}

}  // namespace platform::log
