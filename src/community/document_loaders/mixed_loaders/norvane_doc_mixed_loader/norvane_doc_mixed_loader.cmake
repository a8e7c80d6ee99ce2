# The Word mixed loader (.docx, and .doc after conversion).
norvane_module(norvane_doc_mixed_loader
  MODULE community.document_loaders.mixed_loaders.norvane_doc_mixed_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_walk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_placement.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_picture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_prefetch.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_devtools.cpp
  DEPS mixed_loaders_common_node office_docx image os text text_splitter tokenizer framework pool error host_logging Threads::Threads)

norvane_test(norvane_doc_mixed_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/norvane_doc_mixed_loader_hostile_test.cpp
  DEPS norvane_doc_mixed_loader)
