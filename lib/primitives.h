// The ten string and memory routines of the image. Every subsystem and both libraries
// (libfdt, the payload decoder) link against these, so they keep the C names and
// signatures. Freestanding code includes this header; test builds get the C library's
// declarations, whose names resolve to the same definitions.
#pragma once

#include <stddef.h>

#if defined(PELKO_IMAGE)
#ifdef __cplusplus
extern "C" {
#endif
size_t strlen(const char* s);
size_t strnlen(const char* s, size_t maxlen);
void* memset(void* s, int ch, size_t n);
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int ch, size_t n);
int strcmp(const char* a, const char* b);
char* strchr(const char* s, int ch);
char* strrchr(const char* s, int ch);
#ifdef __cplusplus
}
#endif
#else
#include <string.h>
#endif
