/*
 * Builds a recursive text splitter whose chunk sizes are measured in tokens. Both ways of creating
 * one end in the constructor, which passes the options through with_token_length before the base
 * class sees them, so the base measures with get_token_length from the start. from_options first
 * turns JSON keywords into the options struct, and refuses unknown keys instead of ignoring them.
 */
#include "community/document_loaders/pipeline_loader/TokenBudgetTextSplitter.hpp"

#include <stdexcept>

#include "platform/tokenizer/tokenizer.hpp"

namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter {

namespace fw = platform::framework;

namespace {

fw::TextSplitterOptions with_token_length(fw::TextSplitterOptions options) {
  // target() gives null when the stored callable has another type, such as a lambda, so that test
  // must come before the dereference. The only function let through is code_point_length; even
  // get_token_length passed in by a caller is refused.
  if (options.length_function.target<std::size_t (*)(std::string_view)>() == nullptr ||
      *options.length_function.target<std::size_t (*)(std::string_view)>() != &fw::code_point_length) {
    throw std::invalid_argument(
        "TokenBudgetTextSplitter() got multiple values for keyword argument 'length_function'");
  }
  options.length_function = &TokenBudgetTextSplitter::get_token_length;
  return options;
}

}  // namespace

TokenBudgetTextSplitter::TokenBudgetTextSplitter(fw::TextSplitterOptions options)
    : RecursiveCharacterTextSplitter(with_token_length(std::move(options))) {}

std::size_t TokenBudgetTextSplitter::get_token_length(std::string_view text) {
  return platform::tokenizer::cl100k_base().count(text);
}

TokenBudgetTextSplitter TokenBudgetTextSplitter::from_options(const nlohmann::ordered_json& options) {
  if (!options.is_object()) {
    throw std::invalid_argument("TokenBudgetTextSplitter() takes keyword options only");
  }
  // Keys that are absent keep the struct's defaults.
  fw::TextSplitterOptions o;
  for (const auto& [key, value] : options.items()) {
    if (key == "chunk_size") o.chunk_size = value.get<long>();
    else if (key == "chunk_overlap") o.chunk_overlap = value.get<long>();
    else if (key == "separators") o.separators = value.get<std::vector<std::string>>();
    else if (key == "strip_whitespace") o.strip_whitespace = value.get<bool>();
    else if (key == "is_separator_regex") o.is_separator_regex = value.get<bool>();
    else if (key == "keep_separator") {
      // The boolean test comes first; comparing any other non-string value with "start" or "end"
      // is simply false, so a number or null reaches the throw.
      if (value.is_boolean()) o.keep_separator = value.get<bool>() ? fw::KeepSeparator::start : fw::KeepSeparator::none;
      else if (value == "start") o.keep_separator = fw::KeepSeparator::start;
      else if (value == "end") o.keep_separator = fw::KeepSeparator::end;
      else throw std::invalid_argument("keep_separator must be true, false, \"start\" or \"end\"");
    } else if (key == "length_function") {
      throw std::invalid_argument(
          "TokenBudgetTextSplitter() got multiple values for keyword argument 'length_function'");
    } else {
      throw std::invalid_argument("TokenBudgetTextSplitter() got an unexpected keyword argument '" + key + "'");
    }
  }
  return TokenBudgetTextSplitter(std::move(o));
}

}  // namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter
