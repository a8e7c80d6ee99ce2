# The three retriever modules share one library; the plug-in target holds
# their registration and the host program's `retrieve` command.
norvane_library(retrievers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common.cpp ${CMAKE_CURRENT_LIST_DIR}/rrf.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fusion_retriever.cpp ${CMAKE_CURRENT_LIST_DIR}/gateway_retriever.cpp
          ${CMAKE_CURRENT_LIST_DIR}/websearch_retriever.cpp
  DEPS framework_llm net text host_configs host_logging dep::json)

norvane_module(retrievers_modules MODULE community.retrievers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/retrievers_register.cpp ${CMAKE_CURRENT_LIST_DIR}/retrievers_devtools.cpp
  DEPS retrievers)

norvane_test(retrievers_fusion_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fusion_retriever_test.cpp
  DEPS retrievers dep::httplib)

norvane_test(retrievers_gateway_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_retriever_test.cpp
  DEPS retrievers dep::httplib)

norvane_test(retrievers_websearch_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/websearch_retriever_test.cpp
  DEPS retrievers dep::httplib)

norvane_test(retrievers_devtools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/retrievers_devtools_test.cpp
  DEPS "$<LINK_LIBRARY:WHOLE_ARCHIVE,retrievers_modules>" dep::httplib)
