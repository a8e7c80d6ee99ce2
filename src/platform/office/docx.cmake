# Word documents (.docx) on the office package layer.
norvane_library(office_docx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docx.cpp
  DEPS office_package)

norvane_test(office_docx_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docx_test.cpp
  DEPS office_docx)
