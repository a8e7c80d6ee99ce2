# The geometry layer: the face is linked into programs; GEOS is the backend
# module geometry_geos, loaded when the first geometry is made. The face
# reads GEOS's header for its types only.
norvane_library(geometry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry.cpp
  DEPS backend)
target_include_directories(geometry PRIVATE
  $<TARGET_PROPERTY:PkgConfig::PC_geos,INTERFACE_INCLUDE_DIRECTORIES>)

norvane_backend(geometry_geos
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geos.cpp
  DEPS dep::geos)
add_dependencies(geometry backend_geometry_geos)

norvane_test(geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_test.cpp
  DEPS geometry)
