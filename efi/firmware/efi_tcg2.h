// The TPM 2.0 protocol (TCG EFI protocol) and the final-events configuration table.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"
#include "efi_status.h"

// The name is declared ahead of the struct because each function type below takes a This pointer,
// while the struct itself is built from those function types.
typedef struct EFI_TCG2_PROTOCOL EFI_TCG2_PROTOCOL;

typedef UINT32 EFI_TCG2_EVENT_LOG_BITMAP;
typedef UINT32 EFI_TCG2_EVENT_LOG_FORMAT;
typedef UINT32 EFI_TCG2_EVENT_ALGORITHM_BITMAP;

// Each format is one bit, so the same constant can be tested against the SupportedEventLogs bitmap
// and passed as the single format GetEventLog takes.
#define EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 0x00000001u
#define EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 0x00000002u

typedef struct {
    UINT8 Major;
    UINT8 Minor;
} EFI_TCG2_VERSION;

// Unlike the event records below, this one has natural alignment: Size and the two versions fill
// bytes 0 to 4, and three bytes of padding put HashAlgorithmBitmap at 8. The caller sets Size to
// the room it provides before calling GetCapability.
typedef struct {
    UINT8 Size;
    EFI_TCG2_VERSION StructureVersion;
    EFI_TCG2_VERSION ProtocolVersion;
    EFI_TCG2_EVENT_ALGORITHM_BITMAP HashAlgorithmBitmap;
    EFI_TCG2_EVENT_LOG_BITMAP SupportedEventLogs;
    BOOLEAN TPMPresentFlag;
    UINT16 MaxCommandSize;
    UINT16 MaxResponseSize;
    UINT32 ManufacturerID;
    UINT32 NumberOfPCRBanks;
    EFI_TCG2_EVENT_ALGORITHM_BITMAP ActivePcrBanks;
} EFI_TCG2_BOOT_SERVICE_CAPABILITY;

// The event handed to HashLogExtendEvent is byte-packed: its header is 14 bytes.
typedef struct [[gnu::packed]] {
    UINT32 HeaderSize;
    UINT16 HeaderVersion;
    // Packing puts this at 4 + 2 = 6. Natural alignment would move it to 8 and the firmware would
    // read the wrong PCR number.
    UINT32 PCRIndex;
    UINT32 EventType;
} EFI_TCG2_EVENT_HEADER;

// The event data follow the header, Size counting the whole record.
typedef struct [[gnu::packed]] {
    // The count includes these four bytes and the 14-byte header, so a record with 10 bytes of
    // event data has Size 4 + 14 + 10 = 28.
    UINT32 Size;
    EFI_TCG2_EVENT_HEADER Header;
} EFI_TCG2_EVENT;

#define EFI_TCG2_EVENT_HEADER_VERSION 1u
// The next two values are bits for the Flags argument of HashLogExtendEvent. The first extends the
// PCR without adding a log entry, the second has the data hashed as a PE image instead of as a
// flat run of bytes.
#define EFI_TCG2_EXTEND_ONLY 0x0000000000000001ull
#define PE_COFF_IMAGE 0x0000000000000010ull

typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_CAPABILITY)(
    EFI_TCG2_PROTOCOL* This, EFI_TCG2_BOOT_SERVICE_CAPABILITY* ProtocolCapability);
// The log's first byte and its last entry, as physical addresses; LastEntry 0 means an
// empty log.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_EVENT_LOG)(EFI_TCG2_PROTOCOL* This,
                                                   EFI_TCG2_EVENT_LOG_FORMAT EventLogFormat,
                                                   EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                                   EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                                   BOOLEAN* EventLogTruncated);
// DataToHash is a 64-bit physical address even where pointers are 32 bits, so a pointer has to be
// converted to it. The bytes it names are what gets measured, while EfiTcgEvent describes the
// entry for the log, and the two may differ.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_HASH_LOG_EXTEND_EVENT)(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                           EFI_PHYSICAL_ADDRESS DataToHash,
                                                           UINT64 DataToHashLen,
                                                           EFI_TCG2_EVENT* EfiTcgEvent);
// Both blocks hold raw TPM commands and responses. Their limits are MaxCommandSize and
// MaxResponseSize from GetCapability.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SUBMIT_COMMAND)(EFI_TCG2_PROTOCOL* This,
                                                    UINT32 InputParameterBlockSize,
                                                    UINT8* InputParameterBlock,
                                                    UINT32 OutputParameterBlockSize,
                                                    UINT8* OutputParameterBlock);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                          UINT32* ActivePcrBanks);
// The change is a request that takes effect across a reset, so its outcome is read on a later boot
// with GetResultOfSetActivePcrBanks.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                          UINT32 ActivePcrBanks);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                                        UINT32* OperationPresent,
                                                                        UINT32* Response);

// The seven slots are in the firmware's order. The last lies at 6 * 4 = 24 with 32-bit pointers.
struct EFI_TCG2_PROTOCOL {
    EFI_TCG2_GET_CAPABILITY GetCapability;
    EFI_TCG2_GET_EVENT_LOG GetEventLog;
    EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
    EFI_TCG2_SUBMIT_COMMAND SubmitCommand;
    EFI_TCG2_GET_ACTIVE_PCR_BANKS GetActivePcrBanks;
    EFI_TCG2_SET_ACTIVE_PCR_BANKS SetActivePcrBanks;
    EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS GetResultOfSetActivePcrBanks;
};

// The configuration table of the events logged after the first GetEventLog call. Its
// events (crypto-agile records, one after the other) start at
// EFI_TCG2_FINAL_EVENTS_TABLE_EVENTS, right behind these two counts.
typedef struct {
    UINT64 Version;
    UINT64 NumberOfEvents;
} EFI_TCG2_FINAL_EVENTS_TABLE;

#define EFI_TCG2_FINAL_EVENTS_TABLE_VERSION 1u
// This is a byte offset from the table's start, 8 + 8 = 16. The records behind it vary in length,
// so they are reached by walking from one to the next, NumberOfEvents times, and not by indexing.
#define EFI_TCG2_FINAL_EVENTS_TABLE_EVENTS sizeof(EFI_TCG2_FINAL_EVENTS_TABLE)

constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607f766c, 0x7455, 0x42be, {0x93, 0x0b, 0xe4, 0xd7, 0x6d, 0xb2, 0x72, 0x0f}};
constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = {
    0x1e2ed096, 0x30e2, 0x4254, {0xbd, 0x89, 0x86, 0x3b, 0xbe, 0xf8, 0x23, 0x25}};

// This ties the interface type to its GUID, so that protocol_guid<EFI_TCG2_PROTOCOL> yields the
// right one and a caller need not pair type and GUID by hand.
template <>
struct pelko::efi::protocol_identity<EFI_TCG2_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_TCG2_PROTOCOL_GUID; }
};
