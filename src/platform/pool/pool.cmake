norvane_library(pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool.cpp
  DEPS Threads::Threads)
norvane_test(pool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_test.cpp
  DEPS pool)
