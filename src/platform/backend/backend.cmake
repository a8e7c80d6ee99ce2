# Finding and loading backend modules (backend.hpp). The build tree's module
# directory and the installed one relative to the program are fixed here.
file(RELATIVE_PATH NORVANE_BACKEND_INSTALL_REL
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/norvane")
norvane_library(backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
  DEPS error os ${CMAKE_DL_LIBS})
target_compile_definitions(backend PRIVATE
  NORVANE_BACKEND_BUILD_DIR="${CMAKE_BINARY_DIR}"
  NORVANE_BACKEND_INSTALL_REL="${NORVANE_BACKEND_INSTALL_REL}")

norvane_test(backend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_test.cpp
  DEPS backend)
