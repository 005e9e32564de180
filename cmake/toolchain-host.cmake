# Native build for the sanitizer checks and fuzzers.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(PELKO_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${PELKO_SANITIZE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PELKO_SANITIZE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${PELKO_SANITIZE_FLAGS}")
