/*
 * Pulls file names out of raw UTF-16 load options, one per call. The scan record is the only state
 * between calls: a success moves it past the name just read, so calling until false yields the
 * names in order.
 */
#include "device_tree_files_scan.h"

#include "primitives.h"

namespace pelko::efi {

bool next_file_name(option_scan& scan, const CHAR16* prefix, UINTN prefix_bytes, CHAR16* name) {
    const CHAR16* const options = scan.start;
    const UINTN units = scan.units_left;
    const UINTN prefix_units = prefix_bytes >> 1;
    // Refusing equality too keeps the subtraction below from wrapping: 4 units and a 4-unit prefix
    // would leave 4 - 4 - 1.
    if (prefix_units >= units) {
        return false;
    }
    // Positions from which at least one unit follows the prefix; an odd prefix_bytes reads
    // into that unit and no further.
    const UINTN last_start = units - prefix_units - 1;
    UINTN position = 0;
    while (memcmp(options + position, prefix, prefix_bytes) != 0) {
        if (position == last_start) {
            return false;
        }
        ++position;
    }

    UINTN i = position + prefix_units;
    while (i < units && (options[i] == u'\\' || options[i] == u'/')) {
        ++i;
    }
    UINTN stored = 0;
    while (stored < file_name_limit && i < units) {
        const CHAR16 unit = options[i++];
        if (unit == 0 || unit == u'\n' || unit == u' ') {
            break;
        }
        name[stored++] = unit == u'/' ? u'\\' : unit;
    }
    name[stored] = 0;

    // A name cut at the limit leaves its tail for the next search.
    scan.start = options + i;
    scan.units_left = units - i;
    return true;
}

} // namespace pelko::efi
