// Test helper for office conversion: a converter stand-in. A shell script
// <dir>/fake-soffice with the given body becomes the converter
// (NORVANE_OFFICE_CONVERTER), and FAKE_ARGS names <dir>/args.txt for the
// script to record its arguments in. Both variables, and those named in
// `also_unset`, are removed again when the stand-in goes. One at a time per
// process: the environment is shared.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace community::document_loaders::mixed_loaders::common_node::testing {

class FakeConverter {
 public:
  FakeConverter(const std::filesystem::path& dir, const std::string& body, std::vector<std::string> also_unset = {})
      : script_(dir / "fake-soffice"), args_(dir / "args.txt"), also_unset_(std::move(also_unset)) {
    std::ofstream(script_) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    ::setenv("NORVANE_OFFICE_CONVERTER", script_.c_str(), 1);
    ::setenv("FAKE_ARGS", args_.c_str(), 1);
  }
  ~FakeConverter() {
    ::unsetenv("NORVANE_OFFICE_CONVERTER");
    ::unsetenv("FAKE_ARGS");
    for (const std::string& name : also_unset_) ::unsetenv(name.c_str());
  }
  FakeConverter(const FakeConverter&) = delete;
  FakeConverter& operator=(const FakeConverter&) = delete;

  const std::filesystem::path& script() const { return script_; }
  // Where the script records its arguments.
  const std::filesystem::path& args_file() const { return args_; }

 private:
  std::filesystem::path script_, args_;
  std::vector<std::string> also_unset_;
};

}  // namespace community::document_loaders::mixed_loaders::common_node::testing
