# The layout probe tool: its code as a library (tests link it) and the
# developer program `layout_probe`.
norvane_library(layout_probe_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LayoutProbe.cpp
  DEPS pipeline_models image pdf os text)
add_executable(layout_probe ${CMAKE_CURRENT_LIST_DIR}/LayoutProbe_main.cpp)
target_link_libraries(layout_probe PRIVATE layout_probe_core)
norvane_warnings(layout_probe)

norvane_test(layout_probe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LayoutProbe_test.cpp
  DEPS layout_probe_core image_testing)
