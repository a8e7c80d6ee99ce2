# The loader's code is a plain library so the full-text and mixed loaders can
# build on it; the module itself is only its registration.
norvane_library(norvane_ppt_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_convert.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_devtools.cpp
  DEPS office_pptx image ocr pool os convert text host_logging framework framework_unstructured_ppt
       host_module_loader dep::fmt)
norvane_module(norvane_ppt_loader MODULE community.document_loaders.norvane_ppt_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_register.cpp
  DEPS norvane_ppt_loader_core)

norvane_test(norvane_ppt_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_test.cpp
  DEPS norvane_ppt_loader_core host_logging)

norvane_test(norvane_ppt_loader_convert_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_convert_test.cpp
  DEPS norvane_ppt_loader_core host_logging os)
