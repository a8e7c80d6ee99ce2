norvane_library(framework
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  DEPS dep::json)
