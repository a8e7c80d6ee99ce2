// Shared inside the os layer: the records of what an interrupted run must end
// (child process groups) and remove (temporary directories).
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "platform/os/os.hpp"

namespace platform::os {

// Held across a spawn and add_child_locked(), so a signal cannot fall between
// the child's start and its record.
std::unique_lock<std::mutex> lock_children();
void add_child_locked(pid_t group);
// After the child has been waited for. While the process is ending by a
// signal this never returns.
void remove_child(pid_t group);

void add_temp_dir(const std::string& path);
void remove_temp_dir(const std::string& path);

}  // namespace platform::os
