find_package(OpenMP REQUIRED COMPONENTS CXX)

norvane_library(ocr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp
  DEPS image dep::tesseract OpenMP::OpenMP_CXX)

norvane_test(ocr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr_test.cpp
  DEPS ocr image_testing)
