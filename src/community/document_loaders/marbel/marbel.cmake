# The handbook loader's code is a plain library (tests link it); the module is
# its registration, linked whole into the host program.
norvane_library(marbel_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/marbel_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/marbel_parser.cpp
          ${CMAKE_CURRENT_LIST_DIR}/marbel_graph.cpp
          ${CMAKE_CURRENT_LIST_DIR}/marbel_tree.cpp
          ${CMAKE_CURRENT_LIST_DIR}/marbel_pictures.cpp
  DEPS framework layout geometry graph pdf image text os section_graph pdf_plumber host_logging)
norvane_module(marbel MODULE community.document_loaders.marbel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/marbel_register.cpp
  DEPS marbel_core)

norvane_test(marbel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/marbel_graph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/marbel_loader_test.cpp
  DEPS marbel_core os)
