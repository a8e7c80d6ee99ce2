norvane_library(layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_analysis.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_formulas.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_frames.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_load.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_margins.cpp
  DEPS pdf text pool log dep::json)

norvane_test(layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_load_test.cpp
  DEPS layout)
