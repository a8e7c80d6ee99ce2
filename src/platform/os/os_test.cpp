/*
 * Checks the os layer against the real system: child processes, signals, temporary directories,
 * path texts and file operations. The process tests share a fixture that writes a small shell
 * script into a directory of its own, and run it in the mode named by its first argument. The path
 * tests are tables of inputs and expected parts. The signal test forks, because the behaviour it
 * checks ends the process, and it reads /proc to see what still runs. Where a hang is the likely
 * failure, a time limit turns it into a failed check.
 */
#include "platform/os/os.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace os = platform::os;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

os::RunOptions limit(std::chrono::milliseconds ms) {
  os::RunOptions o;
  o.timeout = ms;
  return o;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read or run at once.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A stand-in program whose behaviour is chosen by its first argument.
class FakeProgram : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each gets a fresh script and
  // directory, both gone when dir_ is destroyed.
  void SetUp() override {
    script_ = dir_.path() / "fake-tool";
    // Two modes are shaped for the time limit. hang-with-child leaves a second process holding the
    // pipes, while closed-then-sleep gives up both pipes and runs on, so the end of output must
    // not be taken for the end of the program. big fills both pipes at the same time.
    write_text(script_, R"(#!/bin/sh
mode="$1"; shift
case "$mode" in
  exit) echo "to out"; echo "to err" >&2; exit "$1" ;;
  args) for a in "$@"; do printf '[%s]\n' "$a"; done ;;
  big) head -c "$1" /dev/zero | tr '\0' o &
       head -c "$1" /dev/zero | tr '\0' e >&2
       wait ;;
  sleep) sleep "$1" ;;
  hang-with-child) sleep 30 & sleep 30 ;;
  closed-then-sleep) exec >/dev/null 2>&1; sleep 30 ;;
  pwd) pwd ;;
  env) printf '%s|%s\n' "$NV_A" "$NV_B" ;;
  selfkill) kill -9 $$ ;;
esac
)");
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    fs::permissions(script_, fs::perms::owner_all);
  }
  // Puts the script's path in front as argv[0], so a test passes only the mode and its arguments.
  // The path holds a '/', so PATH is not searched.
  os::RunResult run(std::vector<std::string> args, const os::RunOptions& o = {}) {
    args.insert(args.begin(), script_.string());
    return os::run(args, o);
  }
  os::TempDir dir_;
  fs::path script_;
};

}  // namespace

TEST_F(FakeProgram, ExitStatusAndBothPipes) {
  // 255 is the largest status a process can hand back, as only eight bits reach the parent.
  for (int code : {0, 1, 3, 255}) {
    auto r = run({"exit", std::to_string(code)});
    EXPECT_EQ(r.returncode, code);
    EXPECT_EQ(r.out, "to out\n");
    EXPECT_EQ(r.err, "to err\n");
  }
}

TEST_F(FakeProgram, KilledBySignalGivesNegativeStatus) {
  // The script kills its own shell, the direct child, with signal 9, which run() reports as -9.
  EXPECT_EQ(run({"selfkill"}).returncode, -9);
}

TEST_F(FakeProgram, ArgumentsReachTheProgramVerbatim) {
  // A shell in between would alter these: run the substitution, split at the semicolon, drop the
  // empty string or expand the star.
  auto r = run({"args", "two words", "$(touch pwned)", "; rm -rf x", "-", "", "*"});
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.out, "[two words]\n[$(touch pwned)]\n[; rm -rf x]\n[-]\n[]\n[*]\n");
  // The name is relative, and the child runs in the caller's working directory, so a file made by
  // the substitution would appear here.
  EXPECT_FALSE(os::exists("pwned"));
}

TEST_F(FakeProgram, LargeOutputOnBothPipesDoesNotDeadlock) {
  const size_t n = 3 * 1024 * 1024;  // far beyond a pipe's buffer
  // Reading one pipe to its end before the other would hang: the script keeps both open until its
  // writers finish, and the writer on the unread pipe would block. The limit makes such a hang a
  // failure.
  auto r = run({"big", std::to_string(n)}, limit(60s));
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.out.size(), n);
  EXPECT_EQ(r.err.size(), n);
  // With the size checked above, finding no other character proves that the two streams were not
  // mixed.
  EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST_F(FakeProgram, TimeLimitKillsTheWholeGroup) {
  // Each case would run 30 s without the limit; the helpers a program starts
  // keep its pipes open, so only killing the group ends the wait.
  for (const char* mode : {"hang-with-child", "closed-then-sleep"}) {
    auto start = std::chrono::steady_clock::now();
    try {
      // The extra "30" is ignored by both modes, which have their sleep of 30 seconds built in.
      run({mode, "30"}, limit(300ms));
      ADD_FAILURE() << mode << ": no time-out";
    } catch (const os::ProcessTimeout& e) {
      EXPECT_EQ(e.program(), script_.string());
      EXPECT_EQ(e.limit(), 300ms);
      EXPECT_NE(std::string(e.what()).find("timed out after 0.3 seconds"), std::string::npos)
          << e.what();
    }
    // Well above the 0.3 s limit to allow for a slow machine, yet well below the 30 s that waiting
    // for a sleep to finish would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << mode;
  }
}

TEST_F(FakeProgram, FinishingWithinTheLimitIsNormal) {
  auto r = run({"exit", "0"}, limit(20s));
  EXPECT_EQ(r.returncode, 0);
}

TEST(Run, MissingProgramIsDistinct) {
  // Covers both kinds of lookup: a bare name searched for on PATH, and a path with a '/' that is
  // used directly. The message must carry the name exactly as given.
  for (std::string prog : {"norvane-no-such-program", "/nonexistent/dir/tool"}) {
    try {
      os::run({prog, "--version"});
      ADD_FAILURE() << prog;
    } catch (const os::ProgramNotFound& e) {
      EXPECT_EQ(e.program(), prog);
      EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + prog + "'");
    }
  }
}

TEST(Run, BadRequestsAreErrorsNotCrashes) {
  os::TempDir d;
  fs::path plain = d.path() / "not-executable";
  write_text(plain, "#!/bin/sh\necho hi\n");
  // Replaces the permissions with read and write only, so the file is found but cannot be
  // executed.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THROW(os::run({}), os::OsError);
  try {
    os::run({plain.string()});
    ADD_FAILURE();
  } catch (const os::ProgramNotFound&) {
    ADD_FAILURE() << "permission denied reported as not found";
  } catch (const os::OsError& e) {
    EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
  }
  try {
    os::run({"/bin/true"}, [&] {
      os::RunOptions o;
      o.cwd = d.path() / "missing";
      return o;
    }());
    ADD_FAILURE();
  } catch (const os::OsError& e) {
    // The program itself exists, so the message has to name the missing working directory for the
    // caller to see what was wrong.
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

TEST_F(FakeProgram, WorkingDirectoryAndEnvironment) {
  auto sub = dir_.path() / "sub";
  os::make_dirs(sub);
  os::RunOptions in_sub;
  in_sub.cwd = sub;
  // The inherited PWD names another directory, so the shell asks the system, which answers with
  // links resolved. The expected path is made canonical to match.
  EXPECT_EQ(run({"pwd"}, in_sub).out, fs::canonical(sub).string() + "\n");

  setenv("NV_A", "from-parent", 1);
  // The script prints an empty text for an unset variable, so nothing after the bar means NV_B was
  // not set.
  EXPECT_EQ(run({"env"}).out, "from-parent|\n");
  os::RunOptions add;
  // env_set adds to the inherited environment: NV_A is still there beside the new NV_B.
  add.env_set = {{"NV_B", "b"}};
  EXPECT_EQ(run({"env"}, add).out, "from-parent|b\n");
  os::RunOptions only;
  // env replaces the environment as a whole, so NV_A vanishes although the parent still has it
  // set.
  only.env = std::map<std::string, std::string>{{"NV_B", "x y"}};
  EXPECT_EQ(run({"env"}, only).out, "|x y\n");
  unsetenv("NV_A");
}

TEST(TempDir, PrivateAndRemovedOnEveryExit) {
  // Holds the path beyond the life of the object, so its absence can be checked afterwards.
  fs::path kept;
  {
    os::TempDir d("oslayers-test-");
    kept = d.path();
    struct stat st;
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // the prefix.
    EXPECT_EQ(kept.filename().string().rfind("oslayers-test-", 0), 0u);
    // Nested contents make sure the removal is recursive; removing just an empty directory would
    // not pass.
    os::make_dirs(kept / "a" / "b");
    write_text(kept / "a" / "b" / "f", "x");
  }
  EXPECT_FALSE(os::exists(kept));

  try {
    os::TempDir d;
    kept = d.path();
    throw std::runtime_error("leaving early");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(os::exists(kept));

  os::TempDir a;
  kept = a.path();
  {
    // Ownership moves to b, whose end removes the directory. The emptied a must then do nothing
    // when it is destroyed.
    os::TempDir b = std::move(a);
    EXPECT_EQ(b.path(), kept);
    EXPECT_TRUE(a.path().empty());
  }
  EXPECT_FALSE(os::exists(kept));

  os::TempDir c;
  kept = c.path();
  c.remove();
  EXPECT_FALSE(os::exists(kept));
  c.remove();  // a second removal has nothing left to do
}

TEST(Paths, SplitextBasenameDirname) {
  // Root and extension always add up to the input in this table. Dots in a directory part do not
  // count ("d.x/file"), nor do leading dots of the name ("..doc"). For "a//b" the directory loses
  // its trailing slashes, but "//x" keeps "//" because nothing else would be left.
  struct Case {
    const char* path;
    const char* root;
    const char* ext;
    const char* base;
    const char* dir;
  } cases[] = {
      {"a.tar.gz", "a.tar", ".gz", "a.tar.gz", ""},
      {".doc", ".doc", "", ".doc", ""},
      {"..doc", "..doc", "", "..doc", ""},
      {"dir/.bashrc", "dir/.bashrc", "", ".bashrc", "dir"},
      {"dir/..a.b", "dir/..a", ".b", "..a.b", "dir"},
      {"a.", "a", ".", "a.", ""},
      {"noext", "noext", "", "noext", ""},
      {"d.x/file", "d.x/file", "", "file", "d.x"},
      {"/abs/Report.DOCX", "/abs/Report", ".DOCX", "Report.DOCX", "/abs"},
      {"/file.txt", "/file", ".txt", "file.txt", "/"},
      {"a/b/", "a/b/", "", "", "a/b"},
      {"a//b", "a//b", "", "b", "a"},
      {"//x", "//x", "", "x", "//"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto [root, ext] = os::splitext(c.path);
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
    EXPECT_EQ(os::basename(c.path), c.base) << c.path;
    EXPECT_EQ(os::dirname(c.path), c.dir) << c.path;
  }
}

TEST(Paths, NameSuffixStem) {
  // Differs from the table above in two ways. A name of two leading dots does have a suffix here
  // ("..ppt" gives ".ppt" and stem "."), and a trailing slash is ignored, so "dir/sub/" has the
  // name "sub" where basename gives "".
  struct Case {
    const char* path;
    const char* name;
    const char* suffix;
    const char* stem;
  } cases[] = {
      {"deck.ppt", "deck.ppt", ".ppt", "deck"},
      {"dir/q3.sales.ppt", "q3.sales.ppt", ".ppt", "q3.sales"},
      {"DECK.PPT", "DECK.PPT", ".PPT", "DECK"},
      {".ppt", ".ppt", "", ".ppt"},
      {"dir/a.", "a.", "", "a."},
      {"..ppt", "..ppt", ".ppt", "."},
      {"dir/sub/", "sub", "", "sub"},
      {"/", "", "", ""},
      {"", "", "", ""},
      {"演示文稿.pptx", "演示文稿.pptx", ".pptx", "演示文稿"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::name(c.path), c.name) << c.path;
    EXPECT_EQ(os::suffix(c.path), c.suffix) << c.path;
    EXPECT_EQ(os::stem(c.path), c.stem) << c.path;
  }
}

TEST(Paths, JoinAndWithName) {
  EXPECT_EQ(os::join("a", "b"), "a/b");
  EXPECT_EQ(os::join("a/", "b"), "a/b");
  EXPECT_EQ(os::join("", "b"), "b");
  EXPECT_EQ(os::join("a", "/abs"), "/abs");
  EXPECT_EQ(os::with_name("dir/deck.ppt", "deck_converted.pptx"), "dir/deck_converted.pptx");
  EXPECT_EQ(os::with_name("deck.ppt", "deck_converted.pptx"), "deck_converted.pptx");
  // The "./" is dropped, as it adds nothing to the path, while the root slash in the next case has
  // to stay.
  EXPECT_EQ(os::with_name("./deck.ppt", "x"), "x");
  EXPECT_EQ(os::with_name("/deck.ppt", "x"), "/x");
}

TEST(Files, Copy2KeepsModeAndTimesAndReplaces) {
  os::TempDir d;
  fs::path src = d.path() / "src.bin", dst = d.path() / "dst.bin";
  // The length is given because a plain literal would end at the zero byte: 4 + 1 + 8 = 13 bytes.
  write_text(src, std::string("data\0with nul", 13));
  // Mode 0540, with no write permission, is unlike what a new file gets, so equal permissions show
  // that they were copied.
  fs::permissions(src, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  // 400 days back, so a copy stamped with the current time cannot match.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(src, old);
  // Longer than the new content (28 bytes against 13), so a copy that failed to truncate would
  // leave a tail behind.
  write_text(dst, "older content to be replaced");

  EXPECT_EQ(os::copy2(src, dst), dst);
  EXPECT_EQ(os::read_file(dst), std::string("data\0with nul", 13));
  EXPECT_EQ(fs::status(dst).permissions(), fs::status(src).permissions());
  EXPECT_EQ(fs::last_write_time(dst), old);

  auto sub = d.path() / "into";
  os::make_dirs(sub);
  EXPECT_EQ(os::copy2(src, sub), sub / "src.bin");
  EXPECT_TRUE(os::is_file(sub / "src.bin"));
}

TEST(Files, Copy2AtomicLeavesNoTemporaryBehind) {
  os::TempDir from, to;
  write_text(from.path() / "deck.pptx", "new");
  write_text(to.path() / "deck_converted.pptx", "old");
  os::copy2_atomic(from.path() / "deck.pptx", to.path() / "deck_converted.pptx");
  EXPECT_EQ(os::read_file(to.path() / "deck_converted.pptx"), "new");
  // The iterator lists hidden names too, so a leftover temporary file would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);
  // The source is looked at after the temporary file has been created, so this takes the clean-up
  // path in place_file; the count below shows that the file was removed.
  EXPECT_THROW(os::copy2_atomic(from.path() / "missing", to.path() / "x"), os::OsError);
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);
}

// What lies at a path that is not a regular file is refused before anything
// opens it (a FIFO would block the reader), with one form of message.
TEST(Files, NonRegularPathsRefusedBeforeOpening) {
  os::TempDir d;
  fs::path fifo = d.path() / "x.pdf", dir = d.path() / "dir.pdf", file = d.path() / "f.pdf";
  // Nothing ever writes to this FIFO, so opening it for reading would block the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  os::make_dirs(dir);
  write_text(file, "%PDF");
  struct Case {
    fs::path path;
    const char* reason;
  } cases[] = {{fifo, "is a FIFO"}, {dir, "is a directory"}, {"/dev/null", "is a device"},
               {d.path() / "gone", "No such file or directory"}};
  for (const auto& c : cases) {
    // The same reason must come from the query and, in the loop's second half, inside the
    // exception of read_file.
    EXPECT_EQ(os::not_regular_file(c.path), std::optional<std::string>(c.reason)) << c.path;
    try {
      os::read_file(c.path);
      ADD_FAILURE() << c.path;
    } catch (const os::OsError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read '" + c.path.string() + "': " + c.reason);
    }
  }
  EXPECT_EQ(os::not_regular_file(file), std::nullopt);
  fs::create_symlink(file, d.path() / "link.pdf");
  EXPECT_EQ(os::not_regular_file(d.path() / "link.pdf"), std::nullopt);  // links to files are followed
}

// place_file never follows a link at its target: a link to a directory (or
// anything else but a regular file) is refused and nothing is written.
TEST(Files, PlaceFileRefusesWhatIsNotARegularFile) {
  os::TempDir from, to, elsewhere;
  write_text(from.path() / "new.pptx", "new");
  fs::path target = to.path() / "deck_converted.pptx";
  // The link leads to a real directory, so a place_file that followed it would leave a file in
  // elsewhere.
  fs::create_directory_symlink(elsewhere.path(), target);
  try {
    os::place_file(from.path() / "new.pptx", target);
    ADD_FAILURE() << "placed through a link";
  } catch (const os::OsError& e) {
    EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
  }
  EXPECT_THROW(os::check_place(target), os::OsError);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // The one entry is the link itself: it was not replaced, and no temporary file stayed beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);

  // Removes the link, not the directory it points to, which frees the name for the next case.
  fs::remove(target);
  os::make_dirs(target);
  EXPECT_THROW(os::place_file(from.path() / "new.pptx", target), os::OsError);
  EXPECT_TRUE(fs::is_empty(target));
  fs::remove(target);

  write_text(target, "old");
  os::place_file(from.path() / "new.pptx", target);
  EXPECT_EQ(os::read_file(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(to.path()), fs::directory_iterator()), 1);
}

TEST(Files, ReplaceMakeDirsExistence) {
  os::TempDir d;
  write_text(d.path() / "a", "A");
  write_text(d.path() / "b", "B");
  os::replace(d.path() / "a", d.path() / "b");
  EXPECT_FALSE(os::exists(d.path() / "a"));
  EXPECT_EQ(os::read_file(d.path() / "b"), "A");

  os::make_dirs(d.path() / "x" / "y" / "z");
  os::make_dirs(d.path() / "x" / "y" / "z");  // already there: fine
  EXPECT_TRUE(os::is_dir(d.path() / "x" / "y"));
  EXPECT_FALSE(os::is_file(d.path() / "x"));
  // "b" is a regular file, so no directory can be made below it.
  EXPECT_THROW(os::make_dirs(d.path() / "b" / "sub"), os::OsError);
}

TEST(Files, ErrorsNameThePath) {
  os::TempDir d;
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"read", [&] { os::read_file(d.path() / "gone.txt"); }},
      {"read dir", [&] { os::read_file(d.path()); }},
      {"copy", [&] { os::copy2(d.path() / "gone.txt", d.path() / "x"); }},
      {"replace", [&] { os::replace(d.path() / "gone.txt", d.path() / "x"); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const os::OsError& e) {
      std::string msg = e.what();
      // All the paths used lie below the temporary directory, so finding its name in the message
      // is enough for each case.
      EXPECT_NE(msg.find(d.path().string()), std::string::npos) << c.what << ": " << msg;
    }
  }
}

namespace {

// Processes of the group that still run (a zombie waits for a reaper only).
int running_in_group(pid_t group) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    // Skips entries of /proc that are not processes, and processes that ended since the listing.
    if (!std::getline(in, stat)) continue;
    // The program name stands in parentheses and may itself hold spaces or a ')', so reading
    // starts after the last one. From "123 (sleep) S 100 90" this takes state S, parent 100 and
    // group 90.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    n += pgrp == group && state != 'Z';
  }
  return n;
}

// A process that set up end_children_on_signals() and is waiting for a child
// in run() is sent SIGTERM or SIGINT: the child's whole group ends, its
// temporary folder goes, and the process ends by that signal.
TEST(Os, ASignalEndsRunningChildrenAndRemovesTemporaryFolders) {
  for (const int sig : {SIGTERM, SIGINT}) {
    const os::TempDir shared("os-test-");
    const fs::path pid_file = shared.path() / "pid", dir_file = shared.path() / "dir";
    const pid_t proc = ::fork();
    ASSERT_GE(proc, 0);
    // In the forked process, SIGINT is set back to its default first, since
    // end_children_on_signals() leaves it alone when it was ignored from the start. The fork
    // carries over only the calling thread, so no other thread exists yet.
    if (proc == 0) {
      ::signal(SIGINT, SIG_DFL);
      os::end_children_on_signals();
      const os::TempDir mine("os-test-signal-");
      // Written before the shell starts, so once the pid file can be seen this one is complete.
      // The shell moves its file into place under the final name, so a half-written number is
      // never read.
      std::ofstream(dir_file) << mine.path().string();
      // The child and a grandchild in its group; the pid file appears last.
      os::run({"sh", "-c", "sleep 300 & echo $$ > " + pid_file.string() + ".new; mv " + pid_file.string() +
                                ".new " + pid_file.string() + "; wait"});
      ::_exit(3);
    }
    pid_t group = 0;
    for (int i = 0; i < 2000 && group == 0; ++i) {  // up to 20 s for the shell to start
      // The number is the shell's own process id, which is also its group id because the child
      // leads its group. While the file is not there, group stays 0.
      std::ifstream(pid_file) >> group;
      if (group == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(group, 0);
    std::string dir;
    std::ifstream(dir_file) >> dir;
    // Proves that the directory existed before the signal; without this the later check for its
    // absence could pass for nothing.
    ASSERT_TRUE(fs::is_directory(dir));
    ::kill(proc, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(proc, &status, 0), proc);
    // The process must die by the signal itself. Had run() returned, it would have left with
    // status 3 and failed here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(dir));
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {  // orphans are reaped by init in a moment
      // The signalled process may be gone before its orphans have fully ended, so the group is
      // polled for up to 1000 x 10 ms = 10 s.
      gone = running_in_group(group) == 0;
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "process group " << group << " still runs";
  }
}

}  // namespace
