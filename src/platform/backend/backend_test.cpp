/*
 * Tests where backend modules are looked for, that a repeated lookup gives the same entry point,
 * and what the errors say. It loads the real image_opencv module, so that module must be built
 * first and the test program must run from inside the build tree.
 */
#include "platform/backend/backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using platform::backend::BackendError;
using platform::backend::entry;
using ::testing::HasSubstr;

namespace {

// A call that throws nothing yields a text that matches none of the expected parts, so the case
// fails with a readable message. Other exception types pass through.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const BackendError& e) {
    return e.what();
  }
  return "(no error)";
}

// Begins with size, as table() requires, but has a different sizeof from the module's table, so it
// is refused before the function pointer is used.
struct OtherTable {
  std::size_t size = sizeof(OtherTable);
  void (*only)();
};

// The process id keeps simultaneous runs apart, and leftovers under the same name are cleared
// first.
fs::path scratch_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("norvane_backend_test_" + name + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Backend, ProgramsInTheBuildTreeUseItsModuleDirectory) {
  const auto dirs = platform::backend::module_dirs();
  // Stops the test here, since indexing an empty list below would be undefined.
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0], fs::path(NORVANE_BINARY_DIR) / "lib" / "norvane");
}

TEST(Backend, LoadsABuiltModuleOnceAndFindsItsEntry) {
  void* first = entry("image_opencv", "norvane_image_opencv_v1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(entry("image_opencv", "norvane_image_opencv_v1"), first);
}

TEST(Backend, FailuresNameTheModuleAndTheReason) {
  const fs::path empty = scratch_dir("empty");
  const fs::path junk = scratch_dir("junk");
  // The temporary stream closes at the end of this statement, so the contents are on disk before
  // entry() tries the file. In the second case the empty directory is passed over and the search
  // ends at this file, with a load error instead of "not found".
  std::ofstream(junk / "libnorvane_broken.so") << "not a shared object";
  struct Case {
    std::function<void()> call;
    std::vector<std::string> parts;
  } cases[] = {
      {[&] { entry("image_opencv", "norvane_image_opencv_v1", {empty}); },
       {"backend module 'image_opencv'", "libnorvane_image_opencv.so", "not found", empty.string()}},
      {[&] { entry("broken", "norvane_broken_v1", {empty, junk}); },
       {"cannot load backend module 'broken'", (junk / "libnorvane_broken.so").string()}},
      {[&] { entry("image_opencv", "norvane_no_such_entry"); },
       {"'image_opencv'", "lacks entry point norvane_no_such_entry"}},
      {[&] { entry("image_opencv", "norvane_image_opencv_v1", {}); }, {"not found", "nowhere"}},
      // A table of another shape: the module is from another build.
      {[&] { platform::backend::table<OtherTable>("image_opencv", "norvane_image_opencv_v1"); },
       {"'image_opencv' is from another build"}},
  };
  for (const auto& c : cases) {
    const std::string message = error_of(c.call);
    for (const auto& part : c.parts) EXPECT_THAT(message, HasSubstr(part));
  }
  fs::remove_all(empty);
  fs::remove_all(junk);
}
