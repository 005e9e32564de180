// A short model of the "dtb=" scan, written from its rules rather than from the code: the
// names it should yield for options of n units, found with std::u16string::find.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelko::testing {

inline std::vector<std::u16string> expected_file_names(const std::u16string& options,
                                                       const std::u16string& prefix) {
    std::vector<std::u16string> names;
    const std::size_t n = options.size();
    std::size_t from = 0;
    for (;;) {
        // The first occurrence decides: a later one would have even less behind it.
        const std::size_t at = options.find(prefix, from);
        if (at == std::u16string::npos || at + prefix.size() >= n) {
            return names;
        }
        std::size_t i = at + prefix.size();
        while (i < n && (options[i] == u'/' || options[i] == u'\\')) {
            ++i;
        }
        std::u16string name;
        while (name.size() < 255 && i < n) {
            const char16_t unit = options[i++];
            if (unit == 0 || unit == u'\n' || unit == u' ') {
                break;
            }
            name.push_back(unit == u'/' ? u'\\' : unit);
        }
        names.push_back(name);
        from = i;
    }
}

} // namespace pelko::testing
