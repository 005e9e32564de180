# The formatting engine and the command-line text helpers. In the image they link the
# project's string primitives; test builds take strlen, strnlen and memcmp from the C
# library, whose behaviour is the same.
pelko_efi_library(pelko_efi_format
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/format_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_integer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_utf16.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimal_digits.cpp)

pelko_efi_library(pelko_efi_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/char_class_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/split_argument.cpp
    ${CMAKE_CURRENT_LIST_DIR}/word_in_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_to_number.cpp
    ${CMAKE_CURRENT_LIST_DIR}/int_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_search.cpp)
