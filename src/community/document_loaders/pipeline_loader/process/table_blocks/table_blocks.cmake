# community.document_loaders.pipeline_loader.process.table_blocks: the library
# (document model and page assembly link it) and its registration.
norvane_library(pipeline_table_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_blocks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/table_blocks_html.cpp
  DEPS pipeline_block_records page_tools text host_logging dep::json)
norvane_module(pipeline_table_blocks_module
  MODULE community.document_loaders.pipeline_loader.process.table_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_blocks_register.cpp
  DEPS pipeline_table_blocks)

norvane_test(pipeline_table_blocks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_blocks_test.cpp
  DEPS pipeline_table_blocks host_logging)
