# pelko_efi_library(<name> SOURCES <files...> [LIBS <deps...>])
#
# Declares a library of the UEFI side: a STATIC library of SOURCES whose own directory is on
# its public include path, linked publicly to pelko_efi_firmware (the firmware's types) and
# to LIBS. In the image it also links the string primitives, with lib/ on its private
# include path for their header (elsewhere that header is the C library's <string.h>).
# Every library declared here is listed in the global property PELKO_EFI_LIBRARIES, which
# the image checks read (no .bss, no division), so a new UEFI library is checked the moment
# it exists.
function(pelko_efi_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS OR NOT L_SOURCES)
    message(FATAL_ERROR "pelko_efi_library(${name} SOURCES <files...> [LIBS <deps...>])")
  endif()
  get_property(sealed GLOBAL PROPERTY PELKO_EFI_LIBRARIES_READ)
  if(sealed)
    message(FATAL_ERROR "pelko_efi_library(${name}) after the image checks read the list of "
                        "UEFI libraries: declare it under efi/")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT name STREQUAL "pelko_efi_firmware")
    target_link_libraries(${name} PUBLIC pelko_efi_firmware)
  endif()
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/lib)
  if(PELKO_BUILD STREQUAL "image")
    target_link_libraries(${name} PUBLIC pelko_primitives)
  endif()
  set_property(GLOBAL APPEND PROPERTY PELKO_EFI_LIBRARIES ${name})
endfunction()

# pelko_efi_libraries(<variable>): every library pelko_efi_library() declared. Reading the
# list closes it, so that no library can be declared after a check took its copy.
function(pelko_efi_libraries variable)
  get_property(libraries GLOBAL PROPERTY PELKO_EFI_LIBRARIES)
  if(NOT libraries)
    message(FATAL_ERROR "no UEFI library declared before the checks that read the list")
  endif()
  set_property(GLOBAL PROPERTY PELKO_EFI_LIBRARIES_READ TRUE)
  set(${variable} ${libraries} PARENT_SCOPE)
endfunction()

# pelko_efi_early_code(<targets...>): the libraries whose code runs from the PE entry up to
# the processor check, which refuses a processor the kernel cannot run on: the entry's first
# steps, the check, the console path and the primitives. A firmware may start the image on
# such a processor (ARMv6, say), so the image builds them for the ARMv5TE baseline, or for
# the preset's own where that is older. Every such target is listed in the global property
# PELKO_EFI_EARLY_LIBRARIES, which the image check of their instructions reads.
function(pelko_efi_early_code)
  foreach(target ${ARGN})
    if(PELKO_BUILD STREQUAL "image" AND NOT PELKO_ARCH MATCHES "^armv(4|4t|5te)$")
      target_compile_options(${target} PRIVATE -march=armv5te)
    endif()
    set_property(GLOBAL APPEND PROPERTY PELKO_EFI_EARLY_LIBRARIES ${target})
  endforeach()
endfunction()
