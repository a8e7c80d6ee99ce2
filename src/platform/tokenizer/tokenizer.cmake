# Byte-pair-encoding tokenizer ("cl100k_base"). The build fetches its rank
# file and checks the file's digest (scripts/install.d/tokenizer-data.sh, a
# no-op once the file is there); the install rule puts it in
# <prefix>/share/norvane/, where the installed program looks first.
norvane_library(tokenizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer.cpp
  DEPS text os dep::pcre2)

add_custom_target(tokenizer_data ALL
  COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/install.d/tokenizer-data.sh"
  COMMENT "Checking the tokenizer's rank file"
  VERBATIM)
add_dependencies(tokenizer tokenizer_data)
install(FILES "${CMAKE_SOURCE_DIR}/third_party/data/cl100k_base.tiktoken"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/norvane")

norvane_test(tokenizer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer_test.cpp
  DEPS tokenizer)
