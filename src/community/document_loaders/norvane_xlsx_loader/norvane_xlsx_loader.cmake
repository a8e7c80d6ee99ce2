# The spreadsheet loader: `norvane_xlsx_loader_core` is the code,
# `norvane_xlsx_loader` its registration, linked whole into the host program.
norvane_library(norvane_xlsx_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_xlsx_loader.cpp
  DEPS office_xlsx table text framework host_logging os)
norvane_module(norvane_xlsx_loader MODULE community.document_loaders.norvane_xlsx_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_xlsx_loader_register.cpp
  DEPS norvane_xlsx_loader_core)

norvane_test(norvane_xlsx_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_xlsx_loader_test.cpp
  DEPS norvane_xlsx_loader_core dep::zip)
