// Test helper for the retriever and model modules: a host settings file in a
// temporary directory, pointed to by NORVANE_CONFIG for the life of the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "host/configs.hpp"

namespace community::testing {

class TempConfig {
 public:
  explicit TempConfig(const std::string& yaml) {
    path_ = std::filesystem::temp_directory_path() /
            ("norvane-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + ".yaml");
    std::ofstream(path_) << yaml;
    ::setenv("NORVANE_CONFIG", path_.c_str(), 1);
    host::configs::reset_for_tests();
  }
  ~TempConfig() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    host::configs::reset_for_tests();
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};

}  // namespace community::testing
