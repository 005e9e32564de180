// The random-number protocol and the algorithm identifiers it is asked for.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"
#include "efi_status.h"

typedef struct EFI_RNG_PROTOCOL EFI_RNG_PROTOCOL;

typedef EFI_GUID EFI_RNG_ALGORITHM;

typedef EFI_STATUS(EFIAPI* EFI_RNG_GET_INFO)(EFI_RNG_PROTOCOL* This, UINTN* RNGAlgorithmListSize,
                                             EFI_RNG_ALGORITHM* RNGAlgorithmList);
// RNGAlgorithm NULL asks for the source's default algorithm.
typedef EFI_STATUS(EFIAPI* EFI_RNG_GET_RNG)(EFI_RNG_PROTOCOL* This,
                                            const EFI_RNG_ALGORITHM* RNGAlgorithm,
                                            UINTN RNGValueLength, UINT8* RNGValue);

struct EFI_RNG_PROTOCOL {
    EFI_RNG_GET_INFO GetInfo;
    EFI_RNG_GET_RNG GetRNG;
};

constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = {
    0x3152bca5, 0xeade, 0x433d, {0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44}};

// Raw entropy, straight from the noise source.
constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_RAW = {
    0xe43176d7, 0xb6e8, 0x4827, {0xb7, 0x84, 0x7f, 0xfd, 0xc4, 0xb6, 0x85, 0x61}};

template <>
struct pelko::efi::protocol_identity<EFI_RNG_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_RNG_PROTOCOL_GUID; }
};
