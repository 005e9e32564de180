// Random load options through load_files_for_option on the firmware double: the volume must
// be asked for exactly the names the model of the scan expects, each within 255 units, and
// nothing outside the options may be read. The options sit in a heap block of exactly their
// size (an odd last byte included), so AddressSanitizer sees any read past them.
#include "device_tree_files.h"

#include "firmware_double.h"
#include "page_allocation.h"
#include "random_run.h"
#include "scan_model.h"
#include "volume_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::pick;
using pelko::testing::volume_double;

// Options rich in what the scan reacts to: the prefix and pieces of it, both slashes, the
// three ends of a name, a tab, other UTF-16 units and runs long enough to pass 255 units.
std::u16string options_text(std::mt19937& random) {
    static const std::u16string pieces[] = {u"dtb=",  u"dtb=", u"dtb",    u"=",      u"d",     u"/",
                                            u"\\",    u"//",   u" ",      u"\n",     u"\t",    u"a",
                                            u"b.dtb", u"x",    u"\u00e9", u"\xd800", u"\xdc00"};
    std::u16string s;
    for (size_t n = pick(random, 0, 40); n > 0; --n) {
        if (pick(random, 0, 30) == 0) {
            s += std::u16string(pick(random, 200, 300), u'n');
        } else if (pick(random, 0, 12) == 0) {
            s.push_back(u'\0');
        } else {
            s += pieces[pick(random, 0, std::size(pieces) - 1)];
        }
    }
    return s;
}

TEST(DeviceTreeFilesRandom, TheVolumeSeesExactlyTheNamesOfTheModel) {
    pelko::testing::run_for_a_while<std::mt19937>([](std::mt19937& random, unsigned long) {
        const std::u16string text = options_text(random);
        // Sometimes an odd byte more: the low byte of one more unit, which the scan drops.
        const size_t size = text.size() * 2 + pick(random, 0, 1);
        std::unique_ptr<UINT8[]> options(new UINT8[size]);
        std::memcpy(options.get(), text.data(), text.size() * 2);
        if (size & 1) {
            options[size - 1] = 'd';
        }

        firmware_double fw;
        fw.memory().add_memory(0, 4 << 20);
        volume_double volume(fw);
        volume.open_any_name({0x5a});
        fw.handles().create_image(std::vector<UINT8>{}, volume.device());
        EFI_LOADED_IMAGE_PROTOCOL* image = fw.handles().loaded_image();
        image->LoadOptions = options.get();
        image->LoadOptionsSize = static_cast<UINT32>(size);

        UINTN addr = 0;
        UINTN loaded = 0;
        const UINTN anywhere = ~UINTN{0};
        const pelko::efi::status s = pelko::efi::load_files_for_option(image, u"dtb=", 8, anywhere,
                                                                       anywhere, &addr, &loaded);

        const auto expected = pelko::testing::expected_file_names(text, u"dtb=");
        const auto fail = [&](const char* what) {
            ADD_FAILURE() << what << " for options of " << text.size() << " units";
            return false;
        };
        if (s != EFI_SUCCESS) {
            return fail("the load failed");
        }
        if (volume.opened_names() != expected) {
            return fail("the volume was asked for other names than the model's");
        }
        for (const auto& name : volume.opened_names()) {
            if (name.size() > 255) {
                return fail("a name of more than 255 units");
            }
        }
        if (loaded != expected.size()) {
            return fail("the total is not one byte a file");
        }
        pelko::efi::free_page_range(loaded, addr);
        if (!fw.nothing_outstanding() || !volume.nothing_open()) {
            return fail("something was left held or open");
        }
        return true;
    });
}

} // namespace
