// Chat messages and message chunks, generation chunks and run results of the
// document framework, as the chat model client uses them.
//
// A message chunk carries the server's reasoning text in `reasoning_content`,
// which has three states: absent (the delta had no such key), none (the server
// sent null) and a text. Plain values; copy freely.
#pragma once

#include <optional>
#include <ostream>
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

// A map member that allocates nothing until it is written: while unset it
// reads as an empty map. A long stream makes a message per chunk, and most
// of them never carry extra arguments or metadata.
class LazyMap {
 public:
  LazyMap() = default;
  LazyMap(Json value) : value_(std::move(value)) {}  // NOLINT: set like a Json
  LazyMap& operator=(Json value) {
    value_ = std::move(value);
    return *this;
  }
  const Json& get() const { return value_.is_null() ? empty_map() : value_; }
  operator const Json&() const { return get(); }  // NOLINT: read like a Json
  // The map itself, made on first use.
  Json& mut() {
    if (value_.is_null()) value_ = Json::object();
    return value_;
  }
  Json& operator[](const std::string& key) { return mut()[key]; }
  bool empty() const { return get().empty(); }
  auto items() const { return get().items(); }
  std::string dump() const { return get().dump(); }
  friend bool operator==(const LazyMap& a, const LazyMap& b) { return a.get() == b.get(); }
  friend bool operator==(const LazyMap& a, const Json& b) { return a.get() == b; }
  friend std::ostream& operator<<(std::ostream& os, const LazyMap& m) { return os << m.get(); }

 private:
  static const Json& empty_map();
  Json value_;  // null while unset
};

// Absent / none / text.
using ReasoningContent = std::optional<std::optional<std::string>>;

struct BaseMessageChunk {
  ChunkClass cls = ChunkClass::AI;
  std::string content;
  LazyMap additional_kwargs;
  LazyMap response_metadata;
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
