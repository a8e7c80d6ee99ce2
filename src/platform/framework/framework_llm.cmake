# Retrieval-side stand-ins of the document framework: runnables, retrievers,
# chat messages, callbacks, the OpenAI-compatible chat model base, typed
# records and the graph-query corrector. The reader of streamed chunks
# (simdjson) is the backend module framework_simdjson, loaded with the first
# stream.
norvane_library(framework_llm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages.cpp ${CMAKE_CURRENT_LIST_DIR}/callbacks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/runnable.cpp ${CMAKE_CURRENT_LIST_DIR}/records.cpp
          ${CMAKE_CURRENT_LIST_DIR}/chat_openai.cpp ${CMAKE_CURRENT_LIST_DIR}/chat_chunk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cypher.cpp
  DEPS framework net text backend dep::json)

norvane_backend(framework_simdjson
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chunk_reader.cpp
  DEPS dep::simdjson dep::json)
add_dependencies(framework_llm backend_framework_simdjson)

norvane_test(framework_llm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/framework_llm_test.cpp
  DEPS framework_llm dep::httplib)
