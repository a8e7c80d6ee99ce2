// Byte-pair-encoding tokenizer with the "cl100k_base" encoding: text is cut
// into pieces by the encoding's pre-tokenisation pattern (PCRE2, JIT), and
// each piece's UTF-8 bytes are merged by rank, lowest rank first, with a rank
// hash map and a priority queue (linear-logarithmic in the piece length).
//
// Special-token texts such as "<|endoftext|>" are encoded as ordinary text:
// counting a chunk never fails because of what it says.
//
// The merge ranks come from a file of lines "base64(token bytes) rank", which
// the build fetches and checks (scripts/install.d/tokenizer-data.sh) and the
// install rule puts in <prefix>/share/norvane/. Its path is
// $NORVANE_CL100K_BASE_FILE when set; else share/norvane/cl100k_base.tiktoken
// beside the running program's bin directory when that file exists (an
// installed program); else third_party/data/cl100k_base.tiktoken under the
// source tree (a program run from its build tree).
//
// Threads: an Encoding is immutable once loaded; cl100k_base() loads it once
// per process (thread-safe) and any number of threads may encode at once.
// Errors: TokenizerError naming the rank file and the reason (missing file,
// malformed line, a rank of 2^24 or more).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::tokenizer {

class TokenizerError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

using Token = std::uint32_t;

// The pre-tokenisation pattern of "cl100k_base".
extern const char* const kCl100kPattern;

// Where the "cl100k_base" rank file is looked for (see above).
std::string cl100k_base_path();

class Encoding {
 public:
  // Loads a rank file with the given pre-tokenisation pattern.
  static std::shared_ptr<const Encoding> load(const std::string& name, const std::string& rank_file,
                                              const std::string& pattern);

  const std::string& name() const;
  std::size_t vocabulary_size() const;

  std::vector<Token> encode(std::string_view text) const;
  // The number of tokens encode() gives, without keeping them.
  std::size_t count(std::string_view text) const;
  // Whether count(text) > limit; a text too long for `limit` tokens to cover
  // is answered without encoding it.
  bool count_exceeds(std::string_view text, std::size_t limit) const;
  // The bytes of the tokens, joined (may be cut inside a UTF-8 sequence).
  // Throws TokenizerError for an unknown token.
  std::string decode(const std::vector<Token>& tokens) const;

  ~Encoding();
  struct Impl;

 private:
  explicit Encoding(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The process-wide "cl100k_base" encoding, loaded on first use from
// cl100k_base_path(). Throws TokenizerError when the file cannot be loaded
// (and tries again on the next call).
const Encoding& cl100k_base();

}  // namespace platform::tokenizer
