// The simple text output and input protocols of the firmware console.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"
#include "efi_status.h"

// Both names are needed before their structs, since the function types take a This pointer to
// them.
typedef struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
typedef struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

// Valid mode numbers run from 0 to MaxMode - 1. Five 4-byte fields and one BOOLEAN make 21 bytes,
// padded to 24.
typedef struct {
    INT32 MaxMode;
    INT32 Mode;
    INT32 Attribute;
    INT32 CursorColumn;
    INT32 CursorRow;
    BOOLEAN CursorVisible;
} SIMPLE_TEXT_OUTPUT_MODE;

typedef EFI_STATUS(EFIAPI* EFI_TEXT_RESET)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                           BOOLEAN ExtendedVerification);
// String must end with a zero CHAR16. The parameter is not const, so a constant text needs a cast
// here, unlike the names passed to the runtime services.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* String);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_TEST_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                 CHAR16* String);
// The sizes of a mode come back in character cells, through Columns and Rows, without switching to
// that mode.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_QUERY_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                UINTN ModeNumber, UINTN* Columns, UINTN* Rows);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                              UINTN ModeNumber);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_ATTRIBUTE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                   UINTN Attribute);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_CLEAR_SCREEN)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_CURSOR_POSITION)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                         UINTN Column, UINTN Row);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_ENABLE_CURSOR)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                   BOOLEAN Visible);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    EFI_TEXT_RESET Reset;
    EFI_TEXT_STRING OutputString;
    EFI_TEXT_TEST_STRING TestString;
    EFI_TEXT_QUERY_MODE QueryMode;
    EFI_TEXT_SET_MODE SetMode;
    EFI_TEXT_SET_ATTRIBUTE SetAttribute;
    EFI_TEXT_CLEAR_SCREEN ClearScreen;
    EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
    EFI_TEXT_ENABLE_CURSOR EnableCursor;
    // The last slot is a pointer to data, not a function. The firmware owns the record and updates
    // it as the calls above move the cursor or change the mode, so callers only read it.
    SIMPLE_TEXT_OUTPUT_MODE* Mode;
};

// A key without a character, such as an arrow, arrives with UnicodeChar 0 and its identity in
// ScanCode, so both fields have to be looked at.
typedef struct {
    UINT16 ScanCode;
    CHAR16 UnicodeChar;
} EFI_INPUT_KEY;

typedef EFI_STATUS(EFIAPI* EFI_INPUT_RESET)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                            BOOLEAN ExtendedVerification);
// The call does not wait: with no key pending it returns EFI_NOT_READY. To block, a caller first
// waits on WaitForKey and then reads.
typedef EFI_STATUS(EFIAPI* EFI_INPUT_READ_KEY)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                               EFI_INPUT_KEY* Key);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    EFI_INPUT_RESET Reset;
    EFI_INPUT_READ_KEY ReadKeyStroke;
    EFI_EVENT WaitForKey;
};

// The output and input GUIDs differ in one digit only, the last of Data1: c2 for output, c1 for
// input.
constexpr EFI_GUID EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID = {
    0x387477c2, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr EFI_GUID EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID = {
    0x387477c1, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// Marks the handle of the active console-output device. It carries no interface of its own:
// a routine asks only whether a handle has it (handle_supports in boot_services.h).
constexpr EFI_GUID EFI_CONSOLE_OUT_DEVICE_GUID = {
    0xd3b36f2c, 0xd551, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

namespace pelko::efi {
// This type is declared but given no body here. It serves as a tag, so the marker GUID can be
// selected by type like a real protocol.
struct console_out_device;
} // namespace pelko::efi

template <>
struct pelko::efi::protocol_identity<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID; }
};
template <>
struct pelko::efi::protocol_identity<EFI_SIMPLE_TEXT_INPUT_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID; }
};
// With this, protocol_guid<console_out_device> works just as it does for a protocol that has an
// interface struct.
template <>
struct pelko::efi::protocol_identity<pelko::efi::console_out_device> {
    static constexpr EFI_GUID guid() { return EFI_CONSOLE_OUT_DEVICE_GUID; }
};
