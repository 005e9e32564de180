#include "char_class.h"
#include "text.h"

namespace pelko::efi {

namespace {

constexpr char quote = '"';

bool is_white_space(char c) {
    return has_class(c, char_class::white_space);
}

} // namespace

// The NUL has no white-space class, so the loop always ends at the end of the text.
char* skip_white_space(const char* s) {
    while (is_white_space(*s)) {
        ++s;
    }
    return const_cast<char*>(s);
}

char* split_next_argument(char* args, char** param, char** value) {
    const bool quoted = args[0] == quote;
    char* const name = quoted ? args + 1 : args;
    bool in_quotes = quoted;
    char* split = nullptr;

    char* stop = name;
    for (; *stop != 0; ++stop) {
        if (!in_quotes && is_white_space(*stop)) {
            break;
        }
        // An "=" that opens the argument is part of its name.
        if (*stop == '=' && split == nullptr && stop != name) {
            split = stop;
        }
        if (*stop == quote) {
            in_quotes = !in_quotes;
        }
    }

    *param = name;
    *value = nullptr;
    if (split != nullptr) {
        *split = 0;
        char* v = split + 1;
        if (*v == quote) {
            ++v;
            if (stop[-1] == quote) {
                stop[-1] = 0;
            }
        }
        *value = v;
    }
    // stop - 1 is at least args: with nothing after the opening quote it is that quote.
    if (quoted && stop[-1] == quote) {
        stop[-1] = 0;
    }

    char* next = stop;
    if (*stop != 0) {
        *stop = 0;
        next = stop + 1;
    }
    return skip_white_space(next);
}

} // namespace pelko::efi
