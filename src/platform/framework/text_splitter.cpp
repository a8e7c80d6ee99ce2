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

// Splits `s` at `separator`, keeping it on the following (start) or preceding
// (end) piece, or dropping it; empty pieces are dropped. An empty separator
// splits into code points.
std::vector<std::string> split_with_separator(std::string_view s, const std::string& separator,
                                              bool is_regex, KeepSeparator keep) {
  std::vector<std::string> raw;  // text, sep, text, sep, ..., text
  if (separator.empty()) {
    std::vector<std::string> out;
    for (char32_t c : text::code_points(s)) out.push_back(text::from_u32(c));
    return out;
  }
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

bool RecursiveCharacterTextSplitter::join_docs(const std::vector<std::string>& splits,
                                               std::size_t first, std::size_t last,
                                               std::string_view separator, std::string& out) const {
  out.clear();
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += separator;
    out += splits[i];
  }
  if (options_.strip_whitespace) out = text::strip(out);
  return !out.empty();
}

std::vector<std::string> RecursiveCharacterTextSplitter::merge_splits(
    const std::vector<std::string>& splits, const std::vector<std::size_t>& lengths,
    std::string_view separator) const {
  const auto size = static_cast<std::size_t>(options_.chunk_size);
  const auto overlap = static_cast<std::size_t>(options_.chunk_overlap);
  const std::size_t sep_len = options_.length_function(separator);
  std::vector<std::string> docs;
  // The current chunk is splits[first .. i); lengths are measured once.
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t total = 0;
  std::string joined;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    const std::size_t len = lengths[i];
    if (total + len + (count > 0 ? sep_len : 0) > size) {
      if (total > size) {
        platform::log::get_logger("text_splitter")
            .warning("Created a chunk of size " + std::to_string(total) +
                     ", which is longer than the specified " + std::to_string(size));
      }
      if (count > 0) {
        if (join_docs(splits, first, i, separator, joined)) docs.push_back(joined);
        // Drop from the front until the rest fits the overlap and leaves room
        // for the next piece.
        while (total > overlap || (total + len + (count > 0 ? sep_len : 0) > size && total > 0)) {
          total -= lengths[first] + (count > 1 ? sep_len : 0);
          ++first;
          --count;
        }
      }
    }
    ++count;
    total += len + (count > 1 ? sep_len : 0);
  }
  if (join_docs(splits, first, splits.size(), separator, joined)) docs.push_back(joined);
  return docs;
}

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
  const std::vector<std::string> splits =
      split_with_separator(s, separator, options_.is_separator_regex, options_.keep_separator);
  // Pieces keep their separator, so they are merged without one.
  const std::string merge_separator =
      options_.keep_separator == KeepSeparator::none ? separator : std::string();
  std::vector<std::string> good;
  std::vector<std::size_t> good_lengths;
  const auto flush_good = [&] {
    if (good.empty()) return;
    for (auto& chunk : merge_splits(good, good_lengths, merge_separator)) {
      final_chunks.push_back(std::move(chunk));
    }
    good.clear();
    good_lengths.clear();
  };
  for (const std::string& piece : splits) {
    const std::size_t len = options_.length_function(piece);
    if (len < static_cast<std::size_t>(options_.chunk_size)) {
      good.push_back(piece);
      good_lengths.push_back(len);
      continue;
    }
    flush_good();
    if (rest.empty()) {
      final_chunks.push_back(piece);
    } else {
      for (auto& chunk : split_recursive(piece, rest)) final_chunks.push_back(std::move(chunk));
    }
  }
  flush_good();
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
