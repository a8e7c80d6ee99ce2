/*
 * Pins down how the recursive splitter cuts, merges and strips text, by comparing whole chunk
 * lists. Most tests build a splitter through the helper below, which sets only size and overlap;
 * tests for other options fill TextSplitterOptions themselves. The expected chunks show the order
 * of work: pieces are measured with their separator attached, merged up to the size, and stripped
 * afterwards.
 */
#include "platform/framework/text_splitter.hpp"

#include <gtest/gtest.h>

#include "platform/text/text.hpp"


namespace fw = platform::framework;

namespace {

// Every option but size and overlap keeps its default. Bad values throw from the constructor call
// inside, so calling this helper is enough to test the option checks.
fw::RecursiveCharacterTextSplitter splitter(long size, long overlap) {
  fw::TextSplitterOptions o;
  o.chunk_size = size;
  o.chunk_overlap = overlap;
  return fw::RecursiveCharacterTextSplitter(o);
}

TEST(RecursiveCharacterTextSplitter, DescendsThroughSeparators) {
  const std::string text =
      "Hi.\n\nI'm Harrison.\n\nHow? Are? You?\nOkay then f f f f.\n"
      "This is a weird text to write, but gotta test the splittingggg some how.\n\n"
      "Bye!\n\n-H.";
  // "splittingggg" shows the descent to single characters. With its leading space it has 13 code
  // points against a limit of 10, so " splitting" fills one chunk, and one "g" of overlap plus the
  // three left over make "gggg".
  const std::vector<std::string> want = {
      "Hi.",      "I'm",       "Harrison.", "How? Are?", "You?",   "Okay then",
      "f f f f.", "This is a", "weird",     "text to",   "write,", "but gotta",
      "test the", "splitting", "gggg",      "some how.", "Bye!",   "-H."};
  EXPECT_EQ(splitter(10, 1).split_text(text), want);
}

TEST(RecursiveCharacterTextSplitter, OverlapAndCodePoints) {
  // Columns are text, size, overlap and expected chunks. For "a b c d e f" at 5/2 the pieces after
  // the first are two long (" b", " c"), so " c d" measures 4 and " e" would make 6; the chunk is
  // closed and stripped to "c d", and " d" is carried over.
  const std::vector<std::tuple<std::string, long, long, std::vector<std::string>>> cases = {
      {"abcdefghij", 5, 2, {"abcde", "defgh", "ghij"}},
      {"一二三四五六", 4, 0, {"一二三四", "五六"}},
      {"一二三四五六", 4, 1, {"一二三四", "四五六"}},
      {"a b c d e f", 5, 2, {"a b c", "c d", "d e", "e f"}},
      {"short", 1000, 200, {"short"}},
      {"   \n\n   ", 10, 0, {}},
      {"", 10, 0, {}},
  };
  for (const auto& [text, size, overlap, want] : cases) {
    EXPECT_EQ(splitter(size, overlap).split_text(text), want) << text << " " << size << "/" << overlap;
  }
}

TEST(RecursiveCharacterTextSplitter, LongTextPiecesStayWithinTheSize) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "段落" + std::to_string(i) + " 的内容 with words and more words.\n";
  // The limit of 1000 counts code points, while the substr calls below count bytes and may cut a
  // character in half; that does no harm to a byte-wise search.
  const auto chunks = splitter(1000, 200).split_text(text);
  ASSERT_GT(chunks.size(), 1u);
  for (const auto& c : chunks) EXPECT_LE(fw::code_point_length(c), 1000u);
  // Consecutive chunks share text (the overlap) and nothing is lost.
  EXPECT_EQ(chunks.front().substr(0, 10), text.substr(0, 10));
  const std::string tail = chunks.back().substr(chunks.back().size() - 20);
  EXPECT_NE(text.find(tail), std::string::npos);
  // A line is far shorter than the 200 of overlap, so the second chunk opens with text that the
  // first one ends with.
  EXPECT_NE(chunks[0].find(chunks[1].substr(0, 30)), std::string::npos);
}

// A word longer than many chunks (no separator in it) is cut by characters:
// chunk k is characters 800k to 800k+1000, to the end, nothing lost or
// doubled beyond the overlap. Malformed bytes read as U+FFFD.
TEST(RecursiveCharacterTextSplitter, AWordOfManyChunksIsCutByCharacters) {
  std::u32string word;
  for (int i = 0; i < 100000; ++i) word += i % 7 == 0 ? U'中' : static_cast<char32_t>(U'a' + i % 26);
  const std::string text = platform::text::from_u32(word);
  // The newline makes "\n" the first separator that occurs, so the word becomes an oversized piece
  // of its own and goes down to "". The newline left over strips to nothing and adds no chunk.
  const auto chunks = splitter(1000, 200).split_text(text + "\n");
  std::vector<std::string> want;
  // Each start moves on by size less overlap, 1000 - 200 = 800. The last start is 99200, which
  // gives 125 chunks, the last of them 800 characters long.
  for (std::size_t start = 0;; start += 800) {
    want.push_back(platform::text::from_u32(word.substr(start, 1000)));
    if (start + 1000 >= word.size()) break;
  }
  ASSERT_EQ(chunks.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(chunks[k], want[k]) << "chunk " << k;
  // The literal is in two parts because "c" and "d" are hex digits and would otherwise be read as
  // part of the \xff escape.
  EXPECT_EQ(splitter(3, 0).split_text("ab\xff" "cd"), (std::vector<std::string>{"ab\xEF\xBF\xBD", "cd"}));
}

TEST(RecursiveCharacterTextSplitter, PluggableLengthAndSeparators) {
  fw::TextSplitterOptions o;
  o.chunk_size = 2;
  o.chunk_overlap = 0;
  o.separators = {"|"};
  o.length_function = [](std::string_view s) {  // counts words, not characters
    std::size_t n = 0;
    bool in_word = false;
    for (char c : s) {
      const bool letter = c != '|' && c != ' ';
      if (letter && !in_word) ++n;
      in_word = letter;
    }
    return n;
  };
  // In words the pieces measure 2, 1, 3 and 1. "|dd ee ff" is over the limit of 2 but has no
  // further separator to be cut by, so it stays whole.
  EXPECT_EQ(fw::RecursiveCharacterTextSplitter(o).split_text("aa bb|cc|dd ee ff|gg"),
            (std::vector<std::string>{"aa bb", "|cc", "|dd ee ff", "|gg"}));
  o.keep_separator = fw::KeepSeparator::none;
  o.length_function = fw::code_point_length;
  o.chunk_size = 5;
  // With none, the separator leaves the pieces but returns between merged ones and counts there:
  // "ab|cd" is exactly 5.
  EXPECT_EQ(fw::RecursiveCharacterTextSplitter(o).split_text("ab|cd|ef"),
            (std::vector<std::string>{"ab|cd", "ef"}));
  o.is_separator_regex = true;
  o.separators = {"[0-9]+"};
  o.keep_separator = fw::KeepSeparator::end;
  // The digits stay with the piece before them; joining "abc1" and "de22" would give 8, over the
  // limit of 5.
  EXPECT_EQ(fw::RecursiveCharacterTextSplitter(o).split_text("abc1de22fgh"),
            (std::vector<std::string>{"abc1", "de22", "fgh"}));
}

TEST(RecursiveCharacterTextSplitter, DocumentsKeepACopyOfTheirMetadata) {
  fw::Document doc{"one two three four", {{"id", "x"}, {"page_number", 3}}};
  // "one two" is 7 long and " three" would make it 13; " three" and " four" together are 11, so
  // they stay apart too.
  const auto pieces = splitter(9, 0).split_documents({doc});
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].page_content, "one two");
  EXPECT_EQ(pieces[1].page_content, "three");
  EXPECT_EQ(pieces[2].page_content, "four");
  for (const auto& p : pieces) EXPECT_EQ(p.metadata, doc.metadata);
}

TEST(RecursiveCharacterTextSplitter, BadOptionsAndOversizedPieces) {
  try {
    splitter(10, 20);
    FAIL();
  } catch (const fw::TextSplitterError& e) {
    EXPECT_STREQ(e.what(), "Got a larger chunk overlap (20) than chunk size (10), should be smaller.");
  }
  EXPECT_THROW(splitter(0, 0), fw::TextSplitterError);
  EXPECT_THROW(splitter(10, -1), fw::TextSplitterError);
  // A piece that no separator can cut further is kept whole and as it is
  // (with its separator, unstripped).
  fw::TextSplitterOptions o;
  o.chunk_size = 3;
  o.chunk_overlap = 0;
  o.separators = {" "};
  // " gh" is exactly 3 long with its space and still comes back unstripped, so a piece that only
  // reaches the size is treated like one that exceeds it.
  EXPECT_EQ(fw::RecursiveCharacterTextSplitter(o).split_text("abcdef gh"),
            (std::vector<std::string>{"abcdef", " gh"}));
}

}  // namespace
