norvane_library(device
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  DEPS Threads::Threads)
