// Random load options, command lines and "video" values through the three parsers, with the
// checks the fuzz targets use. The inputs are built from the pieces each parser reacts to,
// and the load options mostly run to around the 1023-byte limit, so that cuts, quotes
// across the limit and characters that straddle it come up often.
#include <gtest/gtest.h>

#include "command_line_checks.h"
#include "random_run.h"

#include <random>
#include <string>
#include <vector>

namespace {

using pelko::testing::pick;
using pelko::testing::printable;

template <typename T, size_t N>
const T& one_of(std::mt19937& random, const T (&pieces)[N]) {
    return pieces[pick(random, 0, N - 1)];
}

// UTF-16 units as the firmware hands them over, little-endian, sometimes with an odd byte.
std::vector<uint8_t> load_options(std::mt19937& random) {
    static const std::u16string pieces[] = {
        u"a",           u"opt",
        u"=",           u"\"",
        u" ",           u" ",
        u"\t",          u"\v",
        u"\r",          u"\f",
        u"\n",          u"\0",
        u"é",           u"\u20ac",
        u"\u00a0",      u"\U0001F600",
        u"\xd800",      u"\xdbff",
        u"\xdc00",      u"\xdfff",
        u"dtb=\"a b\"", u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    };
    std::u16string units;
    const size_t target = pick(random, 0, 3) == 0 ? pick(random, 0, 40) : pick(random, 900, 1200);
    while (units.size() < target) {
        const std::u16string& piece = one_of(random, pieces);
        // Line feeds and NULs end the text: keep them rare, or nothing would reach the limit.
        if ((piece == u"\n" || piece == std::u16string(1, u'\0')) && pick(random, 0, 20) != 0) {
            continue;
        }
        units += piece;
    }
    std::vector<uint8_t> bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    if (pick(random, 0, 7) == 0) {
        bytes.push_back(static_cast<uint8_t>(pick(random, 0, 255)));
    }
    return bytes;
}

std::string command_line(std::mt19937& random) {
    static const char* const pieces[] = {
        " ",
        "\t",
        "\"",
        "=",
        ",",
        "--",
        "quiet",
        "Quiet",
        "noinitrd",
        "nokaslr",
        "efi",
        "efi=",
        "novamap",
        "debug",
        "disable_early_pci_dma",
        "no_disable_early_pci_dma",
        "nochunk",
        "video=",
        "efifb:",
        "1024x768-rgb",
        "mode=0x",
        "auto",
        "\xc3\xa0",
        "\xa0",
        "dtb=x",
    };
    std::string s;
    for (size_t n = pick(random, 0, 40); n > 0; --n) {
        s += one_of(random, pieces);
    }
    return s;
}

std::string video_value(std::mt19937& random) {
    static const char* const pieces[] = {
        ",",   "mode=", "0x",  "0X",   "0",    "7",           "12",         "x", "X", "-",
        "rgb", "bgr",   "RGB", "auto", "list", "99999999999", "4294967296", " ", "a", "f",
    };
    std::string s;
    for (size_t n = pick(random, 0, 16); n > 0; --n) {
        s += one_of(random, pieces);
    }
    return s;
}

std::string describe(const std::vector<uint8_t>& bytes) {
    return std::to_string(bytes.size()) + " bytes of load options";
}
std::string describe(const std::string& text) {
    return "'" + printable(text) + "'";
}

// Runs check on inputs from make for a while; the first fault fails the test.
template <class Make, class Check>
void check_random_inputs(Make make, Check check) {
    pelko::testing::run_for_a_while<std::mt19937>([&](std::mt19937& random, unsigned long) {
        const auto input = make(random);
        const std::string fault = check(input);
        if (!fault.empty()) {
            ADD_FAILURE() << fault << " for " << describe(input);
        }
        return fault.empty();
    });
}

TEST(CommandLineRandom, LoadOptionsGiveTheModelsCommandLine) {
    check_random_inputs(load_options, [](const std::vector<uint8_t>& bytes) {
        return pelko::testing::load_options_fault(bytes.data(), bytes.size());
    });
}

TEST(CommandLineRandom, OptionParserKeepsTheTextAndItsGlobalsSound) {
    check_random_inputs(command_line, pelko::testing::boot_options_fault);
}

TEST(CommandLineRandom, VideoItemsAreIndependent) {
    check_random_inputs(video_value, pelko::testing::video_options_fault);
}

} // namespace
