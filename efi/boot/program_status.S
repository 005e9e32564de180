@ read_cpsr (cpu_registers.h), alone in its file: the unit tests put their own in its place
@ to enter the checks in modes a user-mode test cannot be in.

#include "asm_macros.inc"

        .text

routine read_cpsr
        mrs     r0, cpsr
        mov     pc, lr
end_routine read_cpsr
