// What a run leaves behind when it is interrupted: the process groups of the
// children run() is waiting for and the TempDirs alive. The waiter thread of
// end_children_on_signals() ends and removes them, then lets the signal end
// the process as it would have.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os/os_internal.hpp"

namespace platform::os {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<pid_t> groups;
  std::multiset<std::string> dirs;
};

// Never destroyed: the waiter thread may use it while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::atomic<bool> ending{false};

void end_all() {
  ending = true;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const pid_t group : r.groups) ::kill(-group, SIGKILL);
  for (const std::string& dir : r.dirs) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

}  // namespace

std::unique_lock<std::mutex> lock_children() { return std::unique_lock<std::mutex>(registry().mutex); }

void add_child_locked(pid_t group) { registry().groups.insert(group); }

void remove_child(pid_t group) {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().groups.erase(group);
  }
  // A child killed because the process is ending: its caller waits for the
  // end instead of going on to report the child's death as a failure.
  while (ending) ::pause();
}

void add_temp_dir(const std::string& path) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().dirs.insert(path);
}

void remove_temp_dir(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  const auto it = registry().dirs.find(path);
  if (it != registry().dirs.end()) registry().dirs.erase(it);
}

void end_children_on_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // A SIGINT the parent chose to ignore (a background job) stays ignored.
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      int sig = 0;
      if (::sigwait(&set, &sig) != 0) return;
      end_all();
      ::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(sig);
    }).detach();
  });
}

}  // namespace platform::os
