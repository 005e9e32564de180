/*
 * Serves one in-memory file through LoadFile, so a test can drive both the size probe and the load
 * itself. The constructor publishes the device path and the protocol on a fresh handle. A call
 * finds its object through This, gives way to an answer from protocol_call if there is one, and is
 * recorded before its arguments are judged.
 */
#include "load_file2_double.h"

#include <cstring>

namespace pelko::testing {

load_file2_double::load_file2_double(firmware_double& fw, std::vector<UINT8> file,
                                     const EFI_GUID& media)
    : contents(std::move(file)), fw_(fw), handle_(fw.handles().create_handle()) {
    // load_file is static and gets back to this object through owner, so the field must be set
    // before anyone calls the protocol.
    bound_.owner = this;
    bound_.protocol.LoadFile = &load_file;
    fw.handles().install_device_path(handle_,
                                     vendor_device_path(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, media));
    fw.handles().install(handle_, &bound_.protocol);
}

EFI_STATUS EFIAPI load_file2_double::load_file(EFI_LOAD_FILE2_PROTOCOL* This,
                                               EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                                               UINTN* size, VOID* buffer) {
    load_file2_double& self = decltype(bound_)::owner_of(This);
    if (const auto answer = self.fw_.protocol_call("LoadFile2.LoadFile")) {
        return *answer;
    }
    load_file_call call{{}, boot_policy, std::nullopt, buffer != nullptr};
    if (path != nullptr) {
        const auto* bytes = reinterpret_cast<const UINT8*>(path);
        call.file_path.assign(bytes, bytes + device_path_size(path));
    }
    if (size != nullptr) {
        call.buffer_size = *size;
    }
    self.calls_.push_back(call);

    if (size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (boot_policy) {
        return EFI_UNSUPPORTED;
    }
    if (path == nullptr || path->Type != END_DEVICE_PATH_TYPE ||
        path->SubType != END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        return EFI_NOT_FOUND;
    }
    if (buffer == nullptr && self.probe_succeeds) {
        return EFI_SUCCESS;
    }
    const UINTN file_size = self.contents.size();
    if (buffer == nullptr) {
        *size = self.announced_size.value_or(file_size);
        return EFI_BUFFER_TOO_SMALL;
    }
    // Compared with the real size, not announced_size: a 1000-byte file announced as 900 refuses
    // the 900-byte buffer and now reports 1000.
    if (*size < file_size) {
        *size = file_size;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, self.contents.data(), file_size);
    *size = file_size + self.overcount;
    return EFI_SUCCESS;
}

} // namespace pelko::testing
