# The document framework's plain PDF loader.
norvane_library(pypdf_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pypdf_loader.cpp
  DEPS framework pdf error)
