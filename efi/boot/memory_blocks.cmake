# The firmware-memory routines the boot flow is built from: the memory map and the page
# allocators, and the configuration-table lookup. Included by efi/boot/CMakeLists.txt.
pelko_efi_library(pelko_efi_memory
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_allocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/first_fit_allocation.cpp)

pelko_efi_library(pelko_efi_configuration_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configuration_table.cpp)
