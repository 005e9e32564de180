// The scan of the image's raw load options for the files a prefix such as "dtb=" names. The
// options are UTF-16 units taken as they are: no quoting, no conversion, no NUL needed at the
// end; nothing outside the units given is read.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

// The longest name kept, in units; the name area holds one more for the NUL.
inline constexpr UINTN file_name_limit = 255;

// The part of the options not consumed yet.
struct option_scan {
    const CHAR16* start;
    UINTN units_left;
};

// Finds the first occurrence of the prefix (its prefix_bytes bytes, also inside a longer
// word) with at least one unit after it, and copies the name behind it into name (room for
// file_name_limit + 1 units): leading slashes and backslashes dropped, a slash stored as a
// backslash, at most file_name_limit units, ended by NUL, line feed or space (consumed, not
// stored), NUL-terminated. The scan then moves past everything read. False, with scan and
// name unchanged, when no such occurrence is left.
bool next_file_name(option_scan& scan, const CHAR16* prefix, UINTN prefix_bytes, CHAR16* name);

} // namespace pelko::efi
