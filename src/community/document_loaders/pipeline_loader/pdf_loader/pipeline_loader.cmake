# The pipeline's PDF loader (package community.document_loaders.pipeline_loader).
norvane_library(pipeline_pdf_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_loader.cpp
  DEPS pipeline_driver pipeline_link_resolver pipeline_document pipeline_heading_finder framework pdf os text error host_logging dep::json)
norvane_module(pipeline_pdf_loader_module
  MODULE community.document_loaders.pipeline_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_loader_register.cpp
  DEPS pipeline_pdf_loader)

norvane_test(pipeline_pdf_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_loader_test.cpp
  DEPS pipeline_pdf_loader pdf os)
