#include "platform/convert/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace platform::convert {
namespace {

using std::chrono::milliseconds;

TEST(Convert, ArgumentVectorGuardsLeadingDashesAndCarriesTheFilter) {
  Conversion c{.program = "conv", .input = "-rf.doc", .output_directory = "-out", .format = "docx",
               .filter = "MS Word 2007 XML"};
  EXPECT_EQ(argument_vector(c), (std::vector<std::string>{"conv", "--headless", "--convert-to",
                                                          "docx:MS Word 2007 XML", "--outdir", "./-out",
                                                          "./-rf.doc"}));
  c = {.program = "conv", .input = "/a b/x.ppt", .output_directory = "/tmp/o", .format = "pptx"};
  EXPECT_EQ(argument_vector(c), (std::vector<std::string>{"conv", "--headless", "--convert-to", "pptx",
                                                          "--outdir", "/tmp/o", "/a b/x.ppt"}));
}

TEST(Convert, TimeLimitIsPositiveAndCapped) {
  const milliseconds fallback(300000);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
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
  std::ofstream(script) << "#!/bin/sh\necho \"$HOME|$XDG_CONFIG_HOME|$*\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto r = run({.program = script, .input = "in.doc", .output_directory = "out", .format = "pdf"});
  EXPECT_EQ(r.returncode, 0);
  const std::string home = r.out.substr(0, r.out.find('|'));
  EXPECT_NE(home, std::getenv("HOME") ? std::getenv("HOME") : "");
  EXPECT_NE(r.out.find("|" + home + "/.config|--headless --convert-to pdf --outdir out in.doc"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(home));  // removed after the run
  EXPECT_THROW(run({.program = (dir.path() / "missing").string(), .input = "a", .output_directory = "b",
                    .format = "pdf"}),
               os::ProgramNotFound);
}

}  // namespace
}  // namespace platform::convert
