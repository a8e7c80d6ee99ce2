# The mixed loaders' node module: nodes, heading and caption tests, office
# conversion. `mixed_loaders_common_node` is the code (loaders link it);
# `mixed_loaders_common_node_module` is its registration, linked whole into
# the host program.
norvane_library(mixed_loaders_common_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common_node.cpp
  DEPS office_docx image os convert text host_logging)
norvane_module(mixed_loaders_common_node_module
  MODULE community.document_loaders.mixed_loaders.common_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common_node_register.cpp
  DEPS mixed_loaders_common_node)

norvane_test(mixed_loaders_common_node_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common_node_test.cpp
  DEPS mixed_loaders_common_node)
