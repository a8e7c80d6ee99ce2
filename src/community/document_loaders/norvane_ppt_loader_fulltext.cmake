norvane_module(norvane_ppt_loader_fulltext MODULE community.document_loaders.norvane_ppt_loader_fulltext
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_fulltext.cpp
  DEPS norvane_ppt_loader_core text os dep::fmt)

norvane_test(norvane_ppt_loader_fulltext_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/norvane_ppt_loader_fulltext_test.cpp
  DEPS norvane_ppt_loader_fulltext)
