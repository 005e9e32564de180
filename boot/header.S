@ The first 4 KiB of the image: the A32 prologue that boot loaders execute, the boot-image
@ header words, and the PE/COFF headers that UEFI firmware reads. Every value that depends
@ on the layout comes from the linker script's symbols.

#include "asm_macros.inc"

        .section .header, "ax"

        .equ    IMAGE_MAGIC, 0x016f2818
        .equ    BYTE_ORDER_FLAG, 0x04030201
        .equ    TABLE_MAGIC, 0x45454545

        .equ    PE_MACHINE_ARM_THUMB, 0x1c2
        .equ    PE_SECTION_COUNT, 2
@ executable image, line numbers stripped, 32-bit machine, debug information stripped;
@ relocations are not marked stripped, so firmware may load the image anywhere
        .equ    PE_FILE_CHARACTERISTICS, 0x306
        .equ    PE32_MAGIC, 0x10b
        .equ    PE_LINKER_MAJOR, 0x02
        .equ    PE_LINKER_MINOR, 0x14
        .equ    PE_SUBSYSTEM_EFI_APPLICATION, 10
        .equ    PE_DATA_DIRECTORY_COUNT, 6
        .equ    PE_TEXT_CHARACTERISTICS, 0x60000020 @ code, execute, read
        .equ    PE_DATA_CHARACTERISTICS, 0xc0000040 @ initialised data, read, write

        .global image_start
image_start:
        @ The first two bytes of this instruction are the DOS signature "MZ"; the second
        @ instruction undoes the first, so r5 leaves the prologue as it came.
        eor     r5, r5, #0x4d000
        eor     r5, r5, #0x4d000
        .rept   6
        mov     r0, r0
        .endr
        b       boot_entry

        .global boot_image_header
boot_image_header:
        .word   IMAGE_MAGIC
        .word   0                               @ load_start: linked at 0, runs anywhere
        .word   load_end
        .word   BYTE_ORDER_FLAG
        .word   TABLE_MAGIC
        .word   header_extension_table          @ table_offset
        .word   pe_signature - image_start      @ pe_header_offset, also the DOS e_lfanew

pe_signature:
        .ascii  "PE\0\0"

coff_file_header:
        .short  PE_MACHINE_ARM_THUMB
        .short  PE_SECTION_COUNT
        .word   0                               @ TimeDateStamp
        .word   0                               @ PointerToSymbolTable
        .word   0                               @ NumberOfSymbols
        .short  optional_header_end - optional_header
        .short  PE_FILE_CHARACTERISTICS

optional_header:
        .short  PE32_MAGIC
        .byte   PE_LINKER_MAJOR, PE_LINKER_MINOR
        .word   pe_text_size                    @ SizeOfCode
        .word   pe_data_virtual_size            @ SizeOfInitializedData
        .word   0                               @ SizeOfUninitializedData
        .word   uefi_image_entry                @ AddressOfEntryPoint
        .word   text_start                      @ BaseOfCode
        .word   data_start                      @ BaseOfData
        .word   0                               @ ImageBase
        .word   PE_SECTION_ALIGNMENT
        .word   PE_FILE_ALIGNMENT
        .short  0, 0                            @ operating system version
        .short  1, 0                            @ image version
        .short  0, 0                            @ subsystem version
        .word   0                               @ Win32VersionValue
        .word   pe_image_size                   @ SizeOfImage
        .word   PE_HEADERS_SIZE
        .word   0                               @ CheckSum
        .short  PE_SUBSYSTEM_EFI_APPLICATION
        .short  0                               @ DllCharacteristics
        .word   0, 0, 0, 0                      @ stack and heap reserve and commit
        .word   0                               @ LoaderFlags
        .word   PE_DATA_DIRECTORY_COUNT
        @ export, import, resource, exception, certificate, base relocation: all empty
        .rept   PE_DATA_DIRECTORY_COUNT
        .word   0, 0
        .endr
optional_header_end:

section_table:
        .ascii  ".text\0\0\0"
        .word   pe_text_size                    @ VirtualSize
        .word   text_start                      @ VirtualAddress
        .word   pe_text_size                    @ SizeOfRawData
        .word   text_start                      @ PointerToRawData
        .word   0, 0                            @ PointerToRelocations, PointerToLinenumbers
        .short  0, 0                            @ NumberOfRelocations, NumberOfLinenumbers
        .word   PE_TEXT_CHARACTERISTICS

        .ascii  ".data\0\0\0"
        .word   pe_data_virtual_size
        .word   data_start
        .word   pe_data_raw_size
        .word   data_start
        .word   0, 0
        .short  0, 0
        .word   PE_DATA_CHARACTERISTICS
section_table_end:

        .if     section_table_end - image_start - 0x138
        .error  "the PE section table must end at 0x138"
        .endif

        .word   A32_NOP, A32_NOP
        .org    PE_HEADERS_SIZE
