// The firmware console: the level-filtered message printer and the UTF-8 to UTF-16 output
// under it. Callable only while boot services run; nothing here allocates, so a step can
// report that an allocation failed.
#pragma once

#include "efi_base.h"
#include "efi_status.h"

#include <stdint.h>

// A message literal starts with the byte 0x01 and its level digit; a shown message with a
// level gets the prefix "EFI stub: ". Text without a marker is always shown, unprefixed.
// An octal escape takes at most three digits, so "\0013" is the byte 0x01 and then "3".
#define MESSAGE_ERROR "\0013"
#define MESSAGE_WARNING "\0014"
#define MESSAGE_INFO "\0016"
#define MESSAGE_DEBUG "\0017"
// Marks text without a level, such as the rest of a line begun by an earlier message.
#define MESSAGE_CONTINUE "\001c"

extern "C" {

// The display threshold: a message of level L is shown when L < log_level. 7 at load; the
// option parser lowers it for "quiet" and raises it for "efi=debug".
extern int32_t log_level;

// Formats fmt into a 256-byte buffer and shows it. Returns 0 when filtered out, -1 when the
// text needed more than 255 bytes (it is shown cut, then "[Message truncated]\n"), else the
// number of text bytes shown (prefix and marker not counted).
int print_message(const char* fmt, ...);

// Shows NUL-terminated UTF-8 text (any bytes accepted) with a carriage return before every
// line feed. The console's status is ignored: a refusing console changes nothing for callers.
void output_string(const char* text);

// One OutputString call on the console the system table names at the time of the call.
[[nodiscard]] EFI_STATUS output_utf16(const CHAR16* text);
}
