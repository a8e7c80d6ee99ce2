# Shared record readers of the pipeline's block modules (internal library).
norvane_library(pipeline_block_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_records.cpp
  DEPS dep::json)
