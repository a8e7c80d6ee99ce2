/*
 * Constructs loaders on legacy decks, with a shell script standing in for the office converter,
 * and checks what lands beside the source, what is logged and thrown, and what stays behind. The
 * fixture builds a private tree and steers the code through environment variables: PATH leads to
 * the script, TMPDIR keeps temporary directories where they can be counted, and FAKE_MODE picks
 * the script's behaviour. Conversion takes place in the loader's constructor, so a test sets its
 * variables first. The last test runs the real converter when one is installed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_ppt_loader/norvane_ppt_loader_testing.hpp"

#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "host/logging.hpp"
#include "platform/os/os.hpp"

namespace ppt = community::document_loaders::norvane_ppt_loader;
namespace fs = std::filesystem;
using host::logging::Capture;
using host::logging::Level;

using namespace ppt_testing;

namespace {

// An existing file is truncated, so a test may write the same source again. The stream closes on
// return, which puts the bytes in the file before a converter is started.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string read(const fs::path& p) { return platform::os::read_file(p); }

// A stand-in `soffice` on PATH whose behaviour FAKE_MODE chooses; it records
// its arguments in FAKE_LOG and writes FAKE_DECK as its result.
constexpr const char* kFakeConverter = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_LOG"
printf '%s\n' "$HOME" > "$FAKE_LOG.home"
outdir="$5"; name=$(basename "$6"); stem="${name%.*}"
case "$FAKE_MODE" in
  ok) cp "$FAKE_DECK" "$outdir/$stem.pptx" ;;
  other) cp "$FAKE_DECK" "$outdir/renamed.pptx" ;;
  nothing) ;;
  fail) cp "$FAKE_DECK" "$outdir/$stem.pptx"; echo "bad deck" >&2; exit 1 ;;
  sleep) exec sleep 30 ;;
esac
)";

// SetUp and TearDown bracket each test with a fresh tree and the caller's environment, so a test
// may change PATH, the time limit or FAKE_MODE without undoing it.
class PptConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ppt-convert-test-" + std::to_string(::getpid()));
    // The name holds just the process id, so a tree left by an earlier process with the same id,
    // or by a test that ended early, has to go first.
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "src");
    write(root_ / "bin" / "soffice", kFakeConverter);
    // The script was written as an ordinary file; without the execute permission it could not be
    // started as a program.
    fs::permissions(root_ / "bin" / "soffice", fs::perms::owner_all);
    // Saving comes before the first setenv, or TearDown would restore the test's own values. The
    // FAKE_ variables are not saved, since SetUp gives each of them a new value.
    save("PATH");
    save("TMPDIR");
    save("NORVANE_PPT_CONVERT_TIMEOUT");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("FAKE_LOG", (root_ / "args.txt").c_str(), 1);
    ::setenv("FAKE_DECK", fixture("forty.pptx").c_str(), 1);
    ::setenv("FAKE_MODE", "ok", 1);
  }
  void TearDown() override {
    // A variable that was unset before is removed again, not left as an empty string.
    for (const auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    fs::remove_all(root_);
  }
  void save(const std::string& name) {
    // The value is copied into a string at once, because a later setenv or unsetenv may invalidate
    // the pointer getenv returned.
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // The content is no real deck and need not be: the script takes only the name of its input and
  // copies FAKE_DECK as the result.
  fs::path source(const std::string& name) {
    write(root_ / "src" / name, "legacy deck bytes");
    return root_ / "src" / name;
  }
  // TMPDIR points at this directory, so an empty listing shows that both the output directory and
  // the converter's profile were removed.
  bool temp_is_empty() const { return fs::is_empty(root_ / "tmp"); }

  fs::path root_;
  // Holds nullopt for a variable that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(PptConvert, ConvertsBesideTheSourceAndLoadsTheCopy) {
  fs::path src = source("deck.ppt");
  ppt::NorvanePPTLoader loader(src.string());
  // The constructor leaves file_path on the copy, which is why the records further down name
  // deck_converted.pptx and not deck.ppt.
  EXPECT_EQ(loader.file_path, (root_ / "src" / "deck_converted.pptx").string());
  EXPECT_EQ(loader.file_extension, ".pptx");
  EXPECT_EQ(loader.loader, nullptr);
  EXPECT_EQ(read(loader.file_path), read(fixture("forty.pptx")));
  // Exactly the seven arguments, the private directory in sixth place.
  std::string args = read(root_ / "args.txt");
  // rfind with position 0 matches only at the start, so this is a prefix test; the random end of
  // the directory name stays out of it.
  EXPECT_EQ(args.rfind("--headless\n--convert-to\npptx\n--outdir\n" + (root_ / "tmp").string() + "/", 0), 0u) << args;
  EXPECT_TRUE(args.find("\n" + src.string() + "\n") != std::string::npos);
  EXPECT_TRUE(temp_is_empty());
  // The converter ran on a private profile, since removed.
  std::string home = read(root_ / "args.txt.home");
  EXPECT_EQ(home.rfind((root_ / "tmp").string() + "/norvane-ppt-profile-", 0), 0u) << home;
  // Only the copy sits beside the source: no staging file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "src"), fs::directory_iterator()), 2);

  // The source holds plain text, so forty records can only come from the converted copy.
  auto docs = *loader.load();
  ASSERT_EQ(docs.size(), 40u);
  EXPECT_EQ(docs[0].metadata["filename"], "deck_converted.pptx");
  EXPECT_EQ(docs[0].metadata["source"], loader.file_path);
}

TEST_F(PptConvert, NamesFromTheStemAndReplacement) {
  // Only the last suffix is cut: q3.sales.ppt has the stem q3.sales and becomes
  // q3.sales_converted.pptx. The suffix is matched without regard to case, while the stem keeps
  // its own.
  EXPECT_EQ(ppt::NorvanePPTLoader(source("q3.sales.ppt").string()).file_path,
            (root_ / "src" / "q3.sales_converted.pptx").string());
  EXPECT_EQ(ppt::NorvanePPTLoader(source("DECK.PPT").string()).file_path,
            (root_ / "src" / "DECK_converted.pptx").string());
  EXPECT_EQ(ppt::NorvanePPTLoader(source("a.backup.Ppt").string()).file_path,
            (root_ / "src" / "a.backup_converted.pptx").string());

  // An earlier copy is replaced; a result under another name is taken.
  write(root_ / "src" / "old_converted.pptx", "stale");
  ::setenv("FAKE_MODE", "other", 1);
  // The script writes renamed.pptx instead of old.pptx, so convert_deck falls back on the first
  // .pptx it finds in the output directory. The stale bytes must be gone afterwards.
  ppt::NorvanePPTLoader other(source("old.ppt").string());
  EXPECT_EQ(read(other.file_path), read(fixture("forty.pptx")));

  // A bare file name puts the copy in the working directory.
  fs::path cwd = fs::current_path();
  source("bare.ppt");
  // The working directory belongs to the whole process. EXPECT_NO_THROW keeps an exception from
  // skipping the line that restores it, and the checks wait until then.
  fs::current_path(root_ / "src");
  ::setenv("FAKE_MODE", "ok", 1);
  std::string bare;
  EXPECT_NO_THROW(bare = ppt::NorvanePPTLoader("bare.ppt").file_path);
  fs::current_path(cwd);
  EXPECT_EQ(bare, "bare_converted.pptx");
  EXPECT_TRUE(fs::exists(root_ / "src" / "bare_converted.pptx"));
}

TEST_F(PptConvert, FailuresAreLoggedAndRaised) {
  struct Case {
    const char* mode;
    std::string message;
  };
  // In fail mode the script writes a deck before it exits with 1, so the return code has to be
  // judged before the output is looked for. The message ends in a line break because the
  // converter's error output is appended unchanged.
  for (const Case& c : {Case{"nothing", "转换后的文件不存在"}, Case{"fail", "PPT转换失败: bad deck\n"}}) {
    ::setenv("FAKE_MODE", c.mode, 1);
    Capture capture;
    try {
      ppt::NorvanePPTLoader loader(source("deck.ppt").string());
      ADD_FAILURE() << c.mode;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Exactly one error is logged per failure. The prefix belongs to the log line alone; the
    // exception carries the bare message.
    EXPECT_EQ(capture.messages(Level::error), std::vector<std::string>{"PPT转换过程中出错: " + c.message});
    EXPECT_FALSE(fs::exists(root_ / "src" / "deck_converted.pptx")) << c.mode;
    EXPECT_TRUE(temp_is_empty());
  }
  // No converter on the search path.
  ::setenv("PATH", (root_ / "tmp").c_str(), 1);
  // PATH now names an empty directory, so the search finds no soffice and the error is ENOENT,
  // number 2.
  Capture capture;
  EXPECT_THROW(ppt::NorvanePPTLoader(source("deck.ppt").string()), platform::os::ProgramNotFound);
  EXPECT_EQ(capture.messages(Level::error).at(0).rfind("PPT转换过程中出错: [Errno 2]", 0), 0u);
  EXPECT_TRUE(temp_is_empty());
}

// The copy's place is never reached through a link: whatever but a regular
// file lies there (a link to a directory, a directory, a FIFO), the load fails
// naming it before the converter runs, and nothing is written anywhere.
TEST_F(PptConvert, CopyPlaceThatIsNoRegularFileIsRefused) {
  fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path target = root_ / "src" / "deck_converted.pptx";
  // The lambdas only describe the obstacles; each runs in the loop below, after the previous one
  // has been cleared.
  const std::vector<std::pair<const char*, std::function<void()>>> places = {
      {"link to a directory", [&] { fs::create_directory_symlink(elsewhere, target); }},
      {"dangling link", [&] { fs::create_symlink(root_ / "nowhere.pptx", target); }},
      {"directory", [&] { fs::create_directories(target); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : places) {
    // remove_all deletes a symbolic link itself and not what it points to, so the directory
    // elsewhere survives the round.
    fs::remove_all(target);
    // The script writes args.txt as its first act, so once the old one is gone, its absence proves
    // that no converter ran.
    fs::remove(root_ / "args.txt");
    make();
    fs::path src = source("deck.ppt");
    try {
      ppt::NorvanePPTLoader loader(src.string());
      ADD_FAILURE() << what;
    } catch (const platform::os::OsError& e) {
      EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(root_ / "args.txt")) << what << ": the converter ran";
    EXPECT_TRUE(fs::is_empty(elsewhere)) << what;
    EXPECT_TRUE(temp_is_empty()) << what;
    // The two entries are the source and the obstacle. Counting names also covers the dangling
    // link, for which fs::exists would answer false.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "src"), fs::directory_iterator()), 2) << what;
  }
  fs::remove_all(target);
}

TEST_F(PptConvert, ConverterRunsUnderATimeLimit) {
  ::setenv("FAKE_MODE", "sleep", 1);
  ::setenv("NORVANE_PPT_CONVERT_TIMEOUT", "0.5", 1);
  // The script would sleep for 30 seconds. Finishing in under 10 shows that the limit of 0.5
  // seconds ended the wait, with room left for a slow machine.
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(ppt::NorvanePPTLoader(source("deck.ppt").string()), platform::os::ProcessTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(temp_is_empty());
}

TEST(PptConvertReal, LegacyDeckMadeByTheOfficeSuite) {
  // The shell's command -v returns a nonzero status when the program is not on PATH.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  fs::path dir = fs::temp_directory_path() / ("ppt-real-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The copy is written beside its source, so the deck is moved out of the fixtures directory
  // before it is loaded.
  fs::copy_file(fixture("deck.ppt"), dir / "deck.ppt", fs::copy_options::overwrite_existing);
  ppt::NorvanePPTLoader loader((dir / "deck.ppt").string());
  EXPECT_EQ(loader.file_path, (dir / "deck_converted.pptx").string());
  auto docs = *loader.load();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_NE(docs[0].page_content.find("Legacy deck title"), std::string::npos) << docs[0].page_content;
  EXPECT_NE(docs[1].page_content.find("Second slide text"), std::string::npos) << docs[1].page_content;
  fs::remove_all(dir);
}
