# The console output and the message printer. Included by efi/console/CMakeLists.txt.
add_library(pelko_efi_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/output_utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_message.cpp)
target_include_directories(pelko_efi_console PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelko_efi_console PUBLIC pelko_efi_firmware pelko_efi_format)
