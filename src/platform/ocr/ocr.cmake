norvane_library(ocr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp
  DEPS image dep::tesseract)

norvane_test(ocr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr_test.cpp
  DEPS ocr)
