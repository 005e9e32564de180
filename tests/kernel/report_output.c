/*
 * Formats report text into a caller-supplied buffer and sends it to the semihosting host in
 * NUL-terminated pieces. Every formatter ends up in report_char, which alone appends and flushes
 * when the buffer is full. Ending a line does not flush, so the caller must call report_flush to
 * get the last piece out.
 */
#include "report_output.h"

#include "bytes.h"

#define SEMIHOSTING_SYS_WRITE0 0x04

static void semihosting_write0(const char* text) {
    /* The call takes its operation number in r0 and its argument in r1. r0 is marked as changed
       because the result comes back in it, and the memory clobber makes the compiler store the
       buffer's text before the call. */
    register uint32_t operation __asm__("r0") = SEMIHOSTING_SYS_WRITE0;
    register const char* argument __asm__("r1") = text;
    /* QEMU takes this call before the processor does; were it taken as an exception in
     * SVC mode, it would overwrite lr. */
    __asm__ volatile("svc #0x123456" : "+r"(operation) : "r"(argument) : "memory", "lr");
}

void report_flush(struct report* r) {
    if (r->used == 0) {
        return;
    }
    r->buffer[r->used] = 0;
    semihosting_write0(r->buffer);
    r->used = 0;
}

void report_char(struct report* r, char c) {
    r->buffer[r->used++] = c;
    /* Flushing at 1023 characters keeps the last byte free for the NUL that report_flush writes. */
    if (r->used == REPORT_BUFFER_SIZE - 1) {
        report_flush(r);
    }
}

void report_text(struct report* r, const char* text) {
    while (*text) {
        report_char(r, *text++);
    }
}

void report_hex(struct report* r, uint64_t value, int digits) {
    /* Two 32-bit halves: a 64-bit shift by a variable count would need a library call. */
    uint32_t high = (uint32_t)(value >> 32);
    uint32_t low = (uint32_t)value;
    for (int i = digits - 1; i >= 0; --i) {
        /* Digit i covers bits 4i to 4i+3, so digits 8 and up come from the high half: digit 9 is
           high shifted by 4. digits may be at most 16, or the shift would exceed the half's width. */
        uint32_t nibble = i >= 8 ? (high >> ((i - 8) * 4)) & 0xf : (low >> (i * 4)) & 0xf;
        report_char(r, (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10));
    }
}

void report_field(struct report* r, const char* key, uint64_t value, int digits) {
    report_char(r, ' ');
    report_text(r, key);
    report_char(r, '=');
    report_hex(r, value, digits);
}

void report_bytes(struct report* r, const char* key, const uint8_t* bytes, uint32_t count) {
    report_char(r, ' ');
    report_text(r, key);
    report_char(r, '=');
    for (uint32_t i = 0; i < count; ++i) {
        report_hex(r, bytes[i], 2);
    }
}

/* The first three groups are little-endian numbers, so bytes 78 56 34 12 print as 12345678. The
   second word holds two 16-bit groups, low half first; the last eight bytes print in stored order. */
void report_guid(struct report* r, const uint8_t* bytes) {
    report_text(r, " guid=");
    report_hex(r, le32(bytes), 8);
    report_char(r, '-');
    report_hex(r, le32(bytes + 4) & 0xffff, 4);
    report_char(r, '-');
    report_hex(r, le32(bytes + 4) >> 16, 4);
    for (int i = 8; i < 16; ++i) {
        if (i == 8 || i == 10) {
            report_char(r, '-');
        }
        report_hex(r, bytes[i], 2);
    }
}

void report_line(struct report* r, const char* kind) {
    report_text(r, "PELKO-UEFI ");
    report_text(r, kind);
}

void report_end_line(struct report* r) {
    report_char(r, '\n');
}
