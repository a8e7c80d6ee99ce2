// Reading the server's chunks: the blocking chunk stream, the normalised map
// of a chunk, and the reader that takes a plain chunk's fields straight from
// its text (chunk_reader.cpp, one parser reused per stream) so that a long
// answer costs no map per chunk.
#include "platform/backend/backend.hpp"
#include "platform/framework/chat_openai.hpp"
#include "platform/framework/chunk_reader_ops.hpp"
#include "platform/text/text.hpp"

namespace platform::framework {
namespace {

// Fill the keys every chunk is read with (a choice's "delta" and
// "finish_reason", a delta's "content"), so a missing one reads as null.
Json normalise_chunk(Json chunk) {
  if (!chunk.is_object()) return chunk;
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return chunk;
  for (auto& choice : *choices) {
    if (!choice.is_object()) continue;
    if (!choice.contains("delta") || choice["delta"].is_null()) choice["delta"] = Json::object();
    Json& delta = choice["delta"];
    if (delta.is_object() && !delta.contains("content")) delta["content"] = nullptr;
    if (!choice.contains("finish_reason")) choice["finish_reason"] = nullptr;
  }
  return chunk;
}

std::string error_message(const Json& error, const std::string& fallback) {
  if (error.is_object() && error.contains("message") && error["message"].is_string())
    return error["message"].get<std::string>();
  if (error.is_string()) return error.get<std::string>();
  return fallback;
}

}  // namespace

// Plain chunks are read by the framework_simdjson backend module, loaded
// with the first stream.
class ChunkStream::Reader {
 public:
  // The reader's parsers keep the nesting limit of every other parse of
  // outside JSON: a deeper chunk is not plain and is refused by its map.
  Reader() : r_(ops().create(text::kMaxJsonDepth)) {}
  ~Reader() { ops().destroy(r_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool has_queued() const { return ops().has_queued(r_); }
  bool full() const { return ops().full(r_); }
  void clear() { ops().clear(r_); }
  void release() { ops().release(r_); }
  void add(const net::SseEventView& ev) { ops().add(r_, ev.event, ev.data); }
  void index() { ops().index(r_); }
  ServerChunk next(ChunkFields& fields) { return ops().next(r_, fields); }
  bool has_finish_reason(std::string_view text) { return ops().has_finish_reason(r_, text); }

 private:
  static const detail::ChunkReaderOps& ops() {
    return platform::backend::layer_table<detail::ChunkReaderOps, ChatAPIError>(
        "framework_simdjson", "norvane_framework_simdjson_v1", "cannot read streamed answers");
  }
  void* r_;
};

Json chunk_map(std::string_view event, std::string_view text) {
  Json data;
  try {
    data = text::loads(text);
  } catch (const text::JsonDepthError& e) {
    throw ChatAPIError(std::string("server chunk refused: ") + e.what());
  } catch (const std::exception&) {
    if (event == "error") throw ChatAPIError("server error event: " + std::string(text.substr(0, 200)));
    throw ChatAPIError("server sent a chunk that is not JSON: " + std::string(text.substr(0, 200)));
  }
  if (event == "error")
    throw ChatAPIError(error_message(data.is_object() && data.contains("error") ? data["error"] : data,
                                     "server error event"));
  if (data.is_object() && data.contains("error") && !data["error"].is_null())
    throw ChatAPIError(error_message(data["error"], "server sent an error"));
  return normalise_chunk(std::move(data));
}

ChunkStream::ChunkStream(const net::Request& request, std::stop_token stop)
    : events_(request, stop), reader_(std::make_unique<Reader>()) {}
ChunkStream::ChunkStream(ChunkStream&&) noexcept = default;
ChunkStream& ChunkStream::operator=(ChunkStream&&) noexcept = default;
ChunkStream::~ChunkStream() = default;

std::optional<ServerChunk> ChunkStream::next_chunk() {
  while (!done_) {
    if (reader_->has_queued()) {
      ServerChunk chunk = reader_->next(fields_);
      if (chunk.fields ? chunk.fields->finish_reason.has_value() : reader_->has_finish_reason(chunk.data))
        finish_seen_ = true;
      return chunk;
    }
    if (done_seen_) {
      done_ = true;
      reader_->release();
      events_.abort();
      break;
    }
    // Wait for one event, then take every further event already received.
    reader_->clear();
    auto ev = events_.next_view();
    if (!ev) {
      done_ = true;  // the stream ended
      reader_->release();
      // A server that goes away mid-answer closes the body as cleanly as one
      // that finished: only "[DONE]" or a finish reason tells them apart.
      if (!finish_seen_)
        throw ChatAPIError("the answer was cut off: the stream ended without \"[DONE]\" or a finish reason");
      break;
    }
    for (; ev; ev = reader_->full() ? std::nullopt : events_.next_buffered()) {
      if (ev->data.starts_with("[DONE]")) {
        done_seen_ = true;
        break;
      }
      if (ev->data.empty() && ev->event.empty()) continue;
      reader_->add(*ev);
    }
    if (reader_->has_queued()) reader_->index();
  }
  return std::nullopt;
}

std::optional<Json> ChunkStream::next() {
  auto chunk = next_chunk();
  if (!chunk) return std::nullopt;
  return chunk->map();
}

}  // namespace platform::framework
