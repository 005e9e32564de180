// The libFuzzer targets of the command line, one per binary, chosen by PELKO_FUZZ_TARGET:
// load options as raw bytes, command lines and "video" values up to the input's first NUL.
#include "command_line_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

[[maybe_unused]] std::string_view text_of(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    return {text, strnlen(text, size)};
}

std::string check(const uint8_t* data, size_t size) {
    using namespace pelko::testing;
#if PELKO_FUZZ_TARGET == 1
    return load_options_fault(data, size);
#elif PELKO_FUZZ_TARGET == 2
    return boot_options_fault(text_of(data, size));
#else
    return video_options_fault(text_of(data, size));
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = check(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
