/* The output of the firmware-mode report, and of the firmware probe's (tests/system/uefi/probe):
 * text appended to a small buffer that goes out through semihosting whenever it fills, so a
 * line may be longer than the buffer. */
#ifndef REPORT_OUTPUT_H
#define REPORT_OUTPUT_H

#include <stdint.h>

#define REPORT_BUFFER_SIZE 1024

struct report {
    char* buffer; /* REPORT_BUFFER_SIZE bytes */
    uint32_t used;
};

void report_flush(struct report* r);
void report_char(struct report* r, char c);
void report_text(struct report* r, const char* text);
/* The low `digits` hex digits of value, most significant first. */
void report_hex(struct report* r, uint64_t value, int digits);
/* " key=" and then the value's hex digits. */
void report_field(struct report* r, const char* key, uint64_t value, int digits);
/* " key=" and two hex digits for each byte. */
void report_bytes(struct report* r, const char* key, const uint8_t* bytes, uint32_t count);
/* " guid=" and the GUID whose 16 bytes, as firmware stores them, are at `bytes`, in its text
 * form (8-4-4-4-12 hex digits). */
void report_guid(struct report* r, const uint8_t* bytes);
/* A line's start: "PELKO-UEFI " and its kind. */
void report_line(struct report* r, const char* kind);
void report_end_line(struct report* r);

#endif
