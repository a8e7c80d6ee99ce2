norvane_module(graphs_telvorin_utils MODULE community.graphs.telvorin_utils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/telvorin_utils.cpp ${CMAKE_CURRENT_LIST_DIR}/telvorin_utils_devtools.cpp
  DEPS framework_llm text host_configs host_logging dep::json)

norvane_test(graphs_telvorin_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/telvorin_utils_test.cpp
  DEPS graphs_telvorin_utils)
