// Child processes by posix_spawn: no fork of a large parent, and exec failures
// (missing program, permission) come back as error numbers, not as a child
// that dies with a made-up status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/os_internal.hpp"

// Runs one program to its end and returns its exit code with what it wrote to standard output and
// standard error. run() checks its arguments, spawns the child as leader of a new process group
// with a pipe on each output, and records that group in the registry that signal handling kills
// from. It then drains both pipes until they close and only after that waits for the child. One
// deadline spans the draining and the wait; past it the group is killed, the child reaped, and the
// output read so far travels in ProcessTimeout.
extern char** environ;

namespace platform::os {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Closes a descriptor once, on every path.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  // The source is left at -1, so its destructor closes nothing and the descriptor keeps one owner.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// Close-on-exec keeps these descriptors out of started programs; the dup2 copies made as 1 and 2
// in the child do not carry the flag and survive exec.
Pipe make_pipe(const std::string& program) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw OsError("cannot run '" + program + "': pipe: " + errno_text(errno));
  Pipe p;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return p;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// options.env replaces the inherited variables, while env_set is laid over whichever base was
// taken. Entries split at the first "=", so "A=b=c" gives A the value "b=c".
std::vector<std::string> child_environment(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  if (options.env) {
    vars = *options.env;
  } else {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [k, v] : options.env_set) vars[k] = v;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// The pointers refer into `texts`, which must outlive the result and stay unmodified. The closing
// null is how exec finds the end of the list.
std::vector<char*> c_array(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Call it before the child is reaped: until then its pid cannot pass to another process.
void kill_group(pid_t pid) {
  // The child leads its own group; killing the group also ends anything it
  // started (an office suite forks helpers that would keep the pipes open).
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

// An exit with 3 gives 3; a death by SIGKILL gives -9.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decode_status(status);
}

// Waits until the child exits or the deadline passes; nullopt on expiry. A
// child may close its pipes and still run, so the limit must cover this wait.
std::optional<int> wait_child_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return decode_status(status);
    if (got < 0 && errno != EINTR) return -1;
    // Tested after waitpid, so a child that has already exited is reported even when the deadline
    // has passed.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(5000);
  }
}

std::string seconds_text(std::chrono::milliseconds ms) {
  std::string s = std::to_string(ms.count() / 1000);
  if (long long frac = ms.count() % 1000) {
    // Adding 1000 keeps the leading zeros: 1050 ms leaves 50, "1050" is cut to "050", and the
    // result is "1.05". The fraction is not zero here, so the trimming loop stops at a digit.
    std::string f = std::to_string(1000 + frac).substr(1);
    while (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

}  // namespace

// The base is built before program_, so the message reads `program` before it is moved from.
ProgramNotFound::ProgramNotFound(std::string program)
    : OsError("[Errno 2] No such file or directory: '" + program + "'"),
      program_(std::move(program)) {}

ProcessTimeout::ProcessTimeout(std::string program, std::chrono::milliseconds limit,
                               std::string out, std::string err)
    : OsError("program '" + program + "' timed out after " +
              seconds_text(limit) +
              " seconds and was killed"),
      program_(std::move(program)),
      limit_(limit),
      out_(std::move(out)),
      err_(std::move(err)) {}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv[0].empty()) throw OsError("cannot run a program: empty argument vector");
  const std::string& program = argv[0];
  // Checked before the spawn, because a failed chdir in the child would also come back as ENOENT
  // and be taken for a missing program.
  if (options.cwd) {
    std::error_code ec;
    if (!fs::is_directory(*options.cwd, ec))
      throw OsError("cannot run '" + program + "': working directory '" + options.cwd->string() +
                    "' does not exist");
  }

  Pipe out = make_pipe(program);
  Pipe err = make_pipe(program);
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());
  // Group 0 means a new group numbered as the child's own pid, which kill_group() and the registry
  // rely on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  // The child starts with default signal handling and an empty mask whatever
  // the host process set up.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> c_args = c_array(args);
  std::vector<char*> c_env = c_array(env);

  pid_t pid = -1;
  {
    // Held from the spawn to the record, so end_all() cannot run in between and miss a child that
    // has just started.
    auto lock = lock_children();
    const int rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, c_args.data(),
                                  c_env.data());
    // posix_spawnp returns its error number, so errno is not consulted. No child exists on these
    // throws and nothing has been recorded.
    if (rc == ENOENT || rc == ENOTDIR) throw ProgramNotFound(program);
    if (rc != 0) throw OsError("cannot run '" + program + "': " + errno_text(rc));
    add_child_locked(pid);
  }
  // The record goes when the child has been waited for, on every road out.
  struct Unrecord {
    // Once end_all() has begun, remove_child() does not return, so neither a result nor an
    // exception gets from here to the caller.
    pid_t pid;
    ~Unrecord() { remove_child(pid); }
  } unrecord{pid};
  // The parent's write ends must go, or the pipes would never report end of file and the loop
  // below would not finish.
  out.write.reset();
  err.write.reset();

  RunResult result;
  using clock = std::chrono::steady_clock;
  const auto deadline = options.timeout ? clock::now() + *options.timeout : clock::time_point::max();
  bool out_open = true, err_open = true;
  char buf[65536];
  // Both pipes are watched together: reading one to its end first could hang on a child blocked
  // writing to the other, full one.
  while (out_open || err_open) {
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out.read.get(), POLLIN, 0};
    if (err_open) fds[n++] = {err.read.get(), POLLIN, 0};
    int wait_ms = -1;
    if (options.timeout) {
      // The cast drops fractions, so less than one whole millisecond left counts as expired.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) {
        kill_group(pid);
        wait_child(pid);
        throw ProcessTimeout(program, *options.timeout, std::move(result.out),
                             std::move(result.err));
      }
      // Capped to fit poll's int; a longer limit just goes round the loop again with the time left
      // recomputed.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Saved first, since the kill and the wait may overwrite errno.
      int e = errno;
      kill_group(pid);
      wait_child(pid);
      throw OsError("cannot run '" + program + "': poll: " + errno_text(e));
    }
    for (int i = 0; i < n; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; it must still be read to see the end of
      // file.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Told by descriptor, not index: once standard output has closed, standard error sits in
      // slot 0.
      bool is_out = fds[i].fd == out.read.get();
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero is end of file; a read error also ends this stream, keeping what was read before.
      if (got <= 0) {
        (is_out ? out_open : err_open) = false;
        continue;
      }
      (is_out ? result.out : result.err).append(buf, static_cast<size_t>(got));
    }
  }
  if (!options.timeout) {
    result.returncode = wait_child(pid);
    return result;
  }
  if (auto code = wait_child_until(pid, deadline)) {
    result.returncode = *code;
    return result;
  }
  // Both pipes have closed by now, yet the child still runs past its deadline.
  kill_group(pid);
  wait_child(pid);
  throw ProcessTimeout(program, *options.timeout, std::move(result.out), std::move(result.err));
}

}  // namespace platform::os
