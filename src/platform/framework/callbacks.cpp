/*
 * Carries the events of a chat model run to its handlers. configure() merges inherited and local
 * handlers, tags and metadata into a manager; on_chat_model_start() then opens one run per message
 * list and returns run managers, each with its run id and its own copy of the handler list for the
 * later token, end and error reports. The asynchronous forms call the blocking ones on the
 * caller's thread and store the result or the exception in a future that is already complete.
 */
#include "platform/framework/callbacks.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace platform::framework {
namespace {

// Runs `fn` at once; a template rather than std::function, whose capture
// would take an allocation per token.
template <class F>
std::future<void> run_now(F&& fn) {
  std::promise<void> p;
  try {
    fn();
    p.set_value();
  } catch (...) {
    // The exception surfaces only when the caller calls get() on the future; a dropped future
    // drops the error with it.
    p.set_exception(std::current_exception());
  }
  return p.get_future();
}

void add_tags(Json& into, const Json& tags) {
  if (!tags.is_array()) return;
  // Keeps first-seen order without duplicates: ["a","b"] followed by ["b","c"] gives
  // ["a","b","c"].
  for (const auto& t : tags)
    if (std::find(into.begin(), into.end(), t) == into.end()) into.push_back(t);
}

void add_metadata(Json& into, const Json& metadata) {
  if (!metadata.is_object()) return;
  // A later value replaces an earlier one under the same key, so local metadata, merged second,
  // wins over inherited.
  for (const auto& [k, v] : metadata.items()) into[k] = v;
}

}  // namespace

void CallbackManagerForLLMRun::on_llm_new_token(const std::string& token, const ChatGenerationChunk& chunk) const {
  // Handlers run in list order, and one that throws keeps the later ones from seeing this token.
  for (const auto& h : handlers_) h->on_llm_new_token(run_id_, token, chunk);
}
void CallbackManagerForLLMRun::on_llm_end(const LLMResult& response) const {
  for (const auto& h : handlers_) h->on_llm_end(run_id_, response);
}
void CallbackManagerForLLMRun::on_llm_error(std::exception_ptr error, const LLMResult& response) const {
  for (const auto& h : handlers_) h->on_llm_error(run_id_, error, response);
}

std::future<void> AsyncCallbackManagerForLLMRun::on_llm_new_token(const std::string& token,
                                                                  const ChatGenerationChunk& chunk) const {
  // Capturing by reference holds only because run_now() calls the lambda before it returns;
  // deferred work would need copies.
  return run_now([&] { run_.on_llm_new_token(token, chunk); });
}
std::future<void> AsyncCallbackManagerForLLMRun::on_llm_end(const LLMResult& response) const {
  return run_now([&] { run_.on_llm_end(response); });
}
std::future<void> AsyncCallbackManagerForLLMRun::on_llm_error(std::exception_ptr error,
                                                              const LLMResult& response) const {
  return run_now([&] { run_.on_llm_error(error, response); });
}

CallbackManager CallbackManager::configure(const Callbacks& inheritable_callbacks, const Callbacks& local_callbacks,
                                           bool verbose, const Json& inheritable_tags, const Json& local_tags,
                                           const Json& inheritable_metadata, const Json& local_metadata) {
  (void)verbose;
  CallbackManager m;
  // Null handlers are skipped and the rest compared by pointer, so a handler present in both lists
  // hears each event once, while two objects of the same class both stay.
  for (const auto* list : {&inheritable_callbacks, &local_callbacks})
    for (const auto& h : *list)
      if (h && std::find(m.handlers_.begin(), m.handlers_.end(), h) == m.handlers_.end()) m.handlers_.push_back(h);
  add_tags(m.tags_, inheritable_tags);
  add_tags(m.tags_, local_tags);
  add_metadata(m.metadata_, inheritable_metadata);
  add_metadata(m.metadata_, local_metadata);
  return m;
}

std::vector<CallbackManagerForLLMRun> CallbackManager::on_chat_model_start(
    const Json& serialized, const std::vector<std::vector<BaseMessage>>& messages, const Json& invocation_params,
    const Json& options, const Json& name, int batch_size) const {
  std::vector<CallbackManagerForLLMRun> runs;
  for (const auto& list : messages) {
    // Each message list gets a fresh run id, but batch_size is passed on as given, the same for
    // every run.
    LLMRunInfo info{text::uuid4(), serialized, invocation_params, options, name, batch_size, tags_, metadata_};
    // The handler receives a batch holding just this run's list. If it throws, the caller gets no
    // run managers at all, not even for lists already started.
    for (const auto& h : handlers_) h->on_chat_model_start(info, {list});
    runs.emplace_back(info.run_id, handlers_);
  }
  return runs;
}

AsyncCallbackManager AsyncCallbackManager::configure(const Callbacks& inheritable_callbacks,
                                                     const Callbacks& local_callbacks, bool verbose,
                                                     const Json& inheritable_tags, const Json& local_tags,
                                                     const Json& inheritable_metadata, const Json& local_metadata) {
  AsyncCallbackManager m;
  // Fills the base part of `m` from the blocking configure(); that is enough because the
  // asynchronous class adds no fields.
  static_cast<CallbackManager&>(m) =
      CallbackManager::configure(inheritable_callbacks, local_callbacks, verbose, inheritable_tags, local_tags,
                                 inheritable_metadata, local_metadata);
  return m;
}

std::future<std::vector<AsyncCallbackManagerForLLMRun>> AsyncCallbackManager::on_chat_model_start(
    const Json& serialized, const std::vector<std::vector<BaseMessage>>& messages, const Json& invocation_params,
    const Json& options, const Json& name, int batch_size) const {
  std::promise<std::vector<AsyncCallbackManagerForLLMRun>> p;
  try {
    std::vector<AsyncCallbackManagerForLLMRun> out;
    // The qualified name picks the blocking version, which this method hides. The returned vector
    // lives until the loop ends, so its elements can be moved from.
    for (auto& run : CallbackManager::on_chat_model_start(serialized, messages, invocation_params, options, name,
                                                          batch_size))
      out.emplace_back(std::move(run));
    p.set_value(std::move(out));
  } catch (...) {
    p.set_exception(std::current_exception());
  }
  return p.get_future();
}

}  // namespace platform::framework
