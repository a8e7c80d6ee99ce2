// The OpenAI-compatible chat model base of the document framework: message
// maps, request parameters and the streaming request to
// `<openai_api_base>/chat/completions` with "stream": true and a Bearer key.
//
// Server chunks come out as maps, normalised so that every choice has "delta"
// (a map) and "finish_reason" (null when the server left it out), every delta
// has "content" (null when absent); a delta's
// "reasoning_content" is kept only when the server sent it. An SSE "error"
// event, or a chunk carrying "error", raises ChatAPIError; "[DONE]" ends the
// stream. A stream that ends without "[DONE]" and without a chunk naming a
// finish reason raises ChatAPIError ("the answer was cut off"), as a server
// error would. Streams abort their HTTP transfer when destroyed.
//
// Time limits of a request: `request_timeout` (default 1800 s) bounds the
// whole stream, whatever arrives meanwhile, so a server that sends only
// keep-alive comments, or a trickle of events, cannot hold it open for ever;
// `connect_timeout` (default 10 s) bounds connecting and `idle_timeout`
// (default 300 s) the wait for the next received byte. Past a limit the
// stream ends with platform::net::TimeoutError naming it. Each server event
// is capped at `max_reply_bytes` (64 MiB by default) and the whole answer,
// all events together, at `max_answer_bytes` (32 MiB by default); past
// either the stream ends with platform::net::ReplyTooLargeError naming the
// limit. A chunk nested deeper than platform::text::kMaxJsonDepth is a
// ChatAPIError naming that limit.
// The model object is read-only after construction and may serve concurrent
// streams. The key never appears in errors or logs.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/callbacks.hpp"
#include "platform/framework/messages.hpp"
#include "platform/framework/runnable.hpp"
#include "platform/net/net.hpp"

namespace platform::framework {

class ChatAPIError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// A text prompt or a list of messages.
using LanguageModelInput = std::variant<std::string, std::vector<BaseMessage>>;

struct PromptValue {
  std::vector<BaseMessage> messages;
  std::vector<BaseMessage> to_messages() const { return messages; }
};

// Defaults of ChatOpenAIOptions::request_timeout (seconds) and
// ::max_answer_bytes (32 MiB).
inline constexpr double kDefaultChatTimeout = 1800.0;
inline constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{32} << 20;

struct ChatOpenAIOptions {
  std::string model = "gpt-3.5-turbo";
  std::string openai_api_base;
  std::string openai_api_key;
  double temperature = 0.7;
  int n = 1;
  std::optional<int> max_tokens;
  Json model_kwargs = Json::object();
  // Seconds for the whole stream; none = no limit. Twice what a long
  // reasoning answer takes (16,000 tokens at 20 a second: about 800 s).
  std::optional<double> request_timeout = kDefaultChatTimeout;
  std::optional<double> connect_timeout = 10.0;  // seconds; none = libcurl's 300 s
  std::optional<double> idle_timeout = 300.0;    // seconds without a received byte; none = no limit
  std::size_t max_reply_bytes = net::kDefaultMaxReplyBytes;  // largest server event
  // Largest answer stream, all server events together (decoded bytes); 0 =
  // no cap. The default holds about 140,000 tokens of ~230-byte chunks, more
  // than any model writes in one answer, and is refused within seconds.
  std::size_t max_answer_bytes = kDefaultMaxAnswerBytes;
  net::TlsOptions tls;
  Callbacks callbacks;
  bool verbose = false;
  Json tags = nullptr;
  Json metadata = nullptr;
};

// What the chat model reads of every server chunk, taken straight from the
// chunk's text without building a map. Only a chunk of the plain shape has
// them: a map whose "error" is null or absent and whose "choices" is a list,
// empty or starting with a map; in that choice "delta" is a map, null or
// absent and "finish_reason" a text, null or absent; in the delta
// "function_call" and "tool_calls" are null or absent and
// "reasoning_content" a text, null or absent. Any other chunk is read
// through its map (chunk_map), with the same result. As in the map, a key
// given twice counts with its last value.
struct ChunkFields {
  bool has_choice = false;                        // false: "choices" is empty
  std::string_view role, content, name;           // "" when absent or not a text
  std::optional<std::string_view> finish_reason;  // none when absent or null
  std::optional<std::optional<std::string_view>> reasoning_content;  // absent / null / text
};

// The normalised map of a chunk's text. ChatAPIError for an "error" event,
// a text that is not JSON, or a chunk carrying "error".
Json chunk_map(std::string_view event, std::string_view data);

// A server chunk as a stream hands it out; its views are valid until the
// stream's next read.
struct ServerChunk {
  std::string_view event;
  std::string_view data;                // the chunk's JSON text
  const ChunkFields* fields = nullptr;  // set for a plain chunk
  Json map() const { return chunk_map(event, data); }
};

// Blocking stream of server chunks.
class ChunkStream {
 public:
  ChunkStream(const net::Request& request, std::stop_token stop = {});
  ChunkStream(ChunkStream&&) noexcept;
  ChunkStream& operator=(ChunkStream&&) noexcept;
  ~ChunkStream();
  std::optional<Json> next();  // nullopt at "[DONE]" or the end of the stream
  // The same without building a map where the chunk is plain.
  std::optional<ServerChunk> next_chunk();
  void abort() { events_.abort(); }

 private:
  class Reader;  // the parser that reads plain chunks, reused across chunks
  net::EventSource events_;
  std::unique_ptr<Reader> reader_;
  ChunkFields fields_;
  bool done_seen_ = false;  // "[DONE]" received; ends the stream once the batch is handed out
  bool finish_seen_ = false;  // a chunk named a finish reason
  bool done_ = false;
};

// Asynchronous stream of server chunks: each next() runs on a worker thread.
// close() (and destruction) aborts the transfer.
class AsyncChunkStream {
 public:
  AsyncChunkStream(std::shared_ptr<ChunkStream> stream, std::shared_ptr<std::stop_source> stop,
                   std::shared_ptr<void> keep = nullptr)
      : stream_(std::move(stream)), stop_(std::move(stop)), keep_(std::move(keep)) {}
  AsyncChunkStream(AsyncChunkStream&&) noexcept = default;
  AsyncChunkStream& operator=(AsyncChunkStream&&) noexcept = default;
  ~AsyncChunkStream() { close(); }
  std::future<std::optional<Json>> next();
  void close();
  // The stream itself, for a caller already on a worker thread of its own
  // (saves a hand-over per chunk).
  ChunkStream& blocking() { return *stream_; }

 private:
  std::shared_ptr<ChunkStream> stream_;
  std::shared_ptr<std::stop_source> stop_;
  std::shared_ptr<void> keep_;  // forwards an outside stop request while the stream lives
  std::shared_ptr<SerialExecutor> worker_ = std::make_shared<SerialExecutor>();
};

class ChatOpenAI {
 public:
  explicit ChatOpenAI(ChatOpenAIOptions options);
  virtual ~ChatOpenAI() = default;

  std::string model;
  std::string openai_api_base;
  std::string openai_api_key;
  Callbacks callbacks;
  bool verbose;
  Json tags;
  Json metadata;

  // Message maps and the request parameters ("stop" added when given).
  std::pair<Json, Json> _create_message_dicts(const std::vector<BaseMessage>& messages,
                                              const std::optional<std::vector<std::string>>& stop) const;
  // Sends the streaming request; `params` are the body's further members.
  // `run_manager` is accepted and not used (no retries are made).
  ChunkStream completion_with_retry(const Json& messages, const CallbackManagerForLLMRun* run_manager,
                                    const Json& params, std::stop_token stop = {}) const;
  PromptValue _convert_input(const LanguageModelInput& input) const;
  Json _get_invocation_params(const std::optional<std::vector<std::string>>& stop, const Json& kwargs) const;
  Json _default_params() const;

  // The HTTP request a streaming completion sends (body in the text layer's
  // JSON form: ", " and ": " separators, non-ASCII characters escaped).
  net::Request chat_request(const Json& messages, const Json& params) const;

 private:
  ChatOpenAIOptions options_;
};

std::future<AsyncChunkStream> acompletion_with_retry(const ChatOpenAI& model, const Json& messages,
                                                     const AsyncCallbackManagerForLLMRun* run_manager,
                                                     const Json& params, std::stop_token stop = {});

BaseMessageChunk _convert_delta_to_message_chunk(const Json& delta, ChunkClass default_class);
// Sets a fresh message chunk from a delta's text fields (no function or tool
// calls); in place, so a stream builds each chunk's message where it is kept.
void fill_delta_message_chunk(BaseMessageChunk& chunk, std::string_view role, std::string_view content,
                              std::string_view name, ChunkClass default_class);

// Role map of one message ({"role": "user", "content": ...}).
Json convert_message_to_dict(const BaseMessage& message);

}  // namespace platform::framework
