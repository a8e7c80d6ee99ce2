# `section_graph` is the class as a plain library (the structured PDF loader
# links it); `section_graph_module` is its registration, linked whole into the
# host program.
norvane_library(section_graph
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SectionGraph.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_internal.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_headings.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_sections.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_paragraphs.cpp
  DEPS graph layout pdf page_tools text pool host_logging)
norvane_module(section_graph_module MODULE community.document_loaders.SectionGraph
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_register.cpp
  DEPS section_graph)

norvane_test(section_graph_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_build_test.cpp ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SectionGraph_pdf_test.cpp
  DEPS section_graph os)

# Writes tests/fixtures/sectiongraph/ (see tests/fixtures/make_sectiongraph.sh).
add_executable(sectiongraph_make_fixtures EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/tests/fixtures/sectiongraph/make_sectiongraph.cpp)
target_link_libraries(sectiongraph_make_fixtures PRIVATE pdf)
norvane_warnings(sectiongraph_make_fixtures)
