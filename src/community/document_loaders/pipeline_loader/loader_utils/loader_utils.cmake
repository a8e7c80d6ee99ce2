# The pipeline's small helper modules: file locations, model download,
# text-layer language.
norvane_library(pipeline_loader_utils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_utils.cpp ${CMAKE_CURRENT_LIST_DIR}/models_download_utils.cpp
          ${CMAKE_CURRENT_LIST_DIR}/language.cpp
  DEPS text)
