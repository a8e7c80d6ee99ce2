// Run callbacks of the document framework: handlers, the managers that start
// a chat model run, and the per-run managers that report tokens, the end and
// errors to every handler.
//
// Handlers are shared (std::shared_ptr) by the configuration and the managers;
// a handler must be safe to call from the thread that consumes a stream. A
// failing handler's exception reaches the caller of the manager.
// The asynchronous managers run the handlers at once and return a completed
// std::future, so reports keep the same order as the blocking form.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/messages.hpp"

namespace platform::framework {

struct LLMRunInfo {
  std::string run_id;
  Json serialized = Json::object();
  Json invocation_params = Json::object();
  Json options = Json::object();
  Json name = nullptr;  // the configuration's "run_name", or null
  int batch_size = 1;
  Json tags = Json::array();
  Json metadata = Json::object();
};

class BaseCallbackHandler {
 public:
  virtual ~BaseCallbackHandler() = default;
  virtual void on_chat_model_start(const LLMRunInfo& run,
                                   const std::vector<std::vector<BaseMessage>>& messages) {
    (void)run, (void)messages;
  }
  virtual void on_llm_new_token(const std::string& run_id, const std::string& token,
                                const ChatGenerationChunk& chunk) {
    (void)run_id, (void)token, (void)chunk;
  }
  virtual void on_llm_end(const std::string& run_id, const LLMResult& response) {
    (void)run_id, (void)response;
  }
  virtual void on_llm_error(const std::string& run_id, std::exception_ptr error, const LLMResult& response) {
    (void)run_id, (void)error, (void)response;
  }
};

using Callbacks = std::vector<std::shared_ptr<BaseCallbackHandler>>;

class CallbackManagerForLLMRun {
 public:
  CallbackManagerForLLMRun(std::string run_id, Callbacks handlers)
      : run_id_(std::move(run_id)), handlers_(std::move(handlers)) {}
  const std::string& run_id() const { return run_id_; }
  explicit operator bool() const { return true; }

  void on_llm_new_token(const std::string& token, const ChatGenerationChunk& chunk) const;
  void on_llm_end(const LLMResult& response) const;
  void on_llm_error(std::exception_ptr error, const LLMResult& response) const;

 private:
  std::string run_id_;
  Callbacks handlers_;
};

class AsyncCallbackManagerForLLMRun {
 public:
  explicit AsyncCallbackManagerForLLMRun(CallbackManagerForLLMRun run) : run_(std::move(run)) {}
  const std::string& run_id() const { return run_.run_id(); }
  explicit operator bool() const { return true; }

  std::future<void> on_llm_new_token(const std::string& token, const ChatGenerationChunk& chunk) const;
  std::future<void> on_llm_end(const LLMResult& response) const;
  std::future<void> on_llm_error(std::exception_ptr error, const LLMResult& response) const;

 private:
  CallbackManagerForLLMRun run_;
};

class CallbackManager {
 public:
  // Inheritable (from the run configuration) and local (from the model)
  // handlers, tags and metadata, merged in that order. `verbose` adds no
  // handler here (there is no console tracer).
  static CallbackManager configure(const Callbacks& inheritable_callbacks, const Callbacks& local_callbacks,
                                   bool verbose, const Json& inheritable_tags, const Json& local_tags,
                                   const Json& inheritable_metadata, const Json& local_metadata);

  // One run manager per message list; each handler's on_chat_model_start is
  // called once per run.
  std::vector<CallbackManagerForLLMRun> on_chat_model_start(
      const Json& serialized, const std::vector<std::vector<BaseMessage>>& messages,
      const Json& invocation_params, const Json& options, const Json& name, int batch_size) const;

  const Callbacks& handlers() const { return handlers_; }
  const Json& tags() const { return tags_; }
  const Json& metadata() const { return metadata_; }

 protected:
  Callbacks handlers_;
  Json tags_ = Json::array();
  Json metadata_ = Json::object();
};

class AsyncCallbackManager : public CallbackManager {
 public:
  static AsyncCallbackManager configure(const Callbacks& inheritable_callbacks, const Callbacks& local_callbacks,
                                        bool verbose, const Json& inheritable_tags, const Json& local_tags,
                                        const Json& inheritable_metadata, const Json& local_metadata);
  std::future<std::vector<AsyncCallbackManagerForLLMRun>> on_chat_model_start(
      const Json& serialized, const std::vector<std::vector<BaseMessage>>& messages,
      const Json& invocation_params, const Json& options, const Json& name, int batch_size) const;
};

}  // namespace platform::framework
