/* U(x): the number x as an unsigned value in C and C++, and as the plain number in the
 * assembly and the linker script, which know no suffix. One definition of a constant then
 * serves all of them, and C and C++ compare and shift it as the unsigned 32-bit value the
 * assembly means. */
#pragma once

#if defined(__ASSEMBLER__) || defined(PELKO_LINKER_SCRIPT)
#define U(x) x
#elif defined(__cplusplus)
/* A function in C++: a macro named U would rewrite the U(...) of every template whose type
 * parameter is called U (GoogleTest has them). It gives the unsigned literal's value. */
consteval unsigned int U(unsigned int x) {
    return x;
}
#else
#define U(x) x##U
#endif
