@ Placeholder UEFI entry (AddressOfEntryPoint) until the UEFI boot flow replaces it: it
@ tells the firmware that booting this way is not supported yet.

#include "asm_macros.inc"

        .section .text.efi_pe_entry, "ax"

        .equ    EFI_UNSUPPORTED, 0x80000003

routine efi_pe_entry
        ldr     r0, =EFI_UNSUPPORTED
        @ UEFI exists only on ARMv7, where this return also switches to a Thumb caller.
        mov     pc, lr
end_routine efi_pe_entry
        .ltorg
