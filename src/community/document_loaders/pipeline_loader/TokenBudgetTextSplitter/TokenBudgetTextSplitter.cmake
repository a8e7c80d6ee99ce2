# The token-budget text splitter: `token_budget_splitter` is the code,
# `token_budget_splitter_module` its registration for the host program.
norvane_library(token_budget_splitter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TokenBudgetTextSplitter.cpp
  DEPS text_splitter tokenizer dep::json)
norvane_module(token_budget_splitter_module
  MODULE community.document_loaders.pipeline_loader.TokenBudgetTextSplitter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TokenBudgetTextSplitter_register.cpp
  DEPS token_budget_splitter)

norvane_test(token_budget_splitter_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TokenBudgetTextSplitter_test.cpp
  DEPS token_budget_splitter)
