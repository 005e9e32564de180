# libFuzzer targets of the host preset. They are built by clang++ whatever compiler the preset
# uses (libFuzzer comes with clang), with AddressSanitizer and UndefinedBehaviorSanitizer, in
# one command from the sources of the code they run, and ctest runs each for a bounded time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PELKO_CLANGXX clang++ REQUIRED)
find_program(PELKO_CLANG clang REQUIRED)

set(PELKO_FUZZ_FLAGS -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
    -DPELKO_HOST=1)

# pelko_fuzzer(<name> SOURCES <files...> [LIBRARIES <targets...>] [INCLUDES <dirs...>]
#              [SYSTEM_INCLUDES <dirs...>] [DEFINES <NAME=VALUE...>] [DEPENDS <files...>]
#              [TEST <test name>] [SECONDS <n>] [TIMEOUT <n>] [CORPUS <dir>] [SEEDS <dir>]
#              [OPTIONS <libFuzzer options...>])
#
# Builds the fuzzer <name> in this build directory (target <name>_target, part of ALL) from
# SOURCES and every source of LIBRARIES, our own code with the preset's language and warning
# flags. The libraries' source directories come before INCLUDES on the include path. A C
# source of theirs (the LZMA SDK's decoder) is compiled alone by clang, with the options the
# library gives that file. The headers of the include directories rebuild the fuzzer when
# they change; DEPENDS are files made along with it (its seeds).
#
# The test TEST (default <name>) runs the fuzzer for SECONDS (default 20) within TIMEOUT
# (default 120) over the corpus directory CORPUS (default <name>_corpus here, kept between
# runs) and the seed directory SEEDS, with the further OPTIONS (-seed=1, -max_len=4096,
# -dict=FILE, ...).
function(pelko_fuzzer name)
  cmake_parse_arguments(F "" "TEST;SECONDS;TIMEOUT;CORPUS;SEEDS"
                        "SOURCES;LIBRARIES;INCLUDES;SYSTEM_INCLUDES;DEFINES;DEPENDS;OPTIONS" ${ARGN})
  if(F_UNPARSED_ARGUMENTS OR NOT F_SOURCES)
    message(FATAL_ERROR "pelko_fuzzer(${name} SOURCES <files...> ...): see cmake/PelkoFuzzer.cmake")
  endif()
  if(NOT F_TEST)
    set(F_TEST ${name})
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 120)
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  endif()
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name})

  list(TRANSFORM F_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set(sources ${F_SOURCES})
  set(c_sources)
  set(dirs)
  foreach(library ${F_LIBRARIES})
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(dir ${library} SOURCE_DIR)
    list(APPEND dirs ${dir})
    foreach(source ${library_sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      if(source MATCHES "\\.c$")
        get_source_file_property(options ${source} DIRECTORY ${dir} COMPILE_OPTIONS)
        if(NOT options)
          set(options)
        endif()
        list(APPEND c_sources ${source})
        set(options_of_${source} ${options})
      else()
        list(APPEND sources ${source})
      endif()
    endforeach()
  endforeach()
  list(APPEND dirs ${F_INCLUDES})
  list(REMOVE_DUPLICATES dirs)

  set(include_flags)
  set(headers)
  foreach(dir ${dirs})
    list(APPEND include_flags -I${dir})
    file(GLOB dir_headers ${dir}/*.h)
    list(APPEND headers ${dir_headers})
  endforeach()
  foreach(dir ${F_SYSTEM_INCLUDES})
    list(APPEND include_flags -isystem ${dir})
  endforeach()
  list(TRANSFORM F_DEFINES PREPEND -D)
  set(flags ${PELKO_FUZZ_FLAGS} ${F_DEFINES} ${include_flags})

  set(objects)
  set(object_commands)
  foreach(source ${c_sources})
    cmake_path(GET source STEM stem)
    set(object ${fuzzer}-${stem}.o)
    list(APPEND object_commands
      COMMAND ${PELKO_CLANG} ${PELKO_WARNING_FLAGS} ${flags} ${options_of_${source}}
              -c ${source} -o ${object})
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(
    OUTPUT ${fuzzer}
    ${object_commands}
    COMMAND ${PELKO_CLANGXX} -std=c++20 ${PELKO_CXX_LANGUAGE_FLAGS} ${PELKO_WARNING_FLAGS}
            ${flags} ${sources} ${objects} -o ${fuzzer}
    DEPENDS ${sources} ${c_sources} ${headers}
    COMMENT "Building ${name} with clang++"
    VERBATIM)
  add_custom_target(${name}_target ALL DEPENDS ${fuzzer} ${F_DEPENDS})

  file(MAKE_DIRECTORY ${F_CORPUS})
  add_test(NAME ${F_TEST}
    COMMAND ${fuzzer} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 ${F_OPTIONS} ${F_CORPUS} ${F_SEEDS})
  set_tests_properties(${F_TEST} PROPERTIES TIMEOUT ${F_TIMEOUT} LABELS "host;fuzz")
endfunction()

# pelko_fuzz_seeds(<dir> SCRIPT <script> [ARGUMENTS <arguments...>] [DEPENDS <files...>]):
# the Python script, given ARGUMENTS and then <dir>, writes a fuzzer's seeds into <dir> at
# build time; <dir>.made marks it done, for the fuzzer's DEPENDS.
function(pelko_fuzz_seeds dir)
  cmake_parse_arguments(S "" "SCRIPT" "ARGUMENTS;DEPENDS" ${ARGN})
  if(S_UNPARSED_ARGUMENTS OR NOT S_SCRIPT)
    message(FATAL_ERROR "pelko_fuzz_seeds(${dir} SCRIPT <script> ...)")
  endif()
  cmake_path(ABSOLUTE_PATH S_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_command(
    OUTPUT ${dir}.made
    COMMAND ${Python3_EXECUTABLE} ${S_SCRIPT} ${S_ARGUMENTS} ${dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}.made
    DEPENDS ${S_SCRIPT} ${S_DEPENDS}
    VERBATIM)
endfunction()
