# ARM user-space programs (armel: ARMv5TE, soft float) run under qemu-arm, so unit tests see
# the image's 32-bit size_t, unsigned char and alignment rules.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_ASM_COMPILER arm-linux-gnueabi-gcc)
set(PELKO_UNIT_SYSROOT /usr/arm-linux-gnueabi)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${PELKO_UNIT_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${PELKO_UNIT_SYSROOT} /usr/lib/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
