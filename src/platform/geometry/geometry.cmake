norvane_library(geometry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry.cpp
  DEPS dep::geos)

norvane_test(geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_test.cpp
  DEPS geometry)
