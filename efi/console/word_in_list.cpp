#include "primitives.h"
#include "text.h"

namespace pelko::efi {

int word_in_list(const char* list, const char* word) {
    const size_t n = strlen(word);
    const char* item = list;
    for (;;) {
        if (*item == 0) {
            return 0;
        }
        // After a match of n bytes the item holds at least n bytes before any NUL, so the
        // search for the next comma may start behind them.
        const char* p = item;
        if (strncmp(item, word, n) == 0) {
            if (item[n] == ',' || item[n] == 0) {
                return 1;
            }
            p = item + n;
        }
        while (*p != 0 && *p != ',') {
            ++p;
        }
        if (*p == 0) {
            return 0;
        }
        item = p + 1;
    }
}

} // namespace pelko::efi
