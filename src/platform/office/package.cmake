# Office package reading (zip container, XML parts, relationships), shared by
# the Word, deck and spreadsheet layers.
norvane_library(office_package
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/package.cpp
  DEPS os text dep::zip dep::xml2)

norvane_test(office_package_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_test.cpp
  DEPS office_package dep::zip Threads::Threads)
