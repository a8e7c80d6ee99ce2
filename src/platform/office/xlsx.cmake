# Spreadsheets (.xlsx) on the office package layer.
norvane_library(office_xlsx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlsx.cpp
  DEPS office_package text)

norvane_test(office_xlsx_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlsx_test.cpp
  DEPS office_xlsx dep::zip)
