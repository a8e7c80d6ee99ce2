// community.document_loaders.pipeline_loader.TokenBudgetTextSplitter: the
// framework's recursive character text splitter with chunk size and overlap
// counted in "cl100k_base" tokens instead of characters. Everything else
// (separators, recursion, merging with overlap) is the base splitter's.
//
// A special token's literal text ("<|endoftext|>") is counted as ordinary
// text, so a chunk's size never fails because of what it says.
//
// Threads: as the base, split calls may run on several threads. Errors:
// TextSplitterError for bad sizes (the base's), std::invalid_argument for a
// caller's own length function or an unknown option; TokenizerError when the
// encoding cannot be loaded.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/framework/framework.hpp"

namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter {

class TokenBudgetTextSplitter : public platform::framework::RecursiveCharacterTextSplitter {
 public:
  // The base's options; the length function is this splitter's own, and an
  // options set that brings one is refused.
  explicit TokenBudgetTextSplitter(platform::framework::TextSplitterOptions options = {});
  // Keyword options as the host passes them: chunk_size, chunk_overlap,
  // separators, keep_separator (true/false/"start"/"end"), strip_whitespace,
  // is_separator_regex.
  static TokenBudgetTextSplitter from_options(const nlohmann::ordered_json& options);

  // The number of "cl100k_base" tokens of the text.
  static std::size_t get_token_length(std::string_view text);
};

}  // namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter
