# Word documents (.docx) on the office package layer.
norvane_library(office_docx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docx.cpp ${CMAKE_CURRENT_LIST_DIR}/omml.cpp
  DEPS office_package text)

norvane_test(office_docx_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docx_test.cpp ${CMAKE_CURRENT_LIST_DIR}/omml_test.cpp
  DEPS office_docx)
