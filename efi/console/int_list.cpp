/*
 * Reads comma-separated integers and "a-b" ranges from text. next_int_in_list takes one number and
 * tells by its return code what follows it; parse_int_list loops on that code, expands ranges and
 * stores the numbers behind their count in ints[0]. With nints at 0 or below it only counts, but
 * still writes ints[0].
 */
#include "text.h"

namespace pelko::efi {

int next_int_in_list(const char** cursor, int* out) {
    if (cursor == nullptr || *cursor == nullptr || **cursor == 0) {
        return 0;
    }
    const char* start = *cursor;
    const char* digits = *start == '-' ? start + 1 : start;
    char* end = nullptr;
    const int value = string_to_long(start, &end, 0);
    if (out != nullptr) {
        *out = value;
    }
    // Nothing was read, as for "-" or "abc": the cursor stays put, though *out has already been
    // set.
    if (end == digits) {
        return 0;
    }
    *cursor = end;
    if (*end == ',') {
        *cursor = end + 1;
        return 2;
    }
    if (*end == '-') {
        return 3;
    }
    return 1;
}

const char* parse_int_list(const char* s, int nints, int* ints) {
    const bool store = nints > 0;
    const int capacity = store ? nints - 1 : 0;
    int64_t count = 0;
    const char* p = s;
    for (;;) {
        if (store && count >= capacity) {
            break;
        }
        int first = 0;
        int result = next_int_in_list(&p, &first);
        if (result == 0) {
            break;
        }
        int last = first;
        if (result == 3) {
            // A range "a-b": the cursor stands on the "-", which is no sign here.
            const char* after_dash = p + 1;
            const int end_result = next_int_in_list(&after_dash, &last);
            if (end_result == 0) {
                // "5-" ends here with the 5 uncounted and p left on the dash.
                break;
            }
            p = after_dash;
            result = end_result;
        }
        // 64-bit arithmetic: a range may span the whole int range.
        if (last >= first) {
            if (store) {
                // "1,3-5,9" with nints 4 has room for three numbers: ints becomes 3, 1, 3, 4, the
                // 5 is dropped and the returned pointer stands on "9".
                for (int64_t v = first; v <= last && count < capacity; ++v) {
                    ints[1 + count++] = static_cast<int>(v);
                }
            } else {
                count += static_cast<int64_t>(last) - first + 1;
            }
        }
        if (result != 2) {
            break;
        }
    }
    ints[0] = count > 0x7fffffff ? 0x7fffffff : static_cast<int>(count);
    return p;
}

} // namespace pelko::efi
