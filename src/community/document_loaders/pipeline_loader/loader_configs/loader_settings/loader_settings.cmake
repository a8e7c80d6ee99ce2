# The pipeline's configuration reader.
norvane_library(pipeline_loader_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_settings.cpp
  DEPS pipeline_loader_utils host_configs host_logging device os text dep::json)
norvane_module(pipeline_loader_settings_module
  MODULE community.document_loaders.pipeline_loader.loader_configs.loader_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_settings_register.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_settings_devtools.cpp
  DEPS pipeline_loader_settings)

norvane_test(pipeline_loader_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_settings_test.cpp
  DEPS pipeline_loader_settings)
