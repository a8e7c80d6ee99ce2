# The recursive character text splitter of the document framework.
norvane_library(text_splitter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_splitter.cpp
  DEPS framework text log)

norvane_test(text_splitter_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_splitter_test.cpp
  DEPS text_splitter)
