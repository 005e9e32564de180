# The decoder tests' fixtures, made at build time by the build machine's xz command from ARM
# code (the cross toolchain's armel C library) and generated data. Shared by the unit and the
# host tests; each build tree makes its own copy.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PELKO_XZ_COMMAND xz REQUIRED)
set(PELKO_XZ_ARM_CODE /usr/arm-linux-gnueabi/lib/libc.so.6 CACHE FILEPATH
    "ARM machine code the decoder fixtures are cut from")
set(PELKO_XZ_TEST_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# pelko_xz_fixtures(TARGET DIR): TARGET makes the fixtures in DIR.
function(pelko_xz_fixtures target dir)
  add_custom_command(
    OUTPUT ${dir}/fixtures.txt
    COMMAND ${Python3_EXECUTABLE} ${PELKO_XZ_TEST_SOURCE_DIR}/make_fixtures.py
            ${dir} ${PELKO_XZ_ARM_CODE} ${PELKO_XZ_COMMAND}
    DEPENDS ${PELKO_XZ_TEST_SOURCE_DIR}/make_fixtures.py ${PELKO_XZ_ARM_CODE}
    COMMENT "Making the decoder's fixtures with xz"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${dir}/fixtures.txt)
endfunction()

# pelko_xz_decoder_test(NAME [SOURCES ...]): a test program over the decoder with the test
# environment (rebase table, counting heap, guarded buffers, fixtures).
function(pelko_xz_decoder_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
  if(NOT TARGET ${name}_fixtures)
    pelko_xz_fixtures(${name}_fixtures ${dir})
  endif()
  pelko_add_test(${name}
    SOURCES ${T_SOURCES} ${PELKO_XZ_TEST_SOURCE_DIR}/test_environment.cpp
    LIBS pelko_xz
    TIMEOUT ${T_TIMEOUT})
  target_include_directories(${name} PRIVATE ${PELKO_XZ_TEST_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE PELKO_XZ_FIXTURE_DIR="${dir}")
  add_dependencies(${name} ${name}_fixtures)
endfunction()
