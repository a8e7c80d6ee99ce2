// The log layer: named loggers, the root logger, and a capture sink for tests
// (many log texts and their order are part of the behaviour). Loggers write
// "LEVEL name: message" lines to standard error, never to standard output,
// which carries the records the host program prints. Platform layers log here;
// the host's `logging` module is this layer under the host's module path.
//
// Thread-safe: any logger may be used from any thread; lines never interleave.
// The threshold comes from NORVANE_LOG_LEVEL (debug, info, warning, error;
// default info) and can be changed with set_level().
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::log {

enum class Level { debug = 10, info = 20, warning = 30, error = 40 };

const char* level_name(Level level);

class Logger {
 public:
  explicit Logger(std::string name);
  const std::string& name() const { return name_; }

  void log(Level level, std::string_view message) const;
  void debug(std::string_view message) const { log(Level::debug, message); }
  void info(std::string_view message) const { log(Level::info, message); }
  void warning(std::string_view message) const { log(Level::warning, message); }
  void error(std::string_view message) const { log(Level::error, message); }

 private:
  std::string name_;
};

// The standard root logger ("root").
Logger& root();
// A named logger, created on first use and kept for the process.
Logger& get_logger(const std::string& name);

void set_level(Level level);
Level level();

// Called, under the log's lock, before each line is written: the host ends a
// progress line there, so no log line is glued to it. Null for none.
void set_before_line(void (*hook)());

struct Record {
  Level level;
  std::string logger;
  std::string message;
};

// While a Capture lives, every record at any level (threshold ignored) is also
// kept in it. Captures nest; each sees the records made during its life.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // Messages only, optionally only those at `at_least` or above.
  std::vector<std::string> messages(Level at_least = Level::debug) const;
  bool contains(std::string_view fragment) const;
  void clear();
};

// While a Hold lives, the records its thread makes are kept in it instead of
// being written or captured; replay() later writes them as if made then. For
// work done ahead or on other threads whose messages belong at a later point
// of one sequence (a batch run in parallel, logged in item order). Holds nest;
// the thread's innermost one takes the records; records still held when it
// ends are passed on as replay() would. A Hold belongs to its thread.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Records kept so far (a position to replay up to).
  std::size_t size() const { return records_.size(); }
  std::vector<Record> take() { return std::exchange(records_, {}); }

 private:
  friend class Logger;
  std::vector<Record> records_;
  Hold* outer_;
};

// Writes (and captures) the records now, in order, each by its own logger.
void replay(std::span<const Record> records);

}  // namespace platform::log
