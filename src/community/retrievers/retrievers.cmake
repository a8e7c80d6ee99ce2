norvane_library(retrievers_common
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common.cpp ${CMAKE_CURRENT_LIST_DIR}/rrf.cpp
  DEPS framework_llm net text host_configs host_logging dep::json)

norvane_module(retrievers_fusion_retriever MODULE community.retrievers.fusion_retriever
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fusion_retriever.cpp
  DEPS retrievers_common)

norvane_test(retrievers_fusion_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fusion_retriever_test.cpp
  DEPS retrievers_fusion_retriever dep::httplib)

norvane_module(retrievers_gateway_retriever MODULE community.retrievers.gateway_retriever
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_retriever.cpp
  DEPS retrievers_common)

norvane_test(retrievers_gateway_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_retriever_test.cpp
  DEPS retrievers_gateway_retriever dep::httplib)

norvane_module(retrievers_websearch_retriever MODULE community.retrievers.websearch_retriever
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/websearch_retriever.cpp
  DEPS retrievers_common)

norvane_test(retrievers_websearch_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/websearch_retriever_test.cpp
  DEPS retrievers_websearch_retriever dep::httplib)
