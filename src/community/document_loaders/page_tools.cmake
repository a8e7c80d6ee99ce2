# A plain library: the loaders link it directly; its registration runs wherever
# its functions are linked in.
norvane_library(page_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_tools.cpp
  DEPS text os host_module_loader)
