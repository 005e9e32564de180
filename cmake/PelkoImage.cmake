# The loader of the boot image and the packing of kernels into images.
#
# pelko_define_loader() (called by boot/) gathers everything tools/pelko-pack links around
# a kernel into ${CMAKE_BINARY_DIR}/loader: the linker script, the payload's assembly, one
# archive of the boot objects (linked whole) and the archives of the decompression side.
#
# pelko_pack_kernel(TARGET name KERNEL file [BSS_SIZE n] OUTPUT file [DEPENDS ...])
# packs KERNEL (a raw binary or an ELF file, or a target whose file is one) into the image
# OUTPUT, and keeps the linked ELF as OUTPUT.elf. BSS_SIZE is the zero-initialised size
# behind a raw kernel (KLSZ value 2, default 0); an ELF kernel gives its own. DEPENDS
# names the targets or files that produce KERNEL. The target `name` builds the image.
# Relative KERNEL and OUTPUT paths are taken in the current build directory.
# Nothing is defined when the loader is incomplete (PELKO_LOADER_AVAILABLE is false).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Cache variables, so that every directory sees them, whichever included this file.
set(PELKO_LOADER_DIR ${CMAKE_BINARY_DIR}/loader CACHE INTERNAL "")
set(PELKO_PACK ${CMAKE_SOURCE_DIR}/tools/pelko-pack CACHE INTERNAL "")
set(PELKO_PACK_TOOLS ${PELKO_PACK} ${CMAKE_SOURCE_DIR}/tools/check_absolute_words.py
    CACHE INTERNAL "")
set(PELKO_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")

function(pelko_define_loader)
  cmake_parse_arguments(L "" "LINKER_SCRIPT;PAYLOAD_SOURCE" "OBJECTS;LIBRARIES" ${ARGN})
  set(missing)
  foreach(t ${L_OBJECTS} ${L_LIBRARIES})
    if(NOT TARGET ${t})
      list(APPEND missing ${t})
    endif()
  endforeach()
  if(missing)
    message(STATUS "Boot image loader incomplete (no ${missing}): no images are packed")
    set(PELKO_LOADER_AVAILABLE FALSE CACHE INTERNAL "")
    return()
  endif()

  # The boot objects in one archive, in the order given: the sections of the cache
  # stretch keep the order of their objects.
  set(objects)
  foreach(t ${L_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${t}>)
  endforeach()
  add_library(pelko_loader_objects STATIC ${objects})
  set_target_properties(pelko_loader_objects PROPERTIES LINKER_LANGUAGE C)

  set(archives $<TARGET_FILE:pelko_loader_objects>)
  set(names $<TARGET_FILE_NAME:pelko_loader_objects>)
  set(library_names)
  foreach(t ${L_LIBRARIES})
    list(APPEND archives $<TARGET_FILE:${t}>)
    list(APPEND library_names $<TARGET_FILE_NAME:${t}>)
  endforeach()
  # Debian's armel libfdt is ARMv5TE code. The firmware path's boot tree uses it in every
  # image (UEFI firmware runs on ARMv7); on the boot-loader path only the memory-start check
  # of the ARMv4T and later images calls it (tests/image/reachable_code).
  if(TARGET pelko_libfdt)
    get_target_property(fdt_links pelko_libfdt INTERFACE_LINK_LIBRARIES)
    foreach(item ${fdt_links})
      if(item MATCHES "\\.a$" AND EXISTS ${item})
        list(APPEND archives ${item})
        get_filename_component(name ${item} NAME)
        list(APPEND library_names ${name})
      endif()
    endforeach()
  endif()

  list(JOIN library_names " " library_line)
  file(GENERATE OUTPUT ${PELKO_LOADER_DIR}/loader.conf CONTENT
"# Read by tools/pelko-pack: how to link a boot image around a payload.
march=${PELKO_ARCH}
objects=${names}
libraries=${library_line}
")
  set(stamp ${PELKO_LOADER_DIR}/loader.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELKO_LOADER_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${archives} ${L_LINKER_SCRIPT}
            ${L_PAYLOAD_SOURCE} ${PELKO_LOADER_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS pelko_loader_objects ${L_LIBRARIES} ${L_LINKER_SCRIPT} ${L_PAYLOAD_SOURCE}
    COMMENT "Gathering the boot image loader in ${PELKO_LOADER_DIR}"
    VERBATIM)
  add_custom_target(pelko_loader ALL DEPENDS ${stamp})
  set(PELKO_LOADER_STAMP ${stamp} CACHE INTERNAL "")
  set(PELKO_LOADER_AVAILABLE TRUE CACHE INTERNAL "")
endfunction()

function(pelko_pack_kernel)
  cmake_parse_arguments(P "" "TARGET;KERNEL;BSS_SIZE;OUTPUT" "DEPENDS" ${ARGN})
  if(NOT P_TARGET OR NOT P_KERNEL OR NOT P_OUTPUT)
    message(FATAL_ERROR "pelko_pack_kernel: TARGET, KERNEL and OUTPUT are required")
  endif()
  if(NOT TARGET pelko_loader)
    message(STATUS "pelko_pack_kernel(${P_TARGET}): no loader in this build")
    return()
  endif()
  # Relative paths are taken in the current build directory, where the kernels are made.
  get_filename_component(output ${P_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(depends ${P_DEPENDS})
  if(TARGET ${P_KERNEL})
    set(kernel $<TARGET_FILE:${P_KERNEL}>)
  else()
    get_filename_component(kernel ${P_KERNEL} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  list(APPEND depends ${P_KERNEL})
  set(bss)
  if(DEFINED P_BSS_SIZE)
    set(bss --bss-size ${P_BSS_SIZE})
  endif()
  add_custom_command(OUTPUT ${output} ${output}.elf
    BYPRODUCTS ${output}.elf.map
    COMMAND ${PELKO_PYTHON} ${PELKO_PACK} --loader ${PELKO_LOADER_DIR} ${bss}
            --elf ${output}.elf -o ${output} ${kernel}
    DEPENDS ${depends} pelko_loader ${PELKO_LOADER_STAMP} ${PELKO_PACK_TOOLS}
    COMMENT "Packing ${P_KERNEL} into ${output}"
    VERBATIM)
  add_custom_target(${P_TARGET} ALL DEPENDS ${output})
endfunction()
