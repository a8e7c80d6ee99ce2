find_package(ZLIB REQUIRED)
add_executable(bench_ocr_loaders EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_ocr_loaders.cpp)
target_link_libraries(bench_ocr_loaders PRIVATE norvane_general_pdf_loader_core norvane_image_loader_core pdf
                      ZLIB::ZLIB)
norvane_warnings(bench_ocr_loaders)
