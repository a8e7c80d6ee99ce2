norvane_library(image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image.cpp ${CMAKE_CURRENT_LIST_DIR}/header.cpp
          ${CMAKE_CURRENT_LIST_DIR}/budget.cpp ${CMAKE_CURRENT_LIST_DIR}/rulings.cpp
          ${CMAKE_CURRENT_LIST_DIR}/reduce.cpp
  DEPS os dep::opencv dep::tesseract dep::png)

# Pictures other layers' tests draw (image_testing.hpp).
norvane_library(image_testing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_testing.cpp
  DEPS image)

norvane_test(image_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
  DEPS image)
