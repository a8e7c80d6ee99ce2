norvane_library(convert
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  DEPS os office_package text log)

norvane_test(convert_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/convert_test.cpp
  DEPS convert office_package log dep::zip)
