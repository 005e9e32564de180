# The console output and the message printer. Included by efi/console/CMakeLists.txt.
pelko_efi_library(pelko_efi_console
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/output_utf16.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output_string.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_message.cpp
  LIBS pelko_efi_format)
