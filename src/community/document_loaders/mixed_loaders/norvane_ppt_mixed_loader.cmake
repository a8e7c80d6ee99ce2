# The node module is linked whole into the host program as a module of its
# own, so this module names only the libraries beneath it.
norvane_module(norvane_ppt_mixed_loader
  MODULE community.document_loaders.mixed_loaders.norvane_ppt_mixed_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_mixed_loader.cpp
  DEPS norvane_ppt_loader_core office_docx image pool text host_logging)

norvane_test(norvane_ppt_mixed_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_mixed_loader_test.cpp
  DEPS norvane_ppt_mixed_loader mixed_loaders_common_node host_logging)
