# The loader's code is a plain library (tests link it); the module is its
# registration, linked whole into the host program.
norvane_library(norvane_pdf_loader_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_tables.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_fonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_pages.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_records.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_devtools.cpp
  DEPS framework layout geometry pdf image text os error host_logging host_ocr section_graph pdf_plumber page_tools
       dep::json)
norvane_module(norvane_pdf_loader MODULE community.document_loaders.norvane_pdf_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_register.cpp
  DEPS norvane_pdf_loader_core)

norvane_test(norvane_pdf_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_chunks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_colors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_tables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_pages_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_records_test.cpp
  DEPS norvane_pdf_loader_core)

# End to end on generated PDFs; the module is linked whole so its registration runs.
norvane_test(norvane_pdf_loader_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_pdf_loader_test.cpp
  DEPS norvane_pdf_loader_core "$<LINK_LIBRARY:WHOLE_ARCHIVE,norvane_pdf_loader>" host_module_loader)

# libFuzzer target (clang only): fuzz/run_pdfloader_fuzz.sh configures with NORVANE_FUZZ=ON.
if(NORVANE_FUZZ)
  add_executable(fuzz_pdfloader ${CMAKE_SOURCE_DIR}/fuzz/pdfloader_fuzz.cpp)
  target_link_libraries(fuzz_pdfloader PRIVATE norvane_pdf_loader_core)
  target_compile_options(fuzz_pdfloader PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_pdfloader PRIVATE -fsanitize=fuzzer)
endif()
