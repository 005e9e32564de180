/* The probe's PE/COFF headers: a DOS stub that is only its signature and e_lfanew, the PE
 * headers and one section holding code and data, read, write and execute. No base
 * relocations: the probe forms every address relative to the program counter, so firmware
 * may load it anywhere. */
	.syntax unified
	.arm
	.section .header, "a"

	.equ PE_MACHINE_ARM_THUMB, 0x1c2
	.equ PE_FILE_CHARACTERISTICS, 0x306
	.equ PE32_MAGIC, 0x10b
	.equ PE_SECTION_ALIGNMENT, 0x1000
	.equ PE_FILE_ALIGNMENT, 0x200
	.equ PE_HEADERS_SIZE, 0x1000
	.equ PE_SUBSYSTEM_EFI_APPLICATION, 10
	.equ PE_DATA_DIRECTORY_COUNT, 6
	.equ PE_SECTION_CHARACTERISTICS, 0xe0000060	@ code, data, execute, read, write

dos_header:
	.ascii "MZ"
	.org dos_header + 0x3c
	.word pe_signature - dos_header

pe_signature:
	.ascii "PE\0\0"
	.short PE_MACHINE_ARM_THUMB
	.short 1			/* NumberOfSections */
	.word 0, 0, 0			/* TimeDateStamp, symbol table, symbols */
	.short optional_header_end - optional_header
	.short PE_FILE_CHARACTERISTICS

optional_header:
	.short PE32_MAGIC
	.byte 2, 20			/* linker version */
	.word probe_size - PE_HEADERS_SIZE	/* SizeOfCode */
	.word 0, 0			/* SizeOfInitializedData, SizeOfUninitializedData */
	.word efi_main - dos_header	/* AddressOfEntryPoint */
	.word PE_HEADERS_SIZE		/* BaseOfCode */
	.word PE_HEADERS_SIZE		/* BaseOfData */
	.word 0				/* ImageBase */
	.word PE_SECTION_ALIGNMENT
	.word PE_FILE_ALIGNMENT
	.short 0, 0, 1, 0, 0, 0		/* operating system, image and subsystem versions */
	.word 0				/* Win32VersionValue */
	.word probe_size		/* SizeOfImage */
	.word PE_HEADERS_SIZE
	.word 0				/* CheckSum */
	.short PE_SUBSYSTEM_EFI_APPLICATION
	.short 0			/* DllCharacteristics */
	.word 0, 0, 0, 0		/* stack and heap reserve and commit */
	.word 0				/* LoaderFlags */
	.word PE_DATA_DIRECTORY_COUNT
	.rept PE_DATA_DIRECTORY_COUNT
	.word 0, 0
	.endr
optional_header_end:

	.ascii ".text\0\0\0"
	.word probe_size - PE_HEADERS_SIZE	/* VirtualSize */
	.word PE_HEADERS_SIZE		/* VirtualAddress */
	.word probe_size - PE_HEADERS_SIZE	/* SizeOfRawData */
	.word PE_HEADERS_SIZE		/* PointerToRawData */
	.word 0, 0
	.short 0, 0
	.word PE_SECTION_CHARACTERISTICS

	.org dos_header + PE_HEADERS_SIZE
