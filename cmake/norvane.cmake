# Helpers every fragment under src/ uses. Include root is src/:
#   #include "platform/text/pystr.hpp"
set(NORVANE_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")
set_property(GLOBAL PROPERTY NORVANE_MODULE_LIBS "")

function(norvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion)
  if(NORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# norvane_library(<target> SOURCES a.cpp ... [DEPS t1 t2 ...])
function(norvane_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  target_compile_definitions(${target} PRIVATE NORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  norvane_warnings(${target})
endfunction()

# norvane_module(<target> MODULE a.b.c SOURCES ... [DEPS ...])
# A plug-in module: a library whose static registration with the module
# loader must survive linking, so the host program links it whole.
function(norvane_module target)
  cmake_parse_arguments(A "" "MODULE" "SOURCES;DEPS" ${ARGN})
  norvane_library(${target} SOURCES ${A_SOURCES} DEPS ${A_DEPS} host_module_loader)
  set_property(GLOBAL APPEND PROPERTY NORVANE_MODULE_LIBS ${target})
endfunction()

# norvane_test(<target> SOURCES x_test.cpp ... [DEPS ...])
# A GoogleTest program registered with CTest. Tests may use NORVANE_FIXTURES_DIR
# and NORVANE_SOURCE_DIR (string literals) and link whole modules they exercise.
function(norvane_test target)
  if(NOT NORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    NORVANE_FIXTURES_DIR="${NORVANE_FIXTURES_DIR}"
    NORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  norvane_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    PROPERTIES ENVIRONMENT "NORVANE_TEST=1")
endfunction()

# norvane_backend(<name> SOURCES ... [DEPS ...])
# A backend module: libnorvane_<name>.so, holding a heavy third-party stack
# that its layer loads on first use (src/platform/backend/backend.hpp). Built
# into <build>/lib/norvane and installed into <libdir>/norvane, the two places
# the loader looks. Only the module's C entry points are exported, so its
# copies of our code never meet the program's.
function(norvane_backend name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(backend_${name} MODULE ${A_SOURCES})
  set_target_properties(backend_${name} PROPERTIES
    PREFIX "lib" OUTPUT_NAME "norvane_${name}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib/norvane"
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(backend_${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(backend_${name} PRIVATE ${A_DEPS})
  target_link_options(backend_${name} PRIVATE
    "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/backend.map")
  if(NOT NORVANE_SANITIZE)
    # Everything the module calls is in it or in its libraries, never in the program.
    target_link_options(backend_${name} PRIVATE "LINKER:--no-undefined")
  endif()
  norvane_warnings(backend_${name})
  install(TARGETS backend_${name} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/norvane")
endfunction()
