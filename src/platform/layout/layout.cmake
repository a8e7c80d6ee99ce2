norvane_library(layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_text.cpp
  DEPS dep::json)

norvane_test(layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  DEPS layout)
