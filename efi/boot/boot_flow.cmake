# The firmware path's own steps: the processor registers it reads, the platform check, the
# boot tree and the exit from boot services, and the entry that runs every step. Included by
# efi/boot/CMakeLists.txt. Their code is A32 assembly or drives it: the host build has none.
if(PELKO_BUILD STREQUAL "host")
  return()
endif()

# The processor registers the platform check reads. read_cpsr is the image's own: the unit
# tests put theirs in its place.
set(cpu_register_sources ${CMAKE_CURRENT_LIST_DIR}/cpu_registers.S)
if(PELKO_BUILD STREQUAL "image")
  list(APPEND cpu_register_sources ${CMAKE_CURRENT_LIST_DIR}/program_status.S)
endif()
pelko_efi_library(pelko_efi_cpu_registers
  SOURCES ${cpu_register_sources}
  LIBS pelko_layout)

# The clean of the data cache by address after the exit: ARMv7 code, run only once the
# processor check has passed.
pelko_efi_library(pelko_efi_data_cache_clean
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_cache_clean.S
  LIBS pelko_layout)

pelko_efi_library(pelko_efi_platform_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_check.cpp
  LIBS pelko_efi_cpu_registers pelko_efi_console pelko_layout)

# The boot benchmark's marks: taken only in a build configured with PELKO_BOOT_BENCHMARK
# (tests/system/benchmark), which hands them to the kernel in /chosen.
pelko_efi_library(pelko_efi_boot_marks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/boot_marks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/generic_timer_count.S
  LIBS pelko_libfdt pelko_layout)
if(PELKO_BOOT_BENCHMARK AND PELKO_BUILD STREQUAL "image")
  target_compile_definitions(pelko_efi_boot_marks PUBLIC PELKO_BOOT_MARKS=1)
endif()

# The boot tree, the exit from boot services and the firmware's own tree.
pelko_efi_library(pelko_efi_boot_tree
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/boot_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exit_boot_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firmware_tree.cpp
  LIBS pelko_efi_memory pelko_efi_configuration_table pelko_efi_runtime_map
       pelko_efi_boot_options pelko_efi_pci_bus_master pelko_efi_console pelko_efi_boot_marks
       pelko_libfdt)

# The entry and its own steps. Where libfdt's GOT words lie is the image's: the unit tests
# link their own running_libfdt_got().
set(entry_sources
  ${CMAKE_CURRENT_LIST_DIR}/uefi_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmware_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_reservation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_data_clean.cpp)
if(PELKO_BUILD STREQUAL "image")
  list(APPEND entry_sources ${CMAKE_CURRENT_LIST_DIR}/running_libfdt_got.cpp)
endif()
pelko_efi_library(pelko_efi_entry
  SOURCES ${entry_sources}
  LIBS pelko_efi_platform_check pelko_efi_boot_tree pelko_efi_data_cache_clean
       pelko_efi_load_options pelko_efi_boot_options pelko_efi_kernel_placement
       pelko_efi_configuration_table pelko_efi_runtime_map pelko_efi_text
       pelko_efi_secure_boot pelko_efi_device_tree_files pelko_efi_initrd
       pelko_efi_framebuffer pelko_efi_random_seed pelko_efi_tpm_event_log pelko_efi_boot_marks)
