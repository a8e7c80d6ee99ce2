norvane_library(text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pystr.cpp ${CMAKE_CURRENT_LIST_DIR}/regex.cpp
          ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp ${CMAKE_CURRENT_LIST_DIR}/json.cpp
          ${CMAKE_CURRENT_LIST_DIR}/codec.cpp ${CMAKE_CURRENT_LIST_DIR}/cn2an.cpp
          ${CMAKE_CURRENT_LIST_DIR}/charset.cpp ${CMAKE_CURRENT_LIST_DIR}/latex.cpp
  DEPS dep::pcre2 dep::icu dep::ssl dep::json dep::uchardet)

norvane_test(text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pystr_test.cpp ${CMAKE_CURRENT_LIST_DIR}/numbers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/codec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cn2an_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/charset_test.cpp
  DEPS text)
