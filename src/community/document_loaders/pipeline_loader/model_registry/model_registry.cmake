# The pipeline's model registry.
norvane_library(pipeline_model_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry.cpp
  DEPS pipeline_models pipeline_loader_settings host_logging text)
norvane_module(pipeline_model_registry_module
  MODULE community.document_loaders.pipeline_loader.model_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry_register.cpp)

norvane_test(pipeline_model_registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry_test.cpp
  DEPS pipeline_model_registry)
