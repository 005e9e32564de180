// A graphics output protocol on a handle of its own: its modes, the one in force and the
// framebuffer, optionally on the handle of the active console output. QueryMode hands out
// its information in pool memory of the firmware (the ledger holds it until FreePool) and
// refuses mode numbers from MaxMode on; SetMode switches the mode the protocol reports.
// Calls are "GOP.QueryMode" and "GOP.SetMode" (or another name given), and besides the
// gate's failures by occurrence a test can make one mode's query or switch fail.
//
//     graphics_output_double screen(fw, {rgb_mode(1024, 768), blt_only_mode(640, 480)}, 0,
//                                   {.console_out = true});
#pragma once

#include "efi_graphics_output.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <set>
#include <string>
#include <vector>

namespace pelko::testing {

// Mode information as a firmware reports it, PixelsPerScanLine the width unless given.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION rgb_mode(UINT32 width, UINT32 height, UINT32 line = 0);
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION bgr_mode(UINT32 width, UINT32 height, UINT32 line = 0);
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION bit_mask_mode(UINT32 width, UINT32 height,
                                                   EFI_PIXEL_BITMASK masks, UINT32 line = 0);
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION blt_only_mode(UINT32 width, UINT32 height);
// Any PixelFormat value, the firmware's enum being signed and open.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION format_mode(INT32 pixel_format, UINT32 width, UINT32 height);

struct graphics_output_options {
    bool console_out = false; // the handle also carries EFI_CONSOLE_OUT_DEVICE_GUID
    EFI_PHYSICAL_ADDRESS frame_buffer = 0x80000000;
    std::string name = "GOP"; // the calls are "<name>.QueryMode" and "<name>.SetMode"
};

class graphics_output_double {
  public:
    graphics_output_double(firmware_double& fw,
                           std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes, UINT32 current,
                           graphics_output_options options = {});
    graphics_output_double(const graphics_output_double&) = delete;
    graphics_output_double& operator=(const graphics_output_double&) = delete;

    EFI_HANDLE handle() const { return handle_; }
    EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol() { return &bound_.protocol; }
    UINT32 current_mode() const { return mode_.Mode; }
    // The mode numbers QueryMode and SetMode were asked for, successful or not.
    const std::vector<UINT32>& query_requests() const { return query_requests_; }
    const std::vector<UINT32>& mode_requests() const { return mode_requests_; }

    // QueryMode of mode fails with EFI_DEVICE_ERROR; so does SetMode of mode.
    void fail_query(UINT32 mode) { failing_queries_.insert(mode); }
    void fail_switch(UINT32 mode) { failing_switches_.insert(mode); }
    // MaxMode as reported, when it is to differ from the number of modes given (the modes
    // beyond those given fail their query).
    void report_max_mode(UINT32 max_mode) { mode_.MaxMode = max_mode; }

  private:
    static EFI_STATUS EFIAPI query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode,
                                        UINTN* size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
    static EFI_STATUS EFIAPI set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode);
    static EFI_STATUS EFIAPI blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL*,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN, UINTN,
                                 UINTN, UINTN, UINTN);
    void show(UINT32 mode);

    firmware_double& fw_;
    graphics_output_options options_;
    std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes_;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
    bound_protocol<EFI_GRAPHICS_OUTPUT_PROTOCOL, graphics_output_double> bound_;
    EFI_HANDLE handle_ = nullptr;
    std::set<UINT32> failing_queries_;
    std::set<UINT32> failing_switches_;
    std::vector<UINT32> query_requests_;
    std::vector<UINT32> mode_requests_;
};

} // namespace pelko::testing
