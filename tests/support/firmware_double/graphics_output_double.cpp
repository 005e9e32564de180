/*
 * Serves a graphics output protocol from a list of modes the test supplies. The constructor wires
 * the protocol structure to static member functions and installs it on a new handle. Calls then
 * arrive with only the protocol pointer, from which owner_of finds the double. QueryMode and
 * SetMode note the requested mode first, then pass the firmware's gate, and only then apply their
 * own checks. The protocol's Mode structure is the shared state: show() rewrites it, so code
 * holding that pointer sees each switch.
 */
#include "graphics_output_double.h"

#include "efi_text_protocols.h"

#include <gtest/gtest.h>

namespace pelko::testing {

namespace {

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_of(INT32 format, UINT32 width, UINT32 height,
                                             EFI_PIXEL_BITMASK masks, UINT32 line) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
    info.HorizontalResolution = width;
    info.VerticalResolution = height;
    info.PixelFormat = static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(format);
    info.PixelInformation = masks;
    info.PixelsPerScanLine = line != 0 ? line : width;
    return info;
}

// Where the console-out marker's interface points: the firmware installs it without one.
char console_out_marker;

} // namespace

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION rgb_mode(UINT32 width, UINT32 height, UINT32 line) {
    return mode_of(PixelRedGreenBlueReserved8BitPerColor, width, height, {}, line);
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION bgr_mode(UINT32 width, UINT32 height, UINT32 line) {
    return mode_of(PixelBlueGreenRedReserved8BitPerColor, width, height, {}, line);
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION bit_mask_mode(UINT32 width, UINT32 height,
                                                   EFI_PIXEL_BITMASK masks, UINT32 line) {
    return mode_of(PixelBitMask, width, height, masks, line);
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION blt_only_mode(UINT32 width, UINT32 height) {
    return mode_of(PixelBltOnly, width, height, {}, 0);
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION format_mode(INT32 pixel_format, UINT32 width, UINT32 height) {
    return mode_of(pixel_format, width, height, {}, 0);
}

// The handle database keeps a pointer to bound_.protocol, and mode_.Info points at info_, so this
// object must stay in place and outlive the calls made through the handle.
graphics_output_double::graphics_output_double(
    firmware_double& fw, std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes, UINT32 current,
    graphics_output_options options)
    : fw_(fw), options_(std::move(options)), modes_(std::move(modes)) {
    bound_.owner = this;
    bound_.protocol.QueryMode = &query_mode;
    bound_.protocol.SetMode = &set_mode;
    bound_.protocol.Blt = &blt;
    bound_.protocol.Mode = &mode_;
    mode_.MaxMode = static_cast<UINT32>(modes_.size());
    mode_.Info = &info_;
    mode_.SizeOfInfo = sizeof info_;
    mode_.FrameBufferBase = options_.frame_buffer;
    // Fills info_ and the mode number before the protocol is installed on the handle. An
    // out-of-range current fails the test and leaves both zeroed.
    show(current);

    handle_ = fw.handles().create_handle();
    fw.handles().install(handle_, &bound_.protocol);
    if (options_.console_out) {
        fw.handles().install(handle_, EFI_CONSOLE_OUT_DEVICE_GUID, &console_out_marker);
    }
}

// Copies the mode into info_ instead of redirecting mode_.Info, so that pointer stays the same
// across switches.
void graphics_output_double::show(UINT32 mode) {
    if (mode >= modes_.size()) {
        ADD_FAILURE() << options_.name << " has no mode " << mode;
        return;
    }
    mode_.Mode = mode;
    info_ = modes_[mode];
    // Four bytes per pixel over whole scan lines, padding included: 1024 by 768 without padding
    // gives 3145728 bytes.
    mode_.FrameBufferSize = info_.PixelsPerScanLine * info_.VerticalResolution * 4;
}

EFI_STATUS EFIAPI graphics_output_double::query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                                     UINT32 mode, UINTN* size,
                                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
    graphics_output_double& self = decltype(bound_)::owner_of(This);
    // Recorded ahead of the gate, so a call with an injected failure still appears in
    // query_requests().
    self.query_requests_.push_back(mode);
    if (auto answer = self.fw_.protocol_call(self.options_.name + ".QueryMode")) {
        return *answer;
    }
    // The bound here is the reported MaxMode, not the number of modes held. With two modes and
    // report_max_mode(4), mode 4 is an invalid parameter, while modes 2 and 3 pass this check and
    // get the device error below.
    if (size == nullptr || info == nullptr || mode >= self.mode_.MaxMode) {
        return EFI_INVALID_PARAMETER;
    }
    if (mode >= self.modes_.size() || self.failing_queries_.count(mode) != 0) {
        return EFI_DEVICE_ERROR;
    }
    VOID* buffer = nullptr;
    // The caller owns this block and must free it. The request goes straight to the memory model,
    // and if it fails, its status is returned with info and size untouched.
    const EFI_STATUS s = self.fw_.memory().allocate_pool(
        EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &buffer);
    if (s != EFI_SUCCESS) {
        return s;
    }
    *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer) = self.modes_[mode];
    *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
    *size = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI graphics_output_double::set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                                   UINT32 mode) {
    graphics_output_double& self = decltype(bound_)::owner_of(This);
    self.mode_requests_.push_back(mode);
    if (auto answer = self.fw_.protocol_call(self.options_.name + ".SetMode")) {
        return *answer;
    }
    // Unlike QueryMode, this compares with the modes held, so raising MaxMode does not make more
    // modes settable. It also keeps show() from failing the test over a bad number from the code
    // under test.
    if (mode >= self.modes_.size()) {
        return EFI_UNSUPPORTED;
    }
    // Returns before show(), so the mode in force stays as it was.
    if (self.failing_switches_.count(mode) != 0) {
        return EFI_DEVICE_ERROR;
    }
    self.show(mode);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI graphics_output_double::blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                              EFI_GRAPHICS_OUTPUT_BLT_PIXEL*,
                                              EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN,
                                              UINTN, UINTN, UINTN, UINTN, UINTN) {
    graphics_output_double& self = decltype(bound_)::owner_of(This);
    return self.fw_.unexpected_protocol_call(self.options_.name + ".Blt");
}

} // namespace pelko::testing
