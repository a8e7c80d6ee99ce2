// Temporary directories and file operations, each failure turned into an
// OsError that names the path and the operating system's reason.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/os/os.hpp"

namespace platform::os {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason) {
  throw OsError("cannot " + what + " '" + path.string() + "': " + reason);
}

[[noreturn]] void fail_errno(const std::string& what, const fs::path& path) {
  fail(what, path, std::strerror(errno));
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp creates the directory with mode 0700: nobody else may look in.
  if (::mkdtemp(tmpl.data()) == nullptr) fail_errno("create a temporary directory in", base);
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) fail("remove temporary directory", path_, ec.message());
  path_.clear();
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void make_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) fail("create directory", path, ec.message());
  if (!fs::is_directory(path, ec)) fail("create directory", path, "a file of that name exists");
}

fs::path copy2(const fs::path& src, const fs::path& dst) {
  fs::path target = is_dir(dst) ? dst / src.filename() : dst;
  struct stat st;
  if (::stat(src.c_str(), &st) != 0) fail_errno("copy", src);
  if (!S_ISREG(st.st_mode)) fail("copy", src, "not a regular file");
  std::error_code ec;
  fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
  if (ec) throw OsError("cannot copy '" + src.string() + "' to '" + target.string() + "': " + ec.message());
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) fail_errno("set the mode of", target);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) fail_errno("set the times of", target);
  return target;
}

void replace(const fs::path& src, const fs::path& dst) {
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    throw OsError("cannot rename '" + src.string() + "' to '" + dst.string() +
                  "': " + std::strerror(errno));
  }
}

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is a device";
}

}  // namespace

std::optional<std::string> not_regular_file(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return std::string(kind_of(st.st_mode));
}

void require_regular_file(const fs::path& path) {
  if (auto why = not_regular_file(path)) fail("read", path, *why);
}

std::string read_file(const fs::path& path) {
  require_regular_file(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail_errno("read", path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("read", path, "read error");
  return data;
}

void check_place(const fs::path& dst) {
  struct stat st;
  if (::lstat(dst.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail_errno("write", dst);
  }
  if (!S_ISREG(st.st_mode)) fail("write", dst, std::string(kind_of(st.st_mode)) + ", not a regular file");
}

void place_file(const fs::path& src, const fs::path& dst) {
  check_place(dst);
  fs::path dir = dst.has_parent_path() ? dst.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + dst.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) fail_errno("write", dst);
  ::close(fd);
  try {
    copy2(src, tmpl);
    // Checked again just before: rename() replaces a link or an empty
    // directory put there meanwhile rather than following it, but it would
    // still drop it.
    check_place(dst);
    replace(tmpl, dst);
  } catch (...) {
    ::unlink(tmpl.c_str());
    throw;
  }
}

fs::path copy2_atomic(const fs::path& src, const fs::path& dst) {
  fs::path target = is_dir(dst) ? dst / src.filename() : dst;
  place_file(src, target);
  return target;
}

std::optional<fs::path> program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace platform::os
