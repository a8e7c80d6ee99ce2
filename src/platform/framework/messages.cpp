/*
 * Builds human, system and ai messages through one helper that sets only type and content, makes
 * AI chunks, and renders a chunk as text under its class name.
 */
#include "platform/framework/messages.hpp"

#include "platform/text/text.hpp"

namespace platform::framework {

namespace {
BaseMessage message(const char* type, std::string content) {
  BaseMessage m;
  m.type = type;
  m.content = std::move(content);
  return m;
}
}  // namespace

BaseMessage HumanMessage(std::string content) { return message("human", std::move(content)); }
BaseMessage SystemMessage(std::string content) { return message("system", std::move(content)); }
BaseMessage AIMessage(std::string content) { return message("ai", std::move(content)); }

const char* chunk_class_name(ChunkClass c) {
  switch (c) {
    case ChunkClass::AI: return "AIMessageChunk";
    case ChunkClass::Human: return "HumanMessageChunk";
    case ChunkClass::System: return "SystemMessageChunk";
    case ChunkClass::Function: return "FunctionMessageChunk";
    case ChunkClass::Tool: return "ToolMessageChunk";
    case ChunkClass::Chat: return "ChatMessageChunk";
  }
  return "AIMessageChunk";
}

// Unset maps all read through this one shared object, so get() can return a reference without
// allocating; writes go to value_ through mut().
const Json& LazyMap::empty_map() {
  static const Json none = Json::object();
  return none;
}

std::string BaseMessageChunk::reasoning_text() const {
  // The outer test is for an absent key, the inner for null; both must pass before the double
  // dereference.
  return reasoning_content && *reasoning_content ? **reasoning_content : std::string();
}

BaseMessageChunk AIMessageChunk(std::string content, Json response_metadata) {
  BaseMessageChunk c;
  c.content = std::move(content);
  c.response_metadata = std::move(response_metadata);
  return c;
}

std::string to_string(const BaseMessageChunk& chunk) {
  std::string out = std::string(chunk_class_name(chunk.cls)) + "(content=" + text::py_repr(chunk.content);
  if (chunk.reasoning_content) {
    out += ", reasoning_content=" +
           (*chunk.reasoning_content ? text::py_repr(**chunk.reasoning_content) : std::string("None"));
  }
  // Unset and empty metadata are both left out. additional_kwargs, role and name are not printed,
  // so unequal chunks can look the same.
  if (!chunk.response_metadata.empty()) out += ", response_metadata=" + text::py_repr(chunk.response_metadata.get());
  return out + ")";
}

}  // namespace platform::framework
