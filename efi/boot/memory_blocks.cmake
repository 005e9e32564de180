# The firmware-memory routines the boot flow is built from: the memory map and the page
# allocators, the configuration-table lookup, the kernel placement and the runtime virtual
# map. Included by efi/boot/CMakeLists.txt.
pelko_efi_library(pelko_efi_memory
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_allocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/first_fit_allocation.cpp)

pelko_efi_library(pelko_efi_configuration_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configuration_table.cpp)

# The kernel's sizes come from the boot side's symbols, which only the image has: the test
# programs link their own running_kernel_sizes().
set(placement_sources
  ${CMAKE_CURRENT_LIST_DIR}/kernel_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_sizes.cpp)
if(PELKO_BUILD STREQUAL "image")
  list(APPEND placement_sources ${CMAKE_CURRENT_LIST_DIR}/running_kernel_sizes.cpp)
endif()
pelko_efi_library(pelko_efi_kernel_placement
  SOURCES ${placement_sources}
  LIBS pelko_efi_memory pelko_efi_console pelko_layout)

# The runtime virtual map; novamap_flag, which it reads, is the option parser's.
pelko_efi_library(pelko_efi_runtime_map
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_map.cpp
  LIBS pelko_efi_memory pelko_efi_boot_options)
