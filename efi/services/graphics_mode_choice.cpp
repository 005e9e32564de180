/*
 * Turns the global video_request into a mode number for one graphics output protocol; setting that
 * mode is left to the caller. requested_mode takes the current mode and the mode count once, then
 * picks a strategy by the kind of request. The strategies read other modes through query_mode,
 * which hands back a copy, and fall back to the current mode when the request cannot be met, so
 * the caller gets a number and no error status.
 */
#include "boot_services.h"
#include "console_output.h"
#include "graphics_modes.h"
#include "video_options.h"

namespace pelko::efi {

namespace {

// The range of modes and the one in force, as the protocol reports them before any change.
struct mode_range {
    uint32_t current;
    uint32_t count;
};

uint32_t mode_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, mode_range modes) {
    const uint32_t wanted = video_request.number_or_width;
    // The current mode is accepted without a query or a format check, so asking for it cannot
    // fail.
    if (wanted == modes.current) {
        return modes.current;
    }
    // Modes are numbered from 0, so with a count of 3 the highest valid request is 2.
    if (wanted >= modes.count) {
        print_message(MESSAGE_ERROR "ERROR: Requested mode is invalid\n");
        return modes.current;
    }
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
    if (query_mode(gop, wanted, &info).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Couldn't get mode information\n");
        return modes.current;
    }
    if (!describable_format(info.PixelFormat)) {
        print_message(MESSAGE_ERROR "ERROR: Invalid PixelFormat\n");
        return modes.current;
    }
    return wanted;
}

// Width and height must match exactly; a negative pixel_format or a bpp of 0 accepts any. A
// request for 1024x768 with -1 and 32 thus takes an RGB or a BGR mode of that size.
bool matches_resolution(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    const video_request_record& r = video_request;
    return info.HorizontalResolution == r.number_or_width && info.VerticalResolution == r.height &&
           (r.pixel_format < 0 || info.PixelFormat == r.pixel_format) &&
           (r.bpp == 0 || r.bpp == mode_bits_per_pixel(info.PixelFormat, info.PixelInformation));
}

// Calls visit(m, info) for every mode but the current one whose information can be read and
// whose format can be described, in ascending order, until visit returns true.
template <typename Visit>
bool for_each_other_usable_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, mode_range modes, Visit visit) {
    for (uint32_t m = 0; m < modes.count; ++m) {
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
        // The order of the tests matters: info is filled only once query_mode has succeeded, so
        // its format may be looked at only after that. A mode that fails is passed over without a
        // message.
        if (m == modes.current || query_mode(gop, m, &info).is_error() ||
            !describable_format(info.PixelFormat)) {
            continue;
        }
        if (visit(m, info)) {
            return true;
        }
    }
    return false;
}

uint32_t mode_by_resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, mode_range modes) {
    // Checked first because the walk below leaves the current mode out; a match here also wins
    // over lower-numbered modes.
    if (matches_resolution(*gop->Mode->Info)) {
        return modes.current;
    }
    uint32_t found = modes.current;
    const bool any = for_each_other_usable_mode(
        gop, modes, [&found](uint32_t m, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
            if (!matches_resolution(info)) {
                return false;
            }
            found = m;
            return true;
        });
    // found still holds the current mode here, so the message is the only sign of a miss.
    if (!any) {
        print_message(MESSAGE_ERROR "ERROR: Couldn't find requested mode\n");
    }
    return found;
}

struct mode_size {
    uint32_t area;
    uint8_t bits_per_pixel;
};

mode_size size_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    return {info.HorizontalResolution * info.VerticalResolution,
            mode_bits_per_pixel(info.PixelFormat, info.PixelInformation)};
}

// The largest area wins, then the most bits per pixel; a full tie keeps the earlier mode,
// and the current one is earlier than all.
uint32_t best_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, mode_range modes) {
    uint32_t best = modes.current;
    // The current mode sets the mark to beat. From 1024x768 (786432 pixels), 1280x1024 (1310720)
    // takes over, while another 1024x768 does so only with more bits per pixel.
    mode_size best_size = size_of(*gop->Mode->Info);
    (void)for_each_other_usable_mode(
        gop, modes, [&](uint32_t m, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
            const mode_size size = size_of(info);
            if (size.area > best_size.area ||
                (size.area == best_size.area && size.bits_per_pixel > best_size.bits_per_pixel)) {
                best = m;
                best_size = size;
            }
            // Never stops the walk, since a later mode may be larger still.
            return false;
        });
    return best;
}

} // namespace

// QueryMode allocates the record it returns and leaves freeing it to the caller, so it is copied
// out and released here. On an error info stays unwritten, and callers must test the status before
// reading it.
status query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t mode,
                  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* given = nullptr;
    const status s = gop->QueryMode(gop, mode, &size, &given);
    if (s.is_error()) {
        return s;
    }
    *info = *given;
    free_pool(given);
    return s;
}

uint32_t requested_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
    const mode_range modes{gop->Mode->Mode, gop->Mode->MaxMode};
    switch (video_request.kind) {
    case video_by_number:
        return mode_by_number(gop, modes);
    case video_by_resolution:
        return mode_by_resolution(gop, modes);
    case video_auto:
        return best_mode(gop, modes);
    case video_list:
        // Listing selects nothing, so the mode in force is kept.
        list_modes(gop);
        return modes.current;
    default:
        return modes.current;
    }
}

} // namespace pelko::efi
