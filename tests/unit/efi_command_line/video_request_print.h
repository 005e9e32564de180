// video_request_record compared and printed as one value, for the tables of the video and
// option parser tests.
#pragma once

#include "video_options.h"

#include <ostream>
#include <tuple>

namespace pelko::efi {

inline auto fields(const video_request_record& r) {
    return std::make_tuple(static_cast<uint32_t>(r.kind), r.number_or_width, r.height,
                           r.pixel_format, static_cast<unsigned>(r.bpp));
}

inline bool operator==(const video_request_record& a, const video_request_record& b) {
    return fields(a) == fields(b);
}

inline void PrintTo(const video_request_record& r, std::ostream* os) {
    *os << "{kind " << static_cast<uint32_t>(r.kind) << ", " << r.number_or_width << ", "
        << r.height << ", format " << r.pixel_format << ", bpp " << static_cast<unsigned>(r.bpp)
        << "}";
}

} // namespace pelko::efi
