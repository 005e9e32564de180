// The 128-bit identifier of protocols, configuration tables and variable vendors, and the
// link from a protocol's type to its GUID.
#pragma once

#include "efi_base.h"

typedef struct {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
} EFI_GUID;

namespace pelko::efi {

constexpr bool same_guid(const EFI_GUID& a, const EFI_GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// Each protocol header specializes protocol_identity for its interface type, next to the
// type, with the GUID the firmware knows it by:
//     template <> struct protocol_identity<EFI_RNG_PROTOCOL> {
//         static constexpr EFI_GUID guid() { return EFI_RNG_PROTOCOL_GUID; }
//     };
// protocol_guid<P> then is that GUID; a type without one does not compile. The typed helpers
// of boot_services.h take the GUID from here, so no call site spells one.
//
// The GUID constants have internal linkage and are reached relative to the program counter.
// protocol_guid<P> itself is one object shared by all translation units, which the image
// could reach only through a GOT word: copy its value (as the helpers do), never take its
// address in image code.
template <typename Protocol>
struct protocol_identity;

template <typename Protocol>
inline constexpr EFI_GUID protocol_guid = protocol_identity<Protocol>::guid();

} // namespace pelko::efi
