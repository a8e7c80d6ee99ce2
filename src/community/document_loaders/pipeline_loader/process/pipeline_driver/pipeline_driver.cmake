# The pipeline's page functions (box utilities, layout split, OCR box
# functions, formula boxes, pre-processing, span and block functions,
# paragraphs) and its two entries, analysis and assembly.
norvane_library(pipeline_driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_util.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_process.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ocr_process.cpp ${CMAKE_CURRENT_LIST_DIR}/preprocess.cpp
          ${CMAKE_CURRENT_LIST_DIR}/text_process.cpp ${CMAKE_CURRENT_LIST_DIR}/paragraph_process.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pipeline_driver.cpp
  DEPS pipeline_models pipeline_model_registry pipeline_loader_settings pipeline_loader_utils pipeline_page_tools
       pipeline_picture_blocks pipeline_table_blocks pipeline_link_resolver pipeline_llm_assist
       pdf image pool text error host_logging dep::json)
norvane_module(pipeline_driver_module
  MODULE community.document_loaders.pipeline_loader.process.pipeline_driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_driver_register.cpp)

norvane_test(pipeline_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_driver_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_process_test.cpp
  DEPS pipeline_driver pdf)
