// Firmware status codes, and the status type every routine of the UEFI side returns.
//
// EFI_STATUS is the firmware's UINTN-wide code, whose top bit marks an error. It is an enum
// with UINTN as its fixed underlying type: the same size, alignment and register as UINTN at
// every firmware call, but a plain count or address does not turn into a status unnoticed.
// It appears only where the firmware's function pointers take or give one, and in the PE
// entry's return; everything else passes `pelko::efi::status`.
#pragma once

#include "efi_base.h"

#define EFI_ERROR_BIT ((UINTN)1 << (sizeof(UINTN) * 8 - 1))

enum EFI_STATUS : UINTN {
    EFI_SUCCESS = 0,

    EFI_LOAD_ERROR = EFI_ERROR_BIT | 1,
    EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2,
    EFI_UNSUPPORTED = EFI_ERROR_BIT | 3,
    EFI_BAD_BUFFER_SIZE = EFI_ERROR_BIT | 4,
    EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5,
    EFI_NOT_READY = EFI_ERROR_BIT | 6,
    EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7,
    EFI_WRITE_PROTECTED = EFI_ERROR_BIT | 8,
    EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9,
    EFI_VOLUME_CORRUPTED = EFI_ERROR_BIT | 10,
    EFI_VOLUME_FULL = EFI_ERROR_BIT | 11,
    EFI_NO_MEDIA = EFI_ERROR_BIT | 12,
    EFI_MEDIA_CHANGED = EFI_ERROR_BIT | 13,
    EFI_NOT_FOUND = EFI_ERROR_BIT | 14,
    EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15,
    EFI_NO_RESPONSE = EFI_ERROR_BIT | 16,
    EFI_NO_MAPPING = EFI_ERROR_BIT | 17,
    EFI_TIMEOUT = EFI_ERROR_BIT | 18,
    EFI_NOT_STARTED = EFI_ERROR_BIT | 19,
    EFI_ALREADY_STARTED = EFI_ERROR_BIT | 20,
    EFI_ABORTED = EFI_ERROR_BIT | 21,
    EFI_ICMP_ERROR = EFI_ERROR_BIT | 22,
    EFI_TFTP_ERROR = EFI_ERROR_BIT | 23,
    EFI_PROTOCOL_ERROR = EFI_ERROR_BIT | 24,
    EFI_INCOMPATIBLE_VERSION = EFI_ERROR_BIT | 25,
    EFI_SECURITY_VIOLATION = EFI_ERROR_BIT | 26,
    EFI_CRC_ERROR = EFI_ERROR_BIT | 27,
    EFI_END_OF_MEDIA = EFI_ERROR_BIT | 28,
    EFI_END_OF_FILE = EFI_ERROR_BIT | 31,
    EFI_INVALID_LANGUAGE = EFI_ERROR_BIT | 32,
    EFI_COMPROMISED_DATA = EFI_ERROR_BIT | 33,
    EFI_IP_ADDRESS_CONFLICT = EFI_ERROR_BIT | 34,
    EFI_HTTP_ERROR = EFI_ERROR_BIT | 35,

    EFI_WARN_UNKNOWN_GLYPH = 1,
    EFI_WARN_DELETE_FAILURE = 2,
    EFI_WARN_WRITE_FAILURE = 3,
    EFI_WARN_BUFFER_TOO_SMALL = 4,
    EFI_WARN_STALE_DATA = 5,
    EFI_WARN_FILE_SYSTEM = 6,
    EFI_WARN_RESET_REQUIRED = 7,
};

namespace pelko::efi {

constexpr bool is_error(EFI_STATUS s) {
    return (s & EFI_ERROR_BIT) != 0;
}

// The result of every routine of the UEFI side. One word, trivially copyable, so it is
// returned in r0 like the raw code. It is made from an EFI_STATUS (a firmware call's result
// or one of the EFI_* constants) and compares with them directly:
//     status s = locate_protocol(&rng);
//     if (s == EFI_NOT_FOUND) ...
// Dropping one is an error of the build, so an ignored status is always a visible choice.
class [[nodiscard]] status {
  public:
    constexpr status(EFI_STATUS raw) : raw_(raw) {}

    // The raw code, for the firmware boundary (the PE entry's return).
    constexpr EFI_STATUS raw() const { return raw_; }
    constexpr bool is_error() const { return efi::is_error(raw_); }
    constexpr bool is_success() const { return raw_ == EFI_SUCCESS; }

    friend constexpr bool operator==(status a, status b) { return a.raw_ == b.raw_; }

  private:
    EFI_STATUS raw_;
};

} // namespace pelko::efi
