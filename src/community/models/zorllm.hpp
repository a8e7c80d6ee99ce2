// Module community.models.zorllm: the chat model ZORLLM for OpenAI-compatible
// servers, with its own streaming that carries the servers' reasoning text,
// finish reasons and model names.
//
// `_stream` / `_astream` (the core) yield one ChatGenerationChunk per server
// chunk with choices, then the last server chunk as the final map. `stream` /
// `astream` run one chat model run under the run callbacks around the core:
// they yield each chunk's message, then a closing AIMessageChunk whose
// response_metadata holds "model_name" and "finish_reason".
//
// Streams are lazy: nothing is configured, reported or requested before the
// first next(). Every started run gets exactly one on_llm_end or on_llm_error.
// Closing (or destroying) a stream aborts its HTTP transfer; closed while it
// waits mid-answer it reports on_llm_error with platform::net::Cancelled;
// closed after the closing chunk it completes quietly.
// A stream is used by one consumer; the async stream's next() returns a
// std::future (one outstanding at a time) and its close() may come from any
// thread. The model object is only read. Nothing is logged.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"

namespace community::models::zorllm {

using Json = nlohmann::ordered_json;
namespace fw = platform::framework;

// Raised for arguments of the wrong type or number.
class TypeError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};
// The server stream ended without any chunk, or the run ended without a
// final map.
class StreamError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// An item of the core: a generation chunk, or the final map.
using CoreItem = std::variant<fw::ChatGenerationChunk, Json>;

class CoreEngine;
class RunEngine;

class CoreStream {
 public:
  explicit CoreStream(std::shared_ptr<CoreEngine> engine) : engine_(std::move(engine)) {}
  std::optional<CoreItem> next();  // nullopt when ended
  void close();                    // abandon: aborts the transfer
 private:
  std::shared_ptr<CoreEngine> engine_;
};

class AsyncCoreStream {
 public:
  explicit AsyncCoreStream(std::shared_ptr<CoreEngine> engine) : engine_(std::move(engine)) {}
  std::future<std::optional<CoreItem>> next();
  void close();

 private:
  friend class RunEngine;  // steps the engine directly from its own worker
  std::shared_ptr<CoreEngine> engine_;
  std::shared_ptr<fw::SerialExecutor> worker_ = std::make_shared<fw::SerialExecutor>();
};

class MessageStream {
 public:
  explicit MessageStream(std::shared_ptr<RunEngine> engine) : engine_(std::move(engine)) {}
  MessageStream(MessageStream&&) noexcept = default;
  MessageStream& operator=(MessageStream&&) noexcept = default;
  ~MessageStream();
  std::optional<fw::BaseMessageChunk> next();
  void close();

 private:
  std::shared_ptr<RunEngine> engine_;
};

class AsyncMessageStream {
 public:
  explicit AsyncMessageStream(std::shared_ptr<RunEngine> engine) : engine_(std::move(engine)) {}
  AsyncMessageStream(AsyncMessageStream&&) noexcept = default;
  AsyncMessageStream& operator=(AsyncMessageStream&&) noexcept = default;
  ~AsyncMessageStream();
  std::future<std::optional<fw::BaseMessageChunk>> next();
  void close();

 private:
  std::shared_ptr<RunEngine> engine_;
  std::shared_ptr<fw::SerialExecutor> worker_ = std::make_shared<fw::SerialExecutor>();
};

class ZORLLM : public fw::ChatOpenAI {
 public:
  using fw::ChatOpenAI::ChatOpenAI;

  MessageStream stream(fw::LanguageModelInput input, std::optional<fw::RunnableConfig> config = std::nullopt,
                       std::optional<std::vector<std::string>> stop = std::nullopt,
                       Json kwargs = Json::object()) const;
  AsyncMessageStream astream(fw::LanguageModelInput input, std::optional<fw::RunnableConfig> config = std::nullopt,
                             std::optional<std::vector<std::string>> stop = std::nullopt,
                             Json kwargs = Json::object()) const;

  CoreStream _stream(std::vector<fw::BaseMessage> messages, std::optional<std::vector<std::string>> stop = std::nullopt,
                     std::optional<fw::CallbackManagerForLLMRun> run_manager = std::nullopt,
                     Json kwargs = Json::object()) const;
  AsyncCoreStream _astream(std::vector<fw::BaseMessage> messages,
                           std::optional<std::vector<std::string>> stop = std::nullopt,
                           std::optional<fw::AsyncCallbackManagerForLLMRun> run_manager = std::nullopt,
                           Json kwargs = Json::object()) const;
};

}  // namespace community::models::zorllm
