# The document framework's CSV loader.
norvane_library(csv_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_loader.cpp
  DEPS framework table text os)

norvane_test(csv_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_loader_test.cpp
  DEPS csv_loader)
