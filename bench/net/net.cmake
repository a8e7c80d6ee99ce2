# Streaming and graph-reply parsing benchmarks of the retrieval side.
add_executable(bench_sse EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_sse.cpp)
target_link_libraries(bench_sse PRIVATE models_zorllm dep::httplib)
norvane_warnings(bench_sse)

add_executable(bench_path_parse EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_path_parse.cpp)
target_link_libraries(bench_path_parse PRIVATE graphs_telvorin_utils)
norvane_warnings(bench_path_parse)

add_executable(bench_reply_memory EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_reply_memory.cpp)
target_link_libraries(bench_reply_memory PRIVATE models_zorllm retrievers dep::httplib)
norvane_warnings(bench_reply_memory)

add_executable(bench_net_commands EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_net_commands.cpp)
target_link_libraries(bench_net_commands PRIVATE host_module_loader
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,retrievers_modules>" "$<LINK_LIBRARY:WHOLE_ARCHIVE,models_zorllm>")
norvane_warnings(bench_net_commands)
