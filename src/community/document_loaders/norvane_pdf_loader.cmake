norvane_library(norvane_pdf_loader_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors.cpp
  DEPS framework dep::json)

norvane_test(norvane_pdf_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors_test.cpp
  DEPS norvane_pdf_loader_parts)
