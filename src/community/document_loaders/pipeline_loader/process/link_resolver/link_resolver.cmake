# community.document_loaders.pipeline_loader.process.link_resolver: the
# library (page and document assembly link it) and its registration.
norvane_library(pipeline_link_resolver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_resolver.cpp
  DEPS pipeline_block_records pipeline_document pdf text host_logging dep::json)
norvane_module(pipeline_link_resolver_module
  MODULE community.document_loaders.pipeline_loader.process.link_resolver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_resolver_register.cpp
  DEPS pipeline_link_resolver)

norvane_test(pipeline_link_resolver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_resolver_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/link_resolver_pdf_test.cpp
  DEPS pipeline_link_resolver host_logging)
