// The formatting engine the printer hands its messages to.
#pragma once

#include <stdarg.h>
#include <stddef.h>

extern "C" int vsnprintf(char* buf, size_t size, const char* fmt, va_list args);
