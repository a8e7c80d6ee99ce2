# The net layer: the face (requests, streams, events, URLs) is linked into
# programs; libcurl is the backend module net_curl, loaded on the first
# transfer. URL helpers, which both need, are compiled once for both.
add_library(net_core OBJECT ${CMAKE_CURRENT_LIST_DIR}/url.cpp)
set_target_properties(net_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(net_core PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(net_core PUBLIC dep::json)
norvane_warnings(net_core)

norvane_library(net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp ${CMAKE_CURRENT_LIST_DIR}/http.cpp
          $<TARGET_OBJECTS:net_core>
  DEPS backend text dep::json Threads::Threads)

norvane_backend(net_curl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl.cpp $<TARGET_OBJECTS:net_core>
  DEPS dep::curl dep::json Threads::Threads)
add_dependencies(net backend_net_curl)

find_package(ZLIB REQUIRED)
norvane_test(net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_test.cpp ${CMAKE_CURRENT_LIST_DIR}/net_tls_test.cpp
  DEPS net dep::httplib ZLIB::ZLIB)
if(TARGET net_test)
  target_compile_options(net_test PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(net_test PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT)
endif()
