// The decompression side's character output. No device stands behind it, so the progress
// texts and a halt are silent; test builds can watch the bytes through boot_put_char_sink.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Hands each byte of text before its NUL, in order, to boot_put_char.
void boot_put_string(const char* text);
void boot_put_char(unsigned char c);

#if !defined(PELKO_IMAGE)
// Test builds only: when set, boot_put_char passes each byte on to it.
extern void (*boot_put_char_sink)(unsigned char c);
#endif

#ifdef __cplusplus
}
#endif
