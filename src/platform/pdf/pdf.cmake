norvane_library(pdf
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_context.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_read.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_inline.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_art.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_write.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_tables.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_fonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_clip.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_direction.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_bidi.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_repeats.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_glyphs.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_rule_tables.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_spacing.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_accents.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_turned_tables.cpp
  DEPS os text pool dep::mupdf dep::icu)

norvane_test(pdf_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_tables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_clip_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pdf_bidi_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdf_spacing_test.cpp
  DEPS pdf)

# Writes tests/fixtures/pdf/ (see tests/fixtures/make_pdf.sh); not part of the build's products.
add_executable(pdf_make_fixtures EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/fixtures/make_pdf.cpp)
target_link_libraries(pdf_make_fixtures PRIVATE pdf dep::opencv)
norvane_warnings(pdf_make_fixtures)
