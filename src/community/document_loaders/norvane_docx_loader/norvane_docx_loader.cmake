# The Word-via-PDF loader: `norvane_docx_loader_core` is the code,
# `norvane_docx_loader` its registration, linked whole into the host program.
norvane_library(norvane_docx_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_docx_loader.cpp
  DEPS mixed_loaders_common_node host_module_loader host_logging os text framework)
norvane_module(norvane_docx_loader MODULE community.document_loaders.norvane_docx_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_docx_loader_register.cpp
  DEPS norvane_docx_loader_core os)

norvane_test(norvane_docx_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_docx_loader_test.cpp
  DEPS norvane_docx_loader_core os pypdf_loader dep::zip)
