# The OCR layer: the face is linked into programs; Tesseract is the backend
# module ocr_tesseract, loaded when the first engine starts.
find_package(OpenMP REQUIRED COMPONENTS CXX)

norvane_library(ocr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_pool.cpp
  DEPS image backend)

norvane_backend(ocr_tesseract
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tesseract.cpp
  DEPS dep::tesseract OpenMP::OpenMP_CXX)
add_dependencies(ocr backend_ocr_tesseract)

norvane_test(ocr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr_test.cpp
  DEPS ocr image_testing pool)
