norvane_library(host_logging
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils.cpp
          ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  DEPS log)
norvane_library(host_configs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configs.cpp
  DEPS dep::json dep::yamlcpp)
norvane_library(host_module_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_loader.cpp
  DEPS framework host_logging dep::json)

norvane_test(host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  DEPS host_logging host_configs host_module_loader)
