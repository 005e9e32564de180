// libFuzzer target: any bytes as the raw load options, scanned for "dtb=" names. The options
// sit in a heap block of exactly their size (an odd last byte included), so AddressSanitizer
// sees any read past them; each name must be what the model expects, at most 255 units,
// terminated, and written only within the name area.
#include "device_tree_files_scan.h"
#include "scan_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> options(new uint8_t[size]);
    std::memcpy(options.get(), data, size);
    const size_t units = size / 2;
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data, units * 2);
    const std::vector<std::u16string> expected = pelko::testing::expected_file_names(text, u"dtb=");

    pelko::efi::option_scan scan{reinterpret_cast<const CHAR16*>(options.get()), units};
    // One unit past the name area is a guard that must stay untouched.
    constexpr size_t area = pelko::efi::file_name_limit + 1;
    std::vector<CHAR16> name(area + 1, u'#');
    size_t found = 0;
    while (pelko::efi::next_file_name(scan, u"dtb=", 8, name.data())) {
        require(found < expected.size());
        require(name[area] == u'#');
        const std::u16string got(name.data());
        require(got.size() <= pelko::efi::file_name_limit);
        require(got == expected[found]);
        require(scan.units_left <= units);
        ++found;
        std::fill(name.begin(), name.end(), u'#');
    }
    require(found == expected.size());
    return 0;
}
