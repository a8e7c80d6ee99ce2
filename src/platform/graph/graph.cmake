norvane_library(graph
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/attrs.cpp ${CMAKE_CURRENT_LIST_DIR}/graph_files.cpp
          ${CMAKE_CURRENT_LIST_DIR}/html_view.cpp
  DEPS text dep::json)

norvane_test(graph_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_test.cpp
  DEPS graph os)
