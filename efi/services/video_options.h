// The graphics request of the command line: the value of "video" after "efifb:", parsed into
// one record that the graphics step reads when it picks the mode.
#pragma once

#include <stdint.h>

namespace pelko::efi {

enum video_kind : uint32_t {
    video_keep = 0, // keep the firmware's current mode
    video_by_number = 1,
    video_by_resolution = 2,
    video_auto = 3,
    video_list = 4,
};

// pixel_format of a resolution request: any format, or one of the firmware's two 8-bit
// formats by its EFI_GRAPHICS_PIXEL_FORMAT value (red or blue in the lowest byte).
inline constexpr int32_t video_any_pixel_format = -1;
inline constexpr int32_t video_rgb_pixel_format = 0;
inline constexpr int32_t video_bgr_pixel_format = 1;

struct video_request_record {
    video_kind kind;
    uint32_t number_or_width; // the mode number (video_by_number) or the width in pixels
    uint32_t height;          // video_by_resolution only, like the two below
    int32_t pixel_format;     // one of the video_*_pixel_format values
    uint8_t bpp;              // bits per pixel wanted, 0 = any
};

// All zero at load: without a "video" option the request is video_keep. Only the fields of
// the kind last written mean anything; an item leaves the fields it does not write alone.
extern video_request_record video_request;

// Parses the comma-separated items of text (read only, not kept) into video_request:
// "mode=" N, W "x" H with an optional "-rgb", "-bgr" or "-" depth, "auto" and "list". A
// later item overrides an earlier one; an unrecognised item is skipped. Never fails, never
// prints, allocates nothing.
void parse_video_options(const char* text);

// 1 when s begins with prefix (every string begins with the empty prefix), else 0.
int starts_with(const char* s, const char* prefix);

} // namespace pelko::efi
