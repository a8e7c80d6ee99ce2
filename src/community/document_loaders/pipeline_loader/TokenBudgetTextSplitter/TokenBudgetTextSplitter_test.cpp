/*
 * Checks the token-counting splitter in three steps: the length function alone, then the chunks it
 * leads to, then the options that must be refused. The chunk test measures results with the same
 * get_token_length the splitter uses, so it checks the merging against the budget and not the
 * tokenizer itself.
 */
#include "community/document_loaders/pipeline_loader/TokenBudgetTextSplitter.hpp"

#include <gtest/gtest.h>

#include "platform/tokenizer/tokenizer.hpp"

namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter {
namespace {

TEST(TokenBudgetTextSplitter, LengthIsTheTokenCount) {
  EXPECT_EQ(TokenBudgetTextSplitter::get_token_length(""), 0u);
  EXPECT_EQ(TokenBudgetTextSplitter::get_token_length("hello world"), 2u);
  // Tokens, not characters.
  const std::string cjk = "知识库中的文档被切分为多个片段";
  // The text has 15 code points, so the token count must be something other than 15.
  EXPECT_NE(TokenBudgetTextSplitter::get_token_length(cjk), platform::framework::code_point_length(cjk));
  // A special token's text counts as ordinary text and never fails.
  EXPECT_GT(TokenBudgetTextSplitter::get_token_length("<|endoftext|>"), 1u);
}

TEST(TokenBudgetTextSplitter, ChunksAreBoundedByTokensWithOverlap) {
  platform::framework::TextSplitterOptions o;
  o.chunk_size = 8;
  o.chunk_overlap = 3;
  const TokenBudgetTextSplitter splitter(o);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  const auto chunks = splitter.split_text(text);
  ASSERT_GT(chunks.size(), 5u);
  for (const auto& c : chunks) EXPECT_LE(TokenBudgetTextSplitter::get_token_length(c), 8u) << c;
  // Neighbours share their edge words.
  const auto last_word = chunks[0].substr(chunks[0].rfind(' ') + 1);
  // Position 0 means the second chunk begins with the first chunk's last word.
  EXPECT_EQ(chunks[1].find(last_word), 0u) << chunks[0] << " | " << chunks[1];
  // The same text measures the same under any budget.
  const auto other = TokenBudgetTextSplitter::from_options({{"chunk_size", 1000}, {"chunk_overlap", 0}});
  // Ten 6-character and thirty 7-character pieces make 270 characters, and a token covers at least
  // one byte, so 1000 tokens hold everything in one chunk.
  EXPECT_EQ(other.split_text(text).size(), 1u);
}

TEST(TokenBudgetTextSplitter, OptionsAreChecked) {
  EXPECT_THROW(TokenBudgetTextSplitter::from_options({{"length_function", "len"}}), std::invalid_argument);
  EXPECT_THROW(TokenBudgetTextSplitter::from_options({{"chunk_sise", 3}}), std::invalid_argument);
  EXPECT_THROW(TokenBudgetTextSplitter::from_options(nlohmann::ordered_json::array({5})), std::invalid_argument);
  platform::framework::TextSplitterOptions own;
  // A lambda has its own type, so the constructor's function-pointer lookup finds nothing and
  // throws.
  own.length_function = [](std::string_view s) { return s.size(); };
  EXPECT_THROW(TokenBudgetTextSplitter{own}, std::invalid_argument);
  // Both keys parse; the base constructor rejects the overlap of 6 above the size of 5.
  EXPECT_THROW(TokenBudgetTextSplitter::from_options({{"chunk_size", 5}, {"chunk_overlap", 6}}),
               platform::framework::TextSplitterError);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter
