// A provider of the initial RAM disk: EFI_LOAD_FILE2_PROTOCOL on a handle of its own whose
// device path is one vendor media node (the initrd media GUID unless another is named) and
// the end node. LoadFile keeps to the protocol's contract, as real providers do:
//   - a NULL BufferSize: EFI_INVALID_PARAMETER; BootPolicy TRUE: EFI_UNSUPPORTED;
//   - a FilePath other than the end node (what is left of the path after LocateDevicePath):
//     EFI_NOT_FOUND, there is no other file;
//   - no Buffer, or *BufferSize below the file's size: EFI_BUFFER_TOO_SMALL with the size
//     written to *BufferSize; else the file is copied and *BufferSize is its size.
// The fields below make it misbehave for one test. LoadFile is recorded and can be failed as
// "LoadFile2.LoadFile":
//
//     load_file2_double initrd(fw, bytes);
//     initrd.announced_size = bytes.size() + 100;       // promises more than it will load
#pragma once

#include "efi_load_file2.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pelko::testing {

// 5568e427-68fc-4f3d-ac74-ca555231cc68, as the test knows it (the routine has its own).
constexpr EFI_GUID initrd_media_vendor = {
    0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};

// What one LoadFile call was given.
struct load_file_call {
    std::vector<UINT8> file_path; // up to and with its end node; empty for NULL
    BOOLEAN boot_policy;
    std::optional<UINTN> buffer_size; // nullopt for a NULL BufferSize
    bool buffer;
};

class load_file2_double {
  public:
    load_file2_double(firmware_double& fw, std::vector<UINT8> contents,
                      const EFI_GUID& media = initrd_media_vendor);
    load_file2_double(const load_file2_double&) = delete;
    load_file2_double& operator=(const load_file2_double&) = delete;

    EFI_HANDLE handle() const { return handle_; }
    EFI_LOAD_FILE2_PROTOCOL* protocol() { return &bound_.protocol; }
    const std::vector<load_file_call>& calls() const { return calls_; }

    // The file.
    std::vector<UINT8> contents;
    // The size a call without a buffer (the size probe) is told, in place of the file's; a
    // buffer smaller than the file is still told the file's size.
    std::optional<UINTN> announced_size;
    // A call without a buffer answers EFI_SUCCESS and writes nothing.
    bool probe_succeeds = false;
    // A successful load reports this many bytes more than it copied.
    UINTN overcount = 0;

  private:
    static EFI_STATUS EFIAPI load_file(EFI_LOAD_FILE2_PROTOCOL* This,
                                       EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                                       UINTN* size, VOID* buffer);

    firmware_double& fw_;
    EFI_HANDLE handle_;
    bound_protocol<EFI_LOAD_FILE2_PROTOCOL, load_file2_double> bound_;
    std::vector<load_file_call> calls_;
};

} // namespace pelko::testing
