# community.document_loaders.pipeline_loader.process.llm_assist: the library
# (the pipeline driver links it) and its registration.
norvane_library(pipeline_llm_assist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/llm_assist.cpp
  DEPS text dep::json)
norvane_module(pipeline_llm_assist_module
  MODULE community.document_loaders.pipeline_loader.process.llm_assist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/llm_assist_register.cpp
  DEPS pipeline_llm_assist)

norvane_test(pipeline_llm_assist_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/llm_assist_test.cpp
  DEPS pipeline_llm_assist)
