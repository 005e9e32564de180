/* The HYP probe runs where QEMU's loader puts a raw image on virt: RAM + 0x10000. */
ENTRY(probe_entry)
SECTIONS
{
    . = 0x40010000;
    .text : { KEEP(*(.text.entry)) *(.text*) *(.rodata*) }
    .bss : { *(.bss*) }
    /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
