/* Placeholder UEFI entry (AddressOfEntryPoint) until the UEFI boot flow replaces it: it
 * tells the firmware that booting this way is not supported yet. */
#include "image_constants.inc"

	.syntax unified
	.arm
	.section .text.efi_pe_entry, "ax"

	.global efi_pe_entry
	.type efi_pe_entry, %function
efi_pe_entry:
	ldr r0, =EFI_UNSUPPORTED
	/* UEFI exists only on ARMv7, where this return also switches to a Thumb caller. */
	mov pc, lr
	.size efi_pe_entry, . - efi_pe_entry
	.ltorg
