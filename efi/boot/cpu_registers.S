@ The coprocessor reads of the processor check (cpu_registers.h). Assembled for ARMv4:
@ every processor the firmware path may start on can run them.

#include "asm_macros.inc"

        .text

routine read_sctlr
        ldcopr  r0, SCTLR
        mov     pc, lr
end_routine read_sctlr

@ The encoding is a plain coprocessor read; only a processor in HYP mode gives it meaning.
routine read_hsctlr
        ldcopr  r0, HSCTLR
        mov     pc, lr
end_routine read_hsctlr

routine read_id_mmfr0
        ldcopr  r0, ID_MMFR0
        mov     pc, lr
end_routine read_id_mmfr0
