// Temporary directories and file operations, each failure turned into an
// OsError that names the path and the operating system's reason.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/os/os_internal.hpp"

namespace platform::os {

namespace {

// The common message form: fail("read", p, "is a directory") throws "cannot read 'p': is a
// directory".
[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason) {
  throw OsError("cannot " + what + " '" + path.string() + "': " + reason);
}

// Call it straight after the system call that failed, since another call in between may overwrite
// errno.
[[noreturn]] void fail_errno(const std::string& what, const fs::path& path) {
  fail(what, path, std::strerror(errno));
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp needs the six X's at the end and overwrites them in place, so the string must be
  // writable and afterwards holds the real name.
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp creates the directory with mode 0700: nobody else may look in.
  if (::mkdtemp(tmpl.data()) == nullptr) fail_errno("create a temporary directory in", base);
  path_ = tmpl;
  add_temp_dir(path_.string());
}

// An empty path_ means nothing is owned, as after a move or remove(). The record is dropped only
// after the removal, so a signal arriving during it still finds the directory listed.
TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  remove_temp_dir(path_.string());
}

// Emptying the source leaves one owner. The record is kept by path text, so it stays valid without
// a change.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Without this test a self-move would delete the directory the object still names.
  if (this != &other) {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      remove_temp_dir(path_.string());
    }
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  // Throws before the record and path_ are cleared, so the object still owns the directory and the
  // destructor tries again.
  if (ec) fail("remove temporary directory", path_, ec.message());
  remove_temp_dir(path_.string());
  path_.clear();
}

// Errors count as "no" instead of throwing, here and in the two functions below. Links are
// followed, so a dangling link does not exist.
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

// The order matters: contents first, then mode, then times, because writing the contents would
// move the modification time. A failure part way leaves the target as far as it got; place_file
// hides that by copying to a temporary name.
fs::path copy2(const fs::path& src, const fs::path& dst) {
  fs::path target = is_dir(dst) ? dst / src.filename() : dst;
  struct stat st;
  if (::stat(src.c_str(), &st) != 0) fail_errno("copy", src);
  if (!S_ISREG(st.st_mode)) fail("copy", src, "not a regular file");
  std::error_code ec;
  fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
  if (ec) throw OsError("cannot copy '" + src.string() + "' to '" + target.string() + "': " + ec.message());
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) fail_errno("set the mode of", target);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) fail_errno("set the times of", target);
  return target;
}

// rename() fails between file systems, which is why place_file makes its temporary file in the
// destination's own directory.
void replace(const fs::path& src, const fs::path& dst) {
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    throw OsError("cannot rename '" + src.string() + "' to '" + dst.string() +
                  "': " + std::strerror(errno));
  }
}

namespace {

// Expects a mode that is not a regular file's, since what matches no case is called a device. The
// link case needs a mode from lstat, as in check_place; stat follows links.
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

namespace {

// Closes a descriptor on every road out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `n` bytes, retrying interrupted and short reads; fewer only at the end.
std::size_t read_some(int fd, char* out, std::size_t n, const fs::path& path) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    // A signal may interrupt read() before any byte arrives; that is no error, so it tries again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail_errno("read", path);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

std::string read_file(const fs::path& path) {
  require_regular_file(path);
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail_errno("read", path);
  struct stat st;
  // Asks the open descriptor, not the path, so the size belongs to the file being read even if the
  // name now points elsewhere.
  if (::fstat(in.fd, &st) != 0) fail_errno("read", path);
  // Sized by the file, so a large file is not copied while it grows; a file
  // that grows meanwhile is read to its end.
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  // Cuts the string to what was read, in case the file shrank. A reported size of 0 reads nothing
  // here and leaves all of it to the loop below.
  data.resize(read_some(in.fd, data.data(), data.size(), path));
  char more[65536];
  while (const std::size_t n = read_some(in.fd, more, sizeof more, path)) data.append(more, n);
  return data;
}

void read_file_chunks(const fs::path& path, std::size_t chunk, const std::function<bool(std::string_view)>& take) {
  require_regular_file(path);
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail_errno("read", path);
  // A chunk of 0 is raised to 1; an empty buffer would look like the end of the file. The buffer
  // is reused, so take must not keep the view. With chunk 4, a 10-byte file arrives as 4, 4 and 2
  // bytes.
  std::string buffer(std::max<std::size_t>(chunk, 1), '\0');
  while (const std::size_t n = read_some(in.fd, buffer.data(), buffer.size(), path)) {
    if (!take(std::string_view(buffer.data(), n))) return;
  }
}

void check_place(const fs::path& dst) {
  struct stat st;
  // lstat looks at a link itself, so even a dangling one is refused. Only ENOENT means the place
  // is free; other errors are reported.
  if (::lstat(dst.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail_errno("write", dst);
  }
  if (!S_ISREG(st.st_mode)) fail("write", dst, std::string(kind_of(st.st_mode)) + ", not a regular file");
}

void place_file(const fs::path& src, const fs::path& dst) {
  check_place(dst);
  // A bare file name has an empty parent path, so the current directory stands in for it.
  fs::path dir = dst.has_parent_path() ? dst.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + dst.filename().string() + ".XXXXXX")).string();
  // Creates the file under a unique name, "out/deck.pptx" giving "out/.deck.pptx." plus six
  // characters. copy2 then reopens it by name and gives it the mode of src.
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
  // Resolved here because place_file refuses a directory. A link to a directory is followed at
  // this point, but a link at the final name is still refused.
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
