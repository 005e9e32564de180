/* The boot shim is position independent: linked at 0, run wherever it is entered. */
ENTRY(shim_entry)
SECTIONS
{
    . = 0;
    .text : { KEEP(*(.text.entry)) *(.text*) *(.rodata*) }
    /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
