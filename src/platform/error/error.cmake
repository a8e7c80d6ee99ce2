norvane_library(error
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/error.cpp)

norvane_test(error_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_test.cpp
  DEPS error)
