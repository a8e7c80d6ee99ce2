/*
 * Streams chat answers in two layers, each with a blocking and an asynchronous handle. CoreEngine
 * sends the request on its first step, turns server chunks into generation chunks and, once the
 * server is done, hands out the last chunk again as a map. RunEngine starts the callback run,
 * creates the core, passes each message on while gathering the answer text, and turns that map
 * into the closing chunk. The handles share their engine by shared pointer, so an asynchronous
 * step keeps it alive. Steps run one after another, while close() may arrive during one.
 */
#include "community/models/zorllm.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/module_loader.hpp"
#include "platform/framework/framework.hpp"
#include "platform/net/net.hpp"

namespace community::models::zorllm {

// ---- streaming core -------------------------------------------------------------

class CoreEngine {
 public:
  CoreEngine(std::shared_ptr<const ZORLLM> model, std::vector<fw::BaseMessage> messages,
             std::optional<std::vector<std::string>> stop, std::optional<fw::CallbackManagerForLLMRun> run,
             std::optional<fw::AsyncCallbackManagerForLLMRun> arun, Json kwargs, bool async)
      : model_(std::move(model)), messages_(std::move(messages)), stop_(std::move(stop)), run_(std::move(run)),
        arun_(std::move(arun)), kwargs_(std::move(kwargs)), async_(async) {}

  // Sends the request on the first call, then takes one item per call. After an error or the final
  // map, further calls return nullopt.
  std::optional<CoreItem> next() {
    if (ended_) return std::nullopt;
    try {
      if (!started_) start();
      return step();
    } catch (...) {
      ended_ = true;  // an error ends the stream at once
      throw;
    }
  }

  // Thread-safe: aborts the transfer.
  void close() { abort_->request_stop(); }

 private:
  void start() {
    started_ = true;
    auto [message_dicts, base_params] = model_->_create_message_dicts(messages_, stop_);
    // Caller arguments override the model's own parameters, and "stream" is set last so that
    // neither can turn it off: kwargs of {"stream": false} still sends true.
    Json params = base_params;
    if (kwargs_.is_object())
      for (const auto& [k, v] : kwargs_.items()) params[k] = v;
    params["stream"] = true;
    // These two travel as separate arguments of the request call, so a parameter of the same name
    // is refused rather than silently dropped. The check follows the merge and so covers both
    // sources.
    for (const char* reserved : {"messages", "run_manager"})
      if (params.contains(reserved))
        throw TypeError(std::string("completion_with_retry() got multiple values for keyword argument '") + reserved +
                        "'");
    // The asynchronous request is waited for right here. That blocks only the thread running this
    // step, which for an asynchronous stream is its worker.
    if (async_) {
      chunks_async_.emplace(fw::acompletion_with_retry(*model_, message_dicts, arun_ ? &*arun_ : nullptr, params,
                                                       abort_->get_token())
                                .get());
    } else {
      chunks_.emplace(model_->completion_with_retry(message_dicts, run_ ? &*run_ : nullptr, params,
                                                    abort_->get_token()));
    }
  }

  // Each chunk's generation is made in place in the item the core hands out
  // and filled field by field, sparing the moves of a message per chunk.

  // A plain chunk, read without its map.
  void read(const fw::ChunkFields& f, fw::ChatGenerationChunk& gen, fw::ReasoningContent& reasoning) const {
    fw::fill_delta_message_chunk(gen.message, f.role, f.content, f.name, default_class_);
    if (f.finish_reason) gen.generation_info = Json{{"finish_reason", std::string(*f.finish_reason)}};
    // Two levels of optional keep three cases apart: no reasoning key leaves the outer one empty,
    // a null sets the outer one only, and a text fills both.
    if (f.reasoning_content) {
      reasoning.emplace();
      if (*f.reasoning_content) reasoning->emplace(**f.reasoning_content);
    }
  }

  // Any other chunk, read through its map; false when it has no choices.
  bool read(const Json& chunk, std::optional<CoreItem>& item, fw::ReasoningContent& reasoning) const {
    auto choices = chunk.is_object() ? chunk.find("choices") : chunk.end();
    if (!chunk.is_object() || choices == chunk.end()) throw StreamError("server chunk has no 'choices'");
    if (!choices->is_array()) throw StreamError("server chunk 'choices' is not a list");
    // An empty list is no error: step() skips the chunk, but has already kept its text, so it can
    // still become the final map.
    if (choices->empty()) return false;
    const Json& choice = (*choices)[0];
    if (!choice.is_object() || !choice.contains("delta")) throw StreamError("server choice has no 'delta'");
    const Json& delta = choice["delta"];
    // Built inside the caller's item, so gen is a reference and filling it fills what step()
    // returns.
    auto& gen = std::get<fw::ChatGenerationChunk>(item.emplace(std::in_place_type<fw::ChatGenerationChunk>));
    gen.message = fw::_convert_delta_to_message_chunk(delta, default_class_);
    auto fr = choice.find("finish_reason");
    if (fr != choice.end() && !fr->is_null()) gen.generation_info = Json{{"finish_reason", *fr}};
    if (delta.is_object() && delta.contains("reasoning_content")) {
      const Json& rc = delta["reasoning_content"];
      // Null stays distinct from a missing key, and a value that is not a string is kept as its
      // JSON text, so the number 42 becomes "42".
      reasoning = rc.is_null() ? std::optional<std::string>()
                               : std::optional<std::string>(rc.is_string() ? rc.get<std::string>() : rc.dump());
    }
    return true;
  }

  std::optional<CoreItem> step() {
    // The async core already runs on a worker of its own: read the stream there.
    fw::ChunkStream& chunks = async_ ? chunks_async_->blocking() : *chunks_;
    std::optional<CoreItem> item;
    // Loops past chunks without choices, so one call may read several server chunks before it
    // returns an item.
    while (true) {
      auto chunk = chunks.next_chunk();
      if (!chunk) {
        ended_ = true;
        if (!has_last_) throw StreamError("the chat server's stream ended without any chunk");
        // Only the last chunk's map is built; its text was already read once.
        item.emplace(fw::chunk_map("", last_text_));
        std::string().swap(last_text_);  // a long last chunk is not held twice
        return item;
      }
      // Stored before the chunk is examined, because the final map must come from the very last
      // chunk even when that one has no choices. The copy is needed since the chunk is gone by the
      // time the end is seen.
      last_text_.assign(chunk->data);
      has_last_ = true;
      fw::ReasoningContent reasoning;
      if (const fw::ChunkFields* f = chunk->fields) {
        if (!f->has_choice) continue;
        read(*f, std::get<fw::ChatGenerationChunk>(item.emplace(std::in_place_type<fw::ChatGenerationChunk>)),
             reasoning);
      } else if (!read(chunk->map(), item, reasoning)) {
        continue;
      }
      auto& gen = std::get<fw::ChatGenerationChunk>(*item);
      // The class carries over as the default for reading the next delta, so the chunks of one
      // answer depend on being read in order.
      default_class_ = gen.message.cls;
      if (run_) run_->on_llm_new_token(gen.text(), gen);
      if (arun_) arun_->on_llm_new_token(gen.text(), gen).get();
      // The token callbacks see the chunk before its reasoning text is set.
      gen.message.reasoning_content = std::move(reasoning);
      return item;
    }
  }

  std::shared_ptr<const ZORLLM> model_;
  std::vector<fw::BaseMessage> messages_;
  std::optional<std::vector<std::string>> stop_;
  std::optional<fw::CallbackManagerForLLMRun> run_;
  std::optional<fw::AsyncCallbackManagerForLLMRun> arun_;
  Json kwargs_;
  bool async_;
  // Exists from construction, so close() works before the request is made; start() then passes on
  // a token that is already stopped.
  std::shared_ptr<std::stop_source> abort_ = std::make_shared<std::stop_source>();
  std::optional<fw::ChunkStream> chunks_;
  std::optional<fw::AsyncChunkStream> chunks_async_;
  fw::ChunkClass default_class_ = fw::ChunkClass::AI;
  std::string last_text_;  // the last chunk's text, for the final map
  bool has_last_ = false;
  bool started_ = false;
  bool ended_ = false;
};

std::optional<CoreItem> CoreStream::next() { return engine_->next(); }
void CoreStream::close() { engine_->close(); }

// The lambda holds its own reference to the engine, so a step still running outlives this handle.
std::future<std::optional<CoreItem>> AsyncCoreStream::next() {
  return worker_->submit([e = engine_] { return e->next(); });
}
// Goes straight to the engine instead of through the worker, where it would queue behind the very
// step it is meant to abort.
void AsyncCoreStream::close() { engine_->close(); }

CoreStream ZORLLM::_stream(std::vector<fw::BaseMessage> messages, std::optional<std::vector<std::string>> stop,
                           std::optional<fw::CallbackManagerForLLMRun> run_manager, Json kwargs) const {
  // The engine gets its own copy of the model, so the stream may outlive the object it was called
  // on.
  return CoreStream(std::make_shared<CoreEngine>(std::make_shared<const ZORLLM>(*this), std::move(messages),
                                                 std::move(stop), std::move(run_manager), std::nullopt,
                                                 std::move(kwargs), false));
}

AsyncCoreStream ZORLLM::_astream(std::vector<fw::BaseMessage> messages, std::optional<std::vector<std::string>> stop,
                                 std::optional<fw::AsyncCallbackManagerForLLMRun> run_manager, Json kwargs) const {
  return AsyncCoreStream(std::make_shared<CoreEngine>(std::make_shared<const ZORLLM>(*this), std::move(messages),
                                                      std::move(stop), std::nullopt, std::move(run_manager),
                                                      std::move(kwargs), true));
}

// ---- public streams -----------------------------------------------------------

class RunEngine {
 public:
  RunEngine(std::shared_ptr<const ZORLLM> model, fw::LanguageModelInput input,
            std::optional<fw::RunnableConfig> config, std::optional<std::vector<std::string>> stop, Json kwargs,
            bool async)
      : model_(std::move(model)), input_(std::move(input)), config_in_(std::move(config)), stop_(std::move(stop)),
        kwargs_(std::move(kwargs)), async_(async) {}

  // Runs setup on the first call and one step on each call until the closing chunk. While busy_ is
  // set this call owns state_ and may write it without the mutex, because close() looks at state_
  // only once busy_ is false again.
  std::optional<fw::BaseMessageChunk> next() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (state_ == State::Ended) return std::nullopt;
      busy_ = true;
    }
    // Clears busy_ on every way out, exceptions included; without it a close() waiting on idle_
    // would never wake.
    struct Idle {
      RunEngine* e;
      ~Idle() {
        std::lock_guard<std::mutex> lock(e->mutex_);
        e->busy_ = false;
        e->idle_.notify_all();
      }
    } idle{this};

    if (state_ == State::Created) {
      try {
        setup();  // failures here reach the consumer without a run report
      } catch (...) {
        state_ = State::Ended;
        throw;
      }
      state_ = State::Streaming;
    }
    if (state_ == State::Closing) {  // asked for more after the closing chunk
      end_core();
      return std::nullopt;
    }
    try {
      // A close() during setup() finds no core to abort and leaves only this flag. Throwing here
      // sends it through the same path as any other failure, so the run is reported as cancelled.
      if (close_requested_) throw platform::net::Cancelled("stream closed by its consumer");
      return step();
    } catch (...) {
      // The state becomes Ended before the callbacks run, so a close() that was waiting for this
      // step finds nothing left to report.
      end_core();
      report_error(std::current_exception());
      throw;
    }
  }

  // The consumer closes the stream.
  void close() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_) {
      close_requested_ = true;
      // Takes core_mutex_ while mutex_ is held; keep that order wherever both are needed.
      abort_core();
      idle_.wait(lock, [this] { return !busy_; });
    }
    switch (state_) {
      // Closed before the first next(): no run was started, so there is nothing to report, and
      // later calls return nullopt.
      case State::Created:
      case State::Ended:
        state_ = State::Ended;
        return;
      case State::Closing:  // the run already ended: nothing more to report
        end_core();
        return;
      case State::Streaming:
        end_core();
        // Callbacks run without the lock, so one that calls back into this stream does not block
        // on it. The state is already Ended by then.
        lock.unlock();
        report_error(std::make_exception_ptr(platform::net::Cancelled("stream closed by its consumer")));
        return;
    }
  }

 private:
  enum class State { Created, Streaming, Closing, Ended };

  void setup() {
    config_ = fw::ensure_config(config_in_);
    messages_ = model_->_convert_input(input_).to_messages();
    // These parameters only describe the run to the callbacks. The core builds its own request
    // from kwargs_ and stop_ later.
    Json params = model_->_get_invocation_params(stop_, kwargs_);
    Json options = Json::object();
    options["stop"] = stop_ ? Json(*stop_) : Json(nullptr);
    // Copied after "stop", so a "stop" inside kwargs_ replaces the one set above.
    if (kwargs_.is_object())
      for (const auto& [k, v] : kwargs_.items()) options[k] = v;
    Json serialized = {{"id", {"ChatOpenAI"}}};
    if (async_) {
      auto manager = fw::AsyncCallbackManager::configure(config_.callbacks, model_->callbacks, model_->verbose,
                                                         config_.get("tags"), model_->tags, config_.get("metadata"),
                                                         model_->metadata);
      auto runs = manager.on_chat_model_start(serialized, {messages_}, params, options, config_.get("run_name"), 1).get();
      // One message list goes in, so one run must come back; the rest of the engine follows a
      // single manager.
      if (runs.size() != 1) throw std::invalid_argument("expected exactly one run manager");
      arun_.emplace(runs[0]);
    } else {
      auto manager = fw::CallbackManager::configure(config_.callbacks, model_->callbacks, model_->verbose,
                                                    config_.get("tags"), model_->tags, config_.get("metadata"),
                                                    model_->metadata);
      auto runs = manager.on_chat_model_start(serialized, {messages_}, params, options, config_.get("run_name"), 1);
      if (runs.size() != 1) throw std::invalid_argument("expected exactly one run manager");
      run_.emplace(runs[0]);
    }
  }

  // Creates the core on the first step, since it needs the messages and run manager that setup()
  // produced.
  std::optional<CoreItem> core_next() {
    if (!core_ && !acore_) {
      // The run has already started here, so this error also reaches on_llm_error, unlike failures
      // in setup().
      if (kwargs_.is_object() && kwargs_.contains("run_manager"))
        throw TypeError("_stream() got multiple values for argument 'run_manager'");
      // Held only while the core is created. Holding it during the step below would make
      // abort_core() wait for the very read it should interrupt.
      std::lock_guard<std::mutex> lock(core_mutex_);
      if (async_) acore_.emplace(model_->_astream(messages_, stop_, arun_, kwargs_));
      else core_.emplace(model_->_stream(messages_, stop_, run_, kwargs_));
    }
    // On the async stream's own worker thread: step the core in place.
    return async_ ? acore_->engine_->next() : core_->next();
  }

  std::optional<fw::BaseMessageChunk> step() {
    auto item = core_next();
    if (!item) {
      if (!generation_) throw StreamError("the run ended without the server's final chunk");
      state_ = State::Ended;
      return std::nullopt;
    }
    if (auto* final_map = std::get_if<Json>(&*item)) {
      // Stays "stop" when the last chunk has no choices: {"model": "m", "choices": []} closes with
      // empty content, "stop" and "m". With {"choices": [{"delta": {"content": "hi"},
      // "finish_reason": "length"}]} it closes with "hi", "length" and an empty model name.
      Json finish_reason = "stop";
      std::string content;
      // Read in place and its text taken: the final map is not used after this.
      Json no_choices = Json::array();
      Json& choices = final_map->is_object() && final_map->contains("choices") ? (*final_map)["choices"] : no_choices;
      if (fw::truthy(choices)) {
        if (!choices.is_array() || !choices[0].is_object())
          throw StreamError("final chunk: the first choice is not a map");
        Json& first = choices[0];
        // A first choice without the key gives null, not "stop"; the default covers only missing
        // or empty choices.
        finish_reason = first.contains("finish_reason") ? first["finish_reason"] : Json(nullptr);
        Json& c = first.at("delta").at("content");
        if (c.is_string()) content = std::move(c.get_ref<std::string&>());
        else if (!c.is_null()) throw TypeError("final chunk: delta content is not text");
      }
      // The run's result is the gathered answer_, not the final map's content, which was already
      // added if that chunk had choices. Setting generation_ also marks the answer as complete for
      // report_error().
      generation_ = fw::ChatGenerationChunk{fw::AIMessageChunk(answer_)};
      fw::LLMResult result{{{*generation_}}};
      if (run_) run_->on_llm_end(result);
      if (arun_) arun_->on_llm_end(result).get();
      Json meta = Json::object();
      meta["model_name"] = final_map->is_object() && final_map->contains("model") ? (*final_map)["model"] : Json("");
      meta["finish_reason"] = finish_reason;
      // From here on the run counts as reported, so neither next() nor close() calls on_llm_error
      // for it.
      state_ = State::Closing;
      return fw::AIMessageChunk(content, meta);
    }
    auto& gen = std::get<fw::ChatGenerationChunk>(*item);
    // Reasoning counts only where a chunk has no content: reasoning "think" followed by content
    // "4" gathers "think4", while a chunk with both adds its content alone.
    answer_ += !gen.message.content.empty() ? gen.message.content : gen.message.reasoning_text();
    return std::move(gen.message);
  }

  void report_error(std::exception_ptr e) {
    // Without a manager no run was started, so there is nobody to tell.
    if (!run_ && !arun_) return;
    fw::LLMResult response;
    // The text is passed along only once the final map has arrived; an answer broken off midway is
    // reported without its partial text.
    if (generation_) response.generations = {{fw::ChatGenerationChunk{fw::AIMessageChunk(answer_)}}};
    else response.generations = {{}};
    if (run_) run_->on_llm_error(e, response);
    if (arun_) arun_->on_llm_error(e, response).get();
  }

  // May be called repeatedly and before a core exists; a second stop request has no effect.
  void abort_core() {
    std::lock_guard<std::mutex> lock(core_mutex_);
    if (core_) core_->close();
    if (acore_) acore_->close();
  }
  // Called either by the running step or by close() with mutex_ held, which keeps the write to
  // state_ exclusive.
  void end_core() {
    state_ = State::Ended;
    abort_core();
  }

  std::shared_ptr<const ZORLLM> model_;
  fw::LanguageModelInput input_;
  std::optional<fw::RunnableConfig> config_in_;
  std::optional<std::vector<std::string>> stop_;
  Json kwargs_;
  bool async_;

  fw::RunnableConfig config_;
  std::vector<fw::BaseMessage> messages_;
  std::optional<fw::CallbackManagerForLLMRun> run_;
  std::optional<fw::AsyncCallbackManagerForLLMRun> arun_;
  std::optional<CoreStream> core_;
  std::optional<AsyncCoreStream> acore_;
  // Empty until the final map arrives.
  std::optional<fw::ChatGenerationChunk> generation_;
  std::string answer_;

  std::mutex mutex_;       // state_, busy_, close_requested_ between next() and close()
  std::mutex core_mutex_;  // core creation against an abort from close()
  std::condition_variable idle_;
  State state_ = State::Created;
  bool busy_ = false;
  // Atomic because next() reads it without holding mutex_.
  std::atomic<bool> close_requested_{false};  // set by close() while a step runs
};

// Closing here ends the run even when the consumer stops reading early, and waits for a step still
// in progress.
MessageStream::~MessageStream() { close(); }
std::optional<fw::BaseMessageChunk> MessageStream::next() { return engine_->next(); }
// The engine is null after a move, so destroying a moved-from stream does nothing. next() has no
// such check and needs a stream that still owns its engine.
void MessageStream::close() {
  if (engine_) engine_->close();
}

AsyncMessageStream::~AsyncMessageStream() { close(); }
// Setup, callbacks and reading all happen on the worker; their exceptions come out of the future's
// get().
std::future<std::optional<fw::BaseMessageChunk>> AsyncMessageStream::next() {
  return worker_->submit([e = engine_] { return e->next(); });
}
// Runs on the calling thread, so it can interrupt a step that is waiting on the worker. A step
// still queued when it returns finds the state Ended and yields nullopt.
void AsyncMessageStream::close() {
  if (engine_) engine_->close();
}

MessageStream ZORLLM::stream(fw::LanguageModelInput input, std::optional<fw::RunnableConfig> config,
                             std::optional<std::vector<std::string>> stop, Json kwargs) const {
  // Works on a copy of the model, so changes to the original after this call do not reach the
  // stream.
  return MessageStream(std::make_shared<RunEngine>(std::make_shared<const ZORLLM>(*this), std::move(input),
                                                   std::move(config), std::move(stop), std::move(kwargs), false));
}

AsyncMessageStream ZORLLM::astream(fw::LanguageModelInput input, std::optional<fw::RunnableConfig> config,
                                   std::optional<std::vector<std::string>> stop, Json kwargs) const {
  return AsyncMessageStream(std::make_shared<RunEngine>(std::make_shared<const ZORLLM>(*this), std::move(input),
                                                        std::move(config), std::move(stop), std::move(kwargs), true));
}

namespace {
// A namespace-scope constant, so the registration object is set up during static initialization,
// without a call from elsewhere.
const host::module_loader::Registration registration(
    [] { host::module_loader::register_class("community.models.zorllm", "ZORLLM"); });
}  // namespace

}  // namespace community::models::zorllm
