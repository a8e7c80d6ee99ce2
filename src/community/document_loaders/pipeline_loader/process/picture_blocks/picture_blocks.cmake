# community.document_loaders.pipeline_loader.process.picture_blocks: the
# library (document model and page assembly link it) and its registration.
norvane_library(pipeline_picture_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_blocks.cpp
  DEPS pipeline_block_records image pdf text host_logging dep::json)
norvane_module(pipeline_picture_blocks_module
  MODULE community.document_loaders.pipeline_loader.process.picture_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_blocks_register.cpp
  DEPS pipeline_picture_blocks)

norvane_test(pipeline_picture_blocks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_blocks_test.cpp
  DEPS pipeline_picture_blocks host_logging)
