/* Stands in for the UEFI side in a quick boot: enters uefi_handover_entry of an image that
 * QEMU's loader device placed in RAM, with the kernel to go to KERNEL_ADDRESS and the device
 * tree QEMU passed as the boot tree. The entry's address is in the word at ENTRY_CELL.
 * Built with FIRMWARE_MMU_ON it first turns on a flat mapping with caches (ARMv7, SVC),
 * with FIRMWARE_HYP_MMU_ON a flat HYP mapping with caches (entered in HYP). */
	.syntax unified
	.arm
	.section .text, "ax"

	.equ KERNEL_ADDRESS, 0x40008000
	.equ ENTRY_CELL, 0x40100000
	.equ FDT_TOTALSIZE, 4

	.equ PAGE_TABLE, 0x40400000	@ 16 KiB, clear of kernel, image, heap and tree
	.equ RAM_START, 0x40000000
	.equ SECTION_READ_WRITE, 0xc00
	.equ SECTION_UNCACHED, 0x2
	.equ SECTION_WRITE_BACK, 0xe
	.equ SECTION_SIZE, 0x100000
	.equ SCTLR_MCI, 0x1005
	.equ HYP_BLOCK_SIZE, 0x40000000
	.equ HYP_BLOCK_DEVICE, 0x405		@ access flag, block, attribute 1
	.equ HYP_BLOCK_MEMORY, 0x701		@ access flag, inner shareable, block, attribute 0
	.equ HMAIR0_VALUE, 0xff			@ attribute 0 write-back, 1 device
	.equ HTCR_VALUE, 0x80000000		@ the whole 4 GiB through HTTBR

	.global shim_entry
shim_entry:
#ifdef FIRMWARE_MMU_ON
	/* Firmware that hands over with its flat mapping and caches on. */
	ldr r4, =PAGE_TABLE
	mov r5, #0
1:	orr r6, r5, #SECTION_READ_WRITE
	cmp r5, #RAM_START
	orrlo r6, r6, #SECTION_UNCACHED	@ devices
	orrhs r6, r6, #SECTION_WRITE_BACK
	str r6, [r4], #4
	adds r5, r5, #SECTION_SIZE
	bne 1b
	ldr r4, =PAGE_TABLE
	mcr p15, 0, r4, c2, c0, 0	@ TTBR0
	mov r4, #0
	mcr p15, 0, r4, c2, c0, 2	@ TTBCR
	mcr p15, 0, r4, c8, c7, 0	@ all TLBs
	mvn r4, #0
	mcr p15, 0, r4, c3, c0, 0	@ DACR: no permission checks
	mrc p15, 0, r4, c1, c0, 0
	ldr r5, =SCTLR_MCI
	orr r4, r4, r5
	mcr p15, 0, r4, c1, c0, 0
	.arch armv7-a
	isb
#endif
#ifdef FIRMWARE_HYP_MMU_ON
	/* Firmware that hands over in HYP with its own flat HYP mapping and caches on:
	 * four 1 GiB blocks, the first for devices, the rest write-back memory. */
	.arch armv7ve
	ldr r4, =PAGE_TABLE
	ldr r5, =HYP_BLOCK_DEVICE
	mov r6, #0
	str r5, [r4], #4
	str r6, [r4], #4		@ upper half of the descriptor
	ldr r5, =HYP_BLOCK_MEMORY		@ block 0, stepped to 1, 2, 3
	mov r7, #3
2:	add r5, r5, #HYP_BLOCK_SIZE
	str r5, [r4], #4
	str r6, [r4], #4
	subs r7, r7, #1
	bne 2b
	ldr r4, =HMAIR0_VALUE
	mcr p15, 4, r4, c10, c2, 0	@ HMAIR0
	ldr r4, =HTCR_VALUE
	mcr p15, 4, r4, c2, c0, 2	@ HTCR
	ldr r4, =PAGE_TABLE
	mov r5, #0
	mcrr p15, 4, r4, r5, c2		@ HTTBR
	isb
	mcr p15, 4, r4, c8, c7, 0	@ HYP TLBs
	dsb
	mrc p15, 4, r4, c1, c0, 0
	ldr r5, =SCTLR_MCI
	orr r4, r4, r5
	mcr p15, 4, r4, c1, c0, 0	@ HSCTLR
	isb
#endif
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
