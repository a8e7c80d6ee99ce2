/*
 * Checks token ids, counts and decoding against fixed reference values, then the handling of
 * invalid UTF-8, broken rank files and the path setting. The Cl100kBase tests need the real rank
 * file and skip themselves without it. The Encoding tests need no such file, since they write
 * small rank files of their own or look only at the path.
 */
#include "platform/tokenizer/tokenizer.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/os_testing.hpp"

namespace tok = platform::tokenizer;

namespace {

// Skips the test when the rank file is not installed (it is fetched by
// scripts/install.d/tokenizer-data.sh, never at test time).
const tok::Encoding* encoding_or_skip() {
  // The check comes first because cl100k_base() throws when the file cannot be loaded, which would
  // fail the test instead of skipping it.
  if (!std::filesystem::exists(tok::cl100k_base_path())) return nullptr;
  return &tok::cl100k_base();
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on with a null pointer.
#define REQUIRE_ENCODING(enc)                                                              \
  const tok::Encoding* enc = encoding_or_skip();                                           \
  if (enc == nullptr) GTEST_SKIP() << "cl100k_base rank file missing: " << tok::cl100k_base_path()

// Reference token ids from the package the ranks come from.
TEST(Cl100kBase, KnownEncodings) {
  REQUIRE_ENCODING(enc);
  const std::vector<std::pair<std::string, std::vector<tok::Token>>> cases = {
      {"hello world", {15339, 1917}},
      {"", {}},
      {"我们今天讨论系统结构如图1所示。",
       {98739, 37271, 36827, 10414, 101, 68931, 73548, 37985, 78935, 30624, 29129, 16, 32938, 20379, 1811}},
      {"Hello, World! It's 2024-01-05 and we'll test 12345678 numbers.\n\n  indented\tline\r\n",
       {9906, 11, 4435, 0, 1102, 596, 220, 2366, 19, 12, 1721, 12, 2304, 323, 584, 3358, 1296, 220, 4513,
        10961, 2495, 5219, 382, 220, 1280, 16243, 28208, 319}},
      // Special-token text counts as ordinary text.
      {"<|endoftext|> is special", {27, 91, 8862, 728, 428, 91, 29, 374, 3361}},
      {"   leading spaces and trailing   ", {256, 6522, 12908, 323, 28848, 262}},
      {"emoji 😀👍🏽 mix ümlaut café",
       {38623, 91416, 9468, 239, 235, 9468, 237, 121, 6651, 10709, 1029, 2784, 53050}},
      {"def f(x):\n    return x**2  # comment\n",
       {755, 282, 2120, 997, 262, 471, 865, 334, 17, 220, 674, 4068, 198}},
  };
  // Decoding gives back the exact text because these inputs are valid UTF-8; encode() repairs
  // invalid input first, so such a text would not round-trip.
  for (const auto& [text, ids] : cases) {
    EXPECT_EQ(enc->encode(text), ids) << text;
    EXPECT_EQ(enc->count(text), ids.size()) << text;
    EXPECT_EQ(enc->decode(ids), text) << text;
  }
}

TEST(Cl100kBase, LongTextsAndLongPieces) {
  REQUIRE_ENCODING(enc);
  std::string mixed;
  for (int i = 0; i < 2000; ++i) {
    mixed += "Line " + std::to_string(i) + ": 这是第" + std::to_string(i) + "行，测试 tokenization of mixed text!\n";
  }
  // Guards the input itself: if the generated text changes, this stops the test before the token
  // count below misleads.
  ASSERT_EQ(mixed.size(), 127780u);
  EXPECT_EQ(enc->count(mixed), 38000u);
  // One piece of thousands of bytes: the merge must stay exact (and fast).
  const auto as = enc->encode(std::string(5000, 'a'));
  // 5000 bytes in 625 tokens is eight letters a token on average; likewise 1001 letters below give
  // 126 tokens, which fits 125 runs of eight and one left over.
  EXPECT_EQ(as.size(), 625u);
  EXPECT_EQ(as.front(), 70540u);
  std::string de;
  for (int i = 0; i < 3000; ++i) de += "的";
  EXPECT_EQ(enc->count(de), 3000u);
  EXPECT_EQ(enc->count(std::string(1001, 'x')), 126u);
}

// count_exceeds answers as count() would, on both sides of the limit; an
// unbroken run of megabytes (one piece, whose merge would cost memory and
// time in proportion) is answered without merging it.
TEST(Cl100kBase, CountExceedsAgreesWithCount) {
  REQUIRE_ENCODING(enc);
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += "Line " + std::to_string(i) + ": 这是第" + std::to_string(i) + "行，测试!\n";
  const std::vector<std::string> texts = {"", "hello world", std::string(5000, 'a'), std::string(9000, 'a'), mixed};
  for (const std::string& t : texts) {
    const std::size_t n = enc->count(t);
    // Tries the limit at, above and below the true count; for the empty text n - 1 would wrap
    // around, so 0 is used instead.
    for (std::size_t limit : {n, n + 1, n > 0 ? n - 1 : 0}) {
      EXPECT_EQ(enc->count_exceeds(t, limit), n > limit) << t.size() << " bytes, limit " << limit;
    }
  }
  // 20 MiB is 20971520 bytes, so the length check alone answers as long as the longest token has
  // at most 20950 bytes.
  EXPECT_TRUE(enc->count_exceeds(std::string(20u << 20, 'q'), 1000));
}

TEST(Cl100kBase, InvalidUtf8IsRepairedNotFatal) {
  REQUIRE_ENCODING(enc);
  EXPECT_GT(enc->count(std::string("ab\xff\xfe" "cd")), 0u);
  // Ranks are kept below 2^24, so this id lies past the end of the rank index and decode() must
  // throw.
  EXPECT_THROW(enc->decode({4000000000u}), tok::TokenizerError);
}

TEST(Encoding, RankFileErrorsNameTheFile) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const std::string missing = (dir / "no-such.tiktoken").string();
  try {
    tok::Encoding::load("test", missing, tok::kCl100kPattern);
    FAIL();
  } catch (const tok::TokenizerError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("NORVANE_CL100K_BASE_FILE"), std::string::npos);
  }
  const std::string bad = (platform::os::testing::scratch_dir() / "bad.tiktoken").string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IQ== 0\nnot-a-line\n", ": line 2: expected"},
      {"IQ== 0\nIg== x\n", ": line 2: bad rank"},
      {"IQ== 4000000000\n", ": line 1: rank 4000000000 out of range"},
  };
  for (const auto& [content, want] : cases) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // load() reads it; opening it again also discards the previous case.
    std::ofstream(bad) << content;
    try {
      tok::Encoding::load("test", bad, tok::kCl100kPattern);
      // Unlike FAIL(), this records the failure and lets the remaining cases run.
      ADD_FAILURE() << content;
    } catch (const tok::TokenizerError& e) {
      EXPECT_NE(std::string(e.what()).find(bad + want), std::string::npos) << e.what();
    }
  }
}

TEST(Encoding, PathSettingOverridesTheDefault) {
  ::setenv("NORVANE_CL100K_BASE_FILE", "/tmp/elsewhere.tiktoken", 1);
  // The variable is read on each call and its value returned without looking for the file, so the
  // path need not exist.
  EXPECT_EQ(tok::cl100k_base_path(), "/tmp/elsewhere.tiktoken");
  ::unsetenv("NORVANE_CL100K_BASE_FILE");
  // Holds when no installed rank file lies beside the program's bin directory, since that one is
  // preferred to the source tree.
  EXPECT_NE(tok::cl100k_base_path().find("third_party/data/cl100k_base.tiktoken"), std::string::npos);
}

}  // namespace
