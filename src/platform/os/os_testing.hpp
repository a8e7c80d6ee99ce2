// Test helpers of the OS layer.
#pragma once

#include <filesystem>

#include "platform/os/os.hpp"

namespace platform::os::testing {

// A private folder for the files one test process writes, removed with them
// when the process ends, so runs leave nothing behind in the temporary location.
inline const std::filesystem::path& scratch_dir() {
  static const TempDir dir("norvane-test-");
  return dir.path();
}

}  // namespace platform::os::testing
