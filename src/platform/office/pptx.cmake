# Deck reading on the office package layer; the PowerPoint loaders' object model.
norvane_library(office_pptx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pptx.cpp
  DEPS office_package log)

norvane_test(office_pptx_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pptx_test.cpp
  DEPS office_pptx log)
