@ header_extension_table: what a boot loader may want to know beyond the header words.
@ Nothing in the image reads it; its values are the ones the head and the layout use.

#include "layout.h"

        .section .rodata.header_extension_table, "a"
        .balign 4

        .global header_extension_table, header_extension_table_end
header_extension_table:
        .word   KLSZ_WORDS
        .ascii  "KLSZ"
        .word   inflated_size_word              @ its file offset: the image is linked at 0
        .word   kernel_bss_size                 @ the kernel's zero-initialised area behind it
        .word   KERNEL_OFFSET
        .word   BOOT_HEAP_SIZE
        .if     . - header_extension_table != KLSZ_WORDS * 4
        .error  "the KLSZ entry must be KLSZ_WORDS words long"
        .endif
        .word   0                               @ end of the table
header_extension_table_end:
