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

#include <string>
#include <string_view>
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

}  // namespace platform::log
