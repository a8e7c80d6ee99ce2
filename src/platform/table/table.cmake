# The table layer: CSV reading and first-sheet spreadsheet reading into frames.
norvane_library(table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv.cpp ${CMAKE_CURRENT_LIST_DIR}/excel.cpp
  DEPS office_xlsx os text dep::freexl)

norvane_test(table_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_test.cpp
  DEPS table dep::zip)
