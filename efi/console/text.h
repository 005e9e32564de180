// Byte-level helpers for the UTF-8 kernel command line and the values of its options. None
// allocates, calls the firmware or keeps state; white space and digits are decided by
// char_class_table.
#pragma once

#include "c_library_names.h"

#include <stddef.h>
#include <stdint.h>

namespace pelko::efi {

// Cuts the next argument out of a writable command line, in place: *param is its name and
// *value its value after the first "=" (NULL without one). Double quotes group white space
// into the argument; an opening quote of the argument or of its value is dropped together
// with a quote just before the argument's end. Writes only NUL bytes, and only inside the
// argument. Returns the start of the following argument, past its white space (the NUL at
// the end of the text).
char* split_next_argument(char* args, char** param, char** value);

// The first byte at or after s that is not white space (the NUL at the latest).
char* skip_white_space(const char* s);

// 1 when word is one whole item of the comma-separated list, else 0. Items are compared
// exactly, without trimming or case folding.
int word_in_list(const char* list, const char* word);

// An unsigned number in base 8, 10 or 16; base 0 picks 16 for "0x" followed by a digit, 8
// for a leading "0", else 10. No sign or white space is accepted, and the value wraps
// modulo 2^64. *end (when end is not NULL) is the first byte not used.
uint64_t string_to_u64(const char* s, char** end, unsigned base);

// The first occurrence of needle in haystack; haystack for an empty needle; else NULL.
PELKO_EFI_C_NAME char* strstr(const char* haystack, const char* needle);

// -1, 0 or 1 by the first differing unsigned byte within n bytes; a shared NUL ends it.
PELKO_EFI_C_NAME int strncmp(const char* a, const char* b, size_t n);

// Number routines of the library that the boot flow itself does not use.

// An optionally negative number: the low 32 bits of string_to_u64, negated after a "-".
int32_t string_to_long(const char* s, char** end, unsigned base);

// Reads an optionally negative integer (base 0) at *cursor into *out (0 when no digit
// follows) and moves the cursor past it. Returns 0 when *cursor is NULL, at the NUL or at
// no digit; 2 when a "," follows (the cursor moves past it); 3 when a "-" follows (the
// cursor stays on it); else 1.
[[nodiscard]] int next_int_in_list(const char** cursor, int* out);

// Reads a comma-separated list of integers and ranges "a-b" into ints[1] onward, at most
// nints - 1 values, and their number into ints[0]. With nints 0 (or less) it stores no
// value and only counts them into ints[0]. Returns where parsing stopped.
const char* parse_int_list(const char* s, int nints, int* ints);

// string_to_u64 in base 0 and then one optional suffix K, M, G, T, P or E (either case),
// which scales by 2^10 .. 2^60 and is consumed.
uint64_t parse_size(const char* s, char** end);

} // namespace pelko::efi
