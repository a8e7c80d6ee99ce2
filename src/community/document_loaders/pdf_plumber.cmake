norvane_library(pdf_plumber
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_plumber.cpp
  DEPS pdf host_logging)

norvane_test(pdf_plumber_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_plumber_test.cpp
  DEPS pdf_plumber)
