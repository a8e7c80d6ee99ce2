/*
 * Checks the conversion layer from two sides: the argument vector and the time limit by comparing
 * plain values, and run() by giving it small shell scripts in place of the converter. Each script
 * prints what it was handed, such as its environment, its arguments or its network namespace, and
 * the test reads that back from the captured output. Scripts and sample documents live in a
 * temporary directory that belongs to the test.
 */
#include "platform/convert/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "platform/log/log.hpp"
#include "platform/office/office.hpp"
#include "platform/office/zip_testing.hpp"

namespace platform::convert {
namespace {

using std::chrono::milliseconds;

TEST(Convert, ArgumentVectorGuardsLeadingDashesAndCarriesTheFilter) {
  Conversion c{.program = "conv", .input = "-rf.doc", .output_directory = "-out", .format = "docx",
               .filter = "MS Word 2007 XML"};
  // Format and filter join with a colon into one element, "docx:MS Word 2007 XML"; its spaces need
  // no quoting because the element reaches the program as a single argument.
  EXPECT_EQ(argument_vector(c), (std::vector<std::string>{"conv", "--headless", "--convert-to",
                                                          "docx:MS Word 2007 XML", "--outdir", "./-out",
                                                          "./-rf.doc"}));
  // Without a filter the format stands alone, with no trailing colon, and absolute paths stay as
  // they are.
  c = {.program = "conv", .input = "/a b/x.ppt", .output_directory = "/tmp/o", .format = "pptx"};
  EXPECT_EQ(argument_vector(c), (std::vector<std::string>{"conv", "--headless", "--convert-to", "pptx",
                                                          "--outdir", "/tmp/o", "/a b/x.ppt"}));
}

TEST(Convert, TimeLimitIsPositiveAndCapped) {
  const milliseconds fallback(300000);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    // The cap of 1e9 seconds is 1'000'000'000'000 ms, which both 1e300 and infinity must give. NaN
    // needs its own row because it compares false with every number, so a test for "zero or less"
    // would let it through.
    milliseconds want;
  } cases[] = {{2.5, milliseconds(2500)},  {1e300, milliseconds(1'000'000'000'000)},
               {inf, milliseconds(1'000'000'000'000)}, {0, fallback},
               {-3, fallback},           {std::nan(""), fallback}};
  for (const auto& c : cases) EXPECT_EQ(time_limit(c.seconds, fallback), c.want) << c.seconds;
}

// The converter sees a private profile and the argument vector as built.
TEST(Convert, RunsWithAPrivateProfile) {
  const os::TempDir dir("convert-test-");
  const std::string script = (dir.path() / "conv.sh").string();
  // The script prints one line of three fields split by bars: HOME, XDG_CONFIG_HOME and the
  // arguments. The unnamed stream closes at the end of the statement, so the file is complete and
  // no longer open for writing when it is started.
  std::ofstream(script) << "#!/bin/sh\necho \"$HOME|$XDG_CONFIG_HOME|$*\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto r = run({.program = script, .input = "in.doc", .output_directory = "out", .format = "pdf"});
  EXPECT_EQ(r.returncode, 0);
  const std::string home = r.out.substr(0, r.out.find('|'));
  // getenv() gives null when HOME is unset, and a std::string must not be compared with a null
  // pointer.
  EXPECT_NE(home, std::getenv("HOME") ? std::getenv("HOME") : "");
  // The bars on both sides pin the whole second field: the configuration directory must be exactly
  // the private home plus "/.config".
  EXPECT_NE(r.out.find("|" + home + "/.config|--headless --convert-to pdf --outdir out in.doc"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(home));  // removed after the run
  // A program that does not exist must surface as an exception, not as an exit status in the
  // result.
  EXPECT_THROW(run({.program = (dir.path() / "missing").string(), .input = "a", .output_directory = "b",
                    .format = "pdf"}),
               os::ProgramNotFound);
}

// Writes `body` as an executable script in `dir` and returns its path. The file name is fixed, so
// a second call on the same directory replaces the first script.
std::string fake_converter(const os::TempDir& dir, const std::string& body) {
  const std::string script = (dir.path() / "conv.sh").string();
  std::ofstream(script) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// What the converter finds before it first starts: a profile that blocks links
// from documents and never updates links, its own temporary folder, and a
// network of its own where the system can give one.
TEST(Convert, TheConverterStartsSealedOff) {
  const os::TempDir dir("convert-test-");
  // The script ends with an echo, so its status is 0 even if cat finds no settings file; that case
  // shows up below as a missing setting.
  const std::string script = fake_converter(
      dir, "cat \"$XDG_CONFIG_HOME/libreoffice/4/user/registrymodifications.xcu\"\n"
           "echo \"tmp=$TMPDIR\"; echo \"net=$(readlink /proc/self/ns/net)\"\n");
  const auto r = run({.program = script, .input = "in.doc", .output_directory = "out", .format = "pdf"});
  ASSERT_EQ(r.returncode, 0) << r.err;
  for (const char* setting :
       {"<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"BlockUntrustedRefererLinks\" "
        "oor:op=\"fuse\"><value>true</value>",
        "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" oor:op=\"fuse\"><value>0</value>"}) {
    EXPECT_NE(r.out.find(setting), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("/tmp\n"), std::string::npos) << r.out;
  // Asks the system itself whether a separate network namespace can be made, so the test holds on
  // machines that allow it and on those that do not.
  const bool can_cut = os::run({"unshare", "-rn", "true"}).returncode == 0;
  const std::string ours = std::filesystem::read_symlink("/proc/self/ns/net").string();
  // The link text names the namespace. Where one can be made, the script must not print ours;
  // where none can, it must.
  EXPECT_EQ(r.out.find("net=" + ours + "\n") == std::string::npos, can_cut) << r.out;
}

// An Office Open XML input reaches the converter as a copy without its outside
// links, each named in the log; one without such links reaches it unchanged.
TEST(Convert, PackagesLoseTheirOutsideLinksBeforeConversion) {
  const os::TempDir dir("convert-test-");
  // The sixth argument is the input path, after --headless, --convert-to, the format, --outdir and
  // the directory.
  const std::string script = fake_converter(dir, "echo \"$6\"\n");
  const char* rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId2" Type="http://x/image" Target="http://127.0.0.1:9/p.png" TargetMode="External"/>)"
      R"(</Relationships>)";
  const std::string linked = (dir.path() / "linked.docx").string();
  office::testing::write_zip(linked, {{"word/document.xml", "<w:document/>"}, {"word/_rels/document.xml.rels", rels}});
  const std::string plain = (dir.path() / "plain.docx").string();
  office::testing::write_zip(plain, {{"word/document.xml", "<w:document/>"}});

  platform::log::Capture log;
  const auto r = run({.program = script, .input = linked, .output_directory = "out", .format = "pdf"});
  const std::string seen = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(seen, linked);
  EXPECT_EQ(std::filesystem::path(seen).filename(), "linked.docx");  // the output keeps its name
  // The message names the caller's document, not the private copy the converter saw.
  EXPECT_TRUE(log.contains(linked + ": 1 link(s) to places outside the document not followed"));
  EXPECT_TRUE(log.contains("http://127.0.0.1:9/p.png"));
  EXPECT_FALSE(std::filesystem::exists(seen));  // the copy goes with the run
  EXPECT_EQ(office::Package::open(linked).relationships("word/document.xml").items().size(), 1u);  // untouched

  // Drops the first run's warnings, so the check for none below covers the plain document alone.
  log.clear();
  const auto p = run({.program = script, .input = plain, .output_directory = "out", .format = "pdf"});
  // The script got the caller's own path, so no copy was made.
  EXPECT_EQ(p.out, plain + "\n");
  EXPECT_TRUE(log.messages(platform::log::Level::warning).empty());
}

}  // namespace
}  // namespace platform::convert
