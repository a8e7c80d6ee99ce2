# community.document_loaders.pipeline_loader.text_structure.heading_finder: the
# library (the pipeline's section builder links it) and its registration.
norvane_library(pipeline_heading_finder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/heading_finder.cpp
          ${CMAKE_CURRENT_LIST_DIR}/heading_finder_sub_headings.cpp
  DEPS pipeline_document text host_logging dep::json)
norvane_module(pipeline_heading_finder_module
  MODULE community.document_loaders.pipeline_loader.text_structure.heading_finder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/heading_finder_register.cpp
  DEPS pipeline_heading_finder)

norvane_test(pipeline_heading_finder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/heading_finder_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/heading_finder_sub_headings_test.cpp
  DEPS pipeline_heading_finder host_logging)
