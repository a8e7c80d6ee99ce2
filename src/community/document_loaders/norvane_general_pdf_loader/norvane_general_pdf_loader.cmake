# The general PDF loader: `norvane_general_pdf_loader_core` is the code,
# `norvane_general_pdf_loader` its registration, linked whole into the host program.
norvane_library(norvane_general_pdf_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_general_pdf_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_general_pdf_loader_ocr.cpp
  DEPS pypdf_loader pdf image ocr pool text framework host_logging)
norvane_module(norvane_general_pdf_loader MODULE community.document_loaders.norvane_general_pdf_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_general_pdf_loader_register.cpp
  DEPS norvane_general_pdf_loader_core)

norvane_test(norvane_general_pdf_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_general_pdf_loader_test.cpp
  DEPS norvane_general_pdf_loader_core)
