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
