# The CSV loader: `norvane_csv_loader_core` is the code, `norvane_csv_loader`
# its registration, linked whole into the host program.
norvane_library(norvane_csv_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_csv_loader.cpp
  DEPS csv_loader text framework os)
norvane_module(norvane_csv_loader MODULE community.document_loaders.norvane_csv_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_csv_loader_register.cpp
  DEPS norvane_csv_loader_core)

norvane_test(norvane_csv_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_csv_loader_test.cpp
  DEPS norvane_csv_loader_core)
