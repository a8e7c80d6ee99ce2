norvane_module(models_zorllm MODULE community.models.zorllm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zorllm.cpp ${CMAKE_CURRENT_LIST_DIR}/zorllm_devtools.cpp
  DEPS framework_llm net)

norvane_test(models_zorllm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zorllm_test.cpp
  DEPS "$<LINK_LIBRARY:WHOLE_ARCHIVE,models_zorllm>" dep::httplib)
