// The framework_simdjson backend module: the reader of plain chat chunks
// (chunk_reader_ops.hpp), on simdjson, which is loaded with the first answer
// streamed rather than at every start.
#include <simdjson.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/chunk_reader_ops.hpp"

namespace platform::framework {
namespace {

// Reads plain chunks. The events already received are taken as one batch:
// their texts are copied into one buffer and indexed in a single pass
// (simdjson's parse_many), which spares most of the fixed cost of indexing
// every small chunk on its own. Each chunk is then still fully validated by
// itself, in order, when it is handed out. A chunk the batch does not split
// exactly at its own bounds (two values in one text, a broken text that
// shifts the bounds of the rest) is read on its own, as without batching.
class ChunkReader {
 public:
  struct Queued {
    std::string event;
    std::size_t offset = 0, size = 0;  // the text in batch_
  };

  // A batch stops growing at this size, so that it stays in cache between
  // indexing and reading; the other received events wait in the SSE parser.
  static constexpr std::size_t kBatchBytes = 64 * 1024;

  explicit ChunkReader(std::size_t max_depth)
      : max_depth_(max_depth), parser_(limited_parser()), many_parser_(limited_parser()) {}

  bool has_queued() const { return next_ < queue_.size(); }
  bool full() const { return batch_.size() >= kBatchBytes; }
  void clear() {
    queue_.clear();
    next_ = 0;
    batch_.clear();
    indexed_ = false;
  }
  // At the end of the stream: the room that a large chunk made the batch
  // and the parsers take is given back before the run's closing work.
  void release() {
    clear();
    if (batch_.capacity() > 4 * kBatchBytes) std::string().swap(batch_);
    if (parser_.capacity() > 4 * kBatchBytes) parser_ = limited_parser();
    if (many_parser_.capacity() > 4 * kBatchBytes) {
      docs_ = simdjson::dom::document_stream();
      many_parser_ = limited_parser();
    }
  }
  void add(std::string_view event, std::string_view data) {
    queue_.push_back({std::string(event), batch_.size(), data.size()});
    batch_ += data;
    batch_ += '\n';
  }
  // Indexes the queued texts; room for the parser's padding is added.
  void index() {
    std::size_t size = batch_.size();
    batch_.append(simdjson::SIMDJSON_PADDING, ' ');
    indexed_ = !many_parser_.parse_many(batch_.data(), size, std::max(size, kBatchBytes))
                    .get(docs_);
    started_ = false;
  }

  // The next queued chunk, with `fields` filled when it is plain.
  ServerChunk next(ChunkFields& fields) {
    const Queued& q = queue_[next_++];
    ServerChunk chunk{q.event, std::string_view(batch_).substr(q.offset, q.size)};
    simdjson::dom::element doc;
    bool have = indexed_ && batched(chunk.data, doc);
    if (q.event == "error") return chunk;
    if (have ? read(doc, fields) : read(chunk.data, fields)) chunk.fields = &fields;
    return chunk;
  }

  // Whether a chunk that is not plain names a finish reason in its first
  // choice (read on its own, so the batch's documents stay untouched).
  bool has_finish_reason(std::string_view text) {
    simdjson::dom::element doc, reason;
    if (parser_.parse(text.data(), text.size()).get(doc)) return false;
    if (doc.at_pointer("/choices/0/finish_reason").get(reason)) return false;
    return !reason.is_null();
  }

  // True with `out` filled when `text` is a plain chunk.
  bool read(std::string_view text, ChunkFields& out) {
    simdjson::dom::element doc;
    if (parser_.parse(text.data(), text.size()).get(doc)) return false;
    return read(doc, out);
  }

 private:
  // A parser set to the reader's nesting limit; growing keeps the limit.
  simdjson::dom::parser limited_parser() const {
    simdjson::dom::parser p;
    if (p.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, max_depth_)) throw std::bad_alloc();
    return p;
  }

  // Steps the batch to the next document; true when it is exactly `text`.
  // Any mismatch ends the batch: the rest are read one by one.
  bool batched(std::string_view text, simdjson::dom::element& doc) {
    if (!started_) {
      it_ = docs_.begin();
      started_ = true;
    } else {
      ++it_;
    }
    constexpr std::string_view ws = " \t\n\r";
    auto first = text.find_first_not_of(ws);
    auto last = text.find_last_not_of(ws);
    if (!(it_ != docs_.end()) || first == std::string_view::npos || (*it_).get(doc)) return indexed_ = false;
    std::string_view trimmed = text.substr(first, last - first + 1);
    if (trimmed.front() != '{' && trimmed.front() != '[') return indexed_ = false;
    std::string_view src = it_.source();
    if (src.data() != trimmed.data() || src.size() != trimmed.size()) return indexed_ = false;
    return true;
  }

  bool read(simdjson::dom::element doc, ChunkFields& out) {
    using simdjson::dom::element;
    simdjson::dom::object top;
    if (doc.get_object().get(top)) return false;
    std::optional<element> choices;
    bool error = false;
    for (auto [key, value] : top) {
      if (key == "choices") choices = value;
      else if (key == "error") error = !value.is_null();
    }
    simdjson::dom::array list;
    if (error || !choices || choices->get_array().get(list)) return false;
    out = ChunkFields{};
    if (list.begin() == list.end()) return true;
    simdjson::dom::object choice;
    if ((*list.begin()).get_object().get(choice)) return false;
    out.has_choice = true;
    std::optional<element> delta, finish_reason;
    for (auto [key, value] : choice) {
      if (key == "delta") delta = value;
      else if (key == "finish_reason") finish_reason = value;
    }
    if (finish_reason && !finish_reason->is_null()) {
      std::string_view s;
      if (finish_reason->get_string().get(s)) return false;
      out.finish_reason = s;
    }
    if (!delta || delta->is_null()) return true;
    simdjson::dom::object d;
    if (delta->get_object().get(d)) return false;
    auto text_or_empty = [](element e) {
      std::string_view s;
      return e.get_string().get(s) ? std::string_view() : s;
    };
    bool calls = false, odd_reasoning = false;
    for (auto [key, value] : d) {
      if (key == "role") {
        out.role = text_or_empty(value);
      } else if (key == "content") {
        out.content = text_or_empty(value);
      } else if (key == "name") {
        out.name = text_or_empty(value);
      } else if (key == "function_call" || key == "tool_calls") {
        calls = !value.is_null();
      } else if (key == "reasoning_content") {
        std::string_view s;
        odd_reasoning = false;
        if (value.is_null()) out.reasoning_content.emplace(std::nullopt);
        else if (!value.get_string().get(s)) out.reasoning_content.emplace(s);
        else odd_reasoning = true;
      }
    }
    return !calls && !odd_reasoning;
  }

 private:
  std::size_t max_depth_;
  simdjson::dom::parser parser_;       // chunks read on their own
  simdjson::dom::parser many_parser_;  // the batch
  simdjson::dom::document_stream docs_;
  simdjson::dom::document_stream::iterator it_;
  bool indexed_ = false, started_ = false;
  std::string batch_;
  std::vector<Queued> queue_;
  std::size_t next_ = 0;
};

ChunkReader& of(void* r) { return *static_cast<ChunkReader*>(r); }
const ChunkReader& of(const void* r) { return *static_cast<const ChunkReader*>(r); }

}  // namespace
}  // namespace platform::framework

extern "C" __attribute__((visibility("default"))) const platform::framework::detail::ChunkReaderOps*
norvane_framework_simdjson_v1() {
  using platform::framework::ChunkFields;
  using platform::framework::ChunkReader;
  using platform::framework::of;
  static const platform::framework::detail::ChunkReaderOps table{
      .size = sizeof(platform::framework::detail::ChunkReaderOps),
      .create = [](std::size_t max_depth) -> void* { return new ChunkReader(max_depth); },
      .destroy = [](void* r) { delete static_cast<ChunkReader*>(r); },
      .has_queued = [](const void* r) { return of(r).has_queued(); },
      .full = [](const void* r) { return of(r).full(); },
      .clear = [](void* r) { of(r).clear(); },
      .release = [](void* r) { of(r).release(); },
      .add = [](void* r, std::string_view event, std::string_view data) { of(r).add(event, data); },
      .index = [](void* r) { of(r).index(); },
      .next = [](void* r, ChunkFields& fields) { return of(r).next(fields); },
      .has_finish_reason = [](void* r, std::string_view text) { return of(r).has_finish_reason(text); },
  };
  return &table;
}
