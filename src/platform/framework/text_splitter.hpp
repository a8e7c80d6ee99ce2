// The document framework's recursive character text splitter: cuts a text at
// the first separator of the list that occurs in it ("\n\n", "\n", " ", ""
// by default), merges the pieces back into chunks of at most `chunk_size`
// (by the length function) with up to `chunk_overlap` shared between
// neighbours, and descends to the next separator for pieces still too long.
//
// Lengths are code points by default; any length function can be plugged in
// (the token-budget splitter counts tokens). A separator is kept at the start
// of the piece that follows it by default; chunks are stripped of surrounding
// white space and empty chunks dropped.
//
// Threads: a splitter is immutable after construction; split calls may run on
// several threads when the length function allows it. Errors: TextSplitterError
// for bad options (message as the framework words it); whatever the length
// function throws passes through.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/document.hpp"

namespace platform::framework {

class TextSplitterError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

using LengthFunction = std::function<std::size_t(std::string_view)>;

// Length in code points.
std::size_t code_point_length(std::string_view text);

enum class KeepSeparator { none, start, end };

struct TextSplitterOptions {
  long chunk_size = 4000;
  long chunk_overlap = 200;
  LengthFunction length_function = code_point_length;
  KeepSeparator keep_separator = KeepSeparator::start;
  bool strip_whitespace = true;
  std::vector<std::string> separators = {"\n\n", "\n", " ", ""};
  // Separators are regular expressions (PCRE2, UTF) instead of plain texts.
  bool is_separator_regex = false;
};

class RecursiveCharacterTextSplitter {
 public:
  // Throws TextSplitterError when chunk_size < 1, chunk_overlap < 0 or the
  // overlap exceeds the size.
  explicit RecursiveCharacterTextSplitter(TextSplitterOptions options = {});

  const TextSplitterOptions& options() const { return options_; }

  std::vector<std::string> split_text(std::string_view text) const;
  // One Document per chunk, each with its own copy of its source's metadata.
  std::vector<Document> split_documents(const std::vector<Document>& documents) const;

 private:
  std::vector<std::string> split_recursive(std::string_view text,
                                           const std::vector<std::string>& separators) const;

  TextSplitterOptions options_;
};

}  // namespace platform::framework
