# The pipeline's page tools.
norvane_library(pipeline_page_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_tools.cpp
  DEPS pdf image device text host_logging dep::json)
norvane_module(pipeline_page_tools_module
  MODULE community.document_loaders.pipeline_loader.loader_utils.page_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_tools_register.cpp)

norvane_test(pipeline_page_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_tools_test.cpp
  DEPS pipeline_page_tools)
