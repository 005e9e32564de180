// Firmware status codes: a UINTN whose top bit marks an error.
#pragma once

#include "efi_base.h"

typedef UINTN EFI_STATUS;

#define EFI_ERROR_BIT ((EFI_STATUS)1 << (sizeof(EFI_STATUS) * 8 - 1))
#define EFI_ENCODE_ERROR(code) (EFI_ERROR_BIT | (EFI_STATUS)(code))

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR EFI_ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER EFI_ENCODE_ERROR(2)
#define EFI_UNSUPPORTED EFI_ENCODE_ERROR(3)
#define EFI_BUFFER_TOO_SMALL EFI_ENCODE_ERROR(5)
#define EFI_OUT_OF_RESOURCES EFI_ENCODE_ERROR(9)
#define EFI_NOT_FOUND EFI_ENCODE_ERROR(14)
#define EFI_TIMEOUT EFI_ENCODE_ERROR(18)

namespace pelko::efi {

constexpr bool is_error(EFI_STATUS s) {
    return (s & EFI_ERROR_BIT) != 0;
}

// A status as a value of its own type, so that a count or an address cannot be returned
// where a status is expected, and the error test reads as a question.
class status {
  public:
    constexpr status() = default;
    constexpr status(EFI_STATUS raw) : raw_(raw) {}

    constexpr EFI_STATUS raw() const { return raw_; }
    constexpr bool is_error() const { return efi::is_error(raw_); }
    constexpr bool is_success() const { return raw_ == EFI_SUCCESS; }

    friend constexpr bool operator==(status a, status b) { return a.raw_ == b.raw_; }

  private:
    EFI_STATUS raw_ = EFI_SUCCESS;
};

} // namespace pelko::efi
