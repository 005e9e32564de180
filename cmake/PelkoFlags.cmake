# Compiler settings shared by every target of a preset.

# The loader's own code: no exceptions, RTTI or thread-safe statics anywhere, so the same
# sources behave alike in the image and in the test builds.
set(PELKO_CXX_LANGUAGE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# Every preset fails on a warning in our code. Third-party code built in the tree opts out:
# GoogleTest (cmake/PelkoGoogleTest.cmake) and the LZMA SDK's decoder (built with -w).
set(PELKO_WARNING_FLAGS -Wall -Wextra -Werror)

if(PELKO_BUILD STREQUAL "image")
  # A32 only, soft float, freestanding, position independent: the image runs wherever it
  # is loaded and forms every address relative to the program counter. Enums are 32 bits,
  # as firmware records and Debian's libfdt expect.
  set(PELKO_TARGET_FLAGS -marm -march=${PELKO_ARCH} -mfloat-abi=soft)
  add_compile_options(
    ${PELKO_TARGET_FLAGS}
    -ffreestanding -nostdlib -fno-common -ffunction-sections -fdata-sections -fno-short-enums
    -fpie -fvisibility=hidden -fno-plt
    "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/hidden_visibility.h>"
    ${PELKO_WARNING_FLAGS}
    "$<$<COMPILE_LANGUAGE:CXX>:${PELKO_CXX_LANGUAGE_FLAGS}>"
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-use-cxa-atexit>")
  add_link_options(${PELKO_TARGET_FLAGS} -nostdlib -nostartfiles -static)
  add_compile_definitions(PELKO_IMAGE=1)
elseif(PELKO_BUILD STREQUAL "unit")
  # -Wno-psabi: GCC notes on every std container iterator passed by value that its ARM
  # argument passing changed in GCC 7.1; the tests link nothing built by an older compiler.
  add_compile_options(-marm ${PELKO_WARNING_FLAGS} -Wno-psabi)
  add_compile_definitions(PELKO_UNIT=1)
elseif(PELKO_BUILD STREQUAL "host")
  add_compile_options(${PELKO_WARNING_FLAGS})
  add_compile_definitions(PELKO_HOST=1)
else()
  message(FATAL_ERROR "PELKO_BUILD must be image, unit or host, not '${PELKO_BUILD}'")
endif()

# Flags for code that must keep byte loops as byte loops: the string and memory primitives
# may not be merged into word accesses nor recognised as calls to themselves.
set(PELKO_BYTEWISE_FLAGS
  -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns -fno-store-merging
  -fno-tree-vectorize -fno-tree-slp-vectorize)
