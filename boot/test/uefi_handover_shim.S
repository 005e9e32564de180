/* Stands in for the UEFI side in a quick boot: enters uefi_handover_entry of an image that
 * QEMU's loader device placed in RAM, with the kernel to go to KERNEL_ADDRESS and the device
 * tree QEMU passed as the boot tree. The entry's address is in the word at ENTRY_CELL. */
	.syntax unified
	.arm
	.section .text, "ax"

	.equ KERNEL_ADDRESS, 0x40008000
	.equ ENTRY_CELL, 0x40100000
	.equ FDT_TOTALSIZE, 4

	.global shim_entry
shim_entry:
	mov r1, r2			@ boot_tree
	ldr r2, [r1, #FDT_TOTALSIZE]	@ big-endian
	eor r3, r2, r2, ror #16
	bic r3, r3, #0xff0000
	mov r2, r2, ror #8
	eor r2, r2, r3, lsr #8		@ tree size in host byte order
	ldr r0, =KERNEL_ADDRESS
	ldr r3, =ENTRY_CELL
	ldr pc, [r3]
	.ltorg
