norvane_library(os
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process.cpp ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/files.cpp ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
  DEPS Threads::Threads)

norvane_test(os_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_test.cpp
  DEPS os)
