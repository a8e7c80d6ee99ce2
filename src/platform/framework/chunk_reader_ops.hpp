// Private to the framework: the table of the framework_simdjson backend
// module, the reader of plain chat chunks. Its members are ChunkStream's
// reader's, on the reader `create` made.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/framework/chat_openai.hpp"

namespace platform::framework::detail {

struct ChunkReaderOps {
  // sizeof(ChunkReaderOps) of the build that made the module.
  std::size_t size = sizeof(ChunkReaderOps);
  // A reader whose parsers refuse texts nested deeper than `max_depth`.
  void* (*create)(std::size_t max_depth);
  void (*destroy)(void* reader);
  // Some added chunk has not been handed out yet.
  bool (*has_queued)(const void* reader);
  // The batch is at its size; further events wait.
  bool (*full)(const void* reader);
  void (*clear)(void* reader);
  // clear(), and the room a large chunk took is given back.
  void (*release)(void* reader);
  void (*add)(void* reader, std::string_view event, std::string_view data);
  // Indexes the added chunks in one pass.
  void (*index)(void* reader);
  // The next added chunk, with `fields` filled when it is plain.
  ServerChunk (*next)(void* reader, ChunkFields& fields);
  // Whether a chunk that is not plain names a finish reason.
  bool (*has_finish_reason)(void* reader, std::string_view text);
};

}  // namespace platform::framework::detail

// The module's entry point: its table, valid for the process's life.
extern "C" const platform::framework::detail::ChunkReaderOps* norvane_framework_simdjson_v1();
