# The image layer: the face (headers, limits, files, plain arrays) is linked
# into programs; the OpenCV code is the backend module image_opencv, loaded on
# the first call that needs pixels. The stateless code both need is compiled
# once, position-independent, and linked into each.
add_library(image_core OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/header.cpp ${CMAKE_CURRENT_LIST_DIR}/budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp)
set_target_properties(image_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(image_core PUBLIC "${CMAKE_SOURCE_DIR}/src")
norvane_warnings(image_core)

add_library(image_opencv_code OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/opencv.cpp ${CMAKE_CURRENT_LIST_DIR}/rulings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reduce.cpp ${CMAKE_CURRENT_LIST_DIR}/seals.cpp)
set_target_properties(image_opencv_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(image_opencv_code PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(image_opencv_code PUBLIC dep::opencv dep::tesseract dep::png)
norvane_warnings(image_opencv_code)

norvane_library(image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image.cpp $<TARGET_OBJECTS:image_core>
  DEPS os backend)

norvane_backend(image_opencv
  SOURCES $<TARGET_OBJECTS:image_opencv_code> $<TARGET_OBJECTS:image_core>
  DEPS dep::opencv dep::tesseract dep::png)
add_dependencies(image backend_image_opencv)

# The backend's code linked into the program itself, for the layer's own tests
# and test helpers that reach the pixel matrices (image_internal.hpp).
norvane_library(image_opencv_linked
  SOURCES $<TARGET_OBJECTS:image_opencv_code>
  DEPS image dep::opencv dep::tesseract dep::png)

# Pictures other layers' tests draw (image_testing.hpp).
norvane_library(image_testing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_testing.cpp
  DEPS image_opencv_linked image)

norvane_test(image_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
  DEPS image_opencv_linked image)

norvane_test(seals_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seals_test.cpp
  DEPS image_testing image)
