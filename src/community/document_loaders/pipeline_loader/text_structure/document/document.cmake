# community.document_loaders.pipeline_loader.text_structure.document: the
# document model as a library (heading detection and the link utilities link
# it) and its registration.
norvane_library(pipeline_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  DEPS pipeline_table_blocks pipeline_picture_blocks dep::json)
norvane_module(pipeline_document_module
  MODULE community.document_loaders.pipeline_loader.text_structure.document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_register.cpp
  DEPS pipeline_document)

norvane_test(pipeline_document_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_test.cpp
  DEPS pipeline_document)
