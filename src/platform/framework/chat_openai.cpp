/*
 * Turns messages and options into the JSON body and HTTP request of a chat completion, opens the
 * answer as a blocking or an asynchronous chunk stream, and turns an answer's deltas into message
 * chunks. _create_message_dicts yields the message maps and parameters, chat_request joins such a
 * pair into one body, and both completion functions give that request to a ChunkStream. Where maps
 * are merged the later write wins, so the order of assignments decides which setting is sent.
 */
#include "platform/framework/chat_openai.hpp"

#include "platform/text/text.hpp"

namespace platform::framework {

std::future<std::optional<Json>> AsyncChunkStream::next() {
  // The task holds its own reference to the stream, so a read still queued or running outlives
  // this object.
  return worker_->submit([s = stream_] { return s->next(); });
}

void AsyncChunkStream::close() {
  // stop_ is null once this object has been moved from, and the destructor still calls close()
  // then.
  if (stop_) stop_->request_stop();
}

ChatOpenAI::ChatOpenAI(ChatOpenAIOptions options)
    : model(options.model),
      openai_api_base(options.openai_api_base),
      openai_api_key(options.openai_api_key),
      callbacks(options.callbacks),
      verbose(options.verbose),
      tags(options.tags),
      metadata(options.metadata),
      options_(std::move(options)) {}

Json ChatOpenAI::_default_params() const {
  Json p = Json::object();
  p["model"] = model;
  if (options_.max_tokens) p["max_tokens"] = *options_.max_tokens;
  p["stream"] = false;
  p["n"] = options_.n;
  p["temperature"] = options_.temperature;
  // Written last, so a "temperature" or "max_tokens" in model_kwargs replaces the value set above.
  for (const auto& [k, v] : options_.model_kwargs.items()) p[k] = v;
  return p;
}

Json convert_message_to_dict(const BaseMessage& m) {
  Json d = Json::object();
  if (m.type == "human") d["role"] = "user";
  else if (m.type == "ai") d["role"] = "assistant";
  else if (m.type == "system") d["role"] = "system";
  else if (m.type == "function") d["role"] = "function";
  else if (m.type == "tool") d["role"] = "tool";
  else d["role"] = m.role;
  d["content"] = m.content;
  if (!m.name.empty()) d["name"] = m.name;
  for (const auto& [k, v] : m.additional_kwargs.items()) d[k] = v;
  return d;
}

std::pair<Json, Json> ChatOpenAI::_create_message_dicts(const std::vector<BaseMessage>& messages,
                                                        const std::optional<std::vector<std::string>>& stop) const {
  Json params = _default_params();
  // Replaces a "stop" from model_kwargs; without an argument that one stays.
  if (stop) params["stop"] = *stop;
  Json dicts = Json::array();
  for (const auto& m : messages) dicts.push_back(convert_message_to_dict(m));
  return {dicts, params};
}

net::Request ChatOpenAI::chat_request(const Json& messages, const Json& params) const {
  Json body = Json::object();
  body["messages"] = messages;
  // "messages" is skipped so that params cannot replace the list. All else, "stream" included,
  // goes out as params has it, and _default_params sets that to false.
  for (const auto& [k, v] : params.items())
    if (k != "messages") body[k] = v;
  std::string base = openai_api_base;
  // The empty test keeps back() off an empty string. Bases ending in "v1" and "v1/" both give
  // "v1/chat/completions".
  if (base.empty() || base.back() != '/') base += '/';
  net::Request r;
  r.method = "POST";
  r.url = base + "chat/completions";
  r.headers = {{"Authorization", "Bearer " + openai_api_key},
               {"Content-Type", "application/json"},
               {"Accept", "application/json"}};
  r.body = text::dumps(body);
  r.timeout = options_.request_timeout;
  r.connect_timeout = options_.connect_timeout;
  r.idle_timeout = options_.idle_timeout;
  r.max_reply_bytes = options_.max_reply_bytes;
  r.max_stream_bytes = options_.max_answer_bytes;
  r.tls = options_.tls;
  return r;
}

ChunkStream ChatOpenAI::completion_with_retry(const Json& messages, const CallbackManagerForLLMRun* run_manager,
                                              const Json& params, std::stop_token stop) const {
  (void)run_manager;
  return ChunkStream(chat_request(messages, params), stop);
}

std::future<AsyncChunkStream> acompletion_with_retry(const ChatOpenAI& model, const Json& messages,
                                                     const AsyncCallbackManagerForLLMRun* run_manager,
                                                     const Json& params, std::stop_token outside) {
  (void)run_manager;
  // Built on the caller's thread, so the task keeps no reference to model, messages or params.
  net::Request request = model.chat_request(messages, params);
  return std::async(std::launch::async, [request = std::move(request), outside] {
    // A source of its own lets close() stop this stream without stopping whatever else shares the
    // outside token.
    auto stop = std::make_shared<std::stop_source>();
    std::shared_ptr<void> forward;
    // If the outside stop was already requested, the callback runs during its construction, so the
    // stream below starts with a stopped token.
    if (outside.stop_possible())
      forward = std::make_shared<std::stop_callback<std::function<void()>>>(
          outside, std::function<void()>([stop] { stop->request_stop(); }));
    auto stream = std::make_shared<ChunkStream>(request, stop->get_token());
    return AsyncChunkStream(std::move(stream), std::move(stop), std::move(forward));
  });
}

PromptValue ChatOpenAI::_convert_input(const LanguageModelInput& input) const {
  if (const auto* s = std::get_if<std::string>(&input)) return PromptValue{{HumanMessage(*s)}};
  return PromptValue{std::get<std::vector<BaseMessage>>(input)};
}

Json ChatOpenAI::_get_invocation_params(const std::optional<std::vector<std::string>>& stop,
                                        const Json& kwargs) const {
  Json p = _default_params();
  p["_type"] = "openai-chat";
  // Unlike _create_message_dicts, this writes null when no stop is given, hiding one from
  // model_kwargs; kwargs can still override it.
  p["stop"] = stop ? Json(*stop) : Json(nullptr);
  if (kwargs.is_object())
    for (const auto& [k, v] : kwargs.items()) p[k] = v;
  return p;
}

void fill_delta_message_chunk(BaseMessageChunk& c, std::string_view role, std::string_view content,
                              std::string_view name, ChunkClass default_class) {
  c.content = content;
  // The first match wins, by role or by default class. With default AI, role "user" gives Human,
  // but "system" gives AI because the AI test comes earlier.
  if (role == "user" || default_class == ChunkClass::Human) c.cls = ChunkClass::Human;
  else if (role == "assistant" || default_class == ChunkClass::AI) c.cls = ChunkClass::AI;
  else if (role == "system" || default_class == ChunkClass::System) c.cls = ChunkClass::System;
  else if (role == "function" || default_class == ChunkClass::Function) {
    c.cls = ChunkClass::Function;
    c.name = name;
  } else if (role == "tool" || default_class == ChunkClass::Tool) c.cls = ChunkClass::Tool;
  else {
    c.cls = ChunkClass::Chat;
    c.role = role;
  }
}

BaseMessageChunk _convert_delta_to_message_chunk(const Json& delta, ChunkClass default_class) {
  // Returns a view into delta's own string, or an empty view when the key is missing or not a
  // string.
  auto text = [&](const char* k) {
    auto it = delta.is_object() ? delta.find(k) : delta.end();
    return it != delta.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                : std::string_view();
  };
  auto get = [&](const char* k) { return delta.is_object() && delta.contains(k) ? delta[k] : Json(nullptr); };
  BaseMessageChunk c;
  fill_delta_message_chunk(c, text("role"), text("content"), text("name"), default_class);
  if (Json fc = get("function_call"); !fc.is_null() && !(fc.is_object() && fc.empty())) {
    // fc is a copy, so delta keeps its null name while the message chunk gets "".
    if (fc.is_object() && fc.contains("name") && fc["name"].is_null()) fc["name"] = "";
    c.additional_kwargs["function_call"] = fc;
  }
  if (Json tc = get("tool_calls"); !tc.is_null() && !(tc.is_array() && tc.empty())) c.additional_kwargs["tool_calls"] = tc;
  return c;
}

}  // namespace platform::framework
