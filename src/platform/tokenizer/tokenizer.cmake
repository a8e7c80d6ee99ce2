# Byte-pair-encoding tokenizer ("cl100k_base"); ranks installed by
# scripts/install.d/tokenizer-data.sh.
norvane_library(tokenizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer.cpp
  DEPS text dep::pcre2)

norvane_test(tokenizer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer_test.cpp
  DEPS tokenizer)
