#include "platform/framework/text_splitter.hpp"

#include <deque>

#include "platform/log/log.hpp"
#include "platform/text/text.hpp"

namespace platform::framework {

namespace text = platform::text;

std::size_t code_point_length(std::string_view s) { return text::len(s); }

RecursiveCharacterTextSplitter::RecursiveCharacterTextSplitter(TextSplitterOptions options)
    : options_(std::move(options)) {
  if (options_.chunk_size <= 0) {
    throw TextSplitterError("chunk_size must be > 0, got " + std::to_string(options_.chunk_size));
  }
  if (options_.chunk_overlap < 0) {
    throw TextSplitterError("chunk_overlap must be >= 0, got " + std::to_string(options_.chunk_overlap));
  }
  if (options_.chunk_overlap > options_.chunk_size) {
    throw TextSplitterError("Got a larger chunk overlap (" + std::to_string(options_.chunk_overlap) +
                            ") than chunk size (" + std::to_string(options_.chunk_size) +
                            "), should be smaller.");
  }
  if (!options_.length_function) options_.length_function = code_point_length;
  if (options_.separators.empty()) options_.separators = {"\n\n", "\n", " ", ""};
}

namespace {

// Splits `s` at a non-empty `separator`, keeping it on the following (start)
// or preceding (end) piece, or dropping it; empty pieces are dropped.
std::vector<std::string> split_with_separator(std::string_view s, const std::string& separator,
                                              bool is_regex, KeepSeparator keep) {
  std::vector<std::string> raw;  // text, sep, text, sep, ..., text
  if (is_regex) {
    const text::Regex re("(" + separator + ")");
    for (auto& piece : re.split_groups(s)) raw.push_back(piece.value_or(""));
  } else {
    std::size_t start = 0;
    for (;;) {
      const std::size_t hit = s.find(separator, start);
      if (hit == std::string_view::npos) break;
      raw.emplace_back(s.substr(start, hit - start));
      raw.push_back(separator);
      start = hit + separator.size();
    }
    raw.emplace_back(s.substr(start));
  }
  std::vector<std::string> pieces;
  if (keep == KeepSeparator::none) {
    for (std::size_t i = 0; i < raw.size(); i += 2) pieces.push_back(raw[i]);
  } else if (keep == KeepSeparator::start) {
    pieces.push_back(raw[0]);
    for (std::size_t i = 1; i + 1 < raw.size(); i += 2) pieces.push_back(raw[i] + raw[i + 1]);
  } else {
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) pieces.push_back(raw[i] + raw[i + 1]);
    pieces.push_back(raw.back());
  }
  std::vector<std::string> out;
  for (auto& p : pieces) {
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

bool separator_occurs(std::string_view s, const std::string& separator, bool is_regex) {
  if (is_regex) return text::Regex(separator).search(s).has_value();
  return s.find(separator) != std::string_view::npos;
}

}  // namespace

namespace {

// Merges pieces, added one at a time, into chunks of at most `size` (by the
// pieces' lengths) sharing up to `overlap` with the chunk before. Only the
// pieces of the chunk being built are held, as views: a text cut into
// millions of characters costs the chunks, not a list of the characters.
class ChunkMerger {
 public:
  ChunkMerger(const TextSplitterOptions& options, std::string_view separator, std::vector<std::string>& out)
      : size_(static_cast<std::size_t>(options.chunk_size)),
        overlap_(static_cast<std::size_t>(options.chunk_overlap)),
        strip_(options.strip_whitespace),
        separator_(separator),
        sep_len_(options.length_function(separator)),
        out_(out) {}

  void add(std::string_view piece, std::size_t len) {
    if (total_ + len + (window_.empty() ? 0 : sep_len_) > size_) {
      if (total_ > size_) {
        platform::log::get_logger("text_splitter")
            .warning("Created a chunk of size " + std::to_string(total_) + ", which is longer than the specified " +
                     std::to_string(size_));
      }
      if (!window_.empty()) {
        emit();
        // Drop from the front until the rest fits the overlap and leaves room
        // for the next piece.
        while (total_ > overlap_ || (total_ + len + (window_.empty() ? 0 : sep_len_) > size_ && total_ > 0)) {
          total_ -= window_.front().second + (window_.size() > 1 ? sep_len_ : 0);
          window_.pop_front();
        }
      }
    }
    window_.emplace_back(piece, len);
    total_ += len + (window_.size() > 1 ? sep_len_ : 0);
  }

  // The last chunk; the merger starts afresh.
  void finish() {
    emit();
    window_.clear();
    total_ = 0;
  }

 private:
  void emit() {
    joined_.clear();
    for (std::size_t i = 0; i < window_.size(); ++i) {
      if (i > 0) joined_ += separator_;
      joined_ += window_[i].first;
    }
    if (strip_) joined_ = text::strip(joined_);
    if (!joined_.empty()) out_.push_back(joined_);
  }

  std::size_t size_, overlap_;
  bool strip_;
  std::string_view separator_;
  std::size_t sep_len_;
  std::vector<std::string>& out_;
  std::deque<std::pair<std::string_view, std::size_t>> window_;  // piece, length
  std::size_t total_ = 0;
  std::string joined_;
};

}  // namespace

std::vector<std::string> RecursiveCharacterTextSplitter::split_recursive(
    std::string_view s, const std::vector<std::string>& separators) const {
  std::vector<std::string> final_chunks;
  std::string separator = separators.back();
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < separators.size(); ++i) {
    if (separators[i].empty()) {
      separator = "";
      break;
    }
    if (separator_occurs(s, separators[i], options_.is_separator_regex)) {
      separator = separators[i];
      rest.assign(separators.begin() + static_cast<std::ptrdiff_t>(i) + 1, separators.end());
      break;
    }
  }
  // What the merger's views point into outlives it.
  std::string fixed;
  std::vector<std::string> splits;
  // Pieces keep their separator, so they are merged without one.
  const std::string merge_separator =
      options_.keep_separator == KeepSeparator::none ? separator : std::string();
  ChunkMerger good(options_, merge_separator, final_chunks);
  const auto take = [&](std::string_view piece) {
    const std::size_t len = options_.length_function(piece);
    if (len < static_cast<std::size_t>(options_.chunk_size)) {
      good.add(piece, len);
      return;
    }
    good.finish();
    if (rest.empty()) {
      final_chunks.emplace_back(piece);
    } else {
      for (auto& chunk : split_recursive(piece, rest)) final_chunks.push_back(std::move(chunk));
    }
  };
  if (separator.empty()) {
    // Character by character, each a view of the text: a long run without
    // separators (a word of millions of letters) is never copied piece by
    // piece. Malformed bytes read as U+FFFD, as everywhere else.
    if (!text::is_valid_utf8(s)) {
      fixed = text::fix_utf8(s);
      s = fixed;
    }
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t from = at;
      text::next_code_point(s, at);
      take(s.substr(from, at - from));
    }
  } else {
    splits = split_with_separator(s, separator, options_.is_separator_regex, options_.keep_separator);
    for (const std::string& piece : splits) take(piece);
  }
  good.finish();
  return final_chunks;
}

std::vector<std::string> RecursiveCharacterTextSplitter::split_text(std::string_view s) const {
  return split_recursive(s, options_.separators);
}

std::vector<Document> RecursiveCharacterTextSplitter::split_documents(
    const std::vector<Document>& documents) const {
  std::vector<Document> out;
  for (const Document& doc : documents) {
    for (auto& chunk : split_text(doc.page_content)) {
      out.push_back(Document{std::move(chunk), doc.metadata});
    }
  }
  return out;
}

}  // namespace platform::framework
