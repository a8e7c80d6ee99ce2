norvane_library(log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  DEPS Threads::Threads)

norvane_test(log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  DEPS log)
