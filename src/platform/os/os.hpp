// Operating-system helpers: child processes, private temporary directories,
// path texts with the two rules our loaders rely on, and file copying.
//
// Child programs always run from an argument vector, never through a shell, so
// nothing in a file name can change what is run. Both output pipes are drained
// while the child runs, so large output on either never deadlocks.
//
// Threads: every function may be called from any thread; a TempDir is owned by
// one holder. Errors: OsError (and the narrower ProgramNotFound and
// ProcessTimeout) with a message naming the program or file and the reason.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::os {

namespace fs = std::filesystem;

class OsError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The program could not be found (or its path does not exist). The message is
// "[Errno 2] No such file or directory: '<program>'", the operating system's
// own text for it.
class ProgramNotFound : public OsError {
 public:
  explicit ProgramNotFound(std::string program);
  const std::string& program() const { return program_; }

 private:
  std::string program_;
};

// The program ran past its time limit; its whole process group was killed.
// What it wrote before that is kept.
class ProcessTimeout : public OsError {
 public:
  ProcessTimeout(std::string program, std::chrono::milliseconds limit, std::string out,
                 std::string err);
  const std::string& program() const { return program_; }
  std::chrono::milliseconds limit() const { return limit_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  std::string program_;
  std::chrono::milliseconds limit_;
  std::string out_, err_;
};

struct RunOptions {
  // No limit when unset. On expiry the child's process group is killed.
  std::optional<std::chrono::milliseconds> timeout;
  // The child's working directory; the caller's when unset.
  std::optional<fs::path> cwd;
  // The child's whole environment; the caller's when unset. The program is
  // still looked up on the caller's PATH.
  std::optional<std::map<std::string, std::string>> env;
  // Variables set (or replaced) on top of the environment above.
  std::map<std::string, std::string> env_set;
};

struct RunResult {
  // Exit status; a child ended by a signal gets minus the signal number.
  int returncode = 0;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH unless it holds a '/') with the arguments,
// standard input from /dev/null, and waits for it. The child leads a process
// group of its own. Throws ProgramNotFound, ProcessTimeout, or OsError (empty
// argv, missing working directory, permission denied, pipe failures).
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Makes an interrupted run leave nothing behind: on SIGTERM (and SIGINT,
// unless the process started with it ignored) the process group of every
// child run() waits for is killed and every TempDir alive is removed; then the
// signal ends the process as it would have. Call once at program start,
// before any other thread exists: the signals are blocked in the calling
// thread, and threads started later inherit that, so one waiting thread takes
// them.
void end_children_on_signals();

// A private directory (mode 0700) under the system temporary location
// (TMPDIR honoured), removed with its contents when the object dies, on every
// exit path. remove() removes it early and reports failure; the destructor
// cannot, so it only tries.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "norvane-");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  void remove();

 private:
  fs::path path_;
};

// Path texts. Two rules for the extension exist and both are needed:
//  - splitext (the classic one): leading dots do not start an extension
//    (".doc" -> {".doc", ""}), "a.tar.gz" -> {"a.tar", ".gz"}, "a." -> {"a", "."}.
//  - suffix/stem (the object-path one, on the final component only): "" when the
//    name has no dot, starts with its only dot or ends with a dot
//    ("a." -> suffix "", stem "a."); "q3.sales.ppt" -> ".ppt", "q3.sales".
std::pair<std::string, std::string> splitext(std::string_view path);
// Text after the last '/' ("a/b/" -> "").
std::string basename(std::string_view path);
// Text before the last '/', trailing slashes dropped unless it is all slashes
// ("a/b" -> "a", "/a" -> "/", "a" -> "").
std::string dirname(std::string_view path);
// The final component, trailing slashes ignored ("a/b/" -> "b"; "/" -> "").
std::string name(std::string_view path);
std::string suffix(std::string_view path);
std::string stem(std::string_view path);
// Joins like the classic join: an absolute `b` replaces `a`; otherwise one '/'
// between them ("" + "x" -> "x").
std::string join(std::string_view a, std::string_view b);
// The path's directory part joined with `new_name`; a path without a directory
// part gives the bare new name ("deck.ppt" -> new_name).
std::string with_name(std::string_view path, std::string_view new_name);

// Files. Each throws OsError naming the path(s) and the reason.
bool exists(const fs::path& path);
bool is_file(const fs::path& path);
bool is_dir(const fs::path& path);
// Creates the directory and its missing parents; an existing directory is fine.
void make_dirs(const fs::path& path);
// Copies contents, permission bits and access/modification times, replacing an
// existing destination; a directory destination receives the source's name.
// Returns the path written.
fs::path copy2(const fs::path& src, const fs::path& dst);
// Renames atomically, replacing an existing destination (same file system).
void replace(const fs::path& src, const fs::path& dst);
// copy2 into a hidden file beside the destination, then replace(): readers of
// the destination never see a partial copy, even when `src` lies on another
// file system (a private temporary directory, say). A directory destination
// receives the source's name; the final place is taken as place_file does.
fs::path copy2_atomic(const fs::path& src, const fs::path& dst);
// Why `path` cannot be read as a file, checked before anything opens it
// (opening a FIFO blocks until a writer comes; a device may never end):
// nullopt for a regular file (symbolic links followed), else the operating
// system's reason when it cannot be examined ("No such file or directory")
// or "is a directory", "is a FIFO", "is a socket", "is a device".
std::optional<std::string> not_regular_file(const fs::path& path);
// Throws OsError "cannot read '<path>': <reason>" unless `path` is a
// regular file.
void require_regular_file(const fs::path& path);
// Reads a whole file as bytes; refuses what is not a regular file.
std::string read_file(const fs::path& path);
// Reads a file in pieces of at most `chunk` bytes, in order, handing each to
// `take` until it returns false or the file ends; memory stays at one piece
// whatever the file's size. Refuses what is not a regular file.
void read_file_chunks(const fs::path& path, std::size_t chunk, const std::function<bool(std::string_view)>& take);
// Puts `src` (a file of ours, on any file system) at `dst` atomically,
// without following a symbolic link at `dst`: a regular file there is
// replaced; anything else there (a directory, a symbolic link, a FIFO) is
// refused with an OsError naming `dst`, and nothing is written.
void place_file(const fs::path& src, const fs::path& dst);
// Throws the OsError place_file would for what now lies at `dst`; fine
// when nothing or a regular file is there.
void check_place(const fs::path& dst);

// The directory of the running program's file; nullopt when the system does
// not say (no /proc).
std::optional<fs::path> program_dir();

}  // namespace platform::os
