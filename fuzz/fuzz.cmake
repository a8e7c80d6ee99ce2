# libFuzzer targets beside the PDF one (clang only; not part of CI): the Word
# and deck loaders on whole files and on one XML part of a fixed package. They
# link every module whole, as the host program does, and reach the loaders
# through the extension registry. fuzz/run_office_fuzz.sh configures with
# NORVANE_FUZZ=ON.
get_property(NORVANE_FUZZ_MODULES GLOBAL PROPERTY NORVANE_MODULE_LIBS)
set(kinds docx pptx docx_xml pptx_xml)  # the order of kKinds in office_fuzz.cpp
foreach(kind IN LISTS kinds)
  list(FIND kinds ${kind} index)
  add_executable(fuzz_${kind} ${CMAKE_CURRENT_LIST_DIR}/office_fuzz.cpp)
  target_compile_definitions(fuzz_${kind} PRIVATE FUZZ_KIND=${index}
    NORVANE_FIXTURES_DIR="${NORVANE_FIXTURES_DIR}")
  target_link_libraries(fuzz_${kind} PRIVATE host_module_loader host_logging host_ocr os dep::zip
    norvane_ppt_loader_core)
  foreach(lib IN LISTS NORVANE_FUZZ_MODULES)
    target_link_libraries(fuzz_${kind} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_compile_options(fuzz_${kind} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${kind} PRIVATE -fsanitize=fuzzer)
endforeach()
