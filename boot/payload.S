@ The payload: the kernel's .xz stream with its decompressed length behind it. Assembled
@ by the packer for each kernel, with
@   PELKO_PAYLOAD_STREAM   the path of the .xz stream, a string
@   PELKO_INFLATED_SIZE    the kernel's length in bytes
@   PELKO_KERNEL_BSS_SIZE  the kernel's zero-initialised size behind its image

        .section .payload, "a"

        .global payload_start, payload_end, inflated_size_word, kernel_bss_size
        .set    kernel_bss_size, PELKO_KERNEL_BSS_SIZE

payload_start:
        .incbin PELKO_PAYLOAD_STREAM
@ No alignment: the head reads this word a byte at a time.
inflated_size_word:
        .byte   (PELKO_INFLATED_SIZE) & 0xff
        .byte   ((PELKO_INFLATED_SIZE) >> 8) & 0xff
        .byte   ((PELKO_INFLATED_SIZE) >> 16) & 0xff
        .byte   ((PELKO_INFLATED_SIZE) >> 24) & 0xff
payload_end:
