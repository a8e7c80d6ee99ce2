norvane_library(norvane_pdf_loader_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_tables.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_fonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_pages.cpp
  DEPS framework layout geometry text host_logging dep::json)

norvane_test(norvane_pdf_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_tables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_pages_test.cpp
  DEPS norvane_pdf_loader_parts)
