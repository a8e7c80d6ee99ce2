// Chat messages and message chunks, generation chunks and run results of the
// document framework, as the chat model client uses them.
//
// A message chunk carries the server's reasoning text in `reasoning_content`,
// which has three states: absent (the delta had no such key), none (the server
// sent null) and a text. Plain values; copy freely.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::framework {

using Json = nlohmann::ordered_json;

// Message types by their wire role: "human", "ai", "system", "function",
// "tool", "chat".
struct BaseMessage {
  std::string type;
  std::string content;
  std::string role;  // "chat" messages only
  std::string name;  // function/tool messages
  Json additional_kwargs = Json::object();
};

BaseMessage HumanMessage(std::string content);
BaseMessage SystemMessage(std::string content);
BaseMessage AIMessage(std::string content);

// The class of a message chunk; the chat model keeps the last one as the
// default for the next delta.
enum class ChunkClass { AI, Human, System, Function, Tool, Chat };
const char* chunk_class_name(ChunkClass c);  // "AIMessageChunk", ...

// Absent / none / text.
using ReasoningContent = std::optional<std::optional<std::string>>;

struct BaseMessageChunk {
  ChunkClass cls = ChunkClass::AI;
  std::string content;
  Json additional_kwargs = Json::object();
  Json response_metadata = Json::object();
  std::string role;  // Chat chunks
  std::string name;  // Function/Tool chunks
  ReasoningContent reasoning_content;

  // The reasoning text, "" when absent or none.
  std::string reasoning_text() const;
  bool operator==(const BaseMessageChunk&) const = default;
};

BaseMessageChunk AIMessageChunk(std::string content = "", Json response_metadata = Json::object());

// Printed form: AIMessageChunk(content='1+2=3', reasoning_content='...',
// response_metadata={'model_name': 'm', 'finish_reason': 'stop'}).
std::string to_string(const BaseMessageChunk& chunk);

struct ChatGenerationChunk {
  BaseMessageChunk message;
  Json generation_info = nullptr;  // a map, or null
  const std::string& text() const { return message.content; }
};

struct LLMResult {
  std::vector<std::vector<ChatGenerationChunk>> generations;
};

}  // namespace platform::framework
