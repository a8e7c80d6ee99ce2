# The host's OCR helper (utils.ocr) and task-worker application (celery_app).
norvane_library(host_ocr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp
  DEPS ocr pool text host_logging)
norvane_library(host_celery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../celery_app.cpp
  DEPS ocr image host_logging dep::json)

norvane_test(host_ocr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../celery_app_test.cpp
  DEPS host_ocr host_celery image_testing)
