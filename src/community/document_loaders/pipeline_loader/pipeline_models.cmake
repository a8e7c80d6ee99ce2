# The pipeline's recognition models (model.sub_modules.*), language detection
# and the model registry.
set(_pm ${CMAKE_CURRENT_LIST_DIR}/model/sub_modules)
norvane_library(pipeline_models
  SOURCES ${_pm}/model_init.cpp ${_pm}/ocr/tesseract_ocr.cpp ${_pm}/layout/tesseract_layout.cpp
          ${_pm}/table/ruled_table.cpp ${_pm}/language_detection/utils.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_utils/language.cpp
  DEPS ocr image pool text host_logging dep::json)
norvane_library(pipeline_model_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry.cpp
  DEPS pipeline_models pipeline_loader_settings host_logging text)
norvane_module(pipeline_model_registry_module
  MODULE community.document_loaders.pipeline_loader.model_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry_module.cpp)

norvane_test(pipeline_model_registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry_test.cpp
  DEPS pipeline_model_registry)
norvane_test(pipeline_models_test
  SOURCES ${_pm}/models_test.cpp
  DEPS pipeline_models pipeline_page_tools pdf)
