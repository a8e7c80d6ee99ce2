# The image loader: `norvane_image_loader_core` is the code (with the options
# reader), `norvane_image_loader` its registration, linked whole into the host program.
norvane_library(norvane_image_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_image_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_image_loader_load.cpp
  DEPS image ocr text framework page_tools pipeline_loader_utils pipeline_loader_settings pipeline_models
       host_celery host_logging)
norvane_module(norvane_image_loader MODULE community.document_loaders.norvane_image_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_image_loader_register.cpp
  DEPS norvane_image_loader_core)

find_package(ZLIB REQUIRED)
norvane_test(norvane_image_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_image_loader_test.cpp
  DEPS norvane_image_loader pdf ZLIB::ZLIB)
