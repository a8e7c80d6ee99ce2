norvane_library(net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp ${CMAKE_CURRENT_LIST_DIR}/http.cpp
          ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  DEPS dep::curl dep::json Threads::Threads)

norvane_test(net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_test.cpp ${CMAKE_CURRENT_LIST_DIR}/net_tls_test.cpp
  DEPS net dep::httplib)
if(TARGET net_test)
  target_compile_options(net_test PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(net_test PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT)
endif()
