// The simple file system of a volume and the file protocol of its files and directories.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"
#include "efi_status.h"
#include "efi_time.h"

// Declares the binary interface for reading and writing files on a firmware volume. A handle
// yields the volume's file system interface, OpenVolume turns that into a root directory, and Open
// on any directory gives a further EFI_FILE_PROTOCOL, so files and directories share one type.
// Each handle obtained this way is ended by its own Close. The firmware fills these structures, so
// member order and widths must stay as they are.
typedef struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
typedef struct EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000u

typedef EFI_STATUS(EFIAPI* EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);

// Revision is 64 bits: OpenVolume follows at offset 8 on every target.
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    UINT64 Revision;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};

#define EFI_FILE_PROTOCOL_REVISION 0x00010000u
// Compare Revision with this value before touching OpenEx or a later slot; a revision 1 table ends
// at Flush.
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000u

// Open modes (64-bit).
#define EFI_FILE_MODE_READ 0x0000000000000001ull
#define EFI_FILE_MODE_WRITE 0x0000000000000002ull
// Bit 63, so a mode held in a 32-bit UINTN would lose it. The firmware accepts it only together
// with read and write.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ull

// File attributes (64-bit).
#define EFI_FILE_READ_ONLY 0x0000000000000001ull
#define EFI_FILE_HIDDEN 0x0000000000000002ull
#define EFI_FILE_SYSTEM 0x0000000000000004ull
#define EFI_FILE_RESERVED 0x0000000000000008ull
#define EFI_FILE_DIRECTORY 0x0000000000000010ull
#define EFI_FILE_ARCHIVE 0x0000000000000020ull
// 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37: the attributes above without the reserved 0x08.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ull

// Carries one asynchronous request: the firmware signals Event when done, with the outcome in
// Status. Token and Buffer must stay alive until then.
typedef struct {
    EFI_EVENT Event;
    EFI_STATUS Status;
    UINTN BufferSize;
    VOID* Buffer;
} EFI_FILE_IO_TOKEN;

// FileName is resolved relative to This, which stays open; Attributes count only when the call
// creates the file.
typedef EFI_STATUS(EFIAPI* EFI_FILE_OPEN)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                                          const CHAR16* FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI* EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL* This);
// Closes the handle even when the deletion fails, which is reported as a warning status.
typedef EFI_STATUS(EFIAPI* EFI_FILE_DELETE)(EFI_FILE_PROTOCOL* This);
// BufferSize is in and out: at the end of a file the call succeeds with 0 bytes. On a directory
// each call returns one EFI_FILE_INFO entry.
typedef EFI_STATUS(EFIAPI* EFI_FILE_READ)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_WRITE)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize,
                                           VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64* Position);
// All 64 bits set moves to the end of the file; a directory accepts only 0, which restarts its
// listing.
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64 Position);
// With too small a buffer it answers EFI_BUFFER_TOO_SMALL and writes the needed size, so callers
// can ask first and allocate afterwards.
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL* This,
                                              const EFI_GUID* InformationType, UINTN* BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL* This,
                                              const EFI_GUID* InformationType, UINTN BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* EFI_FILE_OPEN_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                                             const CHAR16* FileName, UINT64 OpenMode,
                                             UINT64 Attributes, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_READ_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_WRITE_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_FILE_FLUSH_EX)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);

// Every member in the firmware's order; the last four exist from revision 2 on.
struct EFI_FILE_PROTOCOL {
    UINT64 Revision;
    EFI_FILE_OPEN Open;
    EFI_FILE_CLOSE Close;
    EFI_FILE_DELETE Delete;
    EFI_FILE_READ Read;
    EFI_FILE_WRITE Write;
    EFI_FILE_GET_POSITION GetPosition;
    EFI_FILE_SET_POSITION SetPosition;
    EFI_FILE_GET_INFO GetInfo;
    EFI_FILE_SET_INFO SetInfo;
    EFI_FILE_FLUSH Flush;
    EFI_FILE_OPEN_EX OpenEx;
    EFI_FILE_READ_EX ReadEx;
    EFI_FILE_WRITE_EX WriteEx;
    EFI_FILE_FLUSH_EX FlushEx;
};

// The fixed part of the file information GetInfo returns for EFI_FILE_INFO_ID. The file's
// NUL-terminated UTF-16 name follows it directly, at SIZE_OF_EFI_FILE_INFO; Size counts the
// whole record, name included.
typedef struct {
    UINT64 Size;
    UINT64 FileSize;
    UINT64 PhysicalSize;
    EFI_TIME CreateTime;
    EFI_TIME LastAccessTime;
    EFI_TIME ModificationTime;
    UINT64 Attribute;
} EFI_FILE_INFO;

// Three 8-byte sizes, three 16-byte times and the attributes give 80 bytes with no tail padding; a
// one-letter name plus its NUL makes Size 84.
#define SIZE_OF_EFI_FILE_INFO sizeof(EFI_FILE_INFO)

constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
// Selects a record for GetInfo and names no protocol. It differs from
// EFI_DEVICE_PATH_PROTOCOL_GUID only in the last digit of Data1.
constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576e92, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

template <>
struct pelko::efi::protocol_identity<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID; }
};
