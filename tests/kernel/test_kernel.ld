/* The test kernel is position independent: linked at 0, run wherever it is entered. Its C
 * part keeps no variables and reaches its constants relative to the program counter, so
 * the image is one block of code and read-only data. */
ENTRY(kernel_entry)
SECTIONS
{
    . = DEFINED(kernel_link_base) ? kernel_link_base : 0;
    .text : { KEEP(*(.text.entry)) *(.text*) *(.rodata*) }
    .got : { *(.got) *(.got.plt) }
    .data : { *(.data*) *(.bss*) *(COMMON) }
    /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) *(.ARM.exidx*) }
}
ASSERT(SIZEOF(.got) == 0, "the test kernel must need no address table: hidden symbols only")
ASSERT(SIZEOF(.data) == 0, "the test kernel keeps no variables: its scratch area is past its end")
